#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

// The part of the simulated controller that jogging and the diagnostic
// window talk to: the axes' positions, which the relative jog commands
// move; the tool's straight-line motions; the input and output words; the
// CCD sensor; and the description "NAM" reports and ".ASK" follows.
//
// Description: the model, the axes with home switch masks 0001, 0002, ...
// in axis order, four inputs (VacSensor1 0100, VacSensor2 0200, FwdSensor
// 0400, TopSensor 0800), three outputs (CloseValue1 "VacValue1" 0001,
// CloseValue2 "VacValue2" 0002, BrakeZ "Brake Z" 0004) and a CCD sensor,
// one field a line.
namespace rr::sim {

class TIoBoard {
 public:
  struct TInput {
    std::string name;
    std::uint16_t mask;
  };
  struct TOutput {
    std::string name;
    std::string caption;
    std::uint16_t mask;
  };

  // What a command gets: refused with a complaint, accepted with a text,
  // or accepted as a motion (the caller starts it).
  struct TReply {
    bool accepted = true;
    bool motion = false;
    std::string text;
  };

  // Each axis starts at 1000 times its place in the list, as "RCP" says.
  explicit TIoBoard(const std::vector<std::string>& axes);

  // A change of model: the axes become `axes`, each at its start again.
  void SetAxes(const std::vector<std::string>& axes);

  // "NAM", ".ASK", ".OUT name=0|1" and the jog commands ("MVRT,n",
  // "MVRR,n", "MVRZ,n", "MVRY,n", "MVRV,n", "MVRR1,n", "MVRR2,n", "TLX n",
  // "TLY n", "MVS n" and "MVS n,a"), `command` in upper case and trimmed.
  // Nothing for any other command, and for "TLX" or "MVS" alone, which stay
  // plain motions. `lineEnd` joins the lines of a reply; `moving` and
  // `servoOn` give the axes' status words.
  std::optional<TReply> Handle(const std::string& command, const std::string& lineEnd, bool moving,
                               bool servoOn);

  // The description, its fields joined by `lineEnd`.
  std::string Description(const std::string& model, const std::string& lineEnd) const;

  const std::vector<std::string>& Axes() const { return axes_; }
  std::optional<std::int64_t> Position(const std::string& axis) const;
  // "T=1000 R=2000 ...", in axis order.
  std::string Positions() const;
  // The tool's straight-line motions so far: "x=.. y=.. s=.. a=..", the
  // sums of "TLX", "TLY" and "MVS" distances and the last "MVS" angle.
  std::string Tool() const;
  // The jog commands taken.
  int Jogs() const { return jogs_; }

  std::uint16_t InputWord() const { return inputs_; }
  std::uint16_t OutputWord() const { return outputs_; }
  void SetInputWord(std::uint16_t word) { inputs_ = word; }
  // Sets the input named so, or an axis's home switch by the axis name.
  bool SetInput(const std::string& name, bool on);
  std::optional<bool> Output(const std::string& name) const;
  void SetCcd(std::string reading) { ccd_ = std::move(reading); }
  const std::string& Ccd() const { return ccd_; }

  static const std::vector<TInput>& Inputs();
  static const std::vector<TOutput>& Outputs();

 private:
  std::string Status(const std::string& lineEnd, bool moving, bool servoOn) const;
  std::optional<TReply> Jog(const std::string& command);

  std::vector<std::string> axes_;
  std::map<std::string, std::int64_t> positions_;
  std::string lastJogged_;
  std::int64_t toolX_ = 0;
  std::int64_t toolY_ = 0;
  std::int64_t straight_ = 0;
  std::int64_t angle_ = 0;
  int jogs_ = 0;
  std::uint16_t inputs_ = 0;
  std::uint16_t outputs_ = 0;
  std::string ccd_ = "0";
};

}  // namespace rr::sim
