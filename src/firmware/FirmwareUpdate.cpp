#include "firmware/FirmwareUpdate.h"

#include <algorithm>

#include "common/Errors.h"
#include "common/FileUtil.h"
#include "common/Host.h"
#include "common/Utils.h"
#include "terminal/Terminal.h"

namespace rr {

namespace {

constexpr int kDosTimeoutMs = 15000;
constexpr int kSystemConfigReads = 3;
constexpr int kRebootSettleMs = 1500;
constexpr int kReconnectPauseMs = 500;
constexpr std::size_t kMaxScriptBytes = 1 << 20;
constexpr const char* kDefaultKernel = "BRIMLOK.EXE";
constexpr const char* kDefaultMacros = "*.LCD";
constexpr const char* kVersion4Kernel = "BRIMLOK.TMP";

// The terminal as the update leaves it, however the run ends.
class TUpdateScope {
 public:
  explicit TUpdateScope(TTerminal& terminal) : t_(terminal) {
    t_.DisplayEnabled = false;
    t_.CancelRequested = false;
    t_.OperationBusy = true;
    t_.Offline = false;
  }
  ~TUpdateScope() {
    t_.SkipDadSave = false;
    t_.OperationBusy = false;
    Host().HideProgress();
    t_.DisplayEnabled = true;
  }
  TUpdateScope(const TUpdateScope&) = delete;
  TUpdateScope& operator=(const TUpdateScope&) = delete;

 private:
  TTerminal& t_;
};

class TUpdate {
 public:
  TUpdate(TTerminal& terminal, const TUpdateOptions& options) : t_(terminal), options_(options) {}

  TFirmwareOutcome Run(const std::string& configFile, const TUpdateDialog& dialog) {
    // A damaged set is told before the controller hears anything of it.
    if (!CheckSet(configFile)) return outcome_;
    const TUpdateScope scope(t_);
    if (!t_.SendCommand("\r", 0).Accepted()) {
      Host().Warning("Terminal is off line.");
      outcome_.StoppedAt = "Terminal is off line.";
      return outcome_;
    }
    std::optional<TUpdateSelection> chosen = dialog(configFile);
    if (!chosen) {
      outcome_.StoppedAt = "Update firmware";
      return outcome_;
    }
    s_ = std::move(*chosen);
    // The dialog may have been pointed at another set, and files may have
    // gone meanwhile: checked again before the first change.
    if (!CheckSet(s_.ConfigFile)) return outcome_;
    if (const std::string missing = MissingSelectedFile(s_); !missing.empty()) {
      Host().MessageBox(missing, TMsgIcon::Error, mbOK);
      outcome_.StoppedAt = "Update firmware";
      return outcome_;
    }
    const bool kernel = s_.Ticked(TFirmwareKind::Exe);
    const std::string before = t_.SendCommand("RFV\r", 0).Text;

    t_.RefreshDirectory();
    for (int attempt = 0; attempt < kSystemConfigReads && !t_.CancelRequested; ++attempt) {
      if (t_.ReadSystemConfig(s_.ConfigFile)) break;
    }
    Host().ShowProgress(&t_, 100, "", 0);

    const bool tcp = t_.IsTCP();
    const bool v4 = t_.ShellVersion4;
    const bool full = s_.FullUpdate();
    if (!v4) {
      Caption("Quit to DOS.");
      t_.SendCommand("exit\r", 0);
      if (tcp) {
        // The controller has left for its shell: its files go by FTP from
        // here on, which needs no command line, whatever "exit" got back.
        if (t_.Link() != nullptr) t_.Link()->Close();
        t_.Offline = false;
      } else {
        t_.SendCommand(".QUIT\r", 0);
      }
    }
    if (full) t_.CancelRequested = false;
    if (v4 && !tcp) Dos(".dad_save 0");
    if (!v4 && !tcp) PrepareFlashDisk(full);

    t_.SkipDadSave = true;
    if (full) Send(s_.ConfigFile, NameOf(s_.ConfigFile));
    if (kernel && !Failed()) {
      const std::string& file = s_.Firmware[0];
      if (v4) {
        Send(file, kVersion4Kernel);
      } else {
        Send(file, full ? NameOf(file) : ControllerName(TFirmwareKind::Exe, file));
      }
    }
    if (s_.Ticked(TFirmwareKind::Lcd) && !Failed()) SendFirmware(TFirmwareKind::Lcd, full);
    if (!v4 && !tcp) {
      Caption("Zone 2 write.");
      Line("[Zone 2 write. (lfdman /1:R /2:W)]");
      Dos("lfdman /1:R /2:W", true);
    }
    for (const TFirmwareKind kind : {TFirmwareKind::Dat, TFirmwareKind::Ini}) {
      if (!s_.Ticked(kind) || Failed()) continue;
      if (!v4 && !tcp) Dos("del " + FirmwareLine(t_.SystemConfig, kind));
      if (!Failed()) SendFirmware(kind, full);
    }
    if (s_.StationsTicked && !Failed()) Send(s_.Stations, NameOf(s_.Stations));
    if (s_.MacrosTicked && !Failed()) Send(s_.Macros, NameOf(s_.Macros));
    if (s_.OtherTicked && !Failed()) {
      if (!s_.LocationFile.empty()) Send(s_.LocationFile, NameOf(s_.LocationFile));
      if (!s_.StnBookFile.empty() && !Failed()) Send(s_.StnBookFile, NameOf(s_.StnBookFile));
    }
    t_.SkipDadSave = false;
    Caption("Starting the new firmware.");
    Line("[Starting the new firmware. Please wait...]");
    // What the restart command echoes goes on a line of its own.
    if (t_.View() != nullptr) t_.View()->NewLine();

    if (!Restart(v4, tcp, kernel)) {
      // Cancelled while the controller restarted: the terminal is left as
      // the last connect attempt left it.
      if (outcome_.StoppedAt.empty()) outcome_.StoppedAt = "Rebooting the controller.";
      return outcome_;
    }
    CheckVersion(before, kernel);
    if (s_.ScriptTicked && !Failed()) RunScript();

    Host().HideProgress();
    outcome_.Completed = !Failed();
    if (outcome_.Completed) Host().Information("Firmware update completed.");
    return outcome_;
  }

 private:
  bool Failed() const { return t_.CancelRequested; }

  void Fail(const std::string& where) {
    t_.CancelRequested = true;
    if (outcome_.StoppedAt.empty()) outcome_.StoppedAt = where;
  }

  bool CheckSet(const std::string& configFile) {
    std::string problem;
    try {
      problem = MissingFirmwareFile(TFirmwareConfig::Read(configFile));
    } catch (const EError& error) {
      problem = error.what();
    }
    if (problem.empty()) return true;
    Host().MessageBox(problem, TMsgIcon::Error, mbOK);
    outcome_.StoppedAt = configFile;
    return false;
  }

  void Caption(const std::string& caption) {
    step_ = caption;
    Host().ShowProgress(nullptr, 0, caption, -1);
  }

  void Line(const std::string& text) {
    if (t_.View() != nullptr) t_.View()->AddLine(text);
  }

  // One command of the old controller's shell. A refusal is said and
  // answered as the shell expects; it stops the update only when the
  // command was `required` (the flash disk that stays locked takes no file).
  // A shell that does not answer at all has stopped the update.
  void Dos(const std::string& command, bool required = false) {
    if (t_.Offline) return;  // said already; nothing would go out
    const TReply reply = t_.SendCommand(command + "\r", kDosTimeoutMs);
    if (reply.Prompt == "?") {
      Host().Warning("DOS Error.");
      t_.SendCommand("a\r", kDosTimeoutMs);
      if (required) Fail(step_.empty() ? command : step_);
    } else if (reply.Prompt.empty()) {
      Host().Warning("Time out.");
      Fail(step_.empty() ? command : step_);
    }
  }

  void PrepareFlashDisk(bool full) {
    const bool exe = s_.Ticked(TFirmwareKind::Exe);
    const bool lcd = s_.Ticked(TFirmwareKind::Lcd);
    if (lcd || (exe && !Failed())) {
      Caption("Zone 1 write.");
      Line("[Zone 1 write. (lfdman /1:W /2:R)]");
      Dos("lfdman /1:W /2:R", true);
    }
    if (exe && !Failed()) {
      Caption("Deleting old EXE file.");
      std::string name = Trim(FirmwareLine(t_.SystemConfig, TFirmwareKind::Exe));
      if (name.empty()) name = kDefaultKernel;
      Line("[Deleting old " + name + " file.]");
      Dos("del " + name);
    }
    if (lcd && !Failed()) {
      Caption("Deleting old LCD file.");
      std::string name = Trim(FirmwareLine(t_.SystemConfig, TFirmwareKind::Lcd));
      if (name.empty()) name = kDefaultMacros;
      Line("[Deleting old " + name + " file.]");
      Dos("del " + name);
    }
    if (full && !Failed()) {
      Caption("Deleting old CFG file.");
      Line("[Deleting old System.cfg file.]");
      Dos("del System.cfg");
    }
    if (lcd || exe) {
      Caption("Refreshing the flash disk.");
      Line("[Refreshing the flash disk. (lfdman /F /1:W /2:R)]");
      Dos("lfdman /F /1:W /2:R", true);
    }
  }

  // The controller's name for its file of `kind`; the PC file's own name
  // when its System.cfg has none.
  std::string ControllerName(TFirmwareKind kind, const std::string& file) const {
    const std::string name = Trim(FirmwareLine(t_.SystemConfig, kind));
    return name.empty() ? NameOf(file) : name;
  }

  void SendFirmware(TFirmwareKind kind, bool full) {
    const std::string& file = s_.Firmware[static_cast<std::size_t>(kind)];
    Send(file, full ? NameOf(file) : ControllerName(kind, file));
  }

  void Send(const std::string& file, const std::string& name) {
    if (Failed()) return;
    // The name may come from the controller's own System.cfg.
    if (!IsPlainFileName(name)) {
      Host().MessageBox("Invalid controller file name: " + name, TMsgIcon::Error, mbOK);
      Fail(name);
      return;
    }
    if (!t_.DownloadFile(file, name, false)) Fail(name);
  }

  // Waits `ms`, false as soon as the user cancelled.
  bool Wait(int ms) {
    for (int waited = 0; waited < ms; waited += 100) {
      Delay(std::min(100, ms - waited));
      if (t_.CancelRequested) return false;
    }
    return true;
  }

  void Rebooting() { Host().ShowProgress(&t_, 0, "Rebooting the controller.", 2); }

  // The controller answers again on the terminal's own preset; false when
  // the user cancelled (the abort step). A controller that does not come
  // back in time fails the update.
  bool Reconnect() {
    const std::int64_t stamp = TickCount();
    const std::string preset = t_.Preset;
    for (;;) {
      // A connect resets the flag; a cancel pressed before it must count.
      if (t_.CancelRequested) return false;
      const bool online = t_.Connect(t_.TerminalName, preset, false) && !t_.Offline;
      // The connect shows the controller's output again; the update still
      // talks to it.
      t_.DisplayEnabled = false;
      if (online) return true;
      if (t_.CancelRequested) return false;
      if (ElapsedTicks(stamp) >= options_.ReconnectLimitMs) {
        Host().HideProgress();
        Host().Warning("Time out.");
        Fail("Rebooting the controller.");
        return true;
      }
      Rebooting();
      if (!Wait(kReconnectPauseMs)) return false;
    }
  }

  // A restart that did not answer: said, then the terminal looks for the
  // controller as at start. The update cannot have completed.
  void RestartTimedOut() {
    Host().Warning("Time out.");
    Fail("Starting the new firmware.");
    t_.Connect(t_.TerminalName, "AUTO", true);
  }

  bool Restart(bool v4, bool tcp, bool kernel) {
    // A failed step stops the changes, not the restart: the controller
    // runs what it has. The restart's own failures are told apart.
    const bool failedBefore = Failed();
    t_.CancelRequested = false;
    const bool result = v4 ? RestartVersion4(tcp, kernel) : RestartOld(tcp);
    if (failedBefore) t_.CancelRequested = true;
    return result;
  }

  bool RestartVersion4(bool tcp, bool kernel) {
    t_.PostCommand(kernel ? ".quit 5\r" : ".quit 4\r");
    Rebooting();
    if (!Wait(kRebootSettleMs)) return false;
    if (tcp) {
      if (t_.Link() != nullptr) t_.Link()->Close();
      if (!Wait(2000)) return false;
    } else if (t_.Offline) {
      RestartTimedOut();
    } else {
      t_.SendCommand("\r", 0);
      Delay(200);
      t_.SendCommand("\r", 0);
    }
    return Reconnect();
  }

  bool RestartOld(bool tcp) {
    t_.Offline = false;
    if (tcp) {
      Rebooting();
      // Whether it arrived shows in the reconnect below.
      SendStartFirmware(Trim(ExtractField(t_.Preset, ",", 2)), options_.StartPort);
      if (!Wait(200)) return false;
      // The link was closed for the controller's way down to its shell;
      // the update has not ended before the new firmware answers on it.
      return Reconnect();
    }
    const TReply run = t_.SendCommand("run\r", kDosTimeoutMs);
    if (t_.Offline) {
      RestartTimedOut();
      return true;
    }
    if (run.Text.size() > 10) {
      Host().Warning("Run status: \r\n" + run.Text.substr(3) + ".");
    }
    t_.SendCommand("\r", 0);
    return true;
  }

  // The controller must answer for its firmware once it runs again; a
  // kernel that was sent must show in a version other than the one before.
  void CheckVersion(const std::string& before, bool kernel) {
    if (Failed()) return;
    const TReply version = t_.SendCommand("RFV\r", 0);
    if (!version.Accepted()) {
      Host().Warning("Time out.");
      Fail("RFV");
      return;
    }
    outcome_.Version = version.Text;
    Line(version.Text);
    if (kernel && version.Text == before) {
      // The same version may be a rewrite of the same kernel, but nothing
      // here can tell it from a kernel that did not take: not confirmed.
      Host().Warning("The controller still reports the version it had before the new kernel "
                     "was written (" + version.Text + "). The update is not confirmed.");
      Fail("RFV");
    }
  }

  void RunScript() {
    Host().ShowProgress(nullptr, 0, "Executing script.", -1);
    std::string bytes;
    if (!ReadWholeFile(s_.Script, bytes, kMaxScriptBytes)) {
      Host().MessageBox("File " + s_.Script + " not exists.", TMsgIcon::Error, mbOK);
      Fail("Executing script.");
      return;
    }
    for (const std::string& line : SplitLines(bytes)) {
      if (t_.SendCommand(line + "\r", 0).Accepted()) continue;
      const TMsgButton answer =
          Host().MessageBox("Error line: " + line, TMsgIcon::Warning, mbAbort | mbIgnore);
      if (answer == mbAbort) {
        Fail("Executing script.");
        return;
      }
    }
  }

  TTerminal& t_;
  const TUpdateOptions& options_;
  TUpdateSelection s_;
  TFirmwareOutcome outcome_;
  std::string step_;
};

}  // namespace

TFirmwareOutcome RunFirmwareUpdate(TTerminal& terminal, const std::string& configFile,
                                   const TUpdateDialog& dialog, const TUpdateOptions& options) {
  return TUpdate(terminal, options).Run(configFile, dialog);
}

}  // namespace rr
