#pragma once

// The desktop file: the main window's placement, the folders last used, a
// record per child window and the connection dialog's state. The core reads
// a whole file before any window is made, so a damaged or foreign file is
// known as such up front; the windows then read their own records from the
// bytes handed to them.

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "common/ByteStream.h"
#include "common/FormPlacement.h"
#include "link/PortSettings.h"

namespace rr {

class TConfiguration;

inline constexpr const char* kDesktopVersion = "Ver 1.0.6.17.2";
// The automatic desktop, beside the program's other files.
inline constexpr const char* kAutoDesktopName = "REZedad.d_k";
inline constexpr const char* kSavingDesktop = "Saving desktop. Please wait.";
inline constexpr const char* kLoadingDesktop = "Loading desktop. Please wait.";
inline constexpr const char* kDesktopFilter = "Desktop File (*.DSK)|*.DSK";

inline constexpr int kTagBoundWindow = 0;  // jogging and diagnostic windows
inline constexpr int kTagTerminalWindow = 200;
// Text fields of a terminal record: one length byte and 100 text bytes.
inline constexpr std::size_t kTerminalTextField = 101;

// Fields 2 to 10 of the file.
struct TDesktopHead {
  std::string OpenDialogFileName;
  std::string BackupDialogFileName;
  std::string BackupFolder;
  std::array<std::string, 5> KindFolders;  // macro, parameters, stations, graphic, script
  TFormPlacement MainPlacement;
  bool operator==(const TDesktopHead&) const = default;
};

// One child window: its tag and the bytes of its own record (empty for a
// bare tag).
struct TDesktopWindow {
  std::int32_t Tag = 0;
  std::string Record;
  // Where the record ends in the file, for the progress while loading.
  std::size_t EndOffset = 0;
  bool operator==(const TDesktopWindow& other) const {
    return Tag == other.Tag && Record == other.Record;
  }
};

// A trajectory sheet bound to a stations window: both as indexes into
// the window records.
struct TDesktopBinding {
  std::int32_t Sheet = -1;
  std::int32_t Stations = -1;
  bool operator==(const TDesktopBinding&) const = default;
};

struct TDesktop {
  TDesktopHead Head;
  std::vector<TDesktopWindow> Windows;
  TPortDialogState Settings;
  // Kept after the connection dialog's record, where a reader that does
  // not know them stops reading.
  std::vector<TDesktopBinding> Bindings;
};

// The file's bytes.
std::string WriteDesktop(const TDesktop& desktop);

// Reads one window record of `tag` (no tag) from `in`, to its end, without
// keeping it; throws EReadError (or another EError) when the bytes do not
// hold one, or the tag is no window kind this version knows.
using TRecordSkipper = std::function<void(std::int32_t tag, TByteReader& in)>;

// The record readers of the kinds the core knows: terminals with their
// bound windows, macros, parameters, scripts, stations, trajectory sheets,
// CCD graphs, scanning data, plain documents and bare tags. Stations are
// read against `configuration` as the stations window reads them. `more` is
// asked first (kinds defined elsewhere) and returns false for a tag it does
// not know.
using TMoreRecords = std::function<bool(std::int32_t tag, TByteReader& in)>;
TRecordSkipper CoreRecordSkipper(const TConfiguration& configuration, TMoreRecords more = {});

struct TDesktopRead {
  enum class TStatus {
    Whole,         // everything read
    OtherVersion,  // not a desktop of this version: nothing to apply
    Damaged,       // read up to the damage; Error says what
  };
  TStatus Status = TStatus::Whole;
  bool HeadRead = false;  // fields 2 to 10 are whole
  TDesktop Desktop;       // the windows whose records are whole
  std::int32_t WindowCount = 0;  // what the file says it holds
  std::string Error;
};

// Reads a desktop file. Every count and every record is checked against
// the bytes there are; what is read before a damage is kept.
TDesktopRead ReadDesktop(std::string_view bytes, const TRecordSkipper& skipRecord);

// The message for a damaged desktop file.
std::string DamagedDesktopText(const std::string& path, const TDesktopRead& read);

}  // namespace rr
