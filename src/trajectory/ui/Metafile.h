#pragma once

#include <string>
#include <string_view>

// Windows metafiles (WMF) and enhanced metafiles (EMF) as SVG text, so that
// a background picture of either kind is drawn like any SVG drawing.
namespace rr {

enum class TMetafileKind { None, Wmf, Emf };

// What the bytes are by their headers: an EMF header record with its
// signature, or a WMF with a placeable header or a plain metafile header.
TMetafileKind MetafileKindOf(std::string_view bytes);

// Whether this build converts metafiles.
bool MetafilesSupported();

// Converts a metafile into SVG text. False, with the reason in `error`,
// when the picture cannot be converted or this build has no converter.
bool MetafileToSvg(std::string_view bytes, std::string& svg, std::string& error);

}  // namespace rr
