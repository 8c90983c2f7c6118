#include "sim/ControllerModel.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <string_view>
#include <vector>

#include "common/Constants.h"
#include "common/Utils.h"

namespace rr::sim {

namespace {

constexpr std::array<int, 10> kBaudRates = {300,  600,   1200,  2400,  4800,
                                            9600, 19200, 38400, 57600, 115200};

// The mnemonic and the rest of a normalised command line.
struct TCommandLine {
  std::string mnemonic;
  std::string argument;
};

// The robot interpreter's dotted commands. Any other dotted line is a
// parameter line.
constexpr std::array<std::string_view, 10> kDottedCommands = {
    ".FPAUSE",   ".BAUDS", ".VER", ".DIR",      ".UPLOAD",
    ".DOWNLOAD", ".QUIT",  ".DOS", ".DAD_SAVE", ".RMACRO"};

// `command` (upper case) is one of the dotted commands, well formed or not.
// A parameter name runs on in letters, so ".DIRECTION=1" is a parameter;
// ".DIR2" or ".fPause=5" is a dotted command gone wrong.
bool IsDottedCommand(std::string_view command) {
  for (const std::string_view name : kDottedCommands) {
    if (command.substr(0, name.size()) != name) continue;
    if (command.size() == name.size()) return true;
    const char next = command[name.size()];
    if (!(next >= 'A' && next <= 'Z') && next != '_') return true;
  }
  return false;
}

TCommandLine Split(const std::string& line) {
  const std::size_t blank = line.find_first_of(" \t");
  if (blank == std::string::npos) return {line, {}};
  return {line.substr(0, blank), Trim(std::string_view(line).substr(blank))};
}

}  // namespace

TControllerModel::TControllerModel() = default;

bool TControllerModel::IsBaudRate(int rate) {
  for (int known : kBaudRates) {
    if (known == rate) return true;
  }
  return false;
}

void TControllerModel::Refuse(std::string_view mnemonic) { refused_.insert(UpperCase(mnemonic)); }

void TControllerModel::Accept(std::string_view mnemonic) { refused_.erase(UpperCase(mnemonic)); }

void TControllerModel::SetCannedReply(std::string_view mnemonic, std::string text) {
  cannedReplies_[UpperCase(mnemonic)] = std::move(text);
}

void TControllerModel::ForgetCannedReply(std::string_view mnemonic) {
  cannedReplies_.erase(UpperCase(mnemonic));
}

bool TControllerModel::Refuses(std::string_view mnemonic) const {
  return refused_.count(UpperCase(mnemonic)) != 0;
}

std::uint16_t TControllerModel::StatusWord() const {
  if (statusOverride_) return *statusOverride_;
  std::uint16_t word = ServoOn() ? 0 : kServoOffBits;
  if (Moving()) word |= kMovingBit;
  return word;
}

bool TControllerModel::ServoOn() const {
  return servoOn_ && !(servoDropAt_ && Now() >= *servoDropAt_);
}

void TControllerModel::SetServo(bool on) {
  servoOn_ = on;
  servoDropDelay_.reset();
  servoDropAt_.reset();
}

void TControllerModel::DropServoAfterNextMotion(std::chrono::milliseconds delay) {
  servoDropDelay_ = delay;
}

bool TControllerModel::Moving() const { return motionEnd_ && Now() < *motionEnd_; }

void TControllerModel::StopMotion() {
  if (notifyPending_ && motionEnd_) motionEnd_ = Now();
  if (!notifyPending_) motionEnd_.reset();
}

std::optional<TControllerModel::TClock::time_point> TControllerModel::NotificationDue() const {
  if (!notifyPending_ || !motionEnd_ || *motionEnd_ == TClock::time_point::max()) {
    return std::nullopt;
  }
  return motionEnd_;
}

std::string TControllerModel::TakeNotification() {
  const std::optional<TClock::time_point> due = NotificationDue();
  if (!due || Now() < *due) return {};
  notifyPending_ = false;
  motionEnd_.reset();
  if (silent_) return {};
  return Accepted(kMotionEnded);
}

void TControllerModel::Settle() {
  if (servoDropAt_ && Now() >= *servoDropAt_) {
    servoOn_ = false;
    servoDropAt_.reset();
  }
}

std::string TControllerModel::StartMotion(const std::string& reply) {
  const TClock::time_point now = Now();
  motionEnd_ = motionTime_ ? now + *motionTime_ : TClock::time_point::max();
  ++motions_;
  notifyPending_ = notifyMode_;
  if (servoDropDelay_) {
    servoDropAt_ = now + *servoDropDelay_;
    servoDropDelay_.reset();
  }
  return Accepted(reply);
}

std::string TControllerModel::AnswerTilde() {
  if (silent_) return {};
  Settle();
  if (Refuses("~")) return Refused(kCommandRefused);
  if (shellMode_ != kRobot) return Refused(kUnknownCommand);
  if (!infoMode_) return Refused(kNotInInfoMode);
  if (infoCommand_.empty()) return Refused(kNoResult);
  // The host reads the values out of the "="-separated fields of the one
  // answer and the result out of the "("-separated ones of the other.
  const char kind = infoCommand_.size() > 4 ? infoCommand_[4] : '\0';
  const bool values = kind == 'Z' || kind == 'L' || kind == 'B';
  return Accepted(values ? kInfoValues : kInfoResult);
}

std::optional<int> TControllerModel::TakeBaudChange() {
  std::optional<int> change = baudChange_;
  baudChange_.reset();
  return change;
}

std::string TControllerModel::Accepted(const std::string& text) const {
  return text + lineEnd_ + '>';
}

std::string TControllerModel::Refused(const std::string& complaint) const {
  return complaint + lineEnd_ + refusalPrompt_;
}

std::string TControllerModel::Handle(const std::string& line) {
  if (silent_) return {};
  Settle();

  // Operators type in any case and editors leave blanks behind; the
  // interpreter forgives both. File names keep the case they were given in.
  const std::string text = Trim(line);
  const std::string command = UpperCase(text);
  if (command.empty()) return Accepted(shellMode_ == kDadShell ? kDadBanner : "");

  const TCommandLine parts = Split(command);
  if (Refuses(parts.mnemonic)) return Refused(kCommandRefused);
  if (const auto canned = cannedReplies_.find(parts.mnemonic); canned != cannedReplies_.end()) {
    return Accepted(canned->second);
  }
  const std::string rawArgument = Split(text).argument;

  if (std::optional<TFirmwareRig::TReply> update = firmware_.Handle(
          command, parts.mnemonic, rawArgument, shellMode_, HasShells(), store_.get())) {
    switch (update->kind) {
      case TFirmwareRig::TReply::TKind::Accepted:
        return Accepted(update->text);
      case TFirmwareRig::TReply::TKind::Refused:
        return Refused(update->text);
      case TFirmwareRig::TReply::TKind::Hang:
        silent_ = true;
        return {};
      case TFirmwareRig::TReply::TKind::Silent:
        return {};
    }
  }
  // Every interpreter tells its version and saves the store.
  if (command == ".VER") return Accepted("Version " + std::to_string(shellVersion_) + ".12");
  if (parts.mnemonic == ".DAD_SAVE") {
    // On a real controller this makes the store survive a power cycle;
    // ours lives in a folder and is as persistent as that already.
    ++saves_;
    return Accepted({});
  }
  if (shellMode_ == kRobot) {
    // "ENT1 " is told from "ENT1" by its blank alone.
    const bool trailingBlank = !line.empty() && (line.back() == ' ' || line.back() == '\t');
    return HandleRobot(text, command, parts.mnemonic, parts.argument, rawArgument, trailingBlank);
  }
  return HandleShell(command, parts.mnemonic, parts.argument, rawArgument);
}

std::string TControllerModel::HandleRobot(const std::string& text, const std::string& command,
                                          const std::string& mnemonic, const std::string& argument,
                                          const std::string& rawArgument, bool trailingBlank) {
  if (command == "RFV") return Accepted(model_ + "-" + version_);
  // Ends the firmware; the server takes the line down where that means
  // anything (TCP).
  if (command == "EXIT" && HasShells()) firmware_.NoteExit();
  if (command == "STA") {
    char hex[8];
    std::snprintf(hex, sizeof hex, "%04X", static_cast<unsigned>(StatusWord()));
    return Accepted(hex);
  }
  if (command == "SVN" || command == "SVF") {
    servoOn_ = command == "SVN";
    return Accepted({});
  }
  if (command == "STP") {
    // Stopped, not ended: no notification follows.
    notifyPending_ = false;
    motionEnd_.reset();
    return Accepted({});
  }
  if (command == "INF1") {
    notifyMode_ = true;
    return Accepted({});
  }
  if (command == "INF12" || command == "INF0") {
    infoMode_ = command == "INF12";
    if (!infoMode_) {
      infoCommand_.clear();
      notifyMode_ = false;
      notifyPending_ = false;
    }
    return Accepted({});
  }
  if (command.rfind("_FE", 0) == 0) {
    // The case as sent: the host tells the two kinds of result apart by
    // the fifth character exactly as it sent it.
    infoCommand_ = text;
    return StartMotion(kInfoStarted);
  }
  if (command == "SVP1") return SaveParameters();
  if (command == "RPR") {
    parameters_.clear();
    ++restores_;
    return Accepted({});
  }
  if (command == ".FPAUSE") return Accepted(paused_ ? "1" : "0");
  if (command == ".FPAUSE=0" || command == ".FPAUSE=1") {
    paused_ = command.back() == '1';
    return Accepted({});
  }
  if (mnemonic == ".BAUDS") {
    int rate = 0;
    if (!TryStrToInt(argument, rate) || !IsBaudRate(rate)) return Refused(kInvalidArgument);
    // The controller changes its line speed at once: an answer would go out
    // at a rate the host has already left, so there is none.
    baudChange_ = rate;
    return {};
  }
  if (command.rfind(".FPAUSE=", 0) == 0) return Refused(kInvalidArgument);
  if ((command == ".QUIT" || command == ".DOS") && HasShells()) {
    shellMode_ = command == ".QUIT" ? kPlainShell : kDadShell;
    return Accepted({});
  }
  if (command == ".DIR") return Accepted(Listing());
  if (mnemonic == ".UPLOAD" || mnemonic == ".DOWNLOAD") {
    return StartTransfer(mnemonic == ".UPLOAD", rawArgument);
  }
  if (mnemonic == ".RMACRO") return LoadMacros(argument);
  if (command == "NAM") return Accepted(io_.Description(model_, lineEnd_));
  if (const std::optional<TIoBoard::TReply> reply =
          io_.Handle(command, lineEnd_, Moving(), ServoOn())) {
    if (!reply->accepted) return Refused(reply->text);
    return reply->motion ? StartMotion({}) : Accepted(reply->text);
  }
  if (std::optional<std::string> reply = HandleSensors(command, mnemonic, argument, rawArgument)) {
    return *reply;
  }
  if (command.front() == '.' && !IsDottedCommand(command)) return TakeParameterLine(text.substr(1));
  if (mnemonic == "TRP") {
    const TPatternTable::TReply reply = patterns_.Handle(argument);
    return reply.accepted ? Accepted(reply.text) : Refused(reply.text);
  }
  if (mnemonic == "RCP") {
    // Where the axes are now, jogs included; the pickup teach asks for "Y"
    // as "G".
    const std::optional<std::int64_t> position = io_.Position(argument == "G" ? "Y" : argument);
    if (position) return Accepted(std::to_string(*position));
  }
  // Station names keep the case they were sent in.
  if (const std::optional<TStationTable::TReply> reply =
          stations_.Handle(mnemonic, rawArgument, trailingBlank, !Refuses("RMS"))) {
    if (!reply->accepted) {
      return Refused(reply->lines.empty() ? std::string() : reply->lines.front());
    }
    std::string joined;
    for (std::size_t i = 0; i < reply->lines.size(); ++i) {
      if (i > 0) joined += lineEnd_;
      joined += reply->lines[i];
    }
    return Accepted(joined);
  }
  // The host's own test, on the first three characters; a shorter command
  // would match any letter of the list and is no motion.
  if (command.size() >= 3 && IsMoveCommand(command, kDefaultMoveCommands)) return StartMotion({});
  return Refused(kUnknownCommand);
}

std::optional<std::string> TControllerModel::HandleSensors(const std::string& command,
                                                           const std::string& mnemonic,
                                                           const std::string& argument,
                                                           const std::string& rawArgument) {
  // The scan position of a station by its letter; the old form only where
  // the stations do not keep it as a row of their own.
  std::optional<char> letter = TScanData::ScanPosLetter(command);
  if (!letter && mnemonic == "RSZ" && rawArgument.size() == 1 &&
      !stations_.Read(rawArgument, "RSZ")) {
    letter = rawArgument.front();
  }
  if (letter) {
    if (stations_.Find(std::string(1, *letter)) == nullptr) {
      return Refused(TStationTable::kUnknownStation);
    }
    return Accepted(std::to_string(scan_.ScanPosition(*letter)));
  }
  if (command.rfind(".SSCANPOSZ[", 0) == 0) return Refused(kInvalidArgument);
  if (mnemonic == "RDS") {
    const std::optional<std::vector<std::string>> lines = scan_.Reply(argument);
    if (!lines) return Refused(kInvalidArgument);
    std::string joined;
    for (std::size_t i = 0; i < lines->size(); ++i) {
      if (i > 0) joined += lineEnd_;
      joined += (*lines)[i];
    }
    return Accepted(joined);
  }
  if (command == ".CCD") {
    if (!store_) return Refused(kNoFileStore);
    if (!store_->Write(TPrealigner::kFileName, prealigner_.FileBytes())) {
      return Refused(kWriteFailed);
    }
    return Accepted({});
  }
  if (command == ".PSPR") return Accepted(std::to_string(prealigner_.ReportedCount()));
  if (std::optional<std::string> answer = prealigner_.Answer(command)) return Accepted(*answer);
  return std::nullopt;
}

std::string TControllerModel::HandleShell(const std::string& command, const std::string& mnemonic,
                                          const std::string& argument,
                                          const std::string& rawArgument) {
  if (command == "A") return Accepted({});
  if (command == "DIR") return Accepted(Listing());
  if ((command == "RUN" && shellMode_ == kPlainShell) ||
      (command == "EXIT" && shellMode_ == kDadShell)) {
    shellMode_ = kRobot;
    return Accepted({});
  }
  if (mnemonic == "LFT") {
    // "lft s NAME" sends the file to the host, "lft r NAME" receives it.
    const std::string way = ExtractField(argument, " \t", 1);
    if (way != "S" && way != "R") return Refused(kInvalidArgument);
    return StartTransfer(way == "S", Trim(std::string_view(rawArgument).substr(way.size())));
  }
  return Refused(kUnknownCommand);
}

std::string TControllerModel::StartTransfer(bool toHost, const std::string& name) {
  if (!store_) return Refused(kNoFileStore);
  if (name.empty()) return Refused(kInvalidArgument);
  if (!TFileStore::IsValidName(name)) return Refused(kInvalidFileName);
  if (!toHost && firmware_.WriteProtected(name)) return Refused(TFirmwareRig::kWriteProtected);
  TTransferRequest request{toHost, name, {}};
  if (toHost) {
    // Refused before any block moves: a host waiting for the first block
    // of a file that is not there would only time out.
    const std::optional<std::string> stored = store_->Find(name);
    std::optional<std::string> content = stored ? store_->Read(*stored) : std::nullopt;
    if (!content) return Refused(kFileNotFound);
    request.name = *stored;
    request.content = std::move(*content);
  }
  transfer_ = std::move(request);
  // The transfer itself is the answer: not a byte before it.
  return {};
}

std::string TControllerModel::LoadMacros(const std::string& argument) {
  if (argument != "1") return Refused(kInvalidArgument);
  if (!store_) return Refused(kNoFileStore);
  // The macro interpreter itself is not simulated: a file that can be read
  // is a load that succeeds.
  if (!store_->Read(TFileStore::kMacros)) return Refused(kFileNotFound);
  ++macroLoads_;
  return Accepted({});
}

void TControllerModel::RefuseParameterLine(int nth) {
  if (nth > 0) refusedParameterLines_.insert(parameterLines_ + nth);
}

std::string TControllerModel::TakeParameterLine(const std::string& parameter) {
  ++parameterLines_;
  if (refusedParameterLines_.erase(parameterLines_) != 0) return Refused(kInvalidParameter);
  parameters_.push_back(parameter);
  return Accepted({});
}

std::string TControllerModel::SaveParameters() {
  // Nothing set since the last save or restore: the file holds the
  // parameters already. A host also sends "SVP1" after a baud change,
  // where it must not cost the file.
  if (!parameters_.empty()) {
    if (!store_) return Refused(kNoFileStore);
    const std::optional<std::string> file = store_->ParametersFile();
    if (!file) return Refused(kNoParametersFile);
    std::string content;
    for (const std::string& line : parameters_) content += line + "\r\n";
    if (!store_->Write(*file, content)) return Refused(kWriteFailed);
    parameters_.clear();
  }
  ++parameterSaves_;
  return Accepted({});
}

std::optional<TControllerModel::TTransferRequest> TControllerModel::TakeTransfer() {
  return std::exchange(transfer_, std::nullopt);
}

bool TControllerModel::StoreFile(const std::string& name, const std::string& bytes) {
  if (!store_ || !store_->Write(name, bytes)) return false;
  firmware_.NoteStored();
  return true;
}

void TControllerModel::Restart() {
  if (std::optional<std::string> version = firmware_.Boot(store_.get())) version_ = *version;
  shellMode_ = kRobot;
  silent_ = false;
}

void TControllerModel::SetShellVersion(int digit) {
  shellVersion_ = digit;
  if (!HasShells()) shellMode_ = kRobot;
}

bool TControllerModel::SetShellMode(int mode) {
  if (mode != kRobot && mode != kPlainShell && mode != kDadShell) return false;
  if (mode != kRobot && !HasShells()) return false;
  shellMode_ = mode;
  return true;
}

std::string TControllerModel::WithThousands(std::uint64_t value) {
  std::string digits = std::to_string(value);
  for (std::size_t at = digits.size(); at > 3; at -= 3) digits.insert(at - 3, ",");
  return digits;
}

std::string TControllerModel::Listing() const {
  std::string text = kListingHeader;
  if (!store_) return text;

  struct TRow {
    std::string name;
    std::string extension;
    std::uint64_t size = 0;
  };
  std::vector<TRow> rows;
  for (const TFileStore::TEntry& entry : store_->List()) {
    // A valid name never starts with ".", so a dot found is an extension's.
    const std::size_t dot = entry.name.rfind('.');
    TRow row{entry.name.substr(0, dot), {}, entry.size};
    if (dot != std::string::npos) row.extension = entry.name.substr(dot + 1);
    if (HasShells()) {
      row.name = UpperCase(row.name);
      row.extension = UpperCase(row.extension);
    }
    rows.push_back(std::move(row));
  }
  std::sort(rows.begin(), rows.end(), [](const TRow& a, const TRow& b) {
    return a.name != b.name ? a.name < b.name : a.extension < b.extension;
  });

  // Columns of at least 8, 3 and 9 characters, always a blank between
  // them: a reader splits the line at blanks.
  for (const TRow& row : rows) {
    std::string line = row.name;
    line.resize(std::max<std::size_t>(line.size(), 8), ' ');
    line += ' ' + row.extension;
    line.resize(std::max<std::size_t>(line.size(), 8 + 1 + 3), ' ');
    const std::string size = WithThousands(row.size);
    line += ' ' + std::string(size.size() < 9 ? 9 - size.size() : 0, ' ') + size;
    text += lineEnd_ + line;
  }
  return text;
}

}  // namespace rr::sim
