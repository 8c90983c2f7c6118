/*
 * Turns the host's dialogs into console output: boxes and questions are answered with no one asked
 * and their text is printed, and the progress dialog becomes either a single line redrawn in place
 * or plain caption and percent lines. ShowProgress, SetProgressCaption, AddStepsDone, HideProgress
 * and ProcessEvents share the progress fields and all end in Draw. Say closes an open bar line
 * first, so a message never lands in the middle of a bar. TConsoleView passes transfer notes to
 * Say.
 */
#include "cli/ConsoleHost.h"

#include <algorithm>

#include "terminal/Progress.h"

namespace rr {

namespace {

// Draw without force skips a redraw less than this many milliseconds after the last one, so a call
// for every block does not flood the output.
constexpr int kDrawIntervalMs = 100;
constexpr int kBarWidth = 30;

// Message texts end their lines the controller's way; a console wants "\n".
std::string ConsoleLines(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    // A CR before an LF is dropped and the LF is kept; a lone CR becomes an LF, so "a\r\nb\rc"
    // gives "a\nb\nc".
    if (text[i] == '\r') {
      if (i + 1 < text.size() && text[i + 1] == '\n') continue;
      out += '\n';
    } else {
      out += text[i];
    }
  }
  return out;
}

}  // namespace

TConsoleHost::TConsoleHost(std::FILE* out, bool terminalOutput)
    : out_(out), terminalOutput_(terminalOutput) {}

TConsoleHost::~TConsoleHost() { EndBarLine(); }

void TConsoleHost::ProcessEvents() { Draw(false); }

void TConsoleHost::EndBarLine() {
  if (!barOnLine_) return;
  std::fputc('\n', out_);
  std::fflush(out_);
  barOnLine_ = false;
}

void TConsoleHost::Say(const std::string& text) {
  EndBarLine();
  std::fprintf(out_, "%s\n", ConsoleLines(text).c_str());
  std::fflush(out_);
}

TMsgButton TConsoleHost::MessageBox(const std::string& text, TMsgIcon icon, TMsgButtons buttons,
                                    const std::string& /*caption*/) {
  // Only boxes offering both Yes and No count as questions; only boxes that are not questions
  // count as warnings.
  const bool question = (buttons & (mbYes | mbNo)) == (mbYes | mbNo);
  if (!question && (icon == TMsgIcon::Warning || icon == TMsgIcon::Error)) {
    ++warnings_;
    // Eleven is the length of the prefix, so this counts a refusal only when the text starts with
    // "Error line:".
    if (text.compare(0, 11, "Error line:") == 0) ++refusals_;
  }
  const TMsgButton answer = question ? yesNoAnswer_ : FirstButton(buttons);
  // A box with a choice shows what was chosen, so that a log tells what
  // happened after it.
  const bool choice = (buttons & (buttons - 1)) != 0;
  Say(choice ? text + " [" + ButtonName(answer) + "]" : text);
  return answer;
}

std::optional<std::string> TConsoleHost::InputBox(const std::string& /*caption*/,
                                                  const std::string& /*prompt*/,
                                                  const std::string& /*value*/) {
  // Returns no value, because no one is there to type one.
  return std::nullopt;
}

void TConsoleHost::ShowProgress(TTerminal* terminal, int total, const std::string& caption,
                                int mode) {
  EndBarLine();
  // When the same step is shown again, the count restarts but the caption is not said again and
  // lastPercent_ is kept, so no percent line is repeated.
  const bool sameStep = progressVisible_ && caption == caption_ && total == total_ && mode == mode_;
  progressVisible_ = true;
  progressTerminal_ = terminal;
  total_ = total;
  mode_ = mode;
  stepsDone_ = 0;
  if (!sameStep) {
    caption_ = caption;
    lastPercent_ = -1;
    // Without a terminal to redraw on, the caption of a transfer is said
    // once a step; the notes of mode -1 ("Open port.") are left out.
    if (!terminalOutput_ && mode != -1) Say(caption_);
  }
  Draw(true);
}

void TConsoleHost::HideProgress() {
  if (!progressVisible_) return;
  Draw(true);
  EndBarLine();
  progressVisible_ = false;
  progressTerminal_ = TTerminalRef();
}

void TConsoleHost::SetProgressCaption(const std::string& caption) {
  if (!progressVisible_ || caption == caption_) return;
  caption_ = caption;
  if (!terminalOutput_ && mode_ != -1) Say(caption_);
  Draw(true);
}

void TConsoleHost::AddStepsDone(int steps) {
  stepsDone_ += steps;
  Draw(false);
}

void TConsoleHost::Draw(bool force) {
  if (!progressVisible_) return;
  const std::int64_t now = clock_.Now();
  if (!force && now - lastDraw_ < kDrawIntervalMs) return;
  lastDraw_ = now;
  const TTerminal* terminal = progressTerminal_.Get();
  const TConnection* link = terminal != nullptr ? terminal->Link() : nullptr;
  const TProgressTick tick =
      ComputeProgressTick(mode_, total_, stepsDone_, link != nullptr ? link->BlockCount() : 0);
  if (terminalOutput_) {
    // The carriage return and erase-to-end-of-line escape make each draw overwrite the previous
    // bar.
    std::string line = "\r\033[K" + caption_;
    if (tick.Bar) {
      // A bar at 47 % fills 47*30/100 = 14 cells and leaves 16 dots.
      const int filled = std::clamp(*tick.Bar * kBarWidth / 100, 0, kBarWidth);
      line += " [" + std::string(static_cast<std::size_t>(filled), '#') +
              std::string(static_cast<std::size_t>(kBarWidth - filled), '.') + "] " +
              std::to_string(*tick.Bar) + "%";
    } else if (tick.Label2 && !tick.Label2->empty()) {
      line += " " + *tick.Label2;
    }
    std::fputs(line.c_str(), out_);
    std::fflush(out_);
    barOnLine_ = true;
    return;
  }
  if (!tick.Bar) return;
  // Percent is rounded down to tenths: with lastPercent_ 40, 47 says nothing and 53 says "50%".
  // The first 0 is stored without a line.
  const int tenth = *tick.Bar / 10 * 10;
  if (tenth > lastPercent_ && (tenth > 0 || lastPercent_ < 0)) {
    // 0 % is implied by the caption line; say it only when nothing else is.
    if (tenth > 0) Say(caption_ + " " + std::to_string(tenth) + "%");
    lastPercent_ = tenth;
  }
}

void TConsoleView::AddLine(const std::string& text) {
  ++lines_;
  last_ = text;
  // An empty line is counted but not printed.
  if (!text.empty()) host_.Say(text);
}

void TConsoleView::SetLastLine(const std::string& text) {
  // Only the part added to the note is printed: "[Uploading X ..." followed by "[Uploading X ...
  // Done.]" prints " Done.]". Any other text just replaces last_.
  if (!last_.empty() && text.size() > last_.size() && text.compare(0, last_.size(), last_) == 0) {
    host_.Say(text.substr(last_.size()));
  }
  last_ = text;
}

}  // namespace rr
