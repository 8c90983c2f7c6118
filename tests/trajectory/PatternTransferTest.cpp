// Pattern and station-map transfer: the command lines against a scripted
// controller, then the whole sequences against the controller simulator.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <functional>
#include <limits>
#include <map>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "common/Utils.h"
#include "support/MemoryConnection.h"
#include "support/Simulator.h"
#include "support/TestHost.h"
#include "terminal/Terminal.h"
#include "trajectory/PatternTransfer.h"
#include "trajectory/Patterns.h"
#include "trajectory/TrajectoryFile.h"

namespace rr {
namespace {

using Strings = std::vector<std::string>;

// The first 17 parameters, the ones that travel.
std::vector<double> Transferred(const TTrajectoryPattern& pattern) {
  // P0 is part of the returned slice, so comparisons on it check the type value that travels along
  // with parameters 1 to 16, and ignore anything stored from P17 up.
  return {pattern.P.begin(), pattern.P.begin() + TTrajectoryPattern::kTransferredCount};
}

// Keeps list order, so comparing the result checks both which patterns were listed and the order
// they were listed in.
Strings ListTexts(const std::vector<TPatternListEntry>& patterns) {
  Strings texts;
  for (const TPatternListEntry& entry : patterns) texts.push_back(entry.Text);
  return texts;
}

// P[0] is left as the constructor set it, and the given values fill P[1] upward with zeros after
// them. For example, Pattern(30, 12, {12.5, 13.5}) has P1 = 12.5, P2 = 13.5 and the rest 0, and
// the download below sends its P0 as 30.
TTrajectoryPattern Pattern(std::int32_t type, std::int32_t number,
                           const std::vector<double>& parameters) {
  TTrajectoryPattern pattern(type, number);
  std::fill(pattern.P.begin() + 1, pattern.P.end(), 0.0);
  for (std::size_t i = 0; i < parameters.size(); ++i) pattern.P[i + 1] = parameters[i];
  return pattern;
}

// A controller that keeps patterns as a scripted peer: "TRP n,i" reads,
// anything else is answered with an empty accepted reply unless `answer`
// says otherwise.
class PatternTransferTest : public ::testing::Test {
 protected:
  PatternTransferTest() {
    auto owned = std::make_unique<test::TMemoryConnection>();
    // The raw pointer must be taken before ownership moves into the terminal. It stays usable
    // because the terminal keeps the connection for the fixture's lifetime.
    link = owned.get();
    link->Open("TCP/IP,127.0.0.1,1");
    link->SetResponder([this](const std::string& written) {
      // Drops the final character, the "\r" each command ends with, so `sent` holds bare command
      // lines. A lone line end is recorded as an empty string.
      sent.push_back(written.substr(0, written.size() - 1));
      const std::string& command = sent.back();
      // Runs before any reply is produced, so a hook here sees the terminal's state while the
      // command is still in flight.
      if (onCommand) onCommand(command);
      if (answer) {
        // A nullopt falls through to the stored reply. An empty string sends no bytes at all,
        // which the silence test uses to make the controller go quiet.
        if (std::optional<std::string> bytes = answer(command)) return *bytes;
      }
      // Writes and unknown commands get empty text here, so every command is accepted with the ">"
      // prompt. The tests use "?" in scripted replies for refusals.
      return Stored(command) + "\r\n>";
    });
    terminal.SetLink(std::move(owned));
    terminal.TerminalName = "Robot";
  }

  // What the controller holds for a read "TRP n,i": the stored value, "0"
  // for what it does not hold.
  std::string Stored(const std::string& command) {
    // A write "TRP n,i,v" has a third field, so only two-field reads are answered with a value.
    if (command.rfind("TRP ", 0) != 0 || ExtractField(command, ",", 3) != "") return {};
    // The number comes from the text after "TRP " and the index from the whole line. For "TRP
    // 7,3", "7,3" gives n = 7 and the second comma field gives i = 3.
    const std::int32_t n = SafeStrToInt(ExtractField(command.substr(4), ",", 1));
    const std::int32_t i = SafeStrToInt(ExtractField(command, ",", 2));
    const auto found = controller.find(n);
    // An undefined number answers its type query with "0". The upload tests show that such a
    // number gets no parameter reads.
    if (found == controller.end() || i < 0 || i >= 17) return "0";
    // Arrays given fewer than 17 values are zero-filled, so controller[7] = {51, 2000, -45} reads
    // back zeros from index 3 on.
    return std::to_string(found->second[static_cast<std::size_t>(i)]);
  }

  // Records the progress dialogs shown, the steps counted and the messages, which the tests
  // inspect after each transfer.
  test::TTestHost host;
  test::TMemoryConnection* link = nullptr;
  TTerminal terminal;
  Strings sent;
  // Pattern number mapped to its 17 stored values, with index 0 holding the type.
  std::map<std::int32_t, std::array<std::int32_t, 17>> controller;
  // Bytes the controller sends for a command instead of the stored reply.
  std::function<std::optional<std::string>(const std::string&)> answer;
  std::function<void(const std::string&)> onCommand;
};

// Ties go to the even integer, out-of-range values and infinities clamp to the 32-bit limits, NaN
// gives "0", and -0.4 and -0.5 give "0" rather than "-0".
TEST_F(PatternTransferTest, ValuesAreRoundedHalfToEvenWithinTheControllersRange) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double infinity = std::numeric_limits<double>::infinity();
  const struct {
    double value;
    const char* text;
  } cases[] = {
      {12.5, "12"},
      {13.5, "14"},
      {-12.5, "-12"},
      {-13.5, "-14"},
      {0.5, "0"},
      {1.5, "2"},
      {2.5, "2"},
      {12.4999, "12"},
      {12.5001, "13"},
      {-0.4, "0"},
      {-0.5, "0"},
      {0, "0"},
      {4500, "4500"},
      {-100000, "-100000"},
      // Halves beyond the first digits, as a conversion from the drawing
      // leaves them.
      {1048576.5, "1048576"},
      {1048577.5, "1048578"},
      {2147483646.5, "2147483646"},
      {2147483647.0, "2147483647"},
      {-2147483648.0, "-2147483648"},
      {2147483647.5, "2147483647"},
      {1e12, "2147483647"},
      {-1e12, "-2147483648"},
      {infinity, "2147483647"},
      {-infinity, "-2147483648"},
      {nan, "0"},
  };
  // Streams the input value, so a failing case names the value that produced the wrong text.
  for (const auto& c : cases) EXPECT_EQ(PatternValueText(c.value), c.text) << c.value;
}

// Index 3 answers with no integer and index 4 is refused. The expected vector holds 0 at both
// places, so the 77 put into P[3] does not survive the read.
TEST_F(PatternTransferTest, PatternTravelsAsSeventeenParametersP0First) {
  controller[7] = {51, 1000, -4500, 0, 0, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
  answer = [](const std::string& command) -> std::optional<std::string> {
    if (command == "TRP 7,3") return "abc\r\n>";               // no integer
    if (command == "TRP 7,4") return "Invalid argument\r\n?";  // refused
    return std::nullopt;
  };
  TTrajectoryPattern pattern(30, 7);
  pattern.P[3] = 77;
  pattern.P[17] = 1.5;
  pattern.P[20] = -2.5;
  // Reads the 17 parameters directly, with no separate type query before them.
  UploadPattern(terminal, pattern);
  Strings reads;
  for (int i = 0; i <= 16; ++i) reads.push_back("TRP 7," + std::to_string(i));
  EXPECT_EQ(sent, reads);
  EXPECT_EQ(Transferred(pattern), (std::vector<double>{51, 1000, -4500, 0, 0, 5, 6, 7, 8, 9, 10, 11,
                                                       12, 13, 14, 15, 16}));
  // The type follows the P0 that was read (51), not the 30 the pattern was built with.
  EXPECT_EQ(pattern.PatternType, 51);
  // What never travels stays.
  EXPECT_EQ(pattern.P[17], 1.5);
  EXPECT_EQ(pattern.P[20], -2.5);
  EXPECT_EQ(pattern.Number, 7);

  sent.clear();
  // Cleared so the raw-byte check below sees only the download.
  link->Written.clear();
  // After rounding, 12.5 goes out as 12, 13.5 as 14, -12.5 as -12 and 99.9 as 100. P[16] = -0.4
  // goes out as 0, and P[17] is never sent.
  TTrajectoryPattern out = Pattern(30, 12, {12.5, 13.5, -12.5, 99.9});
  out.P[16] = -0.4;
  out.P[17] = 123;
  DownloadPattern(terminal, out);
  EXPECT_EQ(sent, (Strings{"TRP 12,0,30", "TRP 12,1,12", "TRP 12,2,14", "TRP 12,3,-12",
                           "TRP 12,4,100", "TRP 12,5,0", "TRP 12,6,0", "TRP 12,7,0", "TRP 12,8,0",
                           "TRP 12,9,0", "TRP 12,10,0", "TRP 12,11,0", "TRP 12,12,0", "TRP 12,13,0",
                           "TRP 12,14,0", "TRP 12,15,0", "TRP 12,16,0"}));
  // In the raw bytes each command ends in a single "\r", and the next command follows it directly.
  EXPECT_EQ(link->Written.substr(0, 13), "TRP 12,0,30\rT");
}

TEST_F(PatternTransferTest, UploadListsTheDefinedPatternsInNumberOrder) {
  controller[0] = {30, 1000, 0, 100};
  controller[7] = {51, 2000, -45};
  // Three stale entries that the upload must replace rather than append to.
  std::vector<TPatternListEntry> patterns(3);  // whatever the sheet held before
  ASSERT_TRUE(UploadTrajectoryDocument(terminal, patterns, 4, 9, false));

  Strings expected;
  // Each number gets its type query. A defined number is followed at once by its 17 reads, P0
  // included again, before the next type query.
  for (int n = 0; n < 50; ++n) {
    expected.push_back("TRP " + std::to_string(n) + ",0");
    if (n == 0 || n == 7) {
      for (int i = 0; i <= 16; ++i) {
        expected.push_back("TRP " + std::to_string(n) + "," + std::to_string(i));
      }
    }
  }
  EXPECT_EQ(sent, expected);
  // The list text puts the number as two digits before the type.
  EXPECT_EQ(ListTexts(patterns), (Strings{"00 type 30", "07 type 51"}));
  ASSERT_EQ(patterns.size(), 2u);
  EXPECT_EQ(patterns[1].Pattern.Number, 7);
  EXPECT_EQ(Transferred(patterns[1].Pattern),
            (std::vector<double>{51, 2000, -45, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
  // What is not read comes from a type-50 pattern made with the sheet's
  // AnDim as its length factor.
  EXPECT_EQ(patterns[1].Pattern.P[17], TTrajectoryPattern(50, 7, 4, 9).P[17]);

  // One dialog for the whole upload, with one step per pattern number. It is closed at the end,
  // and no message is raised.
  ASSERT_EQ(host.ProgressShown().size(), 1u);
  EXPECT_EQ(host.ProgressShown()[0].Caption, "Uploading ... ");
  EXPECT_EQ(host.ProgressShown()[0].Total, 50);
  EXPECT_EQ(host.ProgressShown()[0].Mode, 1);
  EXPECT_EQ(host.ProgressShown()[0].Terminal, &terminal);
  EXPECT_EQ(host.StepsDone(), 50);
  EXPECT_FALSE(host.ProgressVisible());
  EXPECT_TRUE(host.Messages().empty());
}

TEST_F(PatternTransferTest, UploadStopsAtASilentControllerAndIgnoresRefusedQueries) {
  // A controller that knows no "TRP": no pattern, and no parameter queries.
  answer = [](const std::string&) -> std::optional<std::string> {
    return std::string("Unknown command\r\n?");
  };
  std::vector<TPatternListEntry> patterns;
  ASSERT_TRUE(UploadTrajectoryDocument(terminal, patterns, 1, 1, false));
  // Only the 50 type queries go out, and there are no parameter reads.
  EXPECT_EQ(sent.size(), 50u);
  EXPECT_TRUE(patterns.empty());

  // One that falls silent in the middle of pattern 3: pattern 0 is kept,
  // the half-read pattern 3 is not, and nothing more is asked.
  sent.clear();
  controller[0] = {30, 5};
  controller[3] = {50, 6};
  answer = [](const std::string& command) -> std::optional<std::string> {
    // No bytes at all for P5 of pattern 3, so the exchange fails and the terminal goes offline.
    if (command == "TRP 3,5") return std::string();
    return std::nullopt;
  };
  ASSERT_TRUE(UploadTrajectoryDocument(terminal, patterns, 1, 1, false));
  EXPECT_EQ(ListTexts(patterns), Strings{"00 type 30"});
  EXPECT_EQ(sent.back(), "TRP 3,5");
  // That is 1 type query and 17 reads for pattern 0, the type queries of 1, 2 and 3, then "TRP
  // 3,0" through "TRP 3,5": 27 lines.
  EXPECT_EQ(sent.size(), 1u + 17u + 3u + 6u);
  EXPECT_TRUE(terminal.Offline);
  EXPECT_FALSE(host.ProgressVisible());

  // Offline from the start: nothing at all, the list as it was.
  sent.clear();
  // The terminal is still offline from the silent exchange, so both transfers return false before
  // sending anything and leave the list untouched.
  EXPECT_FALSE(UploadTrajectoryDocument(terminal, patterns, 1, 1, false));
  EXPECT_FALSE(DownloadTrajectoryDocument(terminal, patterns, {"A"}, {}, 8, false));
  EXPECT_EQ(ListTexts(patterns), Strings{"00 type 30"});
  EXPECT_TRUE(sent.empty());
}

TEST_F(PatternTransferTest, DownloadDeletesAllFirstThenWritesPatternsThenEachStationsMap) {
  std::vector<TPatternListEntry> patterns;
  // The list holds pattern 9 before pattern 2, and the writes follow list order, not number order.
  for (const TTrajectoryPattern& pattern : {Pattern(51, 9, {1, 2}), Pattern(30, 2, {12.5, 13.5})}) {
    patterns.push_back({pattern.ListText(), pattern});
  }
  TStationMAPList map;
  map.Add(TStationMAP("A", "B", 3));
  map.Add(TStationMAP("B", "A", 7));
  map.Add(TStationMAP("A", "C", 5));
  // "GONE" is not among the stations passed in, so its line is never sent.
  map.Add(TStationMAP("GONE", "A", 1));  // no such start station in the box
  ASSERT_TRUE(DownloadTrajectoryDocument(terminal, patterns, {"A", "B", "C"}, map, 8, false));

  Strings expected;
  // Each delete writes 0 into P0 of a number, for all 50 numbers, whether or not they are defined.
  for (int n = 0; n < 50; ++n) expected.push_back("TRP " + std::to_string(n) + ",0,0");
  for (const char* number : {"9", "2"}) {
    for (int i = 0; i <= 16; ++i) {
      const TTrajectoryPattern& p = number[0] == '9' ? patterns[0].Pattern : patterns[1].Pattern;
      expected.push_back("TRP " + std::string(number) + "," + std::to_string(i) + "," +
                         PatternValueText(p.P[static_cast<std::size_t>(i)]));
    }
  }
  // Map lines are grouped by start station in the order of the station list. Within A the line
  // index counts A's own entries (0, 1), and C, which starts no line, sends nothing.
  for (const char* line : {"MAP A,0,B,3", "MAP A,1,C,5", "MAP B,0,A,7"}) expected.push_back(line);
  EXPECT_EQ(sent, expected);
  // 50 deletes plus 17 writes of pattern 9 put pattern 2's P1 at this index. Its 12.5 rounds to 12
  // and its 13.5 to 14.
  EXPECT_EQ(sent[50 + 17 + 1], "TRP 2,1,12");
  EXPECT_EQ(sent[50 + 17 + 2], "TRP 2,2,14");
  EXPECT_NE(link->Written.find("MAP A,0,B,3\rMAP A,1,C,5\rMAP B,0,A,7\r"), std::string::npos);

  const auto& shown = host.ProgressShown();
  // Three dialogs: 50 deletes, 2 patterns, and 3 stations. C still counts as a station even though
  // it sends no lines.
  ASSERT_EQ(shown.size(), 3u);
  EXPECT_EQ(shown[0].Caption, "Deleting... old trajectory patterns.");
  EXPECT_EQ(shown[0].Total, 50);
  EXPECT_EQ(shown[1].Caption, "Downloading ...  Trajectory patterns.");
  EXPECT_EQ(shown[1].Total, 2);
  EXPECT_EQ(shown[2].Caption, "Downloading ...  Station MAP.");
  EXPECT_EQ(shown[2].Total, 3);
  // Each dialog counts its own steps.
  EXPECT_EQ(host.StepsDone(), 3);
  EXPECT_FALSE(host.ProgressVisible());

  // Nothing to write: the deletes all the same.
  sent.clear();
  // An empty list, no stations and an empty map still send exactly the 50 deletes.
  ASSERT_TRUE(DownloadTrajectoryDocument(terminal, {}, {}, {}, 8, false));
  EXPECT_EQ(sent, Strings(expected.begin(), expected.begin() + 50));
}

TEST_F(PatternTransferTest, MapLinesKeepTheirPlaceAndStayWithinTheLineCount) {
  TStationMAPList map;
  map.Add(TStationMAP("A", "B", 3));
  map.Add(TStationMAP("A", "", 4));   // an empty line: nothing sent, its line kept
  map.Add(TStationMAP("a", "Z", 9));  // another station: names compare exactly
  map.Add(TStationMAP("A", "C", 5));
  map.Add("A", TStationMAP("X", "D", 6));  // filed under A: A's line
  map.Add(TStationMAP("A", "E", 12));
  // With 8 lines, A's entries take indexes 0 to 4. Index 1 is the empty line, and the entry filed
  // under A is sent as A's with its own target D.
  EXPECT_EQ(StationMapCommands("A", map, 8),
            (Strings{"MAP A,0,B,3\r", "MAP A,2,C,5\r", "MAP A,3,D,6\r", "MAP A,4,E,12\r"}));
  // A line count of 3 keeps only indexes 0 to 2, so indexes 3 and 4 are dropped.
  EXPECT_EQ(StationMapCommands("A", map, 3), (Strings{"MAP A,0,B,3\r", "MAP A,2,C,5\r"}));
  // Zero or negative line counts, and a station with no entries, give no commands.
  EXPECT_TRUE(StationMapCommands("A", map, 0).empty());
  EXPECT_TRUE(StationMapCommands("A", map, -1).empty());
  EXPECT_TRUE(StationMapCommands("Q", map, 8).empty());

  // A name from a damaged file must not end the line and smuggle in a
  // command of its own.
  TStationMAPList bad;
  bad.Add(TStationMAP("S", "T\rCLP", 1));
  bad.Add(TStationMAP("S", "U", 2));
  bad.Add(TStationMAP("S\n", "U", 2));
  EXPECT_EQ(StationMapCommands("S", bad, 8), Strings{"MAP S,1,U,2\r"});
  // A station name containing a line break gives no commands at all.
  EXPECT_TRUE(StationMapCommands("S\n", bad, 8).empty());
}

TEST_F(PatternTransferTest, CancelStopsEitherTransferAtItsNextStep) {
  controller[1] = {30};
  controller[2] = {50};
  std::vector<TPatternListEntry> patterns;
  int steps = 0;
  // Cancel pressed while the second type query's step dispatches events.
  host.OnProcessEvents([&] {
    if (++steps == 2) terminal.CancelRequested = true;
  });
  terminal.CancelRequested = true;  // left over from before: forgotten at the start
  ASSERT_TRUE(UploadTrajectoryDocument(terminal, patterns, 1, 1, false));
  // Only the first two type queries go out. Pattern 1 answered as defined, but its parameters were
  // never read, so the list stays empty, the call still returns true, and the flag is cleared
  // afterward.
  EXPECT_EQ(sent, (Strings{"TRP 0,0", "TRP 1,0"}));
  EXPECT_TRUE(patterns.empty());
  EXPECT_FALSE(terminal.CancelRequested);
  EXPECT_FALSE(host.ProgressVisible());

  sent.clear();
  steps = 0;
  // Cancel is now set on the third dispatch, and only two deletes reach the controller before the
  // download stops.
  host.OnProcessEvents([&] {
    if (++steps == 3) terminal.CancelRequested = true;
  });
  ASSERT_TRUE(DownloadTrajectoryDocument(terminal, patterns, {"A"}, {}, 8, false));
  EXPECT_EQ(sent, (Strings{"TRP 0,0,0", "TRP 1,0,0"}));
  EXPECT_FALSE(terminal.CancelRequested);
  EXPECT_FALSE(host.ProgressVisible());
}

TEST_F(PatternTransferTest, DiagnosticWindowGetsTheBusyHandshake) {
  // The window's incoming-text poll takes the answer to the posted line.
  host.OnProcessEvents([this] { terminal.PollIncoming(); });
  std::vector<bool> busyWhileSending;
  // Records the busy flag as each line arrives at the controller.
  onCommand = [&](const std::string&) { busyWhileSending.push_back(terminal.OperationBusy); };
  std::vector<TPatternListEntry> patterns;
  ASSERT_TRUE(UploadTrajectoryDocument(terminal, patterns, 1, 1, true));
  // The lone line end goes first, posted; every query runs busy.
  EXPECT_EQ(link->Written.substr(0, 9), "\rTRP 0,0\r");
  // The posted empty line plus the 50 type queries. All 51 arrive with the terminal marked busy,
  // and the flag is cleared afterward.
  EXPECT_EQ(sent.size(), 51u);
  EXPECT_EQ(busyWhileSending, std::vector<bool>(51, true));
  EXPECT_FALSE(terminal.OperationBusy);

  link->Written.clear();
  ASSERT_TRUE(DownloadTrajectoryDocument(terminal, patterns, {}, {}, 8, true));
  // The download posts the same lone line end before its first delete.
  EXPECT_EQ(link->Written.substr(0, 11), "\rTRP 0,0,0\r");
  EXPECT_FALSE(terminal.OperationBusy);

  // Without the window nothing is posted.
  link->Written.clear();
  ASSERT_TRUE(DownloadTrajectoryDocument(terminal, patterns, {}, {}, 8, false));
  // With no window, the first bytes are the first delete itself.
  EXPECT_EQ(link->Written.substr(0, 10), "TRP 0,0,0\r");
}

TEST_F(PatternTransferTest, DownloadCurrentTakesTheGridIntoTheSelectedPatternFirst) {
  TTrajectoryPattern selected = Pattern(50, 4, {1, 2, 3});
  int taken = 0;
  // The grid callback sets P1 to 99.5. It goes out as 100 below, which shows the grid was taken
  // before the values were sent.
  const auto takeGrid = [&] {
    ++taken;
    selected.P[1] = 99.5;
  };
  DownloadCurrentTrajectory(terminal, &selected, takeGrid, false);
  ASSERT_EQ(sent.size(), 17u);
  EXPECT_EQ(sent[0], "TRP 4,0,50");
  EXPECT_EQ(sent[1], "TRP 4,1,100");
  EXPECT_GE(taken, 1);
  ASSERT_EQ(host.ProgressShown().size(), 1u);
  // The single-pattern download shows a dialog of its own with a total of 1.
  EXPECT_EQ(host.ProgressShown()[0].Caption, "Downloading ... ");
  EXPECT_EQ(host.ProgressShown()[0].Total, 1);
  EXPECT_FALSE(host.ProgressVisible());

  // No pattern selected, or a terminal whose last exchange timed out:
  // nothing.
  sent.clear();
  // A null pattern, or a terminal flagged as timed out, sends nothing.
  DownloadCurrentTrajectory(terminal, nullptr, takeGrid, false);
  DownloadCurrentPattern(terminal, nullptr, takeGrid);
  terminal.TimedOut = true;
  DownloadCurrentPattern(terminal, &selected, takeGrid);
  EXPECT_TRUE(sent.empty());
  terminal.TimedOut = false;
  // A null grid callback is allowed, and the 17 writes still go out.
  DownloadCurrentPattern(terminal, &selected, nullptr);
  EXPECT_EQ(sent.size(), 17u);
}

// --- Against the simulator ---

class PatternTransferSimulatorTest : public ::testing::Test {
 protected:
  PatternTransferSimulatorTest() {
    // Caps real waiting at 2000 on the test clock, connects to the simulator over TCP, and clears
    // its history so each test sees only its own commands.
    host.TestClock().SetRealWaitLimit(2000);
    EXPECT_TRUE(terminal.Connect("Sim", sim.TcpPreset(), false));
    EXPECT_TRUE(sim.Control("history clear"));
  }

  // The command lines the simulator received, oldest first.
  Strings History() {
    // The simulator returns its history as one string with "|" between lines.
    const std::optional<std::string> history = sim.Query("history");
    EXPECT_TRUE(history.has_value()) << sim.LastAnswer();
    Strings lines;
    // A failed query or an empty history yields no lines, rather than a single empty one.
    if (!history || history->empty()) return lines;
    std::stringstream in(*history);
    for (std::string line; std::getline(in, line, '|');) lines.push_back(line);
    return lines;
  }

  test::TTestHost host;
  test::TSimulator sim{test::TSimulator::TTransport::Tcp, {"--no-ftp"}};
  TTerminal terminal;
};

TEST_F(PatternTransferSimulatorTest, UploadAsksFiftyTypesAndSeventeenParametersOfEachPattern) {
  // The numbers are the pattern number, then its type, then parameters from P1 on, the same layout
  // "patternvalue" reports.
  ASSERT_TRUE(sim.Control("pattern 0 30 1000 -45 100"));
  ASSERT_TRUE(sim.Control("pattern 7 51 1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16"));
  std::vector<TPatternListEntry> patterns;
  ASSERT_TRUE(UploadTrajectoryDocument(terminal, patterns, 100, 1000, false));

  // The type query of every number, then for each pattern found its 17
  // parameters, P0 read once more among them: 50 + 2 x 17 queries.
  Strings expected;
  for (int n = 0; n < 50; ++n) {
    expected.push_back("TRP " + std::to_string(n) + ",0");
    if (n == 0 || n == 7) {
      for (int i = 0; i <= 16; ++i) {
        expected.push_back("TRP " + std::to_string(n) + "," + std::to_string(i));
      }
    }
  }
  const Strings history = History();
  EXPECT_EQ(history, expected);
  EXPECT_EQ(history.size(), 50u + 34u);
  // All 84 queries are counted as reads, and the upload neither writes nor deletes.
  EXPECT_EQ(sim.Query("stats patterns"), "defined=2 reads=84 types=0 writes=0 deletes=0");

  EXPECT_EQ(ListTexts(patterns), (Strings{"00 type 30", "07 type 51"}));
  ASSERT_EQ(patterns.size(), 2u);
  EXPECT_EQ(Transferred(patterns[0].Pattern),
            (std::vector<double>{30, 1000, -45, 100, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
  EXPECT_EQ(Transferred(patterns[1].Pattern),
            (std::vector<double>{51, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16}));
  EXPECT_FALSE(terminal.Offline);
}

TEST_F(PatternTransferSimulatorTest, DownloadDeletesEveryPatternFirstEvenWithNoneToWrite) {
  ASSERT_TRUE(sim.Control("pattern 3 30 1"));
  ASSERT_TRUE(sim.Control("pattern 49 50 2"));
  ASSERT_TRUE(DownloadTrajectoryDocument(terminal, {}, {}, {}, 8, false));
  Strings deletes;
  for (int n = 0; n < 50; ++n) deletes.push_back("TRP " + std::to_string(n) + ",0,0");
  EXPECT_EQ(History(), deletes);
  EXPECT_EQ(sim.Query("patterns"), "");
  // The 50 deletes leave no pattern defined, including numbers 3 and 49 set up before.
  EXPECT_EQ(sim.Query("stats patterns"), "defined=0 reads=0 types=0 writes=0 deletes=50");
}

TEST_F(PatternTransferSimulatorTest, DownloadWritesRoundedValuesAndTheMapLines) {
  // The stations must exist in the simulator for their map lines to be accepted.
  for (const char* station : {"station A", "station B", "station C"}) {
    ASSERT_TRUE(sim.Control(station));
  }
  std::vector<TPatternListEntry> patterns;
  const TTrajectoryPattern pattern = Pattern(30, 3, {12.5, 13.5, -12.5, -13.5, 0.5, 1.5});
  patterns.push_back({pattern.ListText(), pattern});
  TStationMAPList map;
  map.Add(TStationMAP("A", "B", 3));
  map.Add(TStationMAP("A", "C", 5));
  ASSERT_TRUE(DownloadTrajectoryDocument(terminal, patterns, {"A", "B", "C"}, map, 8, false));

  // The values trace through half-to-even rounding: 12.5 to 12, 13.5 to 14, -12.5 to -12, -13.5 to
  // -14, 0.5 to 0 and 1.5 to 2.
  EXPECT_EQ(sim.Query("patternvalue 3"), "30 12 14 -12 -14 0 2 0 0 0 0 0 0 0 0 0 0");
  EXPECT_EQ(sim.Query("maps"), "A,0,B,3|A,1,C,5");
  const Strings history = History();
  // The count is 50 deletes, 17 pattern writes and 2 map lines.
  ASSERT_EQ(history.size(), 50u + 17u + 2u);
  EXPECT_EQ(history[50 + 1], "TRP 3,1,12");
  EXPECT_EQ(history[50 + 2], "TRP 3,2,14");
  EXPECT_EQ(Strings(history.end() - 2, history.end()), (Strings{"MAP A,0,B,3", "MAP A,1,C,5"}));
  // Nothing was refused on the way.
  EXPECT_EQ(sim.Query("stats patterns"), "defined=1 reads=0 types=1 writes=16 deletes=50");
}

TEST_F(PatternTransferSimulatorTest, UploadDownloadUploadKeepsPatternsAndTheMap) {
  ASSERT_TRUE(sim.Control("pattern 0 30 1000 -4500 100 250 300 1200 900 80 15 -3"));
  ASSERT_TRUE(
      sim.Control("pattern 12 50 800 0 100 200 200 700 0 100 0 0 5000 5000 -5000 -5000 150 160"));
  ASSERT_TRUE(sim.Control(
      "pattern 49 51 -2147483648 2147483647 1 2 3 4 5 6 7 8 4500 5000 -4500 -5000 9 10"));
  std::vector<TPatternListEntry> first;
  ASSERT_TRUE(UploadTrajectoryDocument(terminal, first, 100, 1000, false));
  ASSERT_EQ(ListTexts(first), (Strings{"00 type 30", "12 type 50", "49 type 51"}));

  // Into an empty controller that has the stations.
  ASSERT_TRUE(sim.Control("patterns clear"));
  for (const char* station : {"station CASS1", "station ALIGN", "station PM2"}) {
    ASSERT_TRUE(sim.Control(station));
  }
  TStationMAPList map;
  map.Add(TStationMAP("CASS1", "ALIGN", 12));
  map.Add(TStationMAP("ALIGN", "PM2", 49));
  map.Add(TStationMAP("CASS1", "PM2", 0));
  ASSERT_TRUE(
      DownloadTrajectoryDocument(terminal, first, {"CASS1", "ALIGN", "PM2"}, map, 8, false));
  // The counters are cumulative: 101 reads are the first upload's 50 type queries plus 3 × 17
  // reads, and 48 writes are 3 × 16 parameter writes.
  EXPECT_EQ(sim.Query("stats patterns"), "defined=3 reads=101 types=3 writes=48 deletes=50");
  // CASS1's lines come first with indexes 0 and 1, then ALIGN's single line with index 0,
  // following the station list order.
  EXPECT_EQ(sim.Query("maps"), "CASS1,0,ALIGN,12|CASS1,1,PM2,0|ALIGN,0,PM2,49");
  // The map as the stations' own read gives it back.
  const TReply read = terminal.SendCommand("MAP CASS1\r", 0);
  // The station's own read numbers its lines from 1 and lists all 8, with unused ones shown as "n
  // 0". The download addresses the same lines from 0.
  EXPECT_EQ(read.Text, "1 ALIGN 12\r\n2 PM2 0\r\n3 0\r\n4 0\r\n5 0\r\n6 0\r\n7 0\r\n8 0");

  std::vector<TPatternListEntry> second;
  ASSERT_TRUE(UploadTrajectoryDocument(terminal, second, 100, 1000, false));
  // The second upload must give the same list, numbers, types and transferred values as the first.
  ASSERT_EQ(ListTexts(second), ListTexts(first));
  for (std::size_t i = 0; i < first.size(); ++i) {
    EXPECT_EQ(second[i].Pattern.Number, first[i].Pattern.Number);
    EXPECT_EQ(second[i].Pattern.PatternType, first[i].Pattern.PatternType);
    EXPECT_EQ(Transferred(second[i].Pattern), Transferred(first[i].Pattern)) << first[i].Text;
  }
  // The extremes stay unchanged in the simulator after the full download.
  EXPECT_EQ(sim.Query("patternvalue 49"),
            "51 -2147483648 2147483647 1 2 3 4 5 6 7 8 4500 5000 -4500 -5000 9 10");
  EXPECT_FALSE(terminal.Offline);
}

}  // namespace
}  // namespace rr
