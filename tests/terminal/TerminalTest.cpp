#include <gtest/gtest.h>

#include <deque>
#include <functional>

#include "common/Errors.h"
#include "common/Utils.h"
#include "support/MemoryConnection.h"
#include "support/TestHost.h"
#include "terminal/Terminal.h"

namespace rr {
namespace {

using test::TMemoryConnection;

// A terminal on an in-memory link, its view, its log and the test host.
class TerminalTest : public ::testing::Test {
 protected:
  TerminalTest() {
    auto link = std::make_unique<TMemoryConnection>();
    link->Open("COM1,9600,8,1");
    link_ = link.get();
    terminal.SetLink(std::move(link));
    terminal.SetView(&view);
    terminal.SetLogSink([this](const std::string& text) { log += text; });
  }

  // The controller answers every write with `answer`.
  void AnswerAlways(const std::string& answer) {
    link_->SetResponder([answer](const std::string&) { return answer; });
  }

  test::TTestHost host;
  TTerminal terminal;
  TMemoryTerminalView view;
  std::string log;
  TMemoryConnection* link_ = nullptr;
};

TEST_F(TerminalTest, SendCommandSplitsReplyAndPrompt) {
  struct Case {
    const char* received;
    const char* text;
    const char* prompt;
    bool offline;
  } cases[] = {
      {"12345\r\n>", "12345", ">", false},
      {">", "", ">", false},
      {"\r\n>", "", ">", false},
      {"Unknown command\r\n#", "Unknown command", "?", false},
      {"Bad argument\r\n?", "Bad argument", "?", false},
      {"", "", "", true},                   // silence
      {"half a reply", "", "", true},       // no prompt, then silence
      {"1\r\n>trailing", "1", ">", false},  // the rest stays queued
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.received);
    terminal.Offline = terminal.TimedOut = false;
    link_->Purge();
    AnswerAlways(c.received);
    const TReply r = terminal.SendCommand("RFV\r");
    EXPECT_EQ(r.Text, c.text);
    EXPECT_EQ(r.Prompt, c.prompt);
    EXPECT_EQ(terminal.Offline, c.offline);
    EXPECT_EQ(terminal.TimedOut, c.offline);
    EXPECT_EQ(terminal.BusyDepth, 0);
  }
}

TEST_F(TerminalTest, SilenceCostsTheIdleTimeOutAndThenNothing) {
  const auto stamp = TickCount();
  EXPECT_EQ(terminal.SendCommand("RFV\r", 0).Prompt, "");
  const auto waited = ElapsedTicks(stamp);
  EXPECT_GT(waited, 8000);  // 0 means eight seconds of silence
  EXPECT_LT(waited, 8100);
  EXPECT_TRUE(terminal.Offline);

  // Offline: later commands return at once and send nothing.
  const auto written = link_->Written;
  const auto again = TickCount();
  EXPECT_EQ(terminal.SendCommand("SVN\r", 0).Prompt, "");
  EXPECT_EQ(ElapsedTicks(again), 0);
  EXPECT_EQ(link_->Written, written);
}

TEST_F(TerminalTest, ReplyTricklingInWithinItsBoundNeverTimesOut) {
  // Each byte comes 0.8 s after the one before, 4 s in all: twice the idle
  // time-out of 2 s, which restarts with every byte.
  link_->SetResponder([this](const std::string&) {
    const std::string reply = "OK\r\n>";
    for (std::size_t i = 0; i < reply.size(); ++i) {
      link_->FeedAfter(800 * static_cast<std::int64_t>(i + 1), reply.substr(i, 1));
    }
    return std::string();
  });
  const TReply r = terminal.SendCommand("SLOW\r", 2000);
  EXPECT_EQ(r.Prompt, ">");
  EXPECT_EQ(r.Text, "OK");
  EXPECT_TRUE(view.Lines().empty() || view.LastLine().find("time-out") == std::string::npos);
}

TEST_F(TerminalTest, ATrickleThatNeverEndsIsATimeOutWithItsReasonInTheView) {
  // A byte every 1.5 s, each inside the idle time-out, none a prompt.
  link_->SetResponder([this](const std::string&) {
    for (int i = 1; i <= 40; ++i) link_->FeedAfter(1500 * i, ".");
    return std::string();
  });
  const std::int64_t start = TickCount();
  const TReply r = terminal.SendCommand("SLOW\r", 2000);
  // Twice the idle time, the bytes' line time and a second: a bit over 5 s.
  EXPECT_GT(ElapsedTicks(start), 5000);
  EXPECT_LT(ElapsedTicks(start), 6500);
  EXPECT_EQ(r.Prompt, "");
  EXPECT_TRUE(terminal.Offline);
  EXPECT_TRUE(terminal.TimedOut);
  EXPECT_EQ(view.LastLine(), "[Reply time-out: no prompt after 5 s of incoming bytes.]");
}

TEST_F(TerminalTest, LogAndTraceRecordTheExchange) {
  AnswerAlways("QX7P-1.04\r\n>");
  terminal.Trace = true;
  terminal.SendCommand("RFV\r");
  EXPECT_EQ(log, "RFV\r\nQX7P-1.04\r\n>");
  ASSERT_EQ(view.LineCount(), 1);
  EXPECT_EQ(view.LastLine(), "S:RFV     R:QX7P-1.04       P:>");

  terminal.Trace = false;
  terminal.SendCommand("SVN\r");
  EXPECT_EQ(view.LineCount(), 1);  // no trace, no echo
}

TEST_F(TerminalTest, ACallInsideAnOpenTransactionSendsNothing) {
  AnswerAlways("\r\n>");
  terminal.BeginTransaction(0);
  const TReply r = terminal.SendCommand("SVN\r");
  EXPECT_EQ(r.Prompt, "");
  EXPECT_FALSE(terminal.Offline);
  EXPECT_EQ(link_->Written, "");
  std::string reply = "unchanged", prompt = "x";
  terminal.TrySendCommand("SVN\r", 0, reply, prompt);
  EXPECT_EQ(prompt, "");
  EXPECT_EQ(reply, "unchanged");
  terminal.EndTransaction();
  EXPECT_EQ(terminal.SendCommand("SVN\r").Prompt, ">");
}

TEST_F(TerminalTest, TypedLineWithoutPromptMakesTheNextCommandWaitThenGoOffline) {
  terminal.PendingPrompts = 1;  // the window counts the typed line
  terminal.PostCommand("MVA 1\r");
  const auto stamp = TickCount();
  EXPECT_EQ(terminal.SendCommand("STA\r", 3000).Prompt, "");
  EXPECT_GE(ElapsedTicks(stamp), 3000);
  EXPECT_TRUE(terminal.Offline);
  EXPECT_TRUE(terminal.TimedOut);
  EXPECT_EQ(link_->Written, "MVA 1\r");  // STA never went out
}

TEST_F(TerminalTest, TypedLineWhosePromptComesLetsTheNextCommandThrough) {
  terminal.PendingPrompts = 1;
  terminal.PostCommand("HOM\r");
  link_->FeedAfter(700, "\r\n>");  // the motion ends after 0.7 s
  AnswerAlways("0000\r\n>");
  const TReply r = terminal.SendCommand("STA\r", 3000);
  EXPECT_EQ(r.Prompt, ">");
  EXPECT_EQ(r.Text, "0000");
  EXPECT_EQ(terminal.PendingPrompts, 0);
  EXPECT_FALSE(terminal.Offline);
}

TEST_F(TerminalTest, PostCommandEchoesAndAlwaysWrites) {
  terminal.Offline = true;
  terminal.BusyDepth = 1;
  view.SetLastLine(">");
  terminal.PostCommand("STP\r");
  EXPECT_EQ(link_->Written, "STP\r");
  EXPECT_EQ(view.Lines(), (std::vector<std::string>{">STP", ""}));
  EXPECT_EQ(log, "STP\r\n");
  EXPECT_TRUE(terminal.AwaitingReply);
  terminal.PostCommand("\x03");
  EXPECT_EQ(view.Lines(), (std::vector<std::string>{">STP", "\x03"}));
}

TEST_F(TerminalTest, IncomingTextDrawsLinesLikeACharacterTerminal) {
  struct Case {
    const char* bytes;
    std::vector<std::string> lines;
  } cases[] = {
      {"hello\r\nworld\r\n>", {"hello", "world", ">"}},
      {"abcdef\rXY\n", {"XYcdef", ""}},  // CR returns to the start of the line
      {"abcdef\rXY\r\n", {"XY", ""}},    // and a second CR ends the line there
      {"one\n\rtwo\n\r>", {"one", "two", ">"}},
      {"a\r\r\nb>", {"a", "b>"}},  // a second CR does nothing
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.bytes);
    TMemoryTerminalView fresh;
    terminal.SetView(&fresh);
    terminal.CurrentLine.clear();
    terminal.PreviousLine.clear();
    terminal.CurrentLength = 0;
    terminal.LastChar = '\0';
    link_->Feed(c.bytes);
    terminal.PollIncoming();
    EXPECT_EQ(fresh.Lines(), c.lines);
    terminal.SetView(&view);
  }
}

TEST_F(TerminalTest, IncomingPollTakesAtMostAHundredBytesAndLogsThem) {
  link_->Feed(std::string(150, 'x'));
  terminal.PollIncoming();
  EXPECT_EQ(link_->Pending(), 50u);
  EXPECT_EQ(log, std::string(100, 'x'));
  terminal.BusyDepth = 1;  // a transaction owns the input
  terminal.PollIncoming();
  EXPECT_EQ(link_->Pending(), 50u);
}

TEST_F(TerminalTest, OutputBringsAnOfflineTerminalBackAndAPromptEndsATypedLine) {
  terminal.PendingPrompts = 1;
  terminal.PostCommand("HOM\r");
  terminal.Offline = true;
  link_->Feed("Robot ready\r\n>");
  terminal.PollIncoming();
  EXPECT_FALSE(terminal.Offline);
  EXPECT_FALSE(terminal.AwaitingReply);
  EXPECT_EQ(terminal.PendingPrompts, 0);
}

TEST_F(TerminalTest, BackOnlineTheTimeOutIsOver) {
  // Each way a silent controller is seen again: its output in the view, an
  // answer to a command (the shell probe of a transfer clears Offline
  // first), a new connection.
  const std::function<void()> ways[] = {
      [this] {
        link_->Feed("Robot ready\r\n>");
        terminal.PollIncoming();
      },
      [this] {
        AnswerAlways("\r\n>");
        terminal.Offline = false;
        EXPECT_EQ(terminal.SendCommand("\r").Prompt, ">");
      },
      [this] {
        AnswerAlways("\r\n>");
        terminal.SetLinkFactory([this](std::string_view) {
          auto link = std::make_unique<TMemoryConnection>();
          link->SetResponder([](const std::string&) { return std::string("\r\n>"); });
          return link;
        });
        EXPECT_TRUE(terminal.Connect("Robot", "COM1,9600,8,1", false));
      },
  };
  int way = 0;
  for (const auto& comeBack : ways) {
    SCOPED_TRACE(way++);
    AnswerAlways("");
    terminal.Offline = false;
    EXPECT_EQ(terminal.SendCommand("RFV\r", 100).Prompt, "");
    ASSERT_TRUE(terminal.Offline);
    ASSERT_TRUE(terminal.TimedOut);
    comeBack();
    EXPECT_FALSE(terminal.Offline);
    EXPECT_FALSE(terminal.TimedOut);
  }
}

TEST_F(TerminalTest, NoAnswerForFifteenSecondsAfterATypedLineMeansOffline) {
  terminal.PostCommand("RFV\r");
  auto& clock = host.TestClock();
  clock.Advance(15000);
  terminal.PollIncoming();
  EXPECT_FALSE(terminal.Offline);  // not more than 15 s yet
  clock.Advance(1);
  terminal.TickCounter = 1;  // checked only every fourth status tick
  terminal.PollIncoming();
  EXPECT_FALSE(terminal.Offline);
  terminal.TickCounter = 4;
  terminal.PollIncoming();
  EXPECT_TRUE(terminal.Offline);

  // While offline, each status tick frees the entry line again.
  terminal.PendingPrompts = 1;
  terminal.StatusTick();
  EXPECT_EQ(terminal.PendingPrompts, 0);
  EXPECT_EQ(terminal.TickCounter, 5);
}

TEST_F(TerminalTest, ReadReplyTracesWhatCameAndKeepsTheState) {
  terminal.Trace = true;
  terminal.Offline = true;
  link_->FeedAfter(3000, "done\r\n>");
  EXPECT_EQ(terminal.ReadReply(5000), "done\r\n>");
  EXPECT_TRUE(terminal.Offline);
  EXPECT_EQ(view.LastLine(), "S:[none]     R:done\r\n>");
  EXPECT_GT(host.ProcessEventsCount(), 0);  // the window stayed alive meanwhile
}

TEST(TerminalPrompt, PromptCharactersAndTcpPresets) {
  for (char c : std::string("#:>?")) EXPECT_TRUE(TTerminal::IsPromptChar(c)) << c;
  for (char c : std::string("a\r\n<!")) EXPECT_FALSE(TTerminal::IsPromptChar(c)) << c;
  TTerminal t;
  struct Case {
    const char* preset;
    bool tcp;
  } cases[] = {{"TCP/IP,127.0.0.1,22001", true},
               {"TCP/IP/FTP,127.0.0.1,3000", true},
               {"SECSI,TCP/IP,127.0.0.1,3000", false},
               {"tcp/ip,127.0.0.1,1", false},
               {"COM1,9600,8,1", false}};
  for (const auto& c : cases) {
    t.Preset = c.preset;
    EXPECT_EQ(t.IsTCP(), c.tcp) << c.preset;
  }
}

// A memory link that also copies what it is sent to a record that outlives
// it: the terminal frees each link when it connects again.
struct TRecordingLink : TMemoryConnection {
  explicit TRecordingLink(std::string& record) : record_(record) {}
  bool WriteBytes(std::string_view text) override {
    record_.append(text);
    return TMemoryConnection::WriteBytes(text);
  }
  std::string& record_;
};

// Connect with links made in memory: writes[i] holds what the i-th link the
// terminal created was sent.
class TerminalConnectTest : public ::testing::Test {
 protected:
  TerminalConnectTest() {
    terminal.SetView(&view);
    terminal.SetLinkFactory([this](std::string_view kind) {
      kinds.emplace_back(kind);
      writes.emplace_back();
      auto link = std::make_unique<TRecordingLink>(writes.back());
      link->OpenResult = openResult;
      link->SetResponder(responder);
      last = link.get();
      return link;
    });
    terminal.SetPortLister([this] { return ports; });
  }

  test::TTestHost host;
  TTerminal terminal;
  TMemoryTerminalView view;
  bool openResult = true;
  TMemoryConnection::Responder responder = [](const std::string&) { return "\r\n>"; };
  std::vector<std::string> ports;
  std::vector<std::string> kinds;
  std::deque<std::string> writes;
  TMemoryConnection* last = nullptr;  // the terminal's current link
};

TEST_F(TerminalConnectTest, OnlineConnectWakesThePromptAndPadsTheView) {
  EXPECT_TRUE(terminal.Connect("Robot1", "TCP/IP,127.0.0.1,22001", true));
  EXPECT_EQ(kinds, std::vector<std::string>{"TCP/IP"});
  EXPECT_EQ(last->OpenedWith, std::vector<std::string>{"TCP/IP,127.0.0.1,22001"});
  EXPECT_EQ(last->Written, "\r");
  EXPECT_EQ(terminal.TerminalName, "Robot1");
  EXPECT_EQ(terminal.Preset, "TCP/IP,127.0.0.1,22001");
  EXPECT_FALSE(terminal.Offline);
  EXPECT_FALSE(terminal.OperationBusy);
  EXPECT_TRUE(host.Messages().empty());
  EXPECT_EQ(view.LineCount(), 25);
  ASSERT_EQ(host.ProgressShown().size(), 1u);
  EXPECT_EQ(host.ProgressShown()[0].Caption, "Open port.");
  EXPECT_EQ(host.ProgressShown()[0].Mode, 2);  // Cancel only for TCP
  EXPECT_FALSE(host.ProgressVisible());
}

TEST_F(TerminalConnectTest, FailedOpenLeavesTheTerminalOfflineWithItsPreset) {
  openResult = false;
  EXPECT_FALSE(terminal.Connect(std::string(120, 'n'), "COM5,9600,8,1", true));
  EXPECT_TRUE(terminal.Offline);
  EXPECT_TRUE(terminal.TimedOut);
  EXPECT_EQ(terminal.Preset, "COM5,9600,8,1");
  EXPECT_EQ(terminal.TerminalName.size(), 100u);
  EXPECT_EQ(host.MessageTexts(),
            std::vector<std::string>{"No connection to controler. The terminal is offline."});
  EXPECT_EQ(host.Messages()[0].Icon, TMsgIcon::Warning);
  EXPECT_EQ(host.ProgressShown()[0].Mode, -1);

  // Not interactive: the same outcome without a word.
  host.ClearMessages();
  EXPECT_FALSE(terminal.Connect("T", "COM5,9600,8,1", false));
  EXPECT_TRUE(host.Messages().empty());
}

TEST_F(TerminalConnectTest, SilentControllerBehindAnOpenLinkEndsOffline) {
  responder = [](const std::string&) { return std::string(); };
  // The link opened, so the connect counts as made and says nothing; the
  // wake-up "\r" then finds nobody and the terminal shows itself offline.
  EXPECT_TRUE(terminal.Connect("T", "TCP/IP,127.0.0.1,22001", true));
  EXPECT_TRUE(terminal.Offline);
  EXPECT_TRUE(host.Messages().empty());
  EXPECT_EQ(last->Written, "\r");
}

TEST_F(TerminalConnectTest, BaudChangeIsAnnouncedBetweenSerialPresetsOnly) {
  struct Case {
    const char* first;
    const char* second;
    const char* oldLinkGets;  // after the first connect's wake-up "\r"
    const char* newLinkGets;
  } cases[] = {
      {"COM1,9600,8,1", "COM2,38400,8,1", "\r.bauds 38400\r", "SVP1\r\r"},
      {"COM1,9600,8,1", "COM1,9600,7,2", "", "\r"},  // same rate: nothing to say
      {"TCP/IP,127.0.0.1,1", "TCP/IP,127.0.0.1,2", "", "\r"},
      {"COM1,9600,8,1", "TCP/IP,127.0.0.1,2", "", "\r"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.first) + " -> " + c.second);
    terminal.SetLink(nullptr);
    terminal.Preset.clear();
    writes.clear();
    ASSERT_TRUE(terminal.Connect("T", c.first, false));
    ASSERT_TRUE(terminal.Connect("T", c.second, false));
    ASSERT_EQ(writes.size(), 2u);
    EXPECT_EQ(writes[0], std::string("\r") + c.oldLinkGets);
    EXPECT_EQ(writes[1], c.newLinkGets);
  }
}

TEST_F(TerminalConnectTest, AutoSearchesPortsAndRatesInOrder) {
  ports = {"COM7", "COM8"};
  // Only COM7 at 9600 answers; every Open succeeds (the ports exist).
  TMemoryConnection* link = nullptr;
  responder = [&link](const std::string&) {
    return link->OpenedWith.back() == "COM7,9600,8,1" ? std::string("\r\n>") : std::string();
  };
  terminal.SetLinkFactory([&](std::string_view kind) {
    kinds.emplace_back(kind);
    auto l = std::make_unique<TMemoryConnection>();
    l->SetResponder(responder);
    link = l.get();
    return l;
  });
  EXPECT_TRUE(terminal.Connect("T", "AUTO, Auto connect", true));
  EXPECT_EQ(kinds, std::vector<std::string>{"AUTO"});
  EXPECT_EQ(link->OpenedWith, (std::vector<std::string>{"COM7,38400,8,1", "COM7,9600,8,1"}));
  EXPECT_EQ(terminal.Preset, "COM7,9600,8,1");
  EXPECT_FALSE(terminal.Offline);
  EXPECT_EQ(host.ProgressCaptions(), (std::vector<std::string>{"Testing port: COM7,38400,8,1",
                                                               "Testing port: COM7,9600,8,1"}));
}

TEST_F(TerminalConnectTest, AutoWithoutPortsStaysOfflineWithItsFreeText) {
  EXPECT_FALSE(terminal.Connect("T", "AUTO, Auto connect", true));
  EXPECT_TRUE(terminal.Offline);
  EXPECT_EQ(terminal.Preset, "AUTO, Auto connect");
  EXPECT_EQ(host.MessageTexts(),
            std::vector<std::string>{"No connection to controler. The terminal is offline."});
}

TEST_F(TerminalConnectTest, AutoSkipsAPortThatDoesNotOpen) {
  ports = {"COM3", "COM4"};
  // COM3 does not open at all: the search goes on with COM4 without trying
  // COM3's other rates.
  struct Link : TMemoryConnection {
    bool Open(const std::string& preset) override {
      TMemoryConnection::Open(preset);
      return preset.rfind("COM3", 0) != 0;
    }
  };
  Link* link = nullptr;
  terminal.SetLinkFactory([&](std::string_view) {
    auto l = std::make_unique<Link>();
    link = l.get();
    l->SetResponder([&link](const std::string&) { return std::string("\r\n>"); });
    return l;
  });
  EXPECT_TRUE(terminal.Connect("T", "AUTO, Auto connect", false));
  EXPECT_EQ(link->OpenedWith, (std::vector<std::string>{"COM3,38400,8,1", "COM4,38400,8,1"}));
  EXPECT_EQ(terminal.Preset, "COM4,38400,8,1");
}

TEST_F(TerminalConnectTest, PortThatIsNotANumberEndsTheConnectOffline) {
  terminal.SetLinkFactory(CreateConnection);  // the real serial link parses the preset
  try {
    terminal.Connect("T", "COMx,9600,8,1", true);
    FAIL() << "connected with a port that is not a number";
  } catch (const EConvertError& e) {
    EXPECT_STREQ(e.what(), "'x' is not a valid integer value");
  }
  EXPECT_TRUE(terminal.Offline);
  EXPECT_FALSE(terminal.OperationBusy);
  EXPECT_FALSE(host.ProgressVisible());
}

}  // namespace
}  // namespace rr
