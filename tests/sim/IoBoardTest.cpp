// The simulated controller's axes, inputs and outputs as the jogging and
// diagnostic windows reach them.
#include <gtest/gtest.h>

#include <string>

#include "sim/ControllerModel.h"
#include "sim/SimServer.h"

namespace rr::sim {
namespace {

// Read from the expected string: the model name and axis count, then each axis's name and its
// one-bit hex mask (T=0001 up to Z2=0010), then the input and output lists. Every field ends in
// "\r\n" and the whole reply ends with the '>' prompt.
TEST(IoBoard, NamDescribesTheModelsAxesOneFieldALine) {
  TControllerModel model;  // QX7P: T R Z Z1 Z2
  EXPECT_EQ(model.Handle("NAM"),
            "QX7P\r\n5\r\nT\r\n0001\r\nR\r\n0002\r\nZ\r\n0004\r\nZ1\r\n0008\r\nZ2\r\n0010\r\n"
            "4\r\nVacSensor1\r\n0100\r\nVacSensor2\r\n0200\r\nFwdSensor\r\n0400\r\nTopSensor\r\n"
            "0800\r\n3\r\nCloseValue1\r\nVacValue1\r\n0001\r\nCloseValue2\r\nVacValue2\r\n0002\r\n"
            "BrakeZ\r\nBrake Z\r\n0004\r\n1\r\n>");
  model.SetModel("QX3");
  // Mnemonics match in lower case too. Three characters of axis count confirm that QX3 switches to
  // its own three axes, starting with T.
  EXPECT_EQ(model.Handle("nam").substr(0, 11), "QX3\r\n3\r\nT\r\n");
  // A refused command answers "Command refused" with the '?' error prompt instead of running.
  model.Refuse("NAM");
  EXPECT_EQ(model.Handle("NAM"), "Command refused\r\n?");
}

TEST(IoBoard, JogCommandsMoveTheirAxisAndStartAMotion) {
  TControllerModel model;
  // Starting positions run 1000, 2000, 3000 and so on in axis order. Each MVR<axis> adds its
  // signed argument: T goes 1000 + 20 = 1020, then 1020 - 50 = 970.
  model.SetModel("QX7X");  // T R R2 X Z Z1 Z2
  struct TCase {
    const char* command;
    const char* reply;
    const char* axes;
  } cases[] = {
      {"MVRT,20", "\r\n>", "T=1020 R=2000 R2=3000 X=4000 Z=5000 Z1=6000 Z2=7000"},
      {"MVRT,-50", "\r\n>", "T=970 R=2000 R2=3000 X=4000 Z=5000 Z1=6000 Z2=7000"},
      {"mvrr,5", "\r\n>", "T=970 R=2005 R2=3000 X=4000 Z=5000 Z1=6000 Z2=7000"},
      {"MVRR2,-7", "\r\n>", "T=970 R=2005 R2=2993 X=4000 Z=5000 Z1=6000 Z2=7000"},
      {"MVRZ,0", "\r\n>", "T=970 R=2005 R2=2993 X=4000 Z=5000 Z1=6000 Z2=7000"},
      // Axes the model lacks, and arguments that are no numbers.
      {"MVRY,5", "Unknown axis\r\n?", "T=970 R=2005 R2=2993 X=4000 Z=5000 Z1=6000 Z2=7000"},
      {"MVRV,5", "Unknown axis\r\n?", "T=970 R=2005 R2=2993 X=4000 Z=5000 Z1=6000 Z2=7000"},
      {"MVRR1,5", "Unknown axis\r\n?", "T=970 R=2005 R2=2993 X=4000 Z=5000 Z1=6000 Z2=7000"},
      {"MVRT,x", "Invalid argument\r\n?", "T=970 R=2005 R2=2993 X=4000 Z=5000 Z1=6000 Z2=7000"},
      {"MVRT,--20", "Invalid argument\r\n?", "T=970 R=2005 R2=2993 X=4000 Z=5000 Z1=6000 Z2=7000"},
  };
  // Kept in step with the table: every case answered with "\r\n>" adds one. So the zero-distance
  // "MVRZ,0" counts as a motion, while unknown axes and bad arguments do not.
  std::uint64_t motions = 0;
  for (const TCase& c : cases) {
    EXPECT_EQ(model.Handle(c.command), c.reply) << c.command;
    EXPECT_EQ(model.Io().Positions(), c.axes) << c.command;
    if (std::string(c.reply) == "\r\n>") ++motions;
    EXPECT_EQ(model.Motions(), motions) << c.command;
  }
  // The tool's motions are counted apart.
  for (const char* command : {"TLX 10", "TLY -3", "TLY 5", "MVS 100,90000", "MVS 20"}) {
    // TLY and MVS add to the current values: y = -3 + 5 = 2 and s = 100 + 20 = 120. The a value
    // keeps its 90000, because a one-argument MVS leaves it as it was.
    EXPECT_EQ(model.Handle(command), "\r\n>") << command;
  }
  EXPECT_EQ(model.Io().Tool(), "x=10 y=2 s=120 a=90000");
  EXPECT_EQ(model.Handle("TLX 1,2"), "Invalid argument\r\n?");
  // Other motions stay what they were: "MVR 2", a bare "TLY".
  EXPECT_EQ(model.Handle("MVR 2"), "\r\n>");
  EXPECT_EQ(model.Handle("TLY"), "\r\n>");
  // Ten is the five accepted MVR<axis> commands plus the five tool commands. The "MVR 2" and the
  // bare "TLY" are answered with the prompt but do not add to Jogs.
  EXPECT_EQ(model.Io().Jogs(), 10);
  // The current position a teach reads is where the jogs left the axis.
  EXPECT_EQ(model.Handle("RCP T"), "970\r\n>");
  EXPECT_EQ(model.Handle("RCP R2"), "2993\r\n>");
  // An axis letter the model lacks gives "Invalid argument" here, where MVR gives "Unknown axis".
  EXPECT_EQ(model.Handle("RCP Q"), "Invalid argument\r\n?");
  // A new model starts its axes afresh.
  model.SetModel("QX7Y");
  EXPECT_EQ(model.Io().Positions(), "T=1000 R=2000 Y=3000 Z=4000 Z1=5000 Z2=6000");
  // Y starts at 3000 on QX7Y and moves to 2999, which "RCP G" reads back.
  model.Handle("MVRY,-1");
  EXPECT_EQ(model.Handle("RCP G"), "2999\r\n>");
}

TEST(IoBoard, AskReportsAxesWordsAndCcdOutSwitches) {
  TControllerModel model;
  model.SetModel("QX3");  // T R Z
  // At rest the third line holds 0080 for each axis and the fourth line holds a zero input word
  // and a zero CCD value.
  EXPECT_EQ(model.Handle(".ASK"), "1000 2000 3000\r\n0 0 0\r\n0080 0080 0080\r\n00000000 0\r\n>");
  model.Handle("SVN");
  model.Handle("MVRR,5");
  model.Io().SetInput("VacSensor2", true);
  model.Io().SetInput("r", true);  // R's home switch
  model.Io().SetCcd("512");
  // The input word 00000202 is VacSensor2's 0200 ORed with 0002, R's mask from NAM, which the "r"
  // home switch sets. The positions show the R jog of 5, and 512 is the value given to SetCcd.
  EXPECT_EQ(model.Handle(".ask"), "1000 2005 3000\r\n0 0 0\r\n0400 0001 0400\r\n00000202 512\r\n>");
  EXPECT_EQ(model.Handle(".OUT BrakeZ=1"), "\r\n>");
  EXPECT_EQ(model.Handle(".OUT CloseValue2=1"), "\r\n>");
  EXPECT_EQ(model.Handle(".OUT brakez=0"), "\r\n>");
  // BrakeZ was set and then cleared through a lower-case name, so only CloseValue2's 0002 remains.
  EXPECT_EQ(model.Io().OutputWord(), 0x0002);
  EXPECT_EQ(model.Io().Output("CloseValue2"), true);
  EXPECT_EQ(model.Handle(".OUT Nothing=1"), "Unknown output\r\n?");
  EXPECT_EQ(model.Handle(".OUT BrakeZ=2"), "Invalid argument\r\n?");
  EXPECT_EQ(model.Handle(".OUT"), "Invalid argument\r\n?");
  // None of them was a parameter line.
  EXPECT_EQ(model.ParameterLines(), 0);
  model.SetLfCr(true);
  // SetLfCr swaps each line end to "\n\r". The 16 characters are the first line "1000 2005 3000"
  // (14) plus the swapped ending.
  EXPECT_EQ(model.Handle(".ASK").substr(0, 16), "1000 2005 3000\n\r");
}

TEST(IoBoard, ControlChannelSetsInputsAndReadsAxesAndOutputs) {
  TSimServer server;
  server.Model().SetModel("QX3");
  struct TCase {
    const char* command;
    const char* answer;
  } cases[] = {
      {"axes", "OK T=1000 R=2000 Z=3000"},
      {"inputs", "OK outputs=0000 inputs=0000"},
      {"input FwdSensor on", "OK"},
      {"input z ON", "OK"},
      {"outputs", "OK outputs=0000 inputs=0404"},
      {"inputs 0100", "OK"},
      {"inputs", "OK outputs=0000 inputs=0100"},
      {"output BrakeZ", "OK off"},
      {"ccd 42", "OK"},
      {"tool", "OK x=0 y=0 s=0 a=0 jogs=0"},
      {"input Nothing on", "ERROR no input or axis 'Nothing'"},
      {"input FwdSensor", "ERROR input takes a name and on or off"},
      {"input FwdSensor on now", "ERROR input takes a name and on or off"},
      {"inputs 12345", "ERROR inputs takes up to 4 hex digits"},
      {"output Nothing", "ERROR output takes an output name"},
      {"outputs 1", "ERROR outputs takes nothing"},
      {"ccd", "ERROR ccd takes one word"},
      {"ccd 1 2", "ERROR ccd takes one word"},
      {"axes T", "ERROR axes takes nothing"},
  };
  // "input z ON" sets Z's mask 0004 under QX3, and together with FwdSensor's 0400 that gives 0404.
  // "inputs 0100" then replaces the whole word rather than adding to it.
  for (const TCase& c : cases) EXPECT_EQ(server.Control(c.command), c.answer) << c.command;
  // Offset 39 skips the first three .ASK lines: 16 + 7 + 16 characters. What remains is the input
  // word from "inputs 0100" and the CCD value set by "ccd 42".
  EXPECT_EQ(server.Model().Handle(".ASK").substr(39), "00000100 42\r\n>");
}

}  // namespace
}  // namespace rr::sim
