// The description and status parsers of the diagnostic window.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/Errors.h"
#include "diagnostic/InfoObject.h"

namespace rr {
namespace {

constexpr const char* kBodyA =
    "QX3@3@T@0001@R@0002@Z@0004@4@VacSensor1@0080@VacSensor2@0100@FwdSensor@0200@TopSensor@"
    "0400@3@CloseValue1@VacValue1@0001@CloseValue2@VacValue2@0002@BrakeZ@Brake Z@0004@1";

TEST(InfoDescription, AtSeparatedProfileEntry) {
  const TInfoObject info(kBodyA);
  ASSERT_EQ(info.Axes.size(), 3u);
  EXPECT_EQ(info.Axes[0].Name, "T");
  EXPECT_EQ(info.Axes[1].Mask, 2u);
  EXPECT_EQ(info.Axes[2].Mask, 4u);
  ASSERT_EQ(info.Inputs.size(), 4u);
  EXPECT_EQ(info.Inputs[3].Name, "TopSensor");
  EXPECT_EQ(info.Inputs[3].Mask, 0x400u);
  ASSERT_EQ(info.Outputs.size(), 3u);
  EXPECT_EQ(info.Outputs[0].Caption, "VacValue1");
  EXPECT_EQ(info.Outputs[1].Caption, "VacValue2");
  EXPECT_EQ(info.Outputs[2].Name, "BrakeZ");
  EXPECT_EQ(info.Outputs[2].Caption, "Brake Z");
  EXPECT_EQ(info.Outputs[2].State, "");
  EXPECT_TRUE(info.HasCcd);
  EXPECT_EQ(info.Description, kBodyA);
}

TEST(InfoDescription, LineSeparatedReplyAndItsVariants) {
  // A controller's answer: one field a line; runs of line ends count as one,
  // and a caption keeps its blank.
  const TInfoObject info(
      "QX4\r\n1\r\nT\r\n8000\r\n\r\n1\r\nVac\r\n0080\r\n1\r\nBrakeZ\r\nBrake Z\r\n04\r\n0");
  ASSERT_EQ(info.Axes.size(), 1u);
  EXPECT_EQ(info.Axes[0].Mask, 0x8000u);
  EXPECT_EQ(info.Outputs[0].Caption, "Brake Z");
  EXPECT_EQ(info.Outputs[0].Mask, 4u);
  EXPECT_FALSE(info.HasCcd);
  // No CCD field at all, and zero of everything, are fine.
  EXPECT_FALSE(TInfoObject("M@0@0@0").HasCcd);
  EXPECT_TRUE(TInfoObject("M@0@0@0").Axes.empty());
  // Masks are read as HexToInt reads them: other characters count 0.
  EXPECT_EQ(TInfoObject("M@1@T@0x1G@0@0").Axes[0].Mask, 0x10u);
}

TEST(InfoDescription, ShortLongAndGarbageAreErrors) {
  const std::string nineInputs = "M@0@9@a@1@b@2@c@4@d@8@e@10@f@20@g@40@h@80@i@100@0@0";
  const std::vector<std::string> bad = {
      "",
      "QX3",
      // Cut off before the output count.
      "QX3@3@T@0001@R@0002@Z@0004@4@VacSensor1@0080@VacSensor2@0100@FwdSensor@0200@TopSensor@0400",
      // Cut off inside the outputs.
      "QX3@0@0@2@Out1@Cap1@0001@Out2@Cap2",
      "QX3@0@0@1@Out1@Cap1",
      nineInputs,
      "M@9@A@1@B@1@C@1@D@1@E@1@F@1@G@1@H@1@I@1@0@0",
      "M@0@0@9@a@a@1@b@b@1@c@c@1@d@d@1@e@e@1@f@f@1@g@g@1@h@h@1@i@i@1",
      "M@-1@0@0",
      "M@x@0@0",
      "M@3.0@0@0",
      "M@99999999999@0@0",
      "Unknown command",
      "\xFF\xFE@\x01@@@",
  };
  for (const std::string& description : bad) {
    EXPECT_THROW(TInfoObject{description}, EError) << description;
  }
  // Eight of each is the most there is room for.
  EXPECT_EQ(TInfoObject("M@0@8@a@1@b@2@c@4@d@8@e@10@f@20@g@40@h@80@0").Inputs.size(), 8u);
}

TEST(InfoStatus, AxisStateFromItsWord) {
  EXPECT_EQ(TInfoObject::AxisState(0), " -");
  EXPECT_EQ(TInfoObject::AxisState(0x0080), " OFF");
  EXPECT_EQ(TInfoObject::AxisState(0x0480), " OFF");
  EXPECT_EQ(TInfoObject::AxisState(0x0001), "MOVE");
  EXPECT_EQ(TInfoObject::AxisState(0x0400), "STOP");
}

TEST(InfoStatus, ReplyFillsAxesInputsOutputsAndCcd) {
  TInfoObject info(kBodyA);
  ASSERT_TRUE(info.ApplyStatus("100  -250 3\r\n0 1 2\r\n0400 0080 0001\r\n00020081 512"));
  EXPECT_EQ(info.Axes[0].Position, "100");
  EXPECT_EQ(info.Axes[1].Position, "-250");
  EXPECT_EQ(info.Axes[2].ErrorValue, "2");
  EXPECT_EQ(info.Axes[0].State, "STOP");
  EXPECT_EQ(info.Axes[1].State, " OFF");
  EXPECT_EQ(info.Axes[2].State, "MOVE");
  // Input word 0x0081: T's home switch and VacSensor1.
  EXPECT_EQ(info.Axes[0].HomeSwitch, "ON");
  EXPECT_EQ(info.Axes[1].HomeSwitch, "OFF");
  EXPECT_EQ(info.Inputs[0].State, "ON");
  EXPECT_EQ(info.Inputs[1].State, "OFF");
  // Output word 0x0002: the second output.
  EXPECT_EQ(info.Outputs[0].State, "OFF");
  EXPECT_EQ(info.Outputs[1].State, "ON");
  EXPECT_EQ(info.CcdText, "512");

  // Fewer fields than axes: the missing ones are empty; more: ignored.
  ASSERT_TRUE(info.ApplyStatus("7\n\r1 2 3 4 5\n\r0\n\r0000 \n\rextra line"));
  EXPECT_EQ(info.Axes[0].Position, "7");
  EXPECT_EQ(info.Axes[1].Position, "");
  EXPECT_EQ(info.Axes[1].ErrorValue, "2");
  EXPECT_EQ(info.Axes[0].State, " -");
  EXPECT_EQ(info.Axes[0].HomeSwitch, "OFF");
  EXPECT_EQ(info.Outputs[1].State, "OFF");
  EXPECT_EQ(info.CcdText, "");
}

TEST(InfoStatus, ComplaintsAndCutRepliesChangeNothing) {
  TInfoObject info(kBodyA);
  ASSERT_TRUE(info.ApplyStatus("1 2 3\r\n0 0 0\r\n0400 0400 0400\r\n00010080 9"));
  for (const char* reply : {"", "Unknown command", "1 2 3\r\n0 0 0\r\n0400 0400 0400"}) {
    EXPECT_FALSE(info.ApplyStatus(reply)) << reply;
    EXPECT_EQ(info.Axes[2].Position, "3");
    EXPECT_EQ(info.Outputs[0].State, "ON");
    EXPECT_EQ(info.CcdText, "9");
  }
  // Garbage of the right shape is read as HexToInt reads it, never beyond.
  EXPECT_TRUE(info.ApplyStatus("\x01\r\n\xFF\r\n\xFE\xFD\r\nZZ"));
  EXPECT_EQ(info.Axes[0].State, " -");
}

TEST(InfoOutputs, ToggleCommandFollowsTheLastStatus) {
  TInfoObject info(kBodyA);
  // Before any status, and while off: switch on.
  EXPECT_EQ(info.OutputToggleCommand(0), ".OUT CloseValue1=1\r");
  ASSERT_TRUE(info.ApplyStatus("0 0 0\r\n0 0 0\r\n0 0 0\r\n00040000 0"));
  EXPECT_EQ(info.OutputToggleCommand(2), ".OUT BrakeZ=0\r");
  EXPECT_EQ(info.OutputToggleCommand(1), ".OUT CloseValue2=1\r");
}

}  // namespace
}  // namespace rr
