#pragma once

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>

// The simulated robot controller without any transport: its state and its
// command interpreter. A server feeds it one command line at a time and sends
// back whatever it answers, so everything the controller says can be tested
// in-process.
namespace rr::sim {

class TControllerModel {
 public:
  static constexpr const char* kDefaultModel = "QX7P";
  static constexpr const char* kDefaultVersion = "1.04";

  // The status word bits that stay set while the servos are off.
  static constexpr std::uint16_t kServoOffBits = 0x0410;

  // Complaints sent before the refusal prompt.
  static constexpr const char* kUnknownCommand = "Unknown command";
  static constexpr const char* kCommandRefused = "Command refused";
  static constexpr const char* kInvalidArgument = "Invalid argument";

  TControllerModel();

  // Interprets one command line (without its "\r") and returns the complete
  // bytes to send back: reply text, line end and prompt. Empty when the
  // command gets no answer (".bauds", or while silent).
  std::string Handle(const std::string& line);

  // Identity reported by "RFV": model + "-" + version.
  void SetModel(std::string model) { model_ = std::move(model); }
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
  // "STA" reports `word` instead of the real status while set.
  void OverrideStatus(std::optional<std::uint16_t> word) { statusOverride_ = word; }

  bool ServoOn() const { return servoOn_; }
  bool Paused() const { return paused_; }
  // The status word that "STA" reports (the override, if set).
  std::uint16_t StatusWord() const;

  // The rate that the last ".bauds" command switched to, once; the serial
  // side applies it to its line.
  std::optional<int> TakeBaudChange();

  // The rates a serial controller can run at.
  static bool IsBaudRate(int rate);

 private:
  std::string Accepted(const std::string& text) const;
  std::string Refused(const std::string& complaint) const;

  std::string model_ = kDefaultModel;
  std::string version_ = kDefaultVersion;
  std::string lineEnd_ = "\r\n";
  char refusalPrompt_ = '?';

  bool silent_ = false;
  std::set<std::string> refused_;  // upper-case mnemonics
  std::optional<std::uint16_t> statusOverride_;

  bool servoOn_ = false;
  bool paused_ = false;
  std::optional<int> baudChange_;
};

}  // namespace rr::sim
