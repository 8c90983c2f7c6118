/*
 * Recognises WMF and EMF metafiles by their headers. When built with REZEDAD_METAFILES, it
 * converts them to SVG text through libemf2svg for EMF and libwmf's SVG device for WMF.
 * MetafileToSvg checks the kind first and only then chooses a converter; without the build flag
 * every metafile gets an explanatory error instead. The byte readers return 0 past the end of the
 * input, so input that is too short simply fails the header tests.
 */
#include "trajectory/ui/Metafile.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#ifdef REZEDAD_METAFILES
#include <emf2svg.h>
#include <libwmf/api.h>
#include <libwmf/svg.h>
#endif

namespace rr {

namespace {

// Little-endian: bytes at+3 down to at are shifted in, so 01 00 00 00 gives 1. A read that would
// pass the end gives 0.
std::uint32_t U32At(std::string_view bytes, std::size_t at) {
  if (at + 4 > bytes.size()) return 0;
  std::uint32_t value = 0;
  for (int i = 3; i >= 0; --i) {
    value = (value << 8) | static_cast<unsigned char>(bytes[at + static_cast<std::size_t>(i)]);
  }
  return value;
}

// Little-endian 16-bit read: 09 00 gives 9, and a read past the end gives 0.
std::uint16_t U16At(std::string_view bytes, std::size_t at) {
  if (at + 2 > bytes.size()) return 0;
  return static_cast<std::uint16_t>(static_cast<unsigned char>(bytes[at]) |
                                    (static_cast<unsigned char>(bytes[at + 1]) << 8));
}

constexpr std::uint32_t kEmfHeaderRecord = 1;
constexpr std::uint32_t kEmfSignature = 0x464D4520;  // " EMF"
constexpr std::uint32_t kPlaceableKey = 0x9AC6CDD7;

#ifdef REZEDAD_METAFILES

bool EmfToSvg(std::string_view bytes, std::string& svg, std::string& error) {
  // emf2svg takes a mutable char pointer, so the input is copied into a buffer of its own.
  std::vector<char> contents(bytes.begin(), bytes.end());
  generatorOptions options{};
  // The namespace is passed as a char pointer as well, so it lives in a local array rather than a
  // string literal.
  char nameSpace[] = "svg";
  options.nameSpace = nameSpace;
  options.verbose = false;
  options.emfplus = true;
  options.svgDelimiter = true;
  char* out = nullptr;
  std::size_t length = 0;
  const int ok = emf2svg(contents.data(), contents.size(), &out, &length, &options);
  // free also runs on the failure path; freeing a null pointer does nothing.
  if (ok == 0 || out == nullptr) {
    std::free(out);
    error = "The enhanced metafile cannot be read.";
    return false;
  }
  svg.assign(out, length);
  std::free(out);
  return true;
}

bool WmfToSvg(std::string_view bytes, std::string& svg, std::string& error) {
  // The message is set up front, so each early false return carries it.
  error = "The metafile cannot be read.";
  wmfAPI_Options apiOptions;
  std::memset(&apiOptions, 0, sizeof apiOptions);
  apiOptions.function = wmf_svg_function;
  wmfAPI* api = nullptr;
  // The flags supply our own device function, skip nonfatal errors and turn off libwmf's error and
  // debug output.
  const unsigned long flags =
      WMF_OPT_FUNCTION | WMF_OPT_IGNORE_NONFATAL | WMF_OPT_NO_ERROR | WMF_OPT_NO_DEBUG;
  if (wmf_api_create(&api, flags, &apiOptions) != wmf_E_None) {
    if (api != nullptr) wmf_api_destroy(api);
    return false;
  }
  std::vector<unsigned char> contents(bytes.begin(), bytes.end());
  bool converted = false;
  if (wmf_mem_open(api, contents.data(), static_cast<long>(contents.size())) == wmf_E_None) {
    wmfD_Rect bbox{};
    // Scanning computes the bounding box that the SVG device needs before the picture can be
    // played.
    if (wmf_scan(api, 0, &bbox) == wmf_E_None) {
      wmf_svg_t* device = WMF_SVG_GetData(api);
      device->out = wmf_stream_create(api, nullptr);
      device->bbox = bbox;
      unsigned int width = 0;
      unsigned int height = 0;
      // The display size is computed at 72 dots per inch on both axes; a zero width or height
      // skips playing.
      wmf_display_size(api, &width, &height, 72, 72);
      device->width = width;
      device->height = height;
      if (device->out != nullptr && width > 0 && height > 0 &&
          wmf_play(api, 0, &bbox) == wmf_E_None) {
        char* out = nullptr;
        unsigned long length = 0;
        wmf_stream_destroy(api, device->out, &out, &length);
        // Cleared so that the clean-up below does not destroy the stream a second time.
        device->out = nullptr;
        if (out != nullptr) {
          svg.assign(out, length);
          wmf_free(api, out);
          converted = true;
        }
      }
      // Reached only when playing failed or was skipped; the stream is then destroyed without
      // taking its text.
      if (device->out != nullptr) wmf_stream_destroy(api, device->out, nullptr, nullptr);
    }
    wmf_mem_close(api);
  }
  wmf_api_destroy(api);
  return converted;
}

#endif

}  // namespace

TMetafileKind MetafileKindOf(std::string_view bytes) {
  // EMF: header record type 1 at offset 0 and the signature at byte 40.
  if (U32At(bytes, 0) == kEmfHeaderRecord && U32At(bytes, 40) == kEmfSignature) {
    return TMetafileKind::Emf;
  }
  // A placeable WMF is known by this key at offset 0.
  if (U32At(bytes, 0) == kPlaceableKey) return TMetafileKind::Wmf;
  // A plain metafile header: in memory (1) or on disk (2), nine words long.
  const std::uint16_t type = U16At(bytes, 0);
  // For example, bytes 01 00 09 00 give type 1 and header size 9, so they are taken as a WMF.
  if ((type == 1 || type == 2) && U16At(bytes, 2) == 9) return TMetafileKind::Wmf;
  return TMetafileKind::None;
}

bool MetafilesSupported() {
#ifdef REZEDAD_METAFILES
  return true;
#else
  return false;
#endif
}

bool MetafileToSvg(std::string_view bytes, std::string& svg, std::string& error) {
  const TMetafileKind kind = MetafileKindOf(bytes);
  if (kind == TMetafileKind::None) {
    error = "It is no metafile.";
    return false;
  }
#ifdef REZEDAD_METAFILES
  // The header check above has already ruled out None, so only EMF and WMF reach the converters.
  return kind == TMetafileKind::Emf ? EmfToSvg(bytes, svg, error) : WmfToSvg(bytes, svg, error);
#else
  error = "This build cannot show metafiles; an SVG drawing can be used instead.";
  return false;
#endif
}

}  // namespace rr
