/*
 * Simulates the firmware-update side of the controller. Handle catches the flash-disk, delete,
 * quit and "RUN" commands and records state that Boot later uses: a restart request, whether a
 * delete changed the store, and write protection left by faults. Boot plays the controller coming
 * back up. It clears that state and disarms the fault, installs a waiting temporary kernel under
 * the name System.cfg gives, and reads the version from the kernel's first line.
 */
#include "sim/FirmwareRig.h"

#include <utility>

#include "common/Utils.h"

namespace rr::sim {

namespace {

// The kernel file named on line 2 of System.cfg.
std::string KernelName(const TFileStore& store) {
  const std::optional<std::string> config = store.Read(TFileStore::kSystemConfig);
  if (config) {
    const std::vector<std::string> lines = SplitLines(*config);
    // The default kernel name is used when System.cfg is missing, has a single line, or its
    // trimmed second line is not a valid name.
    if (lines.size() > 1 && TFileStore::IsValidName(Trim(lines[1]))) return Trim(lines[1]);
  }
  return TFirmwareRig::kDefaultKernel;
}

}  // namespace

std::optional<TFirmwareRig::TFault> TFirmwareRig::ParseFault(std::string_view word) {
  const std::string lower = LowerCase(word);
  if (lower == "none") return TFault::None;
  if (lower == "delete") return TFault::Delete;
  if (lower == "flash") return TFault::Flash;
  if (lower == "hang") return TFault::Hang;
  if (lower == "version") return TFault::Version;
  if (lower == "noreturn") return TFault::NoReturn;
  return std::nullopt;
}

bool TFirmwareRig::WriteProtected(std::string_view name) const {
  return storeProtected_ || fault_ == TFault::Flash || protected_.count(UpperCase(name)) != 0;
}

std::optional<TFirmwareRig::TReply> TFirmwareRig::Handle(const std::string& command,
                                                         const std::string& mnemonic,
                                                         const std::string& rawArgument,
                                                         int shellMode, bool hasShells,
                                                         TFileStore* store) {
  const bool inShell = shellMode != 0;
  // Only these commands stall under the Hang fault; every other command passes on unchanged.
  const bool updateCommand =
      (inShell && (mnemonic == "LFDMAN" || mnemonic == "DEL")) ||
      (!hasShells && (command == ".DAD_SAVE 0" || command == ".QUIT 4" || command == ".QUIT 5"));
  if (updateCommand && fault_ == TFault::Hang) return TReply{TReply::TKind::Hang, {}};
  if (inShell && mnemonic == "LFDMAN") {
    ++flashCommands_;
    if (fault_ == TFault::Flash) {
      // The Flash fault write-protects the whole store for every name until the next Boot.
      storeProtected_ = true;
      return TReply{TReply::TKind::Refused, kFlashLocked};
    }
    return TReply{};
  }
  if (inShell && mnemonic == "DEL") {
    const std::string name = Trim(rawArgument);
    if (name.empty()) return TReply{TReply::TKind::Refused, "Invalid argument"};
    if (fault_ == TFault::Delete) {
      // Under the Delete fault nothing is removed. The name is kept upper-cased, so WriteProtected
      // matches it in any case.
      protected_.insert(UpperCase(name));
      return TReply{TReply::TKind::Refused, kAccessDenied};
    }
    if (store == nullptr) return TReply{TReply::TKind::Refused, "No file store"};
    int removed = 0;
    if (name.rfind("*.", 0) == 0) {
      // "del *.LCD": every file with that extension.
      const std::string extension = UpperCase(name.substr(1));
      for (const TFileStore::TEntry& entry : store->List()) {
        const std::string upper = UpperCase(entry.name);
        if (upper.size() >= extension.size() &&
            upper.compare(upper.size() - extension.size(), extension.size(), extension) == 0 &&
            store->Remove(entry.name)) {
          ++removed;
        }
      }
    } else if (store->Remove(name)) {
      removed = 1;
    }
    if (removed == 0) return TReply{TReply::TKind::Refused, "File not found"};
    deletes_ += removed;
    // This is set only after a real removal, so the plain shell's "RUN" restarts only when a
    // delete changed the store since the last boot.
    changed_ = true;
    return TReply{};
  }
  if (!hasShells && (command == ".QUIT 4" || command == ".QUIT 5")) {
    restart_ = TRestart{false};
    return TReply{TReply::TKind::Silent, {}};
  }
  if (shellMode == 1 && command == "RUN" && changed_) {
    restart_ = TRestart{true};
    return TReply{TReply::TKind::Silent, {}};
  }
  // No reply here: the command is not one of the firmware commands.
  return std::nullopt;
}

std::optional<std::string> TFirmwareRig::Boot(TFileStore* store) {
  ++boots_;
  changed_ = false;
  exit_ = false;
  protected_.clear();
  storeProtected_ = false;
  // The armed fault acts on this boot only and is then disarmed.
  const TFault fault = std::exchange(fault_, TFault::None);
  if (store == nullptr || fault == TFault::Version) return std::nullopt;
  const std::string kernel = KernelName(*store);
  if (const std::optional<std::string> fresh = store->Read(kTmpKernel)) {
    // The temporary kernel is removed only if writing it succeeded, so a failed write leaves it
    // for the next boot.
    if (store->Write(kernel, *fresh)) store->Remove(kTmpKernel);
  }
  const std::optional<std::string> content = store->Read(kernel);
  if (!content) return std::nullopt;
  const std::string first = SplitLines(*content).empty() ? std::string() : SplitLines(*content)[0];
  if (UpperCase(first).rfind("VERSION ", 0) != 0) return std::nullopt;
  // A first line of "version 1.05" passes the case-blind check and gives "1.05". A blank version
  // counts as none.
  const std::string version = Trim(first.substr(8));
  if (version.empty()) return std::nullopt;
  return version;
}

}  // namespace rr::sim
