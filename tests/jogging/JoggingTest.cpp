// Jogging without widgets: the rows and their commands, keys, the joystick
// tick, the row choice, the settings file and when a jog may go out.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "common/ByteStream.h"
#include "common/Constants.h"
#include "common/Errors.h"
#include "config/Configuration.h"
#include "jogging/Jogging.h"
#include "support/MemoryConnection.h"
#include "support/TestHost.h"
#include "terminal/Terminal.h"

namespace rr {
namespace {

using Strings = std::vector<std::string>;

// Every row's command at a step position, with the default maxima.
TEST(JoggingCommands, EveryRowAtStepsZeroOneFiftyHundredForBothAngleUnits) {
  struct TCase {
    int row;
    const char* at0;
    const char* at1;
    const char* at50;
    const char* at100;
  };
  // Positive direction, AnDim 100.
  const TCase cases[] = {
      {1, "MVRT,0\r", "MVRT,1\r", "MVRT,50\r", "MVRT,100\r"},
      {2, "MVRR,0\r", "MVRR,1\r", "MVRR,50\r", "MVRR,100\r"},
      {3, "MVRZ,0\r", "MVRZ,1\r", "MVRZ,50\r", "MVRZ,100\r"},
      {4, "MVRY,0\r", "MVRY,1\r", "MVRY,50\r", "MVRY,100\r"},
      // A maximum of 10: one percent of it truncates to 0.
      {5, "TLY 0\r", "TLY 0\r", "TLY 5\r", "TLY 10\r"},
      {6, "TLX 0\r", "TLX 0\r", "TLX 5\r", "TLX 10\r"},
      {7, "MVS 0,9000\r", "MVS 1,9000\r", "MVS 50,9000\r", "MVS 100,9000\r"},
      {8, "MVS 0\r", "MVS 1\r", "MVS 50\r", "MVS 100\r"},
      {9, "MVRV,0\r", "MVRV,1\r", "MVRV,50\r", "MVRV,100\r"},
      {10, "MVRR1,0\r", "MVRR1,1\r", "MVRR1,50\r", "MVRR1,100\r"},
      {11, "MVRR2,0\r", "MVRR2,1\r", "MVRR2,50\r", "MVRR2,100\r"},
  };
  TJogging jogging;
  for (const TCase& c : cases) {
    const int positions[] = {0, 1, 50, 100};
    const char* expected[] = {c.at0, c.at1, c.at50, c.at100};
    for (int i = 0; i < 4; ++i) {
      SCOPED_TRACE("row " + std::to_string(c.row) + " at " + std::to_string(positions[i]));
      jogging.Settings.Rows[c.row - 1].Position = positions[i];
      const std::string step = jogging.StepText(c.row);
      EXPECT_EQ(JogCommand(c.row, step, false, false), expected[i]);
      // The negative direction puts "-" before the step, "-0" included.
      std::string negative = expected[i];
      negative.insert(negative.find_first_of(", ") + 1, "-");
      EXPECT_EQ(JogCommand(c.row, step, true, false), negative);
      // AnDim 1000 adds a "0" to row 7 only.
      std::string thousand = expected[i];
      if (c.row == 7) thousand.insert(thousand.size() - 1, "0");
      EXPECT_EQ(JogCommand(c.row, step, false, true), thousand);
    }
  }
}

TEST(JoggingCommands, StepIsMaximumTimesPositionOverHundredTruncated) {
  struct TCase {
    const char* max;
    int position;
    int step;
  } cases[] = {
      {"100", 20, 20},
      {"10", 15, 1},
      {"7", 99, 6},
      {"-7", 99, -6},  // toward zero
      {"abc", 50, 0},
      {"", 50, 0},
      {" 250 ", 40, 100},
      // The track bar holds 0 to 100; anything else is clamped as it would be.
      {"100", 500, 100},
      {"100", -5, 0},
      // No 32-bit overflow on the way.
      {"2147483647", 100, 2147483647},
      {"-2147483648", 100, -2147483647 - 1},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(JogStep(c.max, c.position), c.step) << c.max << " at " << c.position;
  }
}

TEST(JoggingKeys, FirstRowWhosePlusOrMinusKeyIsExactlyThatKey) {
  TJogSettings settings;
  struct TCase {
    char key;
    int row;  // 0: no match
    bool negative;
  } cases[] = {
      {'Q', 1, false},
      {'q', 1, false},
      {'A', 1, true},
      {'a', 1, true},
      {'U', 7, false},
      {'J', 7, true},
      {'O', 9, false},
      {'L', 9, true},
      // Rows 10 and 11 share "P" and ";": row 10 wins.
      {'P', 10, false},
      {'p', 10, false},
      {';', 10, true},
      {'Z', 0, false},
      {'1', 0, false},
  };
  for (const auto& c : cases) {
    const auto match = MatchJogKey(settings, c.key);
    if (c.row == 0) {
      EXPECT_FALSE(match) << c.key;
      continue;
    }
    ASSERT_TRUE(match) << c.key;
    EXPECT_EQ(match->Row, c.row) << c.key;
    EXPECT_EQ(match->Negative, c.negative) << c.key;
  }
  // Row 11 moves once its keys differ; a field of two characters never
  // matches, a lower-case field matches its capital.
  settings.Rows[9].PlusKey = "PX";
  settings.Rows[10].MinusKey = "m";
  EXPECT_EQ(MatchJogKey(settings, 'P')->Row, 11);
  EXPECT_EQ(MatchJogKey(settings, 'M')->Row, 11);
  EXPECT_TRUE(MatchJogKey(settings, 'M')->Negative);
}

// A jogging model bound to a terminal whose controller answers every line
// and reports `model` as its firmware.
class JoggingTerminalTest : public ::testing::Test {
 protected:
  void SetUp() override {
    config_ = TConfiguration::FromText(DefaultConfigText() + "\r\n");
    host_.SetConfiguration(config_.get());
  }
  void TearDown() override { host_.SetConfiguration(nullptr); }

  void Bind(const std::string& model) {
    auto link = std::make_unique<test::TMemoryConnection>();
    link->Open("COM1,9600,8,1");
    link->SetResponder([this, model](const std::string& written) -> std::string {
      sent_.push_back(written);
      return written == "RFV\r" ? model + "-1.04\r\n>" : "\r\n>";
    });
    terminal_.SetLink(std::move(link));
    terminal_.TerminalName = "Robot";
    jogging_.BindTerminal(terminal_);
    sent_.clear();
  }

  test::TTestHost host_;
  std::unique_ptr<TConfiguration> config_;
  TTerminal terminal_;
  TJogging jogging_;
  Strings sent_;
};

TEST_F(JoggingTerminalTest, BindingTakesNameAndAngleUnitOfTheProfile) {
  Bind("QX7P");
  EXPECT_EQ(jogging_.Settings.FileName, "Robot");
  EXPECT_FALSE(jogging_.AnDimIs1000);
  Bind("QX8");
  EXPECT_TRUE(jogging_.AnDimIs1000);
  jogging_.JogActive = true;
  jogging_.Settings.Rows[6].Position = 5;
  EXPECT_EQ(jogging_.KeyPressed('u'), "MVS 5,90000\r");
  EXPECT_EQ(sent_, Strings{"MVS 5,90000\r"});
}

TEST_F(JoggingTerminalTest, KeysSendOnlyWhileArmed) {
  Bind("QX7P");
  EXPECT_EQ(jogging_.KeyPressed('Q'), "");
  jogging_.JogActive = true;
  EXPECT_EQ(jogging_.KeyPressed('Q'), "MVRT,20\r");
  EXPECT_EQ(jogging_.KeyPressed('a'), "MVRT,-20\r");
  EXPECT_EQ(jogging_.KeyPressed('X'), "");
  jogging_.Settings.Rows[0].Position = 0;
  EXPECT_EQ(jogging_.KeyPressed('Q'), "MVRT,0\r");
  EXPECT_EQ(sent_, (Strings{"MVRT,20\r", "MVRT,-20\r", "MVRT,0\r"}));
}

TEST_F(JoggingTerminalTest, NothingMovesWhileAnOperationRunsOrOffline) {
  Bind("QX7P");
  jogging_.JogActive = true;
  jogging_.Calibrate(0, 0);
  EXPECT_TRUE(JogAllowed(&terminal_));
  EXPECT_FALSE(JogAllowed(nullptr));

  terminal_.OperationBusy = true;
  EXPECT_FALSE(JogAllowed(&terminal_));
  for (int tick = 0; tick < 4; ++tick) EXPECT_EQ(jogging_.JoystickTick(127, 127), "");
  EXPECT_EQ(jogging_.KeyPressed('Q'), "");
  terminal_.OperationBusy = false;

  terminal_.Offline = true;
  EXPECT_FALSE(JogAllowed(&terminal_));
  EXPECT_EQ(jogging_.KeyPressed('Q'), "");
  terminal_.Offline = false;
  EXPECT_TRUE(sent_.empty());

  // Unbound: nothing to send to.
  TJogging unbound;
  unbound.JogActive = true;
  EXPECT_EQ(unbound.KeyPressed('Q'), "");
}

TEST_F(JoggingTerminalTest, JoystickAlternatesAxesOutsideTheDeadZone) {
  Bind("QX7P");
  // Not calibrated yet: nothing passes the first limits.
  for (int tick = 0; tick < 4; ++tick) EXPECT_EQ(jogging_.JoystickTick(127, -128), "");

  jogging_.Calibrate(2, -1);  // the stick's centre as it rests
  EXPECT_EQ(jogging_.XHigh, 34);
  EXPECT_EQ(jogging_.XLow, -30);
  EXPECT_EQ(jogging_.YHigh, 31);
  EXPECT_EQ(jogging_.YLow, -33);

  // Left/right drives row 2 (MVRR), up/down row 1 (MVRT), one axis a tick.
  Strings got;
  for (int tick = 0; tick < 4; ++tick) got.push_back(jogging_.JoystickTick(100, -100));
  const Strings oddFirst = {"MVRR,20\r", "MVRT,-20\r", "MVRR,20\r", "MVRT,-20\r"};
  const Strings evenFirst = {"MVRT,-20\r", "MVRR,20\r", "MVRT,-20\r", "MVRR,20\r"};
  EXPECT_TRUE(got == oddFirst || got == evenFirst);

  // Released, or within the dead zone: nothing.
  sent_.clear();
  for (int tick = 0; tick < 4; ++tick) {
    EXPECT_EQ(jogging_.JoystickTick(2, -1), "");
    EXPECT_EQ(jogging_.JoystickTick(34, -33), "");
  }
  EXPECT_TRUE(sent_.empty());
}

TEST(JoggingRows, OneRowPerStickAxisAndNoneTakesItOff) {
  TJogging jogging;
  EXPECT_EQ(jogging.Settings.UDRow, 1);
  EXPECT_EQ(jogging.Settings.LRRow, 2);
  jogging.ChooseUpDown(5);
  EXPECT_EQ(jogging.Settings.UDRow, 5);
  // The left/right row chosen for up/down leaves left/right.
  jogging.ChooseUpDown(2);
  EXPECT_EQ(jogging.Settings.UDRow, 2);
  EXPECT_EQ(jogging.Settings.LRRow, 0);
  jogging.ChooseLeftRight(2);
  EXPECT_EQ(jogging.Settings.UDRow, 0);
  EXPECT_EQ(jogging.Settings.LRRow, 2);
  // "None" on a row the stick drives: the stick drives it no more.
  jogging.ChooseNone(2);
  EXPECT_EQ(jogging.Settings.LRRow, 0);
  jogging.Calibrate(0, 0);
  for (int tick = 0; tick < 4; ++tick) EXPECT_EQ(jogging.JoystickTick(127, 127), "");
}

TEST(JoystickMapping, RawRangeToCounts) {
  EXPECT_EQ(JoystickCounts(0), -128);
  EXPECT_EQ(JoystickCounts(255), -128);
  EXPECT_EQ(JoystickCounts(256), -127);
  EXPECT_EQ(JoystickCounts(32768), 0);
  EXPECT_EQ(JoystickCounts(65535), 127);
  EXPECT_EQ(JoystickCounts(70000), 127);
  EXPECT_EQ(JoystickCounts(-5), -128);
}

std::string Saved(const TJogSettings& settings) {
  TByteWriter out;
  WriteJogSettings(out, settings);
  return out.Take();
}

TEST(JoggingFile, RoundTripKeepsEverythingInFileOrder) {
  TJogSettings settings;
  settings.FileName = "cell 4.jst";
  settings.Rows[0].Position = 35;
  settings.Rows[0].MaxStep = "250";
  settings.Rows[10].PlusKey = "M";
  settings.Rows[10].MinusKey = "N";
  settings.UDRow = 7;
  settings.LRRow = 0;
  const std::string bytes = Saved(settings);

  // The layout: name, then per row position, maximum, minus key, plus key.
  TByteReader raw(bytes);
  EXPECT_EQ(raw.ReadShortStr(), "cell 4.jst");
  EXPECT_EQ(raw.ReadI32(), 35);
  EXPECT_EQ(raw.ReadI32(), 250);
  EXPECT_EQ(raw.ReadShortStr(), "A");
  EXPECT_EQ(raw.ReadShortStr(), "Q");

  TJogSettings back;
  TByteReader in(bytes);
  ReadJogSettings(in, back);
  EXPECT_TRUE(in.AtEnd());
  EXPECT_EQ(Saved(back), bytes);
  EXPECT_EQ(back.Rows[0].MaxStep, "250");
  EXPECT_EQ(back.UDRow, 7);
  EXPECT_EQ(back.LRRow, 0);
  // A maximum that was no number is saved as 0 and reads as "0".
  settings.Rows[1].MaxStep = "lots";
  const std::string lots = Saved(settings);
  TByteReader again(lots);
  ReadJogSettings(again, back);
  EXPECT_EQ(back.Rows[1].MaxStep, "0");
}

TEST(JoggingFile, DamagedFilesAreRefusedAndChangeNothing) {
  TJogSettings good;
  const std::string bytes = Saved(good);
  std::vector<std::string> damaged = {
      "",
      bytes.substr(0, 1),
      bytes.substr(0, bytes.size() / 2),
      bytes.substr(0, bytes.size() - 1),
      std::string(200, '\xFF'),
  };
  // Joystick rows beyond the eleven rows, or negative.
  for (const std::int32_t row : {12, -1, 1000000, -2147483647 - 1}) {
    for (const bool upDown : {true, false}) {
      TJogSettings bad;
      (upDown ? bad.UDRow : bad.LRRow) = row;
      damaged.push_back(Saved(bad));
    }
  }
  for (const std::string& file : damaged) {
    TJogSettings settings;
    settings.FileName = "open.jst";
    const std::string before = Saved(settings);
    TByteReader in(file);
    try {
      ReadJogSettings(in, settings);
      ADD_FAILURE() << "read " << file.size() << " bytes";
    } catch (const EReadError& error) {
      EXPECT_STREQ(error.what(), kUnreadableJoggingFile);
    }
    EXPECT_EQ(Saved(settings), before);
  }
  // Positions beyond the track bar are not damage: they are clamped.
  TJogSettings wide;
  wide.Rows[2].Position = 1000;
  wide.Rows[3].Position = -3;
  const std::string wideBytes = Saved(wide);
  TByteReader in(wideBytes);
  TJogSettings read;
  ReadJogSettings(in, read);
  EXPECT_EQ(read.Rows[2].Position, 100);
  EXPECT_EQ(read.Rows[3].Position, 0);
}

}  // namespace
}  // namespace rr
