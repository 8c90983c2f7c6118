#pragma once

// The dialogues with a controller that the link fuzz target drives, kept in
// one place so that the corpus generator records its captures by running
// exactly the same steps against the simulated controller.

#include <sys/stat.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "FuzzSupport.h"
#include "common/ByteStream.h"
#include "common/Errors.h"
#include "link/SECSIConnection.h"
#include "stations/StationTransfer.h"
#include "stations/Stations.h"
#include "terminal/FirmwareVersion.h"
#include "terminal/Terminal.h"
#include "trajectory/PatternTransfer.h"
#include "trajectory/TrajectoryFile.h"

namespace rr::fuzz {

// What a script's first byte selects: the dialogue (the byte modulo
// kDialogues) and whether the terminal's preset is TCP (the next bit up),
// where the dialogues differ.
enum TDialogue : std::uint8_t {
  kXModemReceive,
  kSecsI,
  kTransaction,
  kFirmwareVersion,
  kListing,
  kStationsUpload,
  kPatternsUpload,
  kDialogues
};

inline std::uint8_t Selector(TDialogue dialogue, bool tcp) {
  return static_cast<std::uint8_t>(dialogue + (tcp ? kDialogues : 0));
}

// The profile the user picks when the controller's model has none.
inline constexpr const char* kPickedProfile = "Ver_QX4;QX4P;QX4F;QX4PR";

// Where a received file goes. The receiver insists on a real file it can
// replace; a memory file system keeps that off the disk.
class TScratchFile {
 public:
  TScratchFile() {
    struct stat st {};
    const bool shm =
        ::stat("/dev/shm", &st) == 0 && S_ISDIR(st.st_mode) && ::access("/dev/shm", W_OK) == 0;
    path_ = std::string(shm ? "/dev/shm" : "/tmp") + "/rezedad-linkfuzz-" +
            std::to_string(::getpid()) + ".bin";
  }
  ~TScratchFile() { ::unlink(path_.c_str()); }
  TScratchFile(const TScratchFile&) = delete;
  TScratchFile& operator=(const TScratchFile&) = delete;
  const std::string& Path() const { return path_; }

 private:
  std::string path_;
};

template <typename Save>
std::string SavedBytes(const Save& save) {
  TByteWriter out;
  save(out);
  return out.Take();
}

inline std::unique_ptr<TTerminal> ScriptTerminal(std::unique_ptr<TConnection> link, bool tcp) {
  auto terminal = std::make_unique<TTerminal>();
  terminal->Preset = tcp ? "TCP/IP,127.0.0.1,22001" : "COM1,9600,8,1";
  terminal->SetLink(std::move(link));
  return terminal;
}

// A command, then a typed line whose reply the display polls, then a read
// with the Trace box checked.
inline void RunTransaction(TTerminal& terminal) {
  TMemoryTerminalView view;
  terminal.SetView(&view);
  (void)terminal.SendCommand("RFV\r", 500);
  terminal.Offline = false;
  terminal.PostCommand("STA\r");
  for (int i = 0; i < 100; ++i) terminal.PollIncoming();
  terminal.Trace = true;
  (void)terminal.ReadReply(500);
  terminal.SetView(nullptr);
}

inline void RunStationsUpload(TTerminal& terminal) {
  // Kept for the process: the upload binds it to the controller's profile
  // and replaces every station.
  static TStationsObject stations(DefaultConfiguration(), "Ver_QX7;QX7P;QX7E;QX7PE");
  static TStationsObject reopened(DefaultConfiguration(), "");
  TStationsWindowHooks hooks;
  hooks.PickProfile = [] { return std::string(kPickedProfile); };
  try {
    (void)UploadStationsDocument(terminal, stations, hooks);
  } catch (const EConvertError&) {
    // A station count that is no number: the window reports it.
    return;
  }
  // What came from the controller is a document like any other: saved and
  // opened again, it is the same.
  if (stations.Count() == 0) return;
  const std::string saved = SavedBytes([](TByteWriter& out) { stations.SaveToStream(out); });
  TByteReader in(saved);
  reopened.LoadFromStream(in);
  Check(in.AtEnd());
  Check(SavedBytes([](TByteWriter& out) { reopened.SaveToStream(out); }) == saved);
}

inline void RunPatternsUpload(TTerminal& terminal) {
  TTrajectoryFile file;
  (void)UploadTrajectoryDocument(terminal, file.Patterns, 100, 1000, false);
  for (const TPatternListEntry& entry : file.Patterns) {
    Check(entry.Text == entry.Pattern.ListText());
  }
  // The uploaded patterns are a sheet's content: saved and read again, they
  // are the same.
  const std::string saved =
      SavedBytes([&file](TByteWriter& out) { WriteTrajectoryFile(out, file); });
  TTrajectoryFile again;
  TByteReader in(saved);
  ReadTrajectoryFile(in, again);
  Check(SavedBytes([&again](TByteWriter& out) { WriteTrajectoryFile(out, again); }) == saved);
}

// Runs the dialogue that `selector` names over `link`, the controller's
// end. `scratch` is where a received file may go.
inline void RunDialogue(std::uint8_t selector, std::unique_ptr<TConnection> link,
                        const TScratchFile& scratch) {
  const bool tcp = (selector / kDialogues) % 2 == 1;
  switch (selector % kDialogues) {
    case kXModemReceive:
      if (link->ReceiveFile("KPLSAVE.MAC", scratch.Path()) == 0) {
        ::unlink(scratch.Path().c_str());
      }
      break;
    case kSecsI: {
      TSECSIConnection secs;
      secs.SetInnerLink(std::move(link));
      (void)secs.Write("RFV\r");
      for (int i = 0; i < 4; ++i) (void)secs.ReadUntil(500, false);
      break;
    }
    case kTransaction:
      RunTransaction(*ScriptTerminal(std::move(link), tcp));
      break;
    case kFirmwareVersion:
      ReadFirmwareVersion(*ScriptTerminal(std::move(link), tcp));
      break;
    case kListing: {
      const auto terminal = ScriptTerminal(std::move(link), tcp);
      try {
        terminal->ListDirectory();
      } catch (const EConvertError&) {
        // A shell version that is no digit.
        break;
      }
      for (const std::string& line : terminal->DirListing) Check(!line.empty());
      (void)terminal->FileSizeInListing("KPLSAVE.MAC");
      break;
    }
    case kStationsUpload:
      RunStationsUpload(*ScriptTerminal(std::move(link), tcp));
      break;
    default:
      RunPatternsUpload(*ScriptTerminal(std::move(link), tcp));
      break;
  }
}

}  // namespace rr::fuzz
