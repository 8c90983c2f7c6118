// Any bytes from a controller, through every protocol that reads them: the
// XModem receiver, the SECS-I block reader and the terminal's transaction
// and incoming-text display. Nothing may crash, hang or spin; time runs on a
// virtual clock so that every time-out is reached at once.
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "common/Host.h"
#include "link/SECSIConnection.h"
#include "terminal/Terminal.h"

namespace {

class TVirtualClock final : public rr::TClock {
 public:
  std::int64_t Now() override { return now_; }
  void Sleep(int ms) override { now_ += std::max(ms, 1); }
  bool WaitFd(int /*fd*/, short /*events*/, int ms) override {
    Sleep(ms);
    return false;
  }

 private:
  std::int64_t now_ = 1'000'000;
};

class TFuzzHost final : public rr::THeadlessHost {
 public:
  rr::TMsgButton MessageBox(const std::string& /*text*/, rr::TMsgIcon /*icon*/,
                            rr::TMsgButtons buttons, const std::string& /*caption*/) override {
    return rr::FirstButton(buttons);
  }
  rr::TClock& Clock() override { return clock_; }

 private:
  TVirtualClock clock_;
};

// A controller that has said everything at once and then nothing more.
class TFeedLink final : public rr::TConnection {
 public:
  explicit TFeedLink(std::string_view bytes) : bytes_(bytes) {}
  bool Open(const std::string& /*preset*/) override { return true; }
  bool Write(std::string_view /*text*/) override { return true; }
  std::string Read(bool single) override {
    const std::size_t n = std::min(bytes_.size(), single ? std::size_t{1} : bytes_.size());
    std::string out(bytes_.substr(0, n));
    bytes_.remove_prefix(n);
    return out;
  }
  bool DataAvailable() override { return !bytes_.empty(); }
  void WaitForInput(int ms) override { rr::Host().Clock().Sleep(ms); }

 private:
  std::string_view bytes_;
};

const std::string& ScratchFile() {
  static const std::string path = "/tmp/rezedad-fuzz-" + std::to_string(::getpid()) + ".bin";
  return path;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static TFuzzHost host;
  static const bool installed = (rr::SetHost(&host), true);
  (void)installed;
  if (size == 0) return 0;
  const std::string_view bytes(reinterpret_cast<const char*>(data) + 1, size - 1);
  switch (data[0] % 3) {
    case 0: {
      TFeedLink link(bytes);
      (void)link.ReceiveFile("FILE.BIN", ScratchFile());
      ::unlink(ScratchFile().c_str());
      break;
    }
    case 1: {
      rr::TSECSIConnection secs;
      secs.SetInnerLink(std::make_unique<TFeedLink>(bytes));
      for (int i = 0; i < 4; ++i) (void)secs.ReadUntil(500, false);
      break;
    }
    default: {
      rr::TTerminal terminal;
      rr::TMemoryTerminalView view;
      terminal.SetView(&view);
      terminal.SetLink(std::make_unique<TFeedLink>(bytes));
      (void)terminal.SendCommand("RFV\r", 500);
      terminal.Offline = false;
      for (int i = 0; i < 100; ++i) terminal.PollIncoming();
      terminal.Trace = true;
      (void)terminal.ReadReply(500);
      break;
    }
  }
  return 0;
}
