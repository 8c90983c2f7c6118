#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <climits>
#include <cstdint>
#include <string>
#include <vector>

#include "common/Errors.h"
#include "common/Utils.h"
#include "support/TempDir.h"
#include "support/TestHost.h"

namespace rr {
namespace {

using Lines = std::vector<std::string>;

// ---- ExtractField ------------------------------------------------------

struct TExtractCase {
  std::string text;
  std::string separators;
  int index;
  std::string expected;
};

TEST(UtilsExtractField, Table) {
  const TExtractCase cases[] = {
      // Leading separators are skipped and runs count as one.
      {"  a  b c", " ", 1, "a"},
      {"  a  b c", " ", 2, "b"},
      {"  a  b c", " ", 3, "c"},
      {"  a  b c", " ", 4, ""},
      {"  a  b c", " ", 0, ""},
      // Negative: the rest of the text from that field on.
      {"  a  b c", " ", -1, "a  b c"},
      {"  a  b c", " ", -2, "b c"},
      {"  a  b c", " ", -3, "c"},
      {"  a  b c", " ", -4, ""},
      {"a,b,,c", ",", -2, "b,,c"},
      {"a,b,,c", ",", 3, "c"},
      {"a,b,,c", ",", 4, ""},
      // Trailing separators belong to the rest, but are no field.
      {"a b  ", " ", -2, "b  "},
      {"a b  ", " ", 2, "b"},
      {"a b  ", " ", 3, ""},
      // Any character of the separator string separates.
      {"a\r\nb", "\r\n", 2, "b"},
      {"x=1;y=2", "=;", 4, "2"},
      {"x=1;y=2", "=;", -3, "y=2"},
      {"TCP/IP,10.0.0.5,23", ",", 2, "10.0.0.5"},
      // The last field runs to the end of the text.
      {"COM1,9600,8,1", ",", 4, "1"},
      // Nothing to find.
      {"", " ", 1, ""},
      {"", " ", -1, ""},
      {"   ", " ", 1, ""},
      {"abc", "", 1, "abc"},
      {"abc", "", 2, ""},
      // Extreme indexes must not overflow.
      {"a b", " ", INT_MIN, ""},
      {"a b", " ", INT_MAX, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE("text \"" + c.text + "\" separators \"" + c.separators + "\" index " +
                 std::to_string(c.index));
    EXPECT_EQ(ExtractField(c.text, c.separators, c.index), c.expected);
  }
}

// ---- HexToInt ----------------------------------------------------------

TEST(UtilsHexToInt, Table) {
  const struct {
    std::string text;
    std::int32_t expected;
  } cases[] = {
      {"", 0},
      {"0", 0},
      {"1F", 0x1F},
      {"1f", 0x1F},
      {"10", 16},
      {"abcdef", 0xABCDEF},
      {"ABCDEF", 0xABCDEF},
      {"7FFFFFFF", INT32_MAX},
      // Any other character is a zero digit, not a stop.
      {"0x1F", 0x1F},
      {"G1", 1},
      {"1G", 16},
      {" A", 10},
      {"A ", 160},
      {"$FF", 0xFF},
      // The top bit lands in the sign, longer text wraps.
      {"FFFFFFFF", -1},
      {"80000000", INT32_MIN},
      {"100000000", 0},
      {"123456789", 0x23456789},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE("\"" + c.text + "\"");
    EXPECT_EQ(HexToInt(c.text), c.expected);
  }
}

// ---- StrToInt, TryStrToInt, SafeStrToInt --------------------------------

std::string ConvertErrorText(const std::string& text) {
  try {
    StrToInt(text);
  } catch (const EConvertError& e) {
    return e.what();
  }
  return "no error";
}

TEST(UtilsStrToInt, Table) {
  const struct {
    std::string text;
    bool valid;
    std::int32_t value;
  } cases[] = {
      {"0", true, 0},
      {"123", true, 123},
      {"-123", true, -123},
      {"+12", true, 12},
      {" +12 ", true, 12},
      {"\t-7\t", true, -7},
      {"-0", true, 0},
      {"00000000000000000042", true, 42},
      {"2147483647", true, INT32_MAX},
      {"-2147483648", true, INT32_MIN},
      {"2147483648", false, 0},
      {"-2147483649", false, 0},
      {"4294967296", false, 0},
      {"99999999999999999999999", false, 0},
      {"", false, 0},
      {" ", false, 0},
      {"+", false, 0},
      {"-", false, 0},
      {"1 2", false, 0},
      {"+ 1", false, 0},
      {"--1", false, 0},
      {"$1F", false, 0},
      {"0x10", false, 0},
      {"12a", false, 0},
      {"1.5", false, 0},
      // Only blanks and tabs are skipped; a line end is not a blank.
      {"12\r\n", false, 0},
      {"\n12", false, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE("\"" + c.text + "\"");
    std::int32_t value = 0;
    EXPECT_EQ(TryStrToInt(c.text, value), c.valid);
    if (c.valid) {
      EXPECT_EQ(value, c.value);
      EXPECT_EQ(StrToInt(c.text), c.value);
      EXPECT_EQ(SafeStrToInt(c.text), c.value);
    } else {
      EXPECT_EQ(ConvertErrorText(c.text), "'" + c.text + "' is not a valid integer value");
      EXPECT_EQ(SafeStrToInt(c.text), 0);
    }
  }
}

TEST(UtilsStrToInt, ErrorIsAConvertErrorOfTheProgram) {
  // Event handlers show any EError to the user; the conversion error must
  // be one of them.
  EXPECT_THROW(StrToInt("abc"), EConvertError);
  try {
    StrToInt("abc");
  } catch (const EError& e) {
    EXPECT_STREQ(e.what(), "'abc' is not a valid integer value");
  }
}

// ---- Plain text helpers --------------------------------------------------

TEST(UtilsText, TrimDropsOnlyBlanksAndTabs) {
  EXPECT_EQ(Trim(" \t a b \t "), "a b");
  EXPECT_EQ(Trim("\r\na\r\n"), "\r\na\r\n");
  EXPECT_EQ(Trim(" \t "), "");
  EXPECT_EQ(Trim(""), "");
}

TEST(UtilsText, CaseChangesOnlyAscii) {
  EXPECT_EQ(UpperCase("abc\xE4z09_"), "ABC\xE4Z09_");
  EXPECT_EQ(LowerCase("ABC\xC4Z09_"), "abc\xC4z09_");
  EXPECT_EQ(UpperCase(std::string("a\0b", 3)), std::string("A\0B", 3));
}

TEST(UtilsText, SameTextIgnoresAsciiCaseOnly) {
  EXPECT_TRUE(SameText("Com1", "COM1"));
  EXPECT_TRUE(SameText("", ""));
  EXPECT_FALSE(SameText("COM1", "COM10"));
  EXPECT_FALSE(SameText("COM1", "COM2"));
  EXPECT_FALSE(SameText("\xE4", "\xC4"));
  // '@' and '`' are 0x20 apart like letters, but they are not one letter.
  EXPECT_FALSE(SameText("@", "`"));
}

TEST(UtilsSplitLines, Table) {
  const struct {
    std::string text;
    Lines expected;
  } cases[] = {
      {"", {}},
      {"a", {"a"}},
      {"a\r\nb", {"a", "b"}},
      {"a\nb\rc", {"a", "b", "c"}},
      {"a\r\n", {"a"}},
      {"a\n", {"a"}},
      {"a\r", {"a"}},
      {"a\r\n\r\n", {"a", ""}},
      {"\r\n", {""}},
      {"\n\nx", {"", "", "x"}},
      // Some controllers end lines with LF CR: two line ends.
      {"a\n\rb", {"a", "", "b"}},
      {"a\r\rb", {"a", "", "b"}},
      {"  a \t\r\n b", {"  a \t", " b"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.text));
    EXPECT_EQ(SplitLines(c.text), c.expected);
  }
}

TEST(UtilsIsMoveCommand, Table) {
  const std::string moves = "MOVE,MVA,HOME,PICK";
  const struct {
    std::string command;
    bool expected;
  } cases[] = {
      {"MOVE A 1", true},
      {"MOVA", true},
      {"MVA 1", true},
      {"HOME", true},
      {"PICKUP", true},
      // A plain substring search: it may match inside or across entries.
      {"OME", true},
      {"E,M", true},
      {"mov", false},
      {"STAT", false},
      {"MO", true},
      {"M", true},
      {"", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE("\"" + c.command + "\"");
    EXPECT_EQ(IsMoveCommand(c.command, moves), c.expected);
  }
  EXPECT_FALSE(IsMoveCommand("MOVE", ""));
}

// ---- Timing --------------------------------------------------------------

TEST(UtilsTiming, ElapsedTicksFollowsTheHostClock) {
  test::TTestHost host;
  const std::int64_t stamp = TickCount();
  EXPECT_EQ(ElapsedTicks(stamp), 0);
  host.TestClock().Advance(250);
  EXPECT_EQ(ElapsedTicks(stamp), 250);
  EXPECT_EQ(TickCount(), stamp + 250);
}

TEST(UtilsDelay, WaitsOnTheHostClockInShortSlicesWhileDispatching) {
  test::TTestHost host;
  std::vector<std::int64_t> dispatchedAt;
  host.OnProcessEvents([&] { dispatchedAt.push_back(host.TestClock().Now()); });
  const std::int64_t start = host.TestClock().Now();

  const auto realStart = std::chrono::steady_clock::now();
  Delay(8000);
  const auto realElapsed = std::chrono::steady_clock::now() - realStart;

  EXPECT_EQ(host.TestClock().Now() - start, 8000);
  EXPECT_LT(realElapsed, std::chrono::seconds(2));
  ASSERT_EQ(dispatchedAt.size(), 8000u / 5 + 1);
  EXPECT_EQ(dispatchedAt.front(), start);
  EXPECT_EQ(dispatchedAt.back(), start + 8000);
  for (std::size_t i = 1; i < dispatchedAt.size(); ++i) {
    ASSERT_LE(dispatchedAt[i] - dispatchedAt[i - 1], 5) << "slice " << i;
  }
}

TEST(UtilsDelay, CountsTimeSpentInEventHandlers) {
  test::TTestHost host;
  // A handler that takes 30 ms: the wait must end once 100 ms have passed
  // in total, not after 100 ms of its own sleeping.
  host.OnProcessEvents([&] { host.TestClock().Advance(30); });
  const std::int64_t start = host.TestClock().Now();
  Delay(100);
  EXPECT_EQ(host.TestClock().Now() - start, 100);
  EXPECT_EQ(host.ProcessEventsCount(), 3);
}

TEST(UtilsDelay, ZeroOrNegativeStillDispatchesOnce) {
  for (const int ms : {0, -5, INT_MIN}) {
    SCOPED_TRACE(ms);
    test::TTestHost host;
    const std::int64_t start = host.TestClock().Now();
    Delay(ms);
    EXPECT_EQ(host.ProcessEventsCount(), 1);
    EXPECT_EQ(host.TestClock().Now(), start);
  }
}

// ---- EnumSerialPorts -------------------------------------------------------

// A fake /sys/class/tty: the kernel makes ttyS entries for every possible
// UART, and only those with a non-zero type stand for a real port.
class UtilsEnumSerialPorts : public ::testing::Test {
 protected:
  void SetUp() override {
    Uart("ttyS0", "4\n");
    Uart("ttyS1", "0\n");  // no hardware
    Uart("ttyS2", "4");
    Uart("ttyS10", "1\n");  // numeric order puts it after ttyS2
    Folder("ttyS3");        // no type file
    Uart("ttyS4", "x\n");   // unreadable type
    Adapter("ttyUSB1");
    Adapter("ttyUSB0");
    Adapter("ttyACM0");
    Folder("ttyUSB2");  // no device entry: gone or not bound
    Adapter("tty0");
    Adapter("console");
    Uart("ttySX", "4\n");
    // A device entry is a link in the real tree.
    Folder("ttyUSB7");
    ASSERT_EQ(::symlink("../../somewhere", (sys_.File("ttyUSB7") + "/device").c_str()), 0);
  }

  void Folder(const std::string& name) {
    ASSERT_EQ(::mkdir(sys_.File(name).c_str(), 0755), 0) << name;
  }
  void Uart(const std::string& name, const std::string& type) {
    Folder(name);
    sys_.Write(name + "/type", type);
  }
  void Adapter(const std::string& name) {
    Folder(name);
    Folder(name + "/device");
  }

  test::TTempDir sys_;
};

TEST_F(UtilsEnumSerialPorts, ListsKnownUartsThenAdapters) {
  EXPECT_EQ(EnumSerialPorts({}, sys_.Path()),
            (Lines{"COM1", "COM3", "COM11", "/dev/ttyACM0", "/dev/ttyUSB0", "/dev/ttyUSB1",
                   "/dev/ttyUSB7"}));
}

TEST_F(UtilsEnumSerialPorts, ConfiguredNamesComeFirstAndAreNotRepeated) {
  EXPECT_EQ(EnumSerialPorts({"COM9", "com3", "/dev/ttyUSB1", "/dev/pts/4"}, sys_.Path()),
            (Lines{"COM9", "com3", "/dev/ttyUSB1", "/dev/pts/4", "COM1", "COM11", "/dev/ttyACM0",
                   "/dev/ttyUSB0", "/dev/ttyUSB7"}));
}

TEST(UtilsEnumSerialPortsMissingTree, GivesTheConfiguredNamesOnly) {
  test::TTempDir dir;
  EXPECT_EQ(EnumSerialPorts({"COM2"}, dir.File("no-such-folder")), (Lines{"COM2"}));
  EXPECT_EQ(EnumSerialPorts({}, dir.File("no-such-folder")), Lines{});
}

}  // namespace
}  // namespace rr
