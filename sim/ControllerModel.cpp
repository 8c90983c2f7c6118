#include "sim/ControllerModel.h"

#include <array>
#include <cstdio>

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

bool TControllerModel::Refuses(std::string_view mnemonic) const {
  return refused_.count(UpperCase(mnemonic)) != 0;
}

std::uint16_t TControllerModel::StatusWord() const {
  if (statusOverride_) return *statusOverride_;
  return servoOn_ ? 0 : kServoOffBits;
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

  // Operators type in any case and editors leave blanks behind; the
  // interpreter forgives both.
  const std::string command = UpperCase(Trim(line));
  if (command.empty()) return Accepted({});

  const TCommandLine parts = Split(command);
  if (Refuses(parts.mnemonic)) return Refused(kCommandRefused);

  if (command == "RFV") return Accepted(model_ + "-" + version_);
  if (command == "STA") {
    char hex[8];
    std::snprintf(hex, sizeof hex, "%04X", static_cast<unsigned>(StatusWord()));
    return Accepted(hex);
  }
  if (command == "SVN" || command == "SVF") {
    servoOn_ = command == "SVN";
    return Accepted({});
  }
  if (command == "STP" || command == "SVP1") return Accepted({});
  if (command == ".FPAUSE") return Accepted(paused_ ? "1" : "0");
  if (command == ".FPAUSE=0" || command == ".FPAUSE=1") {
    paused_ = command.back() == '1';
    return Accepted({});
  }
  if (parts.mnemonic == ".BAUDS") {
    int rate = 0;
    if (!TryStrToInt(parts.argument, rate) || !IsBaudRate(rate)) return Refused(kInvalidArgument);
    // The controller changes its line speed at once: an answer would go out
    // at a rate the host has already left, so there is none.
    baudChange_ = rate;
    return {};
  }
  if (command.rfind(".FPAUSE=", 0) == 0) return Refused(kInvalidArgument);
  return Refused(kUnknownCommand);
}

}  // namespace rr::sim
