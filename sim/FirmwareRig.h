#pragma once

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>

#include "sim/FileStore.h"

// What the simulated controller does while its firmware is replaced: the old
// shell's flash-disk commands ("lfdman", "del"), the version-4 firmware's
// ".dad_save 0" and restarts (".quit 4", ".quit 5"), the old firmware's
// restart by "run" from its shell after files were changed there, and its
// way down to DOS on "exit" over TCP, from which only the start datagram
// brings it back. A restart boots the kernel that System.cfg names; the
// version it reports comes from that file's first line ("Version 2.00").
//
// Faults, one at a time, for the next update:
//   delete    "del" is refused and the file it names stays write-protected
//   flash     "lfdman" is refused and the store is write-protected
//   hang      the controller stops answering at the next update command
//   version   a restart keeps the version it had (the new kernel did not take)
//   noreturn  a restart never ends: the controller does not come back
namespace rr::sim {

class TFirmwareRig {
 public:
  enum class TFault { None, Delete, Flash, Hang, Version, NoReturn };
  static std::optional<TFault> ParseFault(std::string_view word);

  static constexpr const char* kWriteProtected = "Write protected";
  static constexpr const char* kAccessDenied = "Access denied";
  static constexpr const char* kFlashLocked = "Flash locked";
  static constexpr const char* kTmpKernel = "BRIMLOK.TMP";
  static constexpr const char* kDefaultKernel = "BRIMLOK.EXE";

  void SetFault(TFault fault) { fault_ = fault; }
  TFault Fault() const { return fault_; }

  struct TReply {
    enum class TKind { Accepted, Refused, Hang, Silent };
    TKind kind = TKind::Accepted;
    std::string text;
  };
  // The update commands; nothing for any other. `command` and `mnemonic`
  // are upper-cased, `rawArgument` as sent.
  std::optional<TReply> Handle(const std::string& command, const std::string& mnemonic,
                               const std::string& rawArgument, int shellMode, bool hasShells,
                               TFileStore* store);
  // A write of `name` that the controller refuses before it starts.
  bool WriteProtected(std::string_view name) const;
  // A file arrived: a "run" from the shell now restarts the controller.
  void NoteStored() { changed_ = true; }

  // A restart the last command asked for, once; `answerRun`: the "run"
  // that asked for it is answered when the controller is back.
  struct TRestart {
    bool answerRun = false;
  };
  std::optional<TRestart> TakeRestart() { return std::exchange(restart_, std::nullopt); }
  // "exit" in the robot interpreter: the firmware ends (over TCP the line
  // goes down until the start datagram).
  void NoteExit() { exit_ = true; }
  bool TakeExit() { return std::exchange(exit_, false); }

  // The controller starts again: a kernel sent as BRIMLOK.TMP is put in
  // place, and the version its kernel file gives, if any (none under the
  // "version" fault).
  std::optional<std::string> Boot(TFileStore* store);

  int Deletes() const { return deletes_; }
  int FlashCommands() const { return flashCommands_; }
  int Boots() const { return boots_; }

 private:
  TFault fault_ = TFault::None;
  std::set<std::string> protected_;  // upper-case names
  bool storeProtected_ = false;
  bool changed_ = false;
  bool exit_ = false;
  std::optional<TRestart> restart_;
  int deletes_ = 0;
  int flashCommands_ = 0;
  int boots_ = 0;
};

}  // namespace rr::sim
