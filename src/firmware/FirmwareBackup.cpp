#include "firmware/FirmwareBackup.h"

#include <cerrno>
#include <cstdio>
#include <system_error>

#include "common/Errors.h"
#include "common/FileUtil.h"
#include "common/Host.h"
#include "common/Utils.h"
#include "firmware/FirmwareSet.h"
#include "terminal/OperationGuards.h"
#include "terminal/Terminal.h"

namespace rr {

namespace {

constexpr int kSystemConfigReads = 3;

// The terminal as a firmware tool leaves it, however the run ends: its own
// output shown again, no operation running, no progress on the screen.
class TFirmwareScope {
 public:
  explicit TFirmwareScope(TTerminal& terminal) : terminal_(terminal) {
    terminal_.DisplayEnabled = false;
    terminal_.OperationBusy = true;
  }
  ~TFirmwareScope() {
    terminal_.OperationBusy = false;
    Host().HideProgress();
    terminal_.DisplayEnabled = true;
  }
  TFirmwareScope(const TFirmwareScope&) = delete;
  TFirmwareScope& operator=(const TFirmwareScope&) = delete;

 private:
  TTerminal& terminal_;
};

class TBackup {
 public:
  TBackup(TTerminal& terminal, std::string folder)
      : t_(terminal), folder_(WithTrailingSlash(std::move(folder))) {}

  TFirmwareOutcome Run() {
    const TFirmwareScope scope(t_);
    t_.CancelRequested = !t_.SendCommand("\r", 0).Accepted();
    if (t_.CancelRequested) {
      // Said, not swallowed: the run ends here and will not claim to have
      // completed.
      Host().Warning("Terminal is off line.");
      Fail("Terminal is off line.");
    } else {
      t_.RefreshDirectory();
    }
    ReadSystemConfig();

    static constexpr TFirmwareKind kKinds[] = {TFirmwareKind::Exe, TFirmwareKind::Lcd,
                                               TFirmwareKind::Ini, TFirmwareKind::Dat};
    for (const TFirmwareKind kind : kKinds) {
      std::string name = Trim(FirmwareLine(t_.SystemConfig, kind));
      if (kind == TFirmwareKind::Exe) name = UpperCase(name);
      if (!t_.CancelRequested && name.empty()) {
        Host().Warning("System.cfg not loaded.");
        Fail("System.cfg");
      }
      if (!t_.CancelRequested) Copy(name);
    }
    for (const char* name : {"System.cfg", "KPLSAVE.MAC", "STATIONS.DAT"}) {
      if (t_.CancelRequested) break;
      if (!FileInListing(t_, name)) {
        Host().Warning(std::string("Can not find file ") + name + " in the controller.");
        continue;
      }
      Copy(name);
    }
    for (const char* name : {"STNBOOK.DAT", "LOCATION.DAT"}) {
      if (!t_.CancelRequested && FileInListing(t_, name)) Copy(name);
    }
    outcome_.Completed = !t_.CancelRequested;
    // Said only of a backup that holds every file it should: a folder
    // reported as complete is what a later update is sent from.
    if (outcome_.Completed) Host().Information("Firmware backup completed.");
    return outcome_;
  }

 private:
  void Fail(const std::string& where) {
    t_.CancelRequested = true;
    if (outcome_.StoppedAt.empty()) outcome_.StoppedAt = where;
  }

  void ReadSystemConfig() {
    for (int attempt = 0; attempt < kSystemConfigReads && !t_.CancelRequested; ++attempt) {
      if (t_.ReadSystemConfig({}) && t_.SystemConfigRead) return;
    }
    if (t_.CancelRequested) return;
    // Without the controller's own list there is nothing to copy by.
    Host().Warning("System.cfg not loaded.");
    Fail("System.cfg");
  }

  // The controller file `name` into the folder under the same name. It
  // arrives beside its final name and takes that name only when whole.
  void Copy(const std::string& name) {
    if (!IsPlainFileName(name)) {
      Host().MessageBox("Invalid controller file name: " + name, TMsgIcon::Error, mbOK);
      Fail(name);
      return;
    }
    const std::string target = folder_ + name;
    const std::string partial = folder_ + "." + name + ".part";
    std::remove(partial.c_str());
    struct TRemove {
      const std::string& path;
      ~TRemove() { std::remove(path.c_str()); }
    } removePartial{partial};
    if (!t_.UploadFile(name, partial, false, true) || !FileExists(partial)) {
      Fail(name);
      return;
    }
    if (std::rename(partial.c_str(), target.c_str()) != 0) {
      const int error = errno;
      Fail(name);
      throw EFileError("Cannot write " + target + ": " + std::system_category().message(error));
    }
  }

  TTerminal& t_;
  std::string folder_;
  TFirmwareOutcome outcome_;
};

}  // namespace

bool FileInListing(const TTerminal& terminal, const std::string& name) {
  const std::string wanted = terminal.ShellVersion4 ? name : UpperCase(name);
  for (const std::string& line : terminal.DirListing) {
    if (ExtractField(line, " ", 1) + "." + ExtractField(line, " ", 2) == wanted) return true;
  }
  return false;
}

TFirmwareOutcome RunFirmwareBackup(TTerminal& terminal, const std::string& folder) {
  return TBackup(terminal, folder).Run();
}

}  // namespace rr
