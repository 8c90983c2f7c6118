// The automation commands against a scripted controller on the test clock,
// so that the one-minute motion limit costs no real time.
#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "automation/DdeServer.h"
#include "common/Errors.h"
#include "support/MemoryConnection.h"
#include "support/TestHost.h"
#include "terminal/Terminal.h"

namespace rr {
namespace {

using Strings = std::vector<std::string>;

class DdeServerTest : public ::testing::Test {
 protected:
  DdeServerTest() {
    auto owned = std::make_unique<test::TMemoryConnection>();
    link = owned.get();
    link->Open("TCP/IP,127.0.0.1,1");
    // Every exchange takes 10 ms of the controller's time.
    link->SetReplyDelay(10);
    link->SetResponder([this](const std::string& written) { return Answer(written); });
    terminal.SetLink(std::move(owned));
    terminal.TerminalName = "Robot";

    TDdeHooks hooks;
    hooks.CurrentTerminal = [this] { return current; };
    hooks.NewMacro = [this] { created.push_back("macro"); };
    hooks.NewParameters = [this] { created.push_back("parameters"); };
    hooks.UploadMacro = [this](TTerminal& t) {
      created.push_back("upload from " + t.TerminalName);
      return uploadArrives;
    };
    server = std::make_unique<TDdeServer>(hooks);
    server->OnChange = [this](const std::string& item, const std::string& value) {
      changes.push_back(item + "=" + value);
    };
  }

  // The controller: refusals by command, a status word that may change
  // with every "STA", and the info line of the "_FE" family.
  std::string Answer(const std::string& written) {
    sent.push_back(written);
    displayDuringExchange.push_back(terminal.DisplayEnabled);
    if (refused.count(written) != 0) return "Command refused\r\n?";
    if (written == "STA\r") {
      ++statusPolls;
      char hex[8];
      std::snprintf(hex, sizeof hex, "%04X", statusWord(statusPolls));
      return std::string(hex) + "\r\n>";
    }
    if (written == "RFV\r") return "QX7P-1.04\r\nsecond line\r\n>";
    if (written == "BIG\r") return std::string(3 << 20, 'A') + "\r\n>";
    if (written == "HUSH\r") return "";  // a controller that says nothing
    if (written == "~") return "X=12.5 Y=-3 Z=140 W=0 Result (42 units)\r\n>";
    return "\r\n>";
  }

  std::string Run(const std::string& request) {
    sent.clear();
    server->Execute(request);
    return server->Status();
  }

  test::TTestHost host;
  TTerminal terminal;
  test::TMemoryConnection* link = nullptr;
  TTerminal* current = &terminal;
  std::unique_ptr<TDdeServer> server;
  Strings sent;
  Strings created;
  bool uploadArrives = true;
  Strings changes;
  std::vector<bool> displayDuringExchange;
  std::set<std::string> refused;
  int statusPolls = 0;
  std::function<unsigned(int poll)> statusWord = [](int) { return 0u; };
};

TEST_F(DdeServerTest, RequestsThatFitNoRowChangeNothing) {
  ASSERT_EQ(Run("NEWMACRO"), "OK");
  changes.clear();
  for (const char* request :
       {"", "FOO", "send\nDEFF\nRFV", "NEWCONNECTION\nDEFF", "OPENMACRO\nx.mac", "DOWNLOADMACRO",
        "SEND", "SEND\nDEFF\nRFV\n0\nextra", "SENDMOVECMD\nDEFF", "SENDMOVECMD\nDEFF\nMOV 1\n0",
        "SENDMOVEBREAK\nDEFF\nMOV 1\nx", "UPLOADMACRO"}) {
    EXPECT_EQ(Run(request), "OK") << request;
    EXPECT_TRUE(sent.empty()) << request;
  }
  EXPECT_TRUE(changes.empty());
  EXPECT_EQ(created, Strings{"macro"});
}

TEST_F(DdeServerTest, TheTerminalMustBeDeffAndCurrent) {
  EXPECT_EQ(Run("SEND\nTerminal1\nSVN"), "ERROR: Unknown terminal name.");
  current = nullptr;
  EXPECT_EQ(Run("SEND\nDEFF\nSVN"), "ERROR: No default terminal.");
  EXPECT_EQ(Run("SENDMOVECMD\nDEFF\nMOV 1"), "ERROR: No default terminal.");
  EXPECT_TRUE(sent.empty());
}

TEST_F(DdeServerTest, SendGivesTheFirstLineOfTheReplyOrTheRefusal) {
  EXPECT_EQ(Run("SEND\nDEFF\nRFV"), "");  // empty status, filled result: success
  EXPECT_EQ(server->Result(), "QX7P-1.04");
  EXPECT_EQ(sent, Strings{"RFV\r"});
  EXPECT_EQ(displayDuringExchange, std::vector<bool>{false});
  EXPECT_TRUE(terminal.DisplayEnabled);

  EXPECT_EQ(Run("SEND\nDEFF"), "");  // two lines: a bare line end
  EXPECT_EQ(sent, Strings{"\r"});

  refused.insert("XYZ\r");
  EXPECT_EQ(Run("SEND\nDEFF\nXYZ\n500"), "ERROR: Invalid command. XYZ\r");
  EXPECT_TRUE(terminal.DisplayEnabled);
  // The request's lines may end in CR LF as well.
  EXPECT_EQ(Run("SEND\r\nDEFF\r\nRFV\r\n"), "");
  EXPECT_EQ(sent, Strings{"RFV\r"});
}

TEST_F(DdeServerTest, TheFeFamilyReadsTheInfoLine) {
  // The fifth character chooses how the info line is read.
  EXPECT_EQ(Run("SEND\nDEFF\n_FEPZ 1"), "12.5@-3@140@");
  EXPECT_EQ(server->Result(), "12.5@-3@140@");
  EXPECT_EQ(sent, (Strings{"INF12\r", "_FEPZ 1\r", "~", "\r", "INF0\r"}));
  EXPECT_EQ(Run("SEND\nDEFF\n_FEPQ 2"), "Q");
  EXPECT_EQ(server->Result(), "42");

  refused.insert("~");
  EXPECT_EQ(Run("SEND\nDEFF\n_FEPL 3"), "ERROR: Invalid command. _FEPL 3\r");
  EXPECT_EQ(sent, (Strings{"INF12\r", "_FEPL 3\r", "~", "INF0\r"}));
  EXPECT_TRUE(terminal.DisplayEnabled);
}

TEST_F(DdeServerTest, SendMoveCommandWaitsForTheMotionToEnd) {
  statusWord = [](int poll) { return poll < 3 ? 0x80u : 0x00u; };
  EXPECT_EQ(Run("SENDMOVECMD\nDEFF\nMOV 1"), ">");
  EXPECT_EQ(server->Result(), "0000");
  EXPECT_EQ(sent, (Strings{"MOV 1\r", "STA\r", "STA\r", "STA\r"}));

  // The servo drops during the motion.
  statusPolls = 0;
  statusWord = [](int poll) { return poll < 2 ? 0x80u : 0x490u; };
  EXPECT_EQ(Run("SENDMOVECMD\nDEFF\nMOV 1"), "ERROR: Servo off.");

  // Homing runs with the servo off: the poll goes on until the motion ends.
  statusPolls = 0;
  statusWord = [](int poll) { return poll < 4 ? 0x490u : 0x410u; };
  EXPECT_EQ(Run("SENDMOVECMD\nDEFF\nHOM"), ">");
  EXPECT_EQ(server->Result(), "0410");
  EXPECT_EQ(statusPolls, 4);

  refused.insert("MOV 9\r");
  EXPECT_EQ(Run("SENDMOVECMD\nDEFF\nMOV 9"), "ERROR: Invalid command. MOV 9\r");
}

TEST_F(DdeServerTest, AMotionThatNeverEndsReturnsAfterAMinute) {
  statusWord = [](int) { return 0x80u; };
  const std::int64_t start = host.TestClock().Now();
  EXPECT_EQ(Run("SENDMOVECMD\nDEFF\nMOV 1"), ">");
  const std::int64_t waited = host.TestClock().Now() - start;
  EXPECT_GT(waited, 60000);
  EXPECT_LT(waited, 60100);
  EXPECT_EQ(server->Result(), "0080");  // the last status word
}

TEST_F(DdeServerTest, SendMoveBreakWaitsForTheServoToDrop) {
  statusWord = [](int poll) { return poll < 5 ? 0x80u : 0x410u; };
  EXPECT_EQ(Run("SENDMOVEBREAK\nDEFF\nMOV 1"), ">");
  EXPECT_EQ(server->Result(), "0410");

  // The servo never drops: the error stays after the minute.
  statusPolls = 0;
  statusWord = [](int) { return 0x80u; };
  EXPECT_EQ(Run("SENDMOVEBREAK\nDEFF\nMOV 1"), "ERROR: Unknown error.");
  EXPECT_EQ(server->Result(), "0080");
}

TEST_F(DdeServerTest, AnOfflineControllerAnswersNothing) {
  terminal.Offline = true;
  EXPECT_EQ(Run("SEND\nDEFF\nRFV"), "ERROR: The terminal is offline.");
  EXPECT_EQ(server->Result(), "");
  EXPECT_EQ(Run("SENDMOVECMD\nDEFF\nMOV 1"), "");  // an empty status word has no motion
  const std::int64_t start = host.TestClock().Now();
  EXPECT_EQ(Run("SENDMOVEBREAK\nDEFF\nMOV 1"), "ERROR: Unknown error.");
  EXPECT_LT(host.TestClock().Now() - start, 1000);  // no minute of asking nobody
  EXPECT_TRUE(sent.empty());
}

TEST_F(DdeServerTest, DocumentCommandsAndTheOrderOfTheirEffects) {
  server->Execute("NEWPARAMETERS\nanything\nelse");
  EXPECT_EQ(server->Status(), "OK");
  for (const char* name : {"X", "../../x", "DEFF/..", ""}) {
    EXPECT_EQ(Run(std::string("UPLOADMACRO\n") + name), "ERROR: Unknown terminal name.") << name;
  }
  EXPECT_EQ(created, Strings{"parameters"});
  ASSERT_EQ(Run("SEND\nDEFF\nRFV"), "");
  changes.clear();
  EXPECT_EQ(Run("UPLOADMACRO\nDEFF"), "OK");
  EXPECT_EQ(created, (Strings{"parameters", "upload from Robot"}));
  // Status emptied first, then the result, then "OK".
  EXPECT_EQ(changes, (Strings{"DDEResult=", "DDEStatus=OK"}));
  EXPECT_EQ(server->Request("DDEStatus"), "OK");
  EXPECT_EQ(server->Request("DDEResult"), "");
  EXPECT_EQ(server->Request("Other"), "");
}

TEST_F(DdeServerTest, AFailedExchangeOrUploadNeverReadsAsDone) {
  // The controller stays silent: no reply is no success.
  EXPECT_EQ(Run("SEND\nDEFF\nRFV"), "");
  EXPECT_EQ(Run("SEND\nDEFF\nHUSH\n200"), "ERROR: No reply from the controller.");
  EXPECT_EQ(server->Result(), "");
  // ... and the terminal went offline with it: the next SEND says so.
  EXPECT_EQ(Run("SEND\nDEFF\nRFV"), "ERROR: The terminal is offline.");
  EXPECT_EQ(Run("UPLOADMACRO\nDEFF"), "ERROR: The terminal is offline.");
  EXPECT_TRUE(created.empty());

  // Online, but the file did not arrive (a broken, stalled or cancelled
  // transfer): the window says why, the caller reads the failure.
  terminal.Offline = false;
  uploadArrives = false;
  EXPECT_EQ(Run("UPLOADMACRO\nDEFF"), "ERROR: Upload failed.");
  EXPECT_EQ(created, Strings{"upload from Robot"});
  uploadArrives = true;
  EXPECT_EQ(Run("UPLOADMACRO\nDEFF"), "OK");
}

TEST(DdeServerItems, BoundedItemCutsAndSaysHowMuch) {
  const struct {
    std::string value;
    std::size_t limit;
    std::string expected;
  } cases[] = {
      {"short", 40, "short"},
      {std::string(40, 'x'), 40, std::string(40, 'x')},
      {std::string(100, 'x'), 40, std::string(19, 'x') + "[cut: 81 more bytes]"},
      {std::string(100, 'x'), 5, "[cut:"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value.size());
    const std::string bounded = BoundedItem(c.value, c.limit);
    EXPECT_EQ(bounded, c.expected);
    EXPECT_LE(bounded.size(), c.limit);
  }
}

// A link that carries at most 8 bytes in one write, as a block protocol
// does: a longer command is refused before any of it goes out.
struct TEightByteLink : test::TMemoryConnection {
  std::string WriteRefusal(std::string_view text) const override {
    return text.size() > 8 ? "Command not sent: too long." : std::string();
  }
};

TEST_F(DdeServerTest, ACommandTheLinkCannotCarryIsAnErrorAndTheTerminalStaysOnline) {
  auto owned = std::make_unique<TEightByteLink>();
  owned->Open("MEMORY");
  owned->SetResponder([this](const std::string& written) { return Answer(written); });
  terminal.SetLink(std::move(owned));
  for (const char* request :
       {"SEND\nDEFF\nMOVE TO 12", "SENDMOVECMD\nDEFF\nMOVE TO 12", "SENDMOVEBREAK\nDEFF\nMOVE TO 12"}) {
    SCOPED_TRACE(request);
    server->Execute("SEND\nDEFF\nRFV");
    ASSERT_EQ(server->Result(), "QX7P-1.04");
    EXPECT_EQ(Run(request), "ERROR: Command not sent: too long.");
    EXPECT_EQ(server->Result(), "");
    // Not even the status of a motion that never started is asked for.
    EXPECT_TRUE(sent.empty());
    EXPECT_FALSE(terminal.Offline);
  }
  EXPECT_EQ(Run("SEND\nDEFF\nRFV"), "");
  EXPECT_EQ(server->Result(), "QX7P-1.04");
}

TEST_F(DdeServerTest, AReplyBeyondTheLinksBoundIsAnErrorNotAResult) {
  changes.clear();
  EXPECT_EQ(Run("SEND\nDEFF\nBIG"), "ERROR: Reply time-out: more than 1 MiB without a prompt.");
  EXPECT_EQ(server->Result(), "");
  // Nothing near the bus's limit went to the transport.
  for (const std::string& change : changes) EXPECT_LT(change.size(), 1000u);
}

TEST_F(DdeServerTest, ACommandEndedByAnErrorNeverReadsAsDone) {
  server = std::make_unique<TDdeServer>([this] {
    TDdeHooks hooks;
    hooks.CurrentTerminal = [this] { return current; };
    hooks.UploadMacro = [](TTerminal&) -> bool {
      throw EConvertError("'X' is not a valid integer value");
    };
    return hooks;
  }());
  EXPECT_THROW(server->Execute("UPLOADMACRO\nDEFF"), EConvertError);
  EXPECT_EQ(server->Status(), "ERROR: 'X' is not a valid integer value");
  // The next command starts afresh.
  EXPECT_EQ(Run("SEND\nDEFF\nRFV"), "");
  EXPECT_EQ(server->Result(), "QX7P-1.04");
}

}  // namespace
}  // namespace rr
