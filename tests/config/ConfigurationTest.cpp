/*
 * Tests TConfiguration against a temporary folder: each case writes the ini file through TTempDir,
 * opens a configuration on that folder with optional start arguments, and checks what it reads or
 * which error it throws. Opening creates the default text when the file is missing, rewrites it
 * only for an exact leading ResetINI argument, and refuses anything that is not a regular file of
 * bounded size. Move commands are fixed at opening, while the firmware index and profile sections
 * are read again from disk on each call.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>

#include "config/Configuration.h"
#include "common/Constants.h"
#include "common/Errors.h"
#include "support/TempDir.h"

namespace rr {
namespace {

class ConfigurationTest : public ::testing::Test {
 protected:
  // Passes no arguments by default, so a test opens without asking for a reset.
  std::unique_ptr<TConfiguration> OpenDefault(const std::vector<std::string>& args = {}) {
    return TConfiguration::Open(dir.Path(), args);
  }
  // Reads the file back from disk, so tests compare exactly what opening wrote.
  std::string IniText() const { return dir.Read(kIniFileName); }

  // gtest builds a new fixture for each test, so each test gets its own empty folder.
  test::TTempDir dir;
};

// The written file is the default text followed by one extra CRLF.
TEST_F(ConfigurationTest, MissingFileGetsTheDefaultTextAndOneMoreLineEnd) {
  auto config = OpenDefault();
  EXPECT_EQ(IniText(), DefaultConfigText() + "\r\n");
  EXPECT_EQ(config->Path(), dir.File(kIniFileName));
  EXPECT_EQ(config->ReadCommon("DefTerminal"), "ON");
}

TEST_F(ConfigurationTest, OnlyAnExactFirstResetINIArgumentRewritesTheFile) {
  struct Case {
    std::vector<std::string> args;
    bool rewritten;
  } cases[] = {
      {{"ResetINI"}, true},  {{"ResetINI", "more"}, true},   {{"resetini"}, false},
      {{"RESETINI"}, false}, {{"other", "ResetINI"}, false}, {{}, false},
  };
  // The file is written again on every pass, because a rewritten case would otherwise leave the
  // defaults for the next one.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args.empty() ? std::string("(none)") : c.args.front());
    dir.Write(kIniFileName, "[Common]\r\nDefName=Mine\r\n");
    auto config = OpenDefault(c.args);
    EXPECT_EQ(config->ReadCommon("DefName"), c.rewritten ? "DefTerminal" : "Mine");
    // Only a full match with the default text shows the file was rewritten, not merely read.
    EXPECT_EQ(IniText() == DefaultConfigText() + "\r\n", c.rewritten);
  }
}

// Any folder missing on disk makes opening throw EFileError, whose message carries the full ini
// path inside that folder.
TEST_F(ConfigurationTest, FolderThatCannotBeWrittenGivesAClearError) {
  try {
    TConfiguration::Open(dir.Path() + "no/such/folder", {});
    FAIL() << "opened a configuration in a missing folder";
  } catch (const EFileError& e) {
    EXPECT_NE(std::string(e.what()).find(dir.Path() + "no/such/folder/REZedad.ini"),
              std::string::npos)
        << e.what();
  }
}

TEST_F(ConfigurationTest, AConfigurationThatIsNoRegularFileIsRefusedAtOnce) {
  // A FIFO would block the start in open(2), /dev/zero would fill memory, a
  // file far beyond any configuration would too.
  const std::string path = dir.File(kIniFileName);
  // Each case puts a different kind of non-configuration at the ini path; the lambdas capture path
  // and dir by reference.
  const struct {
    const char* what;
    std::function<void()> make;
    const char* reason;
  } cases[] = {
      {"fifo", [&] { ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0); }, "Not a regular file"},
      {"zero", [&] { ASSERT_EQ(::symlink("/dev/zero", path.c_str()), 0); }, "Not a regular file"},
      {"huge",
       [&] { dir.Write(kIniFileName, "[Common]\r\n" + std::string(kMaxConfigBytes, ';')); },
       "Larger than 4 MiB"},
  };
  // The unlink clears the previous case's fifo, link or file, without which mkfifo or symlink
  // would fail on an existing name.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ::unlink(path.c_str());
    // For "huge", the section header plus kMaxConfigBytes semicolons puts the file ten bytes over
    // the limit.
    c.make();
    try {
      OpenDefault();
      ADD_FAILURE() << "opened";
    } catch (const EFileError& e) {
      EXPECT_EQ(std::string(e.what()),
                "Cannot read the configuration file " + path + ": " + c.reason);
    }
  }
  ::unlink(path.c_str());
}

// Later edits leave MoveCommands unchanged; IsMoveCommand matches a command whose word is in the
// list, so XYZ counts and MVA does not.
TEST_F(ConfigurationTest, MoveCommandsAreReadOnceAtOpening) {
  dir.Write(kIniFileName, "[Common]\r\nMoveCommands=ABC,XYZ\r\n");
  auto config = OpenDefault();
  EXPECT_EQ(config->MoveCommands(), "ABC,XYZ");
  dir.Write(kIniFileName, "[Common]\r\nMoveCommands=QQQ\r\n");
  EXPECT_EQ(config->MoveCommands(), "ABC,XYZ");
  EXPECT_TRUE(config->IsMoveCommand("XYZ 1,2\r"));
  EXPECT_FALSE(config->IsMoveCommand("MVA 1\r"));

  dir.Write(kIniFileName, "[Common]\r\nMoveCommands=\r\n");
  // An empty MoveCommands value falls back to kDefaultMoveCommands.
  EXPECT_EQ(OpenDefault()->MoveCommands(), kDefaultMoveCommands);
}

// Entry numbers are 1-based positions in the default text's 14-entry index; 0 means FindProfileKey
// returns an empty string.
TEST_F(ConfigurationTest, FindProfileKeyWithTheDefaultIndex) {
  auto config = OpenDefault();
  struct Case {
    const char* model;
    int entry;  // 0: none
  } cases[] = {
      {"QX10Y2", 7},              // inside the pointer, through ";"
      {"QX11", 8},                // the last model, through ","
      {"QX6P", 1},   {"QX7", 5},  // the base model inside "Ver_QX7;"
      {"QX7P", 5},   {"X7", 5},   // the tail of a longer name matches too
      {"", 1},                    // the empty model finds the first entry holding ";"
      {"ABC", 0},    {"qx7", 0},  // case-sensitive
  };
  const auto index = config->FirmwareIndex();
  ASSERT_EQ(index.size(), 14u);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.model);
    // c.entry - 1 turns the 1-based entry number into a vector index.
    EXPECT_EQ(config->FindProfileKey(c.model),
              c.entry ? index[static_cast<std::size_t>(c.entry - 1)].VersionPointer : "");
  }
  EXPECT_EQ(config->FindProfileKey("QX7P"), "Ver_QX7;QX7P;QX7E;QX7PE");
}

// The index is rebuilt from the file on each call and stops at the first missing FirmVerN, so
// FirmVer3 is unseen while FirmVer2 is absent.
TEST_F(ConfigurationTest, IndexAndProfilesFollowEditsMadeWhileRunning) {
  dir.Write(kIniFileName,
            "[Common]\r\nFirmVer1=Ver_AAA;AAB,A Series\r\nFirmVer3=Ver_CCC,after a gap\r\n");
  auto config = OpenDefault();
  EXPECT_EQ(config->FindProfileKey("AAB"), "Ver_AAA;AAB");
  EXPECT_EQ(config->FindProfileKey("CCC"), "");  // never seen behind the gap

  dir.Write(kIniFileName,
            "[Common]\r\nFirmVer1=Ver_ZZZ;AAB,Z Series\r\nFirmVer2=Ver_CCC\r\n"
            "[FirmVer: Ver_CCC]\r\nAxis=T R\r\n");
  EXPECT_EQ(config->FindProfileKey("AAB"), "Ver_ZZZ;AAB");
  EXPECT_EQ(config->FindProfileKey("CCC"), "Ver_CCC");  // no comma: the whole entry
  EXPECT_EQ(config->ReadProfileKey("Ver_CCC", "axis"), "T R");
  const auto index = config->FirmwareIndex();
  ASSERT_EQ(index.size(), 2u);
  EXPECT_EQ(index[0].VersionName, "Z Series");
  EXPECT_EQ(index[1].VersionPointer, "Ver_CCC");
  EXPECT_EQ(index[1].VersionName, "");
}

// Rows are taken by number from StatComm1 until the first gap, so StatComm7 after the missing
// StatComm6 is dropped.
TEST_F(ConfigurationTest, StationRowsEndAtAGapAndFollowOneReference) {
  dir.Write(kIniFileName,
            "[FirmVer: Ver_A]\r\n"
            "StatComm1=r1\r\nStatComm2=r2\r\nStatComm3=r3\r\nStatComm5=r5\r\nStatComm4=r4\r\n"
            "StatComm7=r7\r\n"
            "[FirmVer: Ver_B]\r\nAxis=T R Y\r\nStatComm=Ver_A\r\nStatComm1=own\r\n"
            "[FirmVer: Ver_C]\r\nStatComm=Ver_B\r\n");
  auto config = OpenDefault();
  const std::vector<std::string> a = {"r1", "r2", "r3", "r4", "r5"};
  EXPECT_EQ(config->StationParameterRows("Ver_A"), a);  // order in the file does not matter
  EXPECT_EQ(config->StationParameterRows("Ver_B"), a);  // the reference beats own rows
  // One step only: C names B, and B's own rows count, not B's reference.
  EXPECT_EQ(config->StationParameterRows("Ver_C"), std::vector<std::string>{"own"});
  EXPECT_TRUE(config->StationParameterRows("Ver_Missing").empty());
}

// StationsType 1, 2 and 3, with blanks trimmed, give 8, 16 and 32; any other number gives 8.
TEST_F(ConfigurationTest, StationMapSizeFromStationsType) {
  struct Case {
    const char* line;
    int size;
  } cases[] = {{"", 8},
               {"StationsType=1", 8},
               {"StationsType=2", 16},
               {"StationsType= 3 ", 32},
               {"StationsType=4", 8},
               {"StationsType=-2", 8}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    dir.Write(kIniFileName, std::string("[Common]\r\n") + c.line + "\r\n");
    EXPECT_EQ(OpenDefault()->StationMapSize(), c.size);
  }
  // A non-number is only noticed when StationMapSize reads it, and then throws EConvertError.
  dir.Write(kIniFileName, "[Common]\r\nStationsType=two\r\n");
  try {
    OpenDefault()->StationMapSize();
    FAIL() << "a word was taken as a number";
  } catch (const EConvertError& e) {
    EXPECT_STREQ(e.what(), "'two' is not a valid integer value");
  }
}

// Presets stop at the first missing PortN, so Port4 is lost; serial names keep file order, skip an
// empty device and are looked up case-insensitively.
TEST_F(ConfigurationTest, PresetsAndSerialPortNames) {
  dir.Write(kIniFileName,
            "[Common]\r\nPort1=COM1,9600,8,1\r\nPort2=TCP/IP,127.0.0.1,22001\r\nPort4=lost\r\n"
            "[SerialPorts]\r\nCOM7=/dev/pts/3\r\nCOM2=/dev/ttyUSB0\r\nCOM9=\r\n");
  auto config = OpenDefault();
  EXPECT_EQ(config->Presets(),
            (std::vector<std::string>{"COM1,9600,8,1", "TCP/IP,127.0.0.1,22001"}));
  EXPECT_EQ(config->SerialPortNames(), (std::vector<std::string>{"COM7", "COM2"}));
  EXPECT_EQ(config->SerialPortDevice("com7"), "/dev/pts/3");
  EXPECT_EQ(config->SerialPortDevice("COM9"), "");
}

}  // namespace
}  // namespace rr
