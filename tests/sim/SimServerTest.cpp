// The simulator program end to end: a plain socket or a plain pseudo-terminal
// on our side, the real REZedadSim on the other, faults injected through its
// control channel. Every wait is bounded by a deadline; nothing sleeps for a
// fixed time, and the "stats" counters stand in for "the simulator has seen
// it" where a test needs to know that a line got no answer.

#include <gtest/gtest.h>
#include <poll.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "common/FileUtil.h"
#include "sim/HostLine.h"
#include "sim/UniqueFd.h"
#include "support/Simulator.h"

namespace rr::sim {
namespace {

using hostline::AwaitAnswer;
using hostline::ClosedByPeer;
using hostline::ConnectTcp;
using hostline::OpenSerial;
using hostline::Pending;
using hostline::Put;
using hostline::ReceiveBytes;
using hostline::ReceiveReply;
using hostline::SetSpeed;
using test::TSimulator;

// Repeats the "stats" control query until it reads `expected`. This is how a test learns that the
// simulator has counted lines it never answers. The last answer is returned so that a mismatch
// shows in the assertion.
std::string AwaitStats(TSimulator& sim, const std::string& expected) {
  return AwaitAnswer(sim, "stats", expected);
}

// Members are initialised in declaration order, so sim_ is running and has its port before host_
// connects to it. Every test gets a fresh simulator and connection.
class SimServerTcp : public ::testing::Test {
 protected:
  TSimulator sim_;
  TUniqueFd host_ = ConnectTcp(sim_.Port());
};

TEST_F(SimServerTcp, PresetsNameTheLoopbackPortAndTheFtpPort) {
  ASSERT_GT(sim_.FtpPort(), 0);
  EXPECT_NE(sim_.FtpPort(), sim_.Port());
  // The preset joins the transport, the loopback address, the command port and the FTP port with
  // commas. With --no-ftp the FTP port is 0 and the preset ends after the command port.
  EXPECT_EQ(sim_.TcpPreset(), "TCP/IP,127.0.0.1," + std::to_string(sim_.Port()) + "," +
                                  std::to_string(sim_.FtpPort()));
  EXPECT_EQ(sim_.SecsiTcpPreset(), "SECSI,TCP/IP,127.0.0.1," + std::to_string(sim_.Port()));

  TSimulator bare(TSimulator::TTransport::Tcp, {"--no-ftp"});
  EXPECT_EQ(bare.FtpPort(), 0);
  EXPECT_EQ(bare.TcpPreset(), "TCP/IP,127.0.0.1," + std::to_string(bare.Port()));
}

TEST_F(SimServerTcp, AssemblesCommandLinesFromAnyPacketsAndLineEnds) {
  // A line may come in pieces and end in "\r" or "\r\n"; a "\n" on its own
  // ends nothing.
  Put(host_.Get(), "RF");
  Put(host_.Get(), "V\r\n");
  Put(host_.Get(), "\nsta\r\r");
  Put(host_.Get(), "SV\nN\r");
  // Four replies in order: RFV's version, then "sta" answered with status 0410 despite the "\n"
  // before it, then the bare prompt for the empty line ended by the second "\r", then the prompt
  // for SVN sent as "SV\nN".
  const std::string expected = "QX7P-1.04\r\n>0410\r\n>\r\n>\r\n>";
  EXPECT_EQ(ReceiveBytes(host_.Get(), expected.size()), expected);
  Put(host_.Get(), "STA\r");
  // 0000 where "sta" read 0410 shows that the SVN assembled from "SV\nN" took effect.
  EXPECT_EQ(ReceiveReply(host_.Get()), "0000\r\n>");
}

TEST_F(SimServerTcp, SlowAndBytewiseOutputDeliversTheSameBytes) {
  const std::vector<std::vector<std::string>> faults = {
      {"slow 3"}, {"bytewise on"}, {"slow 2", "bytewise on"}};
  // Each fault set is applied and checked on a known and an unknown command. Then both faults are
  // reset, so the next set starts from normal output.
  for (const std::vector<std::string>& fault : faults) {
    for (const std::string& control : fault) ASSERT_TRUE(sim_.Control(control)) << control;
    Put(host_.Get(), "RFV\r");
    EXPECT_EQ(ReceiveReply(host_.Get()), "QX7P-1.04\r\n>") << fault.front();
    Put(host_.Get(), "XYZ\r");
    EXPECT_EQ(ReceiveReply(host_.Get()), "Unknown command\r\n?") << fault.front();
    ASSERT_TRUE(sim_.Control("slow 0"));
    ASSERT_TRUE(sim_.Control("bytewise off"));
  }
}

TEST_F(SimServerTcp, ControlChannelStaysLiveWhileSlowOutputDrains) {
  // At 600 ms a byte, the rest of the reply after its first byte takes
  // longer than the control channel's time-out: a loop that blocked while
  // it paced the output could not answer "say" in time.
  ASSERT_TRUE(sim_.Control("slow 600"));
  Put(host_.Get(), "RFV\r");
  // Reading the first byte proves that the paced reply has started before "say" is sent. The say
  // text then comes after the rest of the reply.
  ASSERT_EQ(ReceiveBytes(host_.Get(), 1), "Q");
  ASSERT_TRUE(sim_.Control("say Hello")) << sim_.LastAnswer();
  // With pacing off, the remaining bytes arrive well within ReceiveBytes's 2 s deadline; at 600 ms
  // a byte they would not.
  ASSERT_TRUE(sim_.Control("slow 0"));
  const std::string expected = "X7P-1.04\r\n>Hello\r\n";
  EXPECT_EQ(ReceiveBytes(host_.Get(), expected.size()), expected);
}

TEST_F(SimServerTcp, SayArrivesUnsolicited) {
  // The text goes out exactly as given, blanks and all.
  ASSERT_TRUE(sim_.Control("say Robot  ready. "));
  const std::string expected = "Robot  ready. \r\n";
  EXPECT_EQ(ReceiveBytes(host_.Get(), expected.size()), expected);
  // A bare "say" sends only the line end.
  ASSERT_TRUE(sim_.Control("say"));
  EXPECT_EQ(ReceiveBytes(host_.Get(), 2), "\r\n");
}

TEST_F(SimServerTcp, DropClosesTheConnectionAndTheNextClientIsServed) {
  Put(host_.Get(), "SVN\r");
  ASSERT_EQ(ReceiveReply(host_.Get()), "\r\n>");
  ASSERT_TRUE(sim_.Control("drop")) << sim_.LastAnswer();
  // ClosedByPeer waits up to kWaitMs for end of file or a reset on the host's socket.
  EXPECT_TRUE(ClosedByPeer(host_.Get()));
  EXPECT_FALSE(sim_.Control("drop"));  // nobody left to drop
  EXPECT_FALSE(sim_.Control("say anyone?"));

  // The controller kept its state across the connections.
  const TUniqueFd next = ConnectTcp(sim_.Port());
  Put(next.Get(), "STA\r");
  // 0000 rather than the fresh 0410 shows that the SVN sent on the first connection still holds.
  EXPECT_EQ(ReceiveReply(next.Get()), "0000\r\n>");
}

TEST_F(SimServerTcp, GarbageHoldsNoPromptCharacter) {
  ASSERT_TRUE(sim_.Control("garbage 500"));
  const std::string garbage = ReceiveBytes(host_.Get(), 500);
  ASSERT_EQ(garbage.size(), 500u);
  // Without '#', '>' or '?' in the noise, a prompt-seeking read such as ReceiveReply cannot stop
  // early on garbage. The RFV reply that follows still arrives intact.
  EXPECT_EQ(garbage.find_first_of("#>?"), std::string::npos);
  Put(host_.Get(), "RFV\r");
  EXPECT_EQ(ReceiveReply(host_.Get()), "QX7P-1.04\r\n>");
}

TEST_F(SimServerTcp, SilentControllerLetsCommandsGoUnanswered) {
  ASSERT_TRUE(sim_.Control("silent on"));
  Put(host_.Get(), "RFV\r");
  Put(host_.Get(), "\r");
  // Both the RFV line and the empty line are counted as lines, although neither is answered while
  // silent; noise stays 0.
  ASSERT_EQ(AwaitStats(sim_, "lines=2 noise=0"), "lines=2 noise=0");
  ASSERT_TRUE(sim_.Control("silent off"));
  // Had the silent lines been answered, their replies would come first.
  Put(host_.Get(), "STA\r");
  EXPECT_EQ(ReceiveReply(host_.Get()), "0410\r\n>");
}

TEST_F(SimServerTcp, ControlCommandsReachTheController) {
  struct TCase {
    std::string control;
    std::string command;
    std::string reply;
  };
  const TCase cases[] = {
      {"refuse SVN", "SVN\r", "Command refused\r\n?"},
      {"refuse .fpause=1", ".fPause=1\r", "Command refused\r\n?"},
      {"accept svn", "SVN\r", "\r\n>"},
      // Dotted mnemonics too.
      {"refuse .rmacro", ".RMACRO 1\r", "Command refused\r\n?"},
      {"accept .RMACRO", ".RMACRO 1\r", "\r\n>"},
      {"status 8001", "STA\r", "8001\r\n>"},
      {"status c", "STA\r", "000C\r\n>"},
      {"status auto", "STA\r", "0000\r\n>"},
      {"model QX9", "RFV\r", "QX9-1.04\r\n>"},
      {"version 2.00 beta", "RFV\r", "QX9-2.00 beta\r\n>"},
  };
  // "status" takes hex: "c" reads back as 000C, and "auto" returns to the controller's own word.
  // That word is 0000 here because the "accept svn" case ran SVN. "version" keeps its blank, as
  // "2.00 beta" shows.
  for (const TCase& c : cases) {
    ASSERT_TRUE(sim_.Control(c.control)) << c.control << ": " << sim_.LastAnswer();
    Put(host_.Get(), c.command);
    EXPECT_EQ(ReceiveReply(host_.Get()), c.reply) << c.control;
  }
}

TEST_F(SimServerTcp, RefusesMalformedControlCommands) {
  for (const std::string bad : {"bogus",
                                "silent maybe",
                                "silent",
                                "slow -1",
                                "slow soon",
                                "slow 60001",
                                "bytewise",
                                "garbage -5",
                                "garbage",
                                "status 12345",
                                "status xyz",
                                "status",
                                "baud 1234",
                                "baud",
                                "refuse",
                                "refuse A B",
                                "accept",
                                "model",
                                "version  ",
                                "xfault",
                                "xfault bogus 1",
                                "xfault skip-block 0",
                                "xfault drop-byte",
                                "xfault never-ack 3",
                                "xfault stall-after -1",
                                "shellversion 10",
                                "shellversion",
                                "shell 3",
                                "secs contention",
                                "stats bogus",
                                "refuseparam",
                                "refuseparam 0",
                                "refuseparam two",
                                "refuseparam .a=1",
                                "history all",
                                "params all",
                                "motion",
                                "motion -1",
                                "motion 3600001",
                                "motion soon",
                                "servo",
                                "servo maybe",
                                "servo off-after",
                                "servo off-after -5",
                                "servo on-after 5",
                                "stats motions",
                                "stations all",
                                "station",
                                "station A,B",
                                "stationstype 4",
                                "stationstype",
                                "extrafield maybe",
                                "emptymap three",
                                "refusewrite",
                                "refusewrite SPA",
                                "refusewrite SPA 0",
                                "stationvalue",
                                "stationvalue S",
                                "stationvalue NOPE RSC",
                                "stats station",
                                "pattern",
                                "pattern 7",
                                "pattern 50 30",
                                "pattern -1 30",
                                "pattern 7 thirty",
                                "pattern 7 30 1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16 17",
                                "pattern 7 30 12.5",
                                "patternvalue",
                                "patternvalue 50",
                                "patternvalue 7 1",
                                "patterns all",
                                "maps all",
                                "stats pattern"}) {
    // Each bad control must fail and answer text that starts with "ERROR ". rfind with position 0
    // equal to 0 is a starts-with test.
    EXPECT_FALSE(sim_.Control(bad)) << bad;
    EXPECT_EQ(sim_.LastAnswer().rfind("ERROR ", 0), 0u) << bad << ": " << sim_.LastAnswer();
  }
  // None of them changed anything.
  Put(host_.Get(), "RFV\r");
  // The default identity comes back, so neither the bare "model" nor "version  " changed it.
  EXPECT_EQ(ReceiveReply(host_.Get()), "QX7P-1.04\r\n>");
}

TEST_F(SimServerTcp, ParametersDownloadIsSavedAndEveryLineIsRecorded) {
  std::string parameters;
  const std::string file = sim_.StorePath() + "/PARAM.DAT";
  ASSERT_TRUE(ReadWholeFile(file, parameters));
  struct TStep {
    std::string command;
    std::string reply;
  };
  // Each command's reply must reach its prompt before the next is sent, so replies never
  // interleave.
  const auto run = [this](const std::vector<TStep>& steps) {
    for (const TStep& step : steps) {
      Put(host_.Get(), step.command);
      EXPECT_EQ(ReceiveReply(host_.Get()), step.reply) << step.command;
    }
  };

  // A download whose second line is refused, abandoned, saved anyway.
  ASSERT_TRUE(sim_.Control("refuseparam 2"));
  // With "refuseparam 2" the second parameter line is refused. The "." line ends the download.
  run({{".nAxes=3\r", "\r\n>"}, {".bad|line\r", "Invalid parameter\r\n?"}, {".\r", "\r\n>"}});
  EXPECT_EQ(sim_.Query("params"), "nAxes=3|");
  // received counts all three lines, including the refused one and the terminator. No RPR, SVP or
  // RMACRO has run yet.
  EXPECT_EQ(sim_.Query("stats params"), "received=3 stored=2 rpr=0 svp=0 rmacro=0");
  run({{"RPR\r", "\r\n>"}, {"SVP1\r", "\r\n>"}});
  std::string saved;
  ASSERT_TRUE(ReadWholeFile(file, saved));
  // The abandoned download leaves PARAM.DAT byte for byte as it was, even after RPR and SVP1.
  EXPECT_EQ(saved, parameters);

  // One that goes through, then the macros.
  run({{".nAxes=2\r", "\r\n>"}, {"SVP1\r", "\r\n>"}, {".RMACRO 1\r", "\r\n>"}});
  ASSERT_TRUE(ReadWholeFile(file, saved));
  // A completed download is written with "\r\n" line ends and empties the pending params.
  EXPECT_EQ(saved, "nAxes=2\r\n");
  EXPECT_EQ(sim_.Query("params"), "");
  // The counters are running totals: received goes 3 + 1 = 4 and svp goes 1 + 1 = 2.
  EXPECT_EQ(sim_.Query("stats params"), "received=4 stored=0 rpr=1 svp=2 rmacro=1");

  // Every line as it came, a "|" inside one left as it is.
  EXPECT_EQ(sim_.Query("history"), ".nAxes=3|.bad|line|.|RPR|SVP1|.nAxes=2|SVP1|.RMACRO 1");
  ASSERT_TRUE(sim_.Control("history clear"));
  EXPECT_EQ(sim_.LastAnswer(), "OK");
  ASSERT_TRUE(sim_.Control("history"));
  // A bare "history" with nothing recorded still answers OK.
  EXPECT_EQ(sim_.LastAnswer(), "OK");
  // An empty line is an empty field; the line feed of "\r\n" is no part
  // of the next line.
  run({{"\r\n", "\r\n>"}, {"sta\r", "0410\r\n>"}});
  // The "\r\n" line is recorded as an empty field, and "sta" follows with no stray "\n" in it.
  EXPECT_EQ(sim_.Query("history"), "|sta");
}

TEST_F(SimServerTcp, MotionAndServoControlsReachTheStatusWord) {
  struct TCase {
    std::string control;
    std::string command;
    std::string reply;
  };
  const TCase cases[] = {
      {"servo on", "STA\r", "0000\r\n>"},
      {"motion forever", "HOM\r", "\r\n>"},
      {"stats motion", "STA\r", "0080\r\n>"},
      // The servo goes off under a running motion; the motion runs on.
      {"servo off", "STA\r", "0490\r\n>"},
      {"status 0001", "STA\r", "0001\r\n>"},
      {"status auto", "STA\r", "0490\r\n>"},
      {"motion stop", "STA\r", "0410\r\n>"},
      {"servo on", "STA\r", "0000\r\n>"},
      // Armed, but nothing happens before a motion starts.
      {"servo off-after 0", "STA\r", "0000\r\n>"},
      {"motion 0", "MVA 1\r", "\r\n>"},
      {"stats", "STA\r", "0410\r\n>"},
  };
  for (const TCase& c : cases) {
    ASSERT_TRUE(sim_.Control(c.control)) << c.control << ": " << sim_.LastAnswer();
    Put(host_.Get(), c.command);
    EXPECT_EQ(ReceiveReply(host_.Get()), c.reply) << c.control;
  }
  // motions=2 counts HOM and MVA 1. The armed "servo off-after 0" turned the servo off when MVA
  // started, which the last STA's 0410 also shows.
  EXPECT_EQ(sim_.Query("stats motion"), "motions=2 moving=0 servo=off info=off");
}

TEST_F(SimServerTcp, NotificationModeSendsTheEndOfAMotionUnasked) {
  ASSERT_TRUE(sim_.Control("motion 30"));
  Put(host_.Get(), "INF1\r");
  // INF1 switches on the notification mode that the later cases rely on.
  EXPECT_EQ(ReceiveReply(host_.Get()), "\r\n>");
  Put(host_.Get(), "HOM\r");
  EXPECT_EQ(ReceiveReply(host_.Get()), "\r\n>");
  // Nothing asked: the word comes when the motion has run its time.
  EXPECT_EQ(ReceiveReply(host_.Get()), "Motion complete\r\n>");
  Put(host_.Get(), "STA\r");
  EXPECT_EQ(ReceiveReply(host_.Get()), "0410\r\n>");

  // Ended from the control channel, it is told at once.
  ASSERT_TRUE(sim_.Control("motion forever"));
  Put(host_.Get(), "MVA 1\r");
  EXPECT_EQ(ReceiveReply(host_.Get()), "\r\n>");
  ASSERT_TRUE(sim_.Control("motion stop"));
  // Ending the motion from the control channel sends the notice right away, with no host command
  // in between.
  EXPECT_EQ(ReceiveReply(host_.Get()), "Motion complete\r\n>");

  // Stopped by the host, it is not; nor outside the mode.
  ASSERT_TRUE(sim_.Control("motion 30"));
  Put(host_.Get(), "HOM\r");
  EXPECT_EQ(ReceiveReply(host_.Get()), "\r\n>");
  Put(host_.Get(), "STP\r");
  EXPECT_EQ(ReceiveReply(host_.Get()), "\r\n>");
  Put(host_.Get(), "INF0\r");
  EXPECT_EQ(ReceiveReply(host_.Get()), "\r\n>");
  Put(host_.Get(), "HOM\r");
  EXPECT_EQ(ReceiveReply(host_.Get()), "\r\n>");
  // A 200 ms read that returns nothing shows that no notice came for the HOM outside the mode.
  EXPECT_EQ(ReceiveReply(host_.Get(), 200), "");
  // History holds only the host's lines; the unsolicited notices are not in it.
  EXPECT_EQ(sim_.Query("history"), "INF1|HOM|STA|MVA 1|HOM|STP|INF0|HOM");
}

TEST_F(SimServerTcp, InfoResultComesOnALoneTildeWithoutCarriageReturn) {
  struct TStep {
    std::string bytes;
    std::string reply;
  };
  const auto run = [this](const std::vector<TStep>& steps) {
    for (const TStep& step : steps) {
      Put(host_.Get(), step.bytes);
      EXPECT_EQ(ReceiveReply(host_.Get()), step.reply) << step.bytes;
    }
  };
  // The host's sequence, both kinds of result.
  run({{"INF12\r", "\r\n>"},
       {"_FEXZ 1\r", "Started\r\n>"},
       {"~", "X=12.5 Y=-3 Z=140 W=0\r\n>"},
       {"\r", "\r\n>"},
       {"INF0\r", "\r\n>"},
       {"INF12\r", "\r\n>"},
       {"_FEX 2\r", "Started\r\n>"},
       {"~", "Result (42 units)\r\n>"}});
  // motions=2 counts the two _FEX starts; info=on comes from the second INF12.
  EXPECT_EQ(sim_.Query("stats motion"), "motions=2 moving=1 servo=off info=on");

  // A "~" further into a line, even in a packet of its own, belongs to
  // the line.
  Put(host_.Get(), "RF");
  Put(host_.Get(), "~");
  Put(host_.Get(), "V\r");
  // The three packets form one line, "RF~V", which is unknown, so the '~' that arrived alone
  // started nothing.
  EXPECT_EQ(ReceiveReply(host_.Get()), "Unknown command\r\n?");
  run({{"X~Y\r", "Unknown command\r\n?"}});
  // No second reply is waiting, so the split '~' produced no result of its own.
  EXPECT_FALSE(Pending(host_.Get()));
  EXPECT_EQ(sim_.Query("history"), "INF12|_FEXZ 1|~||INF0|INF12|_FEX 2|~|RF~V|X~Y");

  // Refused on demand, and outside the info mode.
  ASSERT_TRUE(sim_.Control("refuse ~"));
  run({{"~", "Command refused\r\n?"}});
  ASSERT_TRUE(sim_.Control("accept ~"));
  // After "accept ~" the last result is given again. After INF0 the '~' is answered with "Not in
  // info mode".
  run({{"~", "Result (42 units)\r\n>"}, {"INF0\r", "\r\n>"}, {"~", "Not in info mode\r\n?"}});
}

TEST_F(SimServerTcp, SecondClientIsServedOnceTheFirstLeaves) {
  const TUniqueFd second = ConnectTcp(sim_.Port());
  Put(second.Get(), "RFV\r");
  ASSERT_TRUE(sim_.Control("say first"));
  // The simulator serves one client at a time: the second client's RFV waits, and "say" still
  // reaches the first.
  EXPECT_EQ(ReceiveBytes(host_.Get(), 7), "first\r\n");
  host_.Reset();
  // Only after host_.Reset() lets go of the first connection is the second client's queued RFV
  // answered.
  EXPECT_EQ(ReceiveReply(second.Get()), "QX7P-1.04\r\n>");
}

TEST_F(SimServerTcp, StationControlsShapeWhatTheHostReads) {
  struct TCase {
    std::string control;
    std::string command;
    std::string reply;
  };
  const TCase cases[] = {
      {"station A", "RNM 1\r", "A\r\n>"},
      {"extrafield on", "RSC A\r", "0,0,999,0,0,0\r\n>"},
      {"extrafield off", "RSC A\r", "0,0,0,0,0\r\n>"},
      {"model QX8Y", "RSC A\r", "0,0,0,0,0,0\r\n>"},
      {"emptymap dash", "MAP A,1,B,2\r", "\r\n>"},
      {"stations clear", "RNS\r", "0\r\n>"},
      // The host's "download current parameter" ends each station so.
      {"station B", "NTC B\r", "\r\n>"},
      {"stats stations", "ENT1 \r", "\r\n>"},
  };
  for (const TCase& c : cases) {
    ASSERT_TRUE(sim_.Control(c.control)) << c.control << ": " << sim_.LastAnswer();
    Put(host_.Get(), c.command);
    EXPECT_EQ(ReceiveReply(host_.Get()), c.reply) << c.control;
  }
  // Adding a station that already exists fails.
  EXPECT_FALSE(sim_.Control("station B"));
  ASSERT_TRUE(sim_.Control("station C"));
  EXPECT_EQ(sim_.Query("stations"), "B|C");
  ASSERT_TRUE(sim_.Control("stationstype 2"));
  const std::optional<std::string> map = sim_.Query("stationvalue B MAP");
  ASSERT_TRUE(map.has_value()) << sim_.LastAnswer();
  // With stationstype 2 a station's MAP has 16 "|"-separated rows (15 separators), each row
  // defaulting to "n - 0".
  EXPECT_EQ(map->substr(0, 14), "1 - 0|2 - 0|3 ");
  EXPECT_EQ(std::count(map->begin(), map->end(), '|'), 15);
  // scp is three rows of seven comma-separated numbers, each row starting with its index.
  EXPECT_EQ(sim_.Query("stationvalue B scp"), "1,0,0,0,0,0,0|2,0,0,0,0,0,0|3,0,0,0,0,0,0");
  // count=2 is B and C, and entblank=1 is the "ENT1 " sent with its trailing blank.
  EXPECT_EQ(sim_.Query("stats stations"),
            "count=2 saves=0 ent=0 entblank=1 rep=0 clp=0 writes=1 refused=0");
}

TEST_F(SimServerTcp, PatternControlsPresetWhatTheHostReadsAndShowWhatItWrote) {
  struct TCase {
    std::string control;
    std::string command;
    std::string reply;
  };
  const TCase cases[] = {
      {"pattern 7 30 1000 -45 100", "TRP 7,0\r", "30\r\n>"},
      {"stats patterns", "TRP 7,2\r", "-45\r\n>"},
      {"stats patterns", "TRP 7,4\r", "0\r\n>"},
      // Every parameter a preset can hold.
      {"pattern 49 51 1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16", "TRP 49,16\r", "16\r\n>"},
      // A type the controller itself would refuse, for a host to meet.
      {"pattern 0 42", "TRP 0,0\r", "42\r\n>"},
      {"pattern 0 0", "TRP 0,0\r", "0\r\n>"},
      // What the host writes shows in the controls below.
      {"stats", "TRP 12,0,50\r", "\r\n>"},
      {"stats", "TRP 12,11,-2500\r", "\r\n>"},
      {"station A", "MAP A,0,B,3\r", "\r\n>"},
      {"stats", "MAP A,1,C,5\r", "\r\n>"},
      {"stats", "MAP A\r", "1 B 3\r\n2 C 5\r\n3 0\r\n4 0\r\n5 0\r\n6 0\r\n7 0\r\n8 0\r\n>"},
  };
  for (const TCase& c : cases) {
    ASSERT_TRUE(sim_.Control(c.control)) << c.control << ": " << sim_.LastAnswer();
    Put(host_.Get(), c.command);
    EXPECT_EQ(ReceiveReply(host_.Get()), c.reply) << c.command;
  }
  // 7 and 49 come from presets and 12 from the host's TRP write of parameter 0. 0 is absent
  // because the "pattern 0 0" preset set its type to 0.
  EXPECT_EQ(sim_.Query("patterns"), "7:30|12:50|49:51");
  // patternvalue prints the type and then 16 parameters, with unset ones as 0.
  EXPECT_EQ(sim_.Query("patternvalue 7"), "30 1000 -45 100 0 0 0 0 0 0 0 0 0 0 0 0 0");
  // "TRP 12,11,-2500" stored -2500 as parameter 11, the twelfth value printed, after the type 50
  // from "TRP 12,0,50".
  EXPECT_EQ(sim_.Query("patternvalue 12"), "50 0 0 0 0 0 0 0 0 0 0 -2500 0 0 0 0 0");
  EXPECT_EQ(sim_.Query("patternvalue 3"), "0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0");
  EXPECT_EQ(sim_.Query("maps"), "A,0,B,3|A,1,C,5");
  // reads=6 counts the six two-argument TRPs. types=1 is the write of parameter 0 and writes=1 is
  // the write of parameter 11.
  EXPECT_EQ(sim_.Query("stats patterns"), "defined=3 reads=6 types=1 writes=1 deletes=0");
  EXPECT_EQ(sim_.Query("history"),
            "TRP 7,0|TRP 7,2|TRP 7,4|TRP 49,16|TRP 0,0|TRP 0,0|TRP 12,0,50|TRP 12,11,-2500|"
            "MAP A,0,B,3|MAP A,1,C,5|MAP A");

  ASSERT_TRUE(sim_.Control("patterns clear"));
  EXPECT_EQ(sim_.Query("patterns"), "");
  ASSERT_TRUE(sim_.Control("model QX3"));
  // Once the model is QX3, the "maps" control fails.
  EXPECT_FALSE(sim_.Control("maps"));
}

TEST(SimServerProgram, StationDownloadAbortedOnARefusedParameterIsRestored) {
  TSimulator sim(TSimulator::TTransport::Tcp, {"--no-ftp", "--stations-type", "3"});
  ASSERT_TRUE(sim.Control("station OLD"));
  ASSERT_TRUE(sim.Control("refusewrite SPA 1"));
  const TUniqueFd host = ConnectTcp(sim.Port());
  struct TStep {
    std::string command;
    std::string reply;
  };
  // A collection download as the host runs it: clear, create every
  // station, then each station's parameters in row order. The third
  // parameter of the first station is refused; the host gives up and
  // asks for the old stations back.
  const std::vector<TStep> steps = {
      {"CLP\r", "\r\n>"},       {"NTC A\r", "\r\n>"},
      {"ENT1\r", "\r\n>"},      {"NTC B\r", "\r\n>"},
      {"ENT1\r", "\r\n>"},      {"NTC A\r", "\r\n>"},
      {"SPO T,1\r", "\r\n>"},   {"SPO R,2\r", "\r\n>"},
      {"SPO Z,3\r", "\r\n>"},   {"SPO Z1,4\r", "\r\n>"},
      {"SPO Z2,5\r", "\r\n>"},  {"ENT1\r", "\r\n>"},
      {"SPS A,300\r", "\r\n>"}, {"SPA A,300\r", "Command refused\r\n?"},
      {"REP\r", "\r\n>"},       {"RNS\r", "1\r\n>"},
      {"RNM 1\r", "OLD\r\n>"},
  };
  for (const TStep& step : steps) {
    Put(host.Get(), step.command);
    // REP after the refused SPA brings back the list as it was before CLP: one station, named OLD.
    EXPECT_EQ(ReceiveReply(host.Get()), step.reply) << step.command;
  }
  // writes=6 is the five SPO and the SPS, refused=1 is the SPA, and ent=3 counts the three ENT1.
  EXPECT_EQ(sim.Query("stats stations"),
            "count=1 saves=0 ent=3 entblank=0 rep=1 clp=1 writes=6 refused=1");
  const std::optional<std::string> map = sim.Query("stationvalue OLD MAP");
  ASSERT_TRUE(map.has_value()) << sim.LastAnswer();
  // 31 separators means a stations-type-3 MAP holds 32 rows.
  EXPECT_EQ(std::count(map->begin(), map->end(), '|'), 31);
}

TEST(SimServerProgram, OptionsSetIdentityLineEndAndRefusalPrompt) {
  TSimulator sim(TSimulator::TTransport::Tcp,
                 {"--model", "AB", "--version", "9", "--lfcr", "--refuse-char", "#"});
  const TUniqueFd host = ConnectTcp(sim.Port());
  Put(host.Get(), "RFV\r");
  // --lfcr sends "\n\r" as the line end and --version replaces the version after the model.
  EXPECT_EQ(ReceiveReply(host.Get()), "AB-9\n\r>");
  Put(host.Get(), "XYZ\r");
  // With --refuse-char '#' the error prompt becomes '#', which ReceiveReply also stops on.
  EXPECT_EQ(ReceiveReply(host.Get()), "Unknown command\n\r#");
  ASSERT_TRUE(sim.Control("say hi"));
  EXPECT_EQ(ReceiveBytes(host.Get(), 4), "hi\n\r");
}

TEST(SimServerProgram, MotionEndsAfterItsTimeOnTheRealClock) {
  using TClock = std::chrono::steady_clock;
  constexpr auto kMotion = std::chrono::milliseconds(250);
  TSimulator sim(TSimulator::TTransport::Tcp, {"--no-ftp", "--motion-ms", "250"});
  const TUniqueFd host = ConnectTcp(sim.Port());
  Put(host.Get(), "SVN\r");
  ASSERT_EQ(ReceiveReply(host.Get()), "\r\n>");
  const TClock::time_point sent = TClock::now();
  Put(host.Get(), "MVA 1\r");
  ASSERT_EQ(ReceiveReply(host.Get()), "\r\n>");
  Put(host.Get(), "STA\r");
  // 0080 while the motion runs with the servo on; 0000 once it ends.
  EXPECT_EQ(ReceiveReply(host.Get()), "0080\r\n>");

  // Polled as a host polls, a little apart; bounded by a deadline.
  std::string status;
  // STA is polled 20 ms apart until the status changes or 5 s pass. The check after the loop shows
  // the motion did not end before the configured 250 ms.
  do {
    ::poll(nullptr, 0, 20);
    Put(host.Get(), "STA\r");
    status = ReceiveReply(host.Get());
  } while (status == "0080\r\n>" && TClock::now() - sent < std::chrono::seconds(5));
  EXPECT_EQ(status, "0000\r\n>");
  EXPECT_GE(TClock::now() - sent, kMotion);
}

TEST(SimServerProgram, EndsWithItsControlChannelOrOnQuit) {
  TSimulator closed;
  // A simulator whose control channel is closed is expected to exit with 0, and so is one told
  // "quit".
  EXPECT_EQ(closed.Finish(), 0);

  TSimulator quitting(TSimulator::TTransport::Pty);
  EXPECT_TRUE(quitting.Control("quit"));
  EXPECT_EQ(quitting.Finish(), 0);
}

TEST(SimServerProgram, TemporaryStoreIsSeededAndGoesAtExit) {
  TSimulator sim;
  const std::string store = sim.StorePath();
  ASSERT_FALSE(store.empty()) << sim.LastAnswer();
  EXPECT_TRUE(std::filesystem::is_regular_file(store + "/System.cfg"));
  // The store starts out seeded with System.cfg and KPLSAVE.MAC, and Finish is expected to remove
  // the whole folder.
  EXPECT_TRUE(std::filesystem::is_regular_file(store + "/KPLSAVE.MAC"));
  // The FTP side's way in.
  EXPECT_TRUE(std::filesystem::is_symlink(store + "/home/kernel"));
  EXPECT_EQ(sim.Finish(), 0);
  EXPECT_FALSE(std::filesystem::exists(store));
}

TEST(SimServerProgram, RefusesToStartWithBadOptions) {
  for (const std::vector<std::string>& options :
       std::vector<std::vector<std::string>>{{"--baud", "1234"},
                                             {"--refuse-char", "!"},
                                             {"--tcp", "70000"},
                                             {"--model"},
                                             {"--shell-version", "12"},
                                             {"--ftp-port", "70000"},
                                             {"--store"},
                                             {"--motion-ms", "-1"},
                                             {"--motion-ms", "3600001"},
                                             {"--motion-ms"},
                                             {"--stations-type", "4"},
                                             {"--stations-type", "0"},
                                             {"--colour"}}) {
    // Each option set must make the simulator's construction throw std::runtime_error.
    EXPECT_THROW({ TSimulator sim(TSimulator::TTransport::Tcp, options); }, std::runtime_error)
        << options.front();
  }
}

TEST(SimServerPty, AnswersOnlyAtItsBaudRate) {
  TSimulator sim(TSimulator::TTransport::Pty, {"--baud", "19200"});
  ASSERT_EQ(sim.PtyPath().rfind("/dev/", 0), 0u) << sim.PtyPath();
  // The serial preset appends the baud and ",8,1" to the pty path.
  EXPECT_EQ(sim.SerialPreset(19200), sim.PtyPath() + ",19200,8,1");

  // The port search's probe at the wrong rate is line noise to the
  // controller.
  const TUniqueFd port = OpenSerial(sim.PtyPath(), B38400);
  Put(port.Get(), "\r");
  Put(port.Get(), "RFV\r");
  // At 38400 against 19200, the five bytes "\r" and "RFV\r" count only as noise, and no line is
  // seen.
  ASSERT_EQ(AwaitStats(sim, "lines=0 noise=5"), "lines=0 noise=5");

  SetSpeed(port.Get(), B19200);
  Put(port.Get(), "\r");
  EXPECT_EQ(ReceiveReply(port.Get()), "\r\n>");
  Put(port.Get(), "STA\r");
  // 0410 confirms that nothing sent at the wrong rate ran as a command.
  EXPECT_EQ(ReceiveReply(port.Get()), "0410\r\n>");

  // The rate can be changed under the host.
  ASSERT_TRUE(sim.Control("baud 4800"));
  Put(port.Get(), "SVN\r");
  // SVN at the old 19200 adds four noise bytes, 5 + 4 = 9; lines stays at 2, the two good lines.
  ASSERT_EQ(AwaitStats(sim, "lines=2 noise=9"), "lines=2 noise=9");
  SetSpeed(port.Get(), B4800);
  Put(port.Get(), "STA\r");
  // 0410, not 0000, because the SVN sent at the old rate never became a line.
  EXPECT_EQ(ReceiveReply(port.Get()), "0410\r\n>");
}

TEST(SimServerPty, FollowsAnAnnouncedBaudChange) {
  TSimulator sim(TSimulator::TTransport::Pty);
  const TUniqueFd port = OpenSerial(sim.PtyPath(), B9600);
  Put(port.Get(), ".bauds 38400\r");
  // The announcement counts as a line but gets no reply.
  ASSERT_EQ(AwaitStats(sim, "lines=1 noise=0"), "lines=1 noise=0");

  // The old rate is dead now.
  Put(port.Get(), "RFV\r");
  // "RFV\r" at the old 9600 is now four noise bytes.
  ASSERT_EQ(AwaitStats(sim, "lines=1 noise=4"), "lines=1 noise=4");

  // The announcement got no reply: the first bytes are SVP1's.
  SetSpeed(port.Get(), B38400);
  Put(port.Get(), "SVP1\r");
  EXPECT_EQ(ReceiveReply(port.Get()), "\r\n>");
  Put(port.Get(), "RFV\r");
  EXPECT_EQ(ReceiveReply(port.Get()), "QX7P-1.04\r\n>");
}

TEST(SimServerPty, SayReachesTheSerialLine) {
  TSimulator sim(TSimulator::TTransport::Pty, {"--lfcr"});
  const TUniqueFd port = OpenSerial(sim.PtyPath(), B9600);
  ASSERT_TRUE(sim.Control("say Power on"));
  EXPECT_EQ(ReceiveBytes(port.Get(), 10), "Power on\n\r");
  // drop fails on the pty transport.
  EXPECT_FALSE(sim.Control("drop"));
}

}  // namespace
}  // namespace rr::sim
