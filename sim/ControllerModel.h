#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "sim/FileStore.h"
#include "sim/FirmwareRig.h"
#include "sim/IoBoard.h"
#include "sim/PatternTable.h"
#include "sim/Prealigner.h"
#include "sim/ScanData.h"
#include "sim/StationTable.h"

// The simulated robot controller without any transport: its state and its
// command interpreter. A server feeds it one command line at a time and sends
// back whatever it answers, so everything the controller says can be tested
// in-process.
//
// Besides its robot command interpreter the controller runs two shells, a
// plain one and the "DAD" shell; both list the file store and start file
// transfers, and refuse the robot's commands. Firmware of shell version 4 or
// later has no shells: its robot interpreter lists the store itself.
//
// Motions take time, the servo can drop during one, and the info mode hands
// out the result of a "_FE" command on a lone "~". Time is read from a clock
// the owner may replace, and only when someone asks: nothing here runs by
// itself.
namespace rr::sim {

class TControllerModel {
 public:
  static constexpr const char* kDefaultModel = "QX7P";
  static constexpr const char* kDefaultVersion = "1.04";

  using TClock = std::chrono::steady_clock;

  // The status word bits that stay set while the servos are off.
  static constexpr std::uint16_t kServoOffBits = 0x0410;
  // The status word bit that is set while a motion runs.
  static constexpr std::uint16_t kMovingBit = 0x0080;
  static constexpr std::chrono::milliseconds kDefaultMotionTime{300};

  // What a "_FE" command answers, and what a lone "~" in the info mode
  // answers after one: the measured values when the command's fifth
  // character is "Z", "L" or "B", a single result otherwise.
  static constexpr const char* kInfoStarted = "Started";
  static constexpr const char* kInfoValues = "X=12.5 Y=-3 Z=140 W=0";
  static constexpr const char* kInfoResult = "Result (42 units)";
  // What the controller says unasked, in the notification mode, when a
  // motion has run its time.
  static constexpr const char* kMotionEnded = "Motion complete";

  // Complaints sent before the refusal prompt.
  static constexpr const char* kUnknownCommand = "Unknown command";
  static constexpr const char* kCommandRefused = "Command refused";
  static constexpr const char* kInvalidArgument = "Invalid argument";
  static constexpr const char* kInvalidFileName = "Invalid file name";
  static constexpr const char* kFileNotFound = "File not found";
  static constexpr const char* kNoFileStore = "No file store";
  static constexpr const char* kInvalidParameter = "Invalid parameter";
  static constexpr const char* kNoParametersFile = "No parameters file";
  static constexpr const char* kWriteFailed = "Write failed";
  static constexpr const char* kNotInInfoMode = "Not in info mode";
  static constexpr const char* kNoResult = "No result";

  // The interpreter running: the robot's, a plain shell, the "DAD" shell.
  static constexpr int kRobot = 0;
  static constexpr int kPlainShell = 1;
  static constexpr int kDadShell = 2;
  static constexpr int kDefaultShellVersion = 3;
  // What the "DAD" shell answers an empty line with, so a host can tell it
  // from the plain shell.
  static constexpr const char* kDadBanner = "DAD";
  // The first line of every listing.
  static constexpr const char* kListingHeader = "Directory of /home/kernel/";

  // A file transfer a command asked for. The server runs it; the
  // interpreter takes the next command once it is over.
  struct TTransferRequest {
    bool toHost = false;  // controller to PC (the host's upload)
    std::string name;     // as stored when toHost, as the host gave it otherwise
    std::string content;  // when toHost
  };

  TControllerModel();

  // Interprets one command line (without its "\r") and returns the complete
  // bytes to send back: reply text, line end and prompt. Empty when the
  // command gets no answer (".bauds", or while silent).
  std::string Handle(const std::string& line);

  // Identity reported by "RFV": model + "-" + version.
  // The model also picks the firmware profile the stations follow.
  void SetModel(std::string model) {
    model_ = std::move(model);
    stations_.SetModel(model_);
    io_.SetAxes(stations_.Profile().axes);
  }
  void SetVersion(std::string version) { version_ = std::move(version); }
  const std::string& Model() const { return model_; }
  const std::string& Version() const { return version_; }

  // Some controllers end their lines with "\n\r" instead of "\r\n".
  void SetLfCr(bool lfcr) { lineEnd_ = lfcr ? "\n\r" : "\r\n"; }
  const std::string& LineEnd() const { return lineEnd_; }

  // The prompt of a refused command, "?" or "#" depending on the firmware.
  void SetRefusalPrompt(char prompt) { refusalPrompt_ = prompt; }
  char RefusalPrompt() const { return refusalPrompt_; }

  // Faults. A silent controller neither answers nor acts on anything it is
  // sent, as a hung one would.
  void SetSilent(bool silent) { silent_ = silent; }
  bool Silent() const { return silent_; }
  // Refuses every command whose mnemonic (the text before the first blank,
  // any case) is `mnemonic`, until Accept. ".fPause" and ".fPause=1" are
  // different mnemonics, so a reader and a setter can be refused apart.
  void Refuse(std::string_view mnemonic);
  void Accept(std::string_view mnemonic);
  bool Refuses(std::string_view mnemonic) const;
  // Answers every command with mnemonic M (any case) with `text` and the
  // accepting prompt, whatever the interpreter would have said: a firmware
  // that replies in an unexpected form. Nothing forgets the answer.
  void SetCannedReply(std::string_view mnemonic, std::string text);
  void ForgetCannedReply(std::string_view mnemonic);
  // "STA" reports `word` instead of the real status while set.
  void OverrideStatus(std::optional<std::uint16_t> word) { statusOverride_ = word; }

  // The clock motions and servo drops are timed on; the steady clock
  // unless set. A test sets its own and moves it by hand.
  void SetClock(std::function<TClock::time_point()> now) { now_ = std::move(now); }

  // The servo. "SVN" and "SVF" switch it; so does SetServo, which also
  // forgets a drop that is armed or not yet due.
  bool ServoOn() const;
  void SetServo(bool on);
  // Arms a servo drop: the servo goes off `delay` after the next motion
  // starts, once, as on a controller that loses its drive mid-motion.
  void DropServoAfterNextMotion(std::chrono::milliseconds delay);

  // Motions. A robot command whose first three characters occur in the
  // default MoveCommands list, as the host tests it ("HOM" and the "_FE"
  // family among them), is accepted and starts a motion; a command of fewer
  // than three characters is never a motion. The status word has
  // kMovingBit set until the motion time has passed; a motion started while
  // one runs starts the time again, "STP" ends it. Motions run whether the
  // servo is on or not.
  //
  // The time applies to the motions started from then on; none: they never
  // end by themselves.
  void SetMotionTime(std::optional<std::chrono::milliseconds> time) { motionTime_ = time; }
  std::optional<std::chrono::milliseconds> MotionTime() const { return motionTime_; }
  bool Moving() const;
  // The motion ends now, as if its time were up: in the notification mode
  // its notification is due at once.
  void StopMotion();
  // Motions started so far.
  std::uint64_t Motions() const { return motions_; }

  // The info mode: "INF12" opens it, "INF0" leaves it and forgets the last
  // "_FE" command. A command that begins with "_FE" is accepted in either
  // mode with kInfoStarted and remembered as sent (trimmed); in the info
  // mode a lone "~", which comes without a "\r", asks for its result.
  bool InfoMode() const { return infoMode_; }
  const std::string& InfoCommand() const { return infoCommand_; }
  // The complete answer to a lone "~": kInfoValues or kInfoResult with line
  // end and prompt, by the fifth character of the remembered command.
  // Refused outside the info mode, with no "_FE" command remembered, in a
  // shell, or while "~" is a refused mnemonic. Empty while silent.
  std::string AnswerTilde();

  // The notification mode: "INF1" opens it, "INF0" leaves it. A motion
  // started in it is followed, once it has run its time, by kMotionEnded
  // with line end and prompt, sent unasked. A motion that "STP" ends, or
  // one replaced by the next, is not notified; one started outside the
  // mode neither.
  bool NotifyMode() const { return notifyMode_; }
  // When the pending notification is due; none when there is none or the
  // motion runs for ever.
  std::optional<TClock::time_point> NotificationDue() const;
  // The notification, once, when it is due (empty before, and while
  // silent, which drops it).
  std::string TakeNotification();

  bool Paused() const { return paused_; }
  // The status word that "STA" reports (the override, if set): the servo
  // bits while the servo is off, kMovingBit while a motion runs.
  std::uint16_t StatusWord() const;

  // The rate that the last ".bauds" command switched to, once; the serial
  // side applies it to its line.
  std::optional<int> TakeBaudChange();

  // The rates a serial controller can run at.
  static bool IsBaudRate(int rate);

  // The digit ".ver" reports (0 to 9). From 4 on the controller has no
  // shells, so setting it there also returns to the robot interpreter.
  void SetShellVersion(int digit);
  int ShellVersion() const { return shellVersion_; }
  bool HasShells() const { return shellVersion_ < 4; }
  // kRobot, kPlainShell or kDadShell; false (and no change) for a shell
  // the firmware does not have.
  bool SetShellMode(int mode);
  int ShellMode() const { return shellMode_; }

  // The file store; without one the controller lists nothing and refuses
  // every transfer.
  void SetStore(std::unique_ptr<TFileStore> store) { store_ = std::move(store); }
  TFileStore* Store() const { return store_.get(); }
  // The listing "dir" and ".dir" answer, without the line end and prompt
  // that follow it: the header, then one line per file (name, extension,
  // size with thousands separators) in name order. Below shell version 4
  // the names are upper-cased, as the old file system reports them.
  std::string Listing() const;
  // 1234567 -> "1,234,567".
  static std::string WithThousands(std::uint64_t value);

  // The transfer the last command asked for, once.
  std::optional<TTransferRequest> TakeTransfer();
  // Keeps a file the host sent. False when the store refused it.
  bool StoreFile(const std::string& name, const std::string& bytes);
  // ".dad_save" commands taken.
  int Saves() const { return saves_; }

  // Macros: ".RMACRO 1" loads KPLSAVE.MAC from the store into the macro
  // interpreter. The loads that succeeded:
  int MacroLoads() const { return macroLoads_; }

  // Parameters. In the robot interpreter a line of "." and a parameter
  // assignment, "name=value" or "name[index]=value" as the parameters file
  // holds them, sets a parameter. The interpreter does not check the form:
  // every line that begins with "." and is none of its dotted commands is
  // a parameter line, a lone "." (an empty line of the file) included. A
  // dotted command name followed by anything but a letter or "_" is that
  // command, so ".RMACRO1" is a bad ".RMACRO", not a parameter.
  //
  // Accepted lines go into the parameter table in order of arrival, their
  // text after the dot kept as sent. "RPR" throws the table away (the
  // parameters are those of the file again); "SVP1" writes it into the
  // parameters file that System.cfg names, replacing the file, and empties
  // it. With nothing received since, "SVP1" leaves the file as it is.
  const std::vector<std::string>& Parameters() const { return parameters_; }
  // Parameter lines received so far, refused ones included.
  int ParameterLines() const { return parameterLines_; }
  // Refuses the `nth` parameter line from now on (1: the next one). Each
  // call counts from its own moment; a line refused is not stored.
  void RefuseParameterLine(int nth);
  // Forgets the refusals not used yet.
  void AcceptParameterLines() { refusedParameterLines_.clear(); }
  int Restores() const { return restores_; }
  int ParameterSaves() const { return parameterSaves_; }

  // Stations, in the robot interpreter: "RNS", "RNM i", "CLP", "REP",
  // "SAV", "NTC name", "ENT1" (and "ENT1 " with its blank, counted apart),
  // "RCP axis" and the read and write mnemonics of the station parameter
  // rows of the profile the model stands for (TStationTable). Refused
  // mnemonics are refused here too; a refused "RMS" makes the second
  // point's writes expect an empty slot field, as a host that could not
  // read it sends.
  TStationTable& Stations() { return stations_; }
  const TStationTable& Stations() const { return stations_; }

  // Trajectory patterns, in the robot interpreter: "TRP n,i" reads and
  // "TRP n,i,v" writes (TPatternTable). Which pattern leads from one
  // station to another is the stations' map row ("MAP").
  TPatternTable& Patterns() { return patterns_; }
  const TPatternTable& Patterns() const { return patterns_; }

  // Axes, inputs, outputs and the CCD sensor, in the robot interpreter:
  // "NAM" describes them, ".ASK" reports them, ".OUT name=0|1" switches an
  // output and the relative jog commands move the axes (TIoBoard). The
  // axes are those of the profile the model stands for.
  // Firmware updates: the flash-disk commands, restarts and their faults
  // (TFirmwareRig). Restart() is the controller coming back up: the robot
  // interpreter, the version its kernel gives.
  TFirmwareRig& Firmware() { return firmware_; }
  void Restart();

  TIoBoard& Io() { return io_; }
  const TIoBoard& Io() const { return io_; }

  // The wafer-mapping sensor, in the robot interpreter: ".sScanPosZ[i]"
  // (and "RSZ S" when the profile has no such station row) reports the scan
  // position of the station named by the letter, "RDS 1" and "RDS 2" the
  // samples of the last scan (TScanData). The station must exist.
  TScanData& Scan() { return scan_; }
  // The prealigner: ".CCD" writes its samples into "CCD.BIN" of the store,
  // ".PSPR" counts them, "RWD", "RSR", "RWI" and "RAI" report the wafer
  // (TPrealigner).
  TPrealigner& Prealigner() { return prealigner_; }

 private:
  std::string Accepted(const std::string& text) const;
  std::string Refused(const std::string& complaint) const;
  std::string HandleRobot(const std::string& text, const std::string& command,
                          const std::string& mnemonic, const std::string& argument,
                          const std::string& rawArgument, bool trailingBlank);
  std::string HandleShell(const std::string& command, const std::string& mnemonic,
                          const std::string& argument, const std::string& rawArgument);
  std::string StartTransfer(bool toHost, const std::string& name);
  std::string LoadMacros(const std::string& argument);
  std::string TakeParameterLine(const std::string& parameter);
  std::string SaveParameters();
  std::string StartMotion(const std::string& reply);
  // The scan and prealigner commands; nothing for any other.
  std::optional<std::string> HandleSensors(const std::string& command, const std::string& mnemonic,
                                           const std::string& argument,
                                           const std::string& rawArgument);
  // Makes a servo drop that has come due part of the state.
  void Settle();
  TClock::time_point Now() const { return now_(); }

  std::string model_ = kDefaultModel;
  std::string version_ = kDefaultVersion;
  std::string lineEnd_ = "\r\n";
  char refusalPrompt_ = '?';

  bool silent_ = false;
  std::set<std::string> refused_;  // upper-case mnemonics
  std::map<std::string, std::string> cannedReplies_;  // by upper-case mnemonic
  std::optional<std::uint16_t> statusOverride_;

  std::function<TClock::time_point()> now_ = [] { return TClock::now(); };
  bool servoOn_ = false;
  std::optional<std::chrono::milliseconds> servoDropDelay_;  // armed, for the next motion
  std::optional<TClock::time_point> servoDropAt_;
  std::optional<std::chrono::milliseconds> motionTime_ = kDefaultMotionTime;
  std::optional<TClock::time_point> motionEnd_;  // time_point::max() for an endless one
  std::uint64_t motions_ = 0;
  bool infoMode_ = false;
  bool notifyMode_ = false;
  bool notifyPending_ = false;  // the current motion will be notified
  std::string infoCommand_;
  bool paused_ = false;
  std::optional<int> baudChange_;

  int shellVersion_ = kDefaultShellVersion;
  int shellMode_ = kRobot;
  std::unique_ptr<TFileStore> store_;
  TFirmwareRig firmware_;
  std::optional<TTransferRequest> transfer_;
  int saves_ = 0;

  int macroLoads_ = 0;
  std::vector<std::string> parameters_;
  int parameterLines_ = 0;
  std::set<int> refusedParameterLines_;  // by number since start, from 1
  int restores_ = 0;
  int parameterSaves_ = 0;

  TStationTable stations_{kDefaultModel};
  TPatternTable patterns_;
  TIoBoard io_{stations_.Profile().axes};
  TScanData scan_;
  TPrealigner prealigner_;
};

}  // namespace rr::sim
