/*
 * Writes and reads the desktop file as one byte stream: a version string, the head fields, a
 * window count, then a tag and a record for each child window, the connection dialog state, and an
 * optional Bindings block. Records carry no length, so reading relies on a TRecordSkipper to walk
 * each record. The bytes it consumes are copied out so the window can parse them later.
 * CoreRecordSkipper builds that skipper by running the real loaders into throwaway objects.
 * ReadDesktop keeps whatever was read before a failure, and DamagedDesktopText turns that partial
 * result into a message.
 */
#include "app/DesktopFile.h"

#include <exception>
#include <utility>

#include "app/MenuState.h"
#include "ccd/CcdData.h"
#include "common/Errors.h"
#include "config/Configuration.h"
#include "document/TextDocument.h"
#include "jogging/Jogging.h"
#include "scanning/ScanningData.h"
#include "stations/Stations.h"
#include "trajectory/Sheet.h"

namespace rr {

namespace {

// Marks the block of bindings after the connection dialog's record.
constexpr const char* kBindingsWord = "Bindings";

// Reads the prefix that most window records share: placement, rolled height, two flags and two
// short strings.
void SkipBaseRecord(TByteReader& in) {
  ReadFormPlacement(in);
  in.ReadI32();  // rolled height
  in.ReadU8();   // modified
  in.ReadU8();   // untitled
  in.ReadShortStr();
  in.ReadShortStr();
}

void SkipTerminalRecord(TByteReader& in) {
  ReadFormPlacement(in);
  in.ReadI32();
  in.ReadFixedStr(kTerminalTextField);
  in.ReadFixedStr(kTerminalTextField);
  in.ReadU8();  // offline
  // Both flags come before either nested record, so both are read first; the diagnostic record, if
  // any, precedes the jogging record.
  const bool diagnostic = in.ReadU8() != 0;
  const bool jogging = in.ReadU8() != 0;
  if (diagnostic) SkipBaseRecord(in);
  if (jogging) {
    SkipBaseRecord(in);
    TJogSettings settings;
    ReadJogSettings(in, settings);
  }
}

std::string UnknownKindText(std::int32_t tag) {
  return "The desktop file holds a window of kind " + std::to_string(tag) +
         ", which this version does not know.";
}

}  // namespace

std::string WriteDesktop(const TDesktop& desktop) {
  TByteWriter out;
  out.WriteShortStr(kDesktopVersion);
  const TDesktopHead& head = desktop.Head;
  out.WriteShortStr(head.OpenDialogFileName);
  out.WriteShortStr(head.BackupDialogFileName);
  out.WriteShortStr(head.BackupFolder);
  // KindFolders is a fixed array of five, so exactly five strings are written, matching the
  // reader's loop.
  for (const std::string& folder : head.KindFolders) out.WriteShortStr(folder);
  WriteFormPlacement(out, head.MainPlacement);
  out.WriteI32(static_cast<std::int32_t>(desktop.Windows.size()));
  for (const TDesktopWindow& window : desktop.Windows) {
    out.WriteI32(window.Tag);
    // Records are written back verbatim after their tags, so a file read and then written keeps
    // each window's bytes unchanged.
    out.WriteBytes(window.Record);
  }
  WriteDialogState(out, desktop.Settings.Name, desktop.Settings.SelectedIndex);
  // With no bindings the file ends at the dialog state.
  if (!desktop.Bindings.empty()) {
    out.WriteShortStr(kBindingsWord);
    out.WriteI32(static_cast<std::int32_t>(desktop.Bindings.size()));
    for (const TDesktopBinding& binding : desktop.Bindings) {
      out.WriteI32(binding.Sheet);
      out.WriteI32(binding.Stations);
    }
  }
  return out.Take();
}

TRecordSkipper CoreRecordSkipper(const TConfiguration& configuration, TMoreRecords more) {
  // The configuration is captured by reference, so it must outlive the returned skipper.
  return [&configuration, more = std::move(more)](std::int32_t tag, TByteReader& in) {
    // A true result means `more` consumed the record, and the core kinds are not tried.
    if (more && more(tag, in)) return;
    switch (tag) {
      case kTagBoundWindow:
        return;
      case kTagTerminalWindow:
        SkipTerminalRecord(in);
        return;
      case kTagPlainDocument:
        SkipBaseRecord(in);
        return;
      case kTagMacro:
      case kTagParameters:
      case kTagScript:
        SkipBaseRecord(in);
        ReadLineRecords(in);
        return;
      case kTagStations: {
        SkipBaseRecord(in);
        in.ReadI32();  // table height
        // Loading into a temporary stations object consumes exactly the bytes the stations window
        // would read.
        TStationsObject stations(configuration, "");
        stations.LoadFromStream(in);
        return;
      }
      case kTagCcdGraph: {
        SkipBaseRecord(in);
        TCcdData data;
        ReadCcdDesktop(in, data);
        return;
      }
      case kTagScanning: {
        // The scanning window writes its file form before the base record.
        TScanningData data;
        ReadScanningFile(in, data);
        SkipBaseRecord(in);
        return;
      }
      case kTagTrajectory: {
        SkipBaseRecord(in);
        TSheet sheet;
        LoadSheet(in, sheet);
        return;
      }
      default:
        // An unknown kind's record length cannot be known, so reading stops here; ReadDesktop then
        // marks the file damaged and keeps the earlier windows.
        throw EReadError(UnknownKindText(tag));
    }
  };
}

TDesktopRead ReadDesktop(std::string_view bytes, const TRecordSkipper& skipRecord) {
  TDesktopRead read;
  TByteReader in(bytes);
  try {
    // A wrong version string, or bytes too short to hold one, counts as another version rather
    // than damage.
    if (in.ReadShortStr() != kDesktopVersion) {
      read.Status = TDesktopRead::TStatus::OtherVersion;
      return read;
    }
  } catch (const EReadError&) {
    read.Status = TDesktopRead::TStatus::OtherVersion;
    return read;
  }
  try {
    TDesktopHead head;
    head.OpenDialogFileName = in.ReadShortStr();
    head.BackupDialogFileName = in.ReadShortStr();
    head.BackupFolder = in.ReadShortStr();
    for (std::string& folder : head.KindFolders) folder = in.ReadShortStr();
    head.MainPlacement = ReadFormPlacement(in);
    read.Desktop.Head = std::move(head);
    // Set only after every head field is read, so DamagedDesktopText can tell whether anything was
    // taken.
    read.HeadRead = true;
    read.WindowCount = in.ReadI32();
    if (read.WindowCount < 0) throw EReadError();
    // Each record takes at least its tag.
    in.CheckCount(static_cast<std::uint64_t>(read.WindowCount), 4);
    for (std::int32_t i = 0; i < read.WindowCount; ++i) {
      TDesktopWindow window;
      window.Tag = in.ReadI32();
      const std::size_t start = in.Position();
      skipRecord(window.Tag, in);
      // The record is the slice between the tag's end and where the skipper stopped.
      window.Record = std::string(bytes.substr(start, in.Position() - start));
      window.EndOffset = in.Position();
      read.Desktop.Windows.push_back(std::move(window));
    }
    // A failure here leaves every window read, which DamagedDesktopText reports as all windows
    // opened but settings not read.
    read.Desktop.Settings = ReadDialogState(in);
    // The bindings are an addition: a file without them, or with a block
    // that is not whole, loses only them.
    if (!in.AtEnd()) {
      try {
        // Any other word after the dialog state is ignored, and no bindings are kept.
        if (in.ReadShortStr() == kBindingsWord) {
          const std::int32_t count = in.ReadI32();
          if (count < 0) throw EReadError();
          // Eight bytes per binding: two 32-bit indexes.
          in.CheckCount(static_cast<std::uint64_t>(count), 8);
          std::vector<TDesktopBinding> bindings;
          const auto windows = static_cast<std::int32_t>(read.Desktop.Windows.size());
          for (std::int32_t i = 0; i < count; ++i) {
            TDesktopBinding binding;
            binding.Sheet = in.ReadI32();
            binding.Stations = in.ReadI32();
            // Bad bindings are dropped one at a time. With 3 windows, {3, 0} is out of range and
            // dropped; {1, 2} is kept only if window 1 is a trajectory sheet and window 2 a
            // stations window.
            const bool inRange = binding.Sheet >= 0 && binding.Sheet < windows &&
                                 binding.Stations >= 0 && binding.Stations < windows;
            if (inRange && read.Desktop.Windows[binding.Sheet].Tag == kTagTrajectory &&
                read.Desktop.Windows[binding.Stations].Tag == kTagStations) {
              bindings.push_back(binding);
            }
          }
          read.Desktop.Bindings = std::move(bindings);
        }
      } catch (const EReadError&) {
        // An error inside the block drops all bindings, even ones already accepted, while Status
        // stays Whole.
        read.Desktop.Bindings.clear();
      }
    }
  } catch (const EError& e) {
    read.Status = TDesktopRead::TStatus::Damaged;
    read.Error = e.what();
  }
  return read;
}

std::string DamagedDesktopText(const std::string& path, const TDesktopRead& read) {
  std::string text = "The desktop file " + path + " is damaged (" + read.Error + ").";
  if (!read.HeadRead) return text + " Nothing was taken from it.";
  const std::size_t whole = read.Desktop.Windows.size();
  // Equal counts mean the damage came after the windows. For example, a file claiming 5 windows
  // with 3 read gives "Of its 5 windows, the first 3 were opened."
  if (whole == static_cast<std::size_t>(read.WindowCount)) {
    return text + " All its " + std::to_string(whole) +
           " windows were opened; the connection settings were not read.";
  }
  return text + " Of its " + std::to_string(read.WindowCount) + " windows, the first " +
         std::to_string(whole) + " were opened.";
}

}  // namespace rr
