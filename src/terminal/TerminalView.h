#pragma once

#include <string>
#include <vector>

namespace rr {

// What the terminal's incoming-text display needs from its output view: a
// list of lines whose last one is being written.
class TTerminalView {
 public:
  virtual ~TTerminalView() = default;
  virtual int LineCount() const = 0;
  // The line being written; empty for an empty view.
  virtual std::string LastLine() const = 0;
  // Replaces the line being written (creates it in an empty view).
  virtual void SetLastLine(const std::string& text) = 0;
  // Starts a new, empty line below the last one.
  virtual void NewLine() = 0;
  // Adds a whole line at the end (trace lines).
  virtual void AddLine(const std::string& text) = 0;
  // Puts `count` empty lines above the first one.
  virtual void InsertEmptyLinesAtTop(int count) = 0;
};

// The view kept as plain lines: what tests read, and the model the window's
// text view mirrors.
class TMemoryTerminalView : public TTerminalView {
 public:
  int LineCount() const override { return static_cast<int>(lines_.size()); }
  std::string LastLine() const override { return lines_.empty() ? std::string() : lines_.back(); }
  void SetLastLine(const std::string& text) override {
    if (lines_.empty()) {
      lines_.push_back(text);
    } else {
      lines_.back() = text;
    }
  }
  void NewLine() override { lines_.emplace_back(); }
  void AddLine(const std::string& text) override { lines_.push_back(text); }
  void InsertEmptyLinesAtTop(int count) override {
    if (count > 0) lines_.insert(lines_.begin(), static_cast<std::size_t>(count), std::string());
  }
  const std::vector<std::string>& Lines() const { return lines_; }

 private:
  std::vector<std::string> lines_;
};

}  // namespace rr
