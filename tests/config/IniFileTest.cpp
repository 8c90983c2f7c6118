#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <time.h>

#include <string>
#include <vector>

#include "config/Configuration.h"
#include "config/IniFile.h"
#include "support/TempDir.h"

namespace rr {
namespace {

TEST(IniText, ReadingRules) {
  const TIniText ini(
      "ignored=before any section\r\n"
      "[Common]\r\n"
      "; Comment=not an entry\r\n"
      "  Padded   =   value with inner  blanks   \r\n"
      "no equals sign here\r\n"
      "Twice=first\r\n"
      "twice=second\r\n"
      "Empty=\r\n"
      "Port1=COM1,9600,8,1\n"
      "Port2=COM2,9600,8,1\r"
      "Tab\t=\tx=y\r\n"
      "[ FirmVer: Ver_QX7;QX7P ]\r\n"
      "InfoNamQX7=QX7@3\r\n"
      "[common]\r\n"
      "Late=never seen\r\n");

  struct Case {
    const char* section;
    const char* key;
    const char* expected;
  } cases[] = {
      {"Common", "Padded", "value with inner  blanks"},
      {"COMMON", "padded", "value with inner  blanks"},  // letter case never counts
      {"Common", "; Comment", ""},
      {"Common", "Twice", "first"},  // first occurrence wins
      {"Common", "Empty", ""},
      {"Common", "Port1", "COM1,9600,8,1"},  // lone LF ends a line
      {"Common", "Port2", "COM2,9600,8,1"},  // lone CR too
      {"Common", "Tab", "x=y"},              // value runs past a later "="
      {"Common", "ignored", ""},
      {"Common", "Late", ""},  // a repeated section adds nothing
      {"FirmVer: Ver_QX7;QX7P", "InfoNAMqx7", "QX7@3"},
      {"Missing", "Padded", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.section) + "/" + c.key);
    EXPECT_EQ(ini.ReadString(c.section, c.key), c.expected);
  }
  EXPECT_TRUE(ini.SectionExists("firmver: ver_qx7;qx7p"));
  EXPECT_EQ(ini.Keys("Common"),
            (std::vector<std::string>{"Padded", "Twice", "Empty", "Port1", "Port2", "Tab"}));
}

TEST(IniFile, SeesEveryEditMadeWhileRunning) {
  test::TTempDir dir;
  dir.Write("a.ini", "[Common]\r\nKey=one\r\n");
  const TIniFile ini(dir.File("a.ini"));
  EXPECT_EQ(ini.ReadString("Common", "Key"), "one");
  // Same size, written at once: a time stamp alone could not tell these apart.
  dir.Write("a.ini", "[Common]\r\nKey=two\r\n");
  EXPECT_EQ(ini.ReadString("Common", "Key"), "two");
  dir.Write("a.ini", "[Common]\r\nKey=three\r\nOther=x\r\n");
  EXPECT_EQ(ini.ReadString("Common", "Other"), "x");
  // A file that disappears reads as empty rather than as its last content.
  std::remove(dir.File("a.ini").c_str());
  EXPECT_EQ(ini.ReadString("Common", "Key"), "");
}

TEST(IniFile, AnEditBehindAnOldModificationTimeIsSeen) {
  test::TTempDir dir;
  const std::string path = dir.File("a.ini");
  const auto age = [&path] {
    // Ten seconds old, as a file edited and then touched back would be.
    timespec times[2];
    ::clock_gettime(CLOCK_REALTIME, &times[0]);
    times[0].tv_sec -= 10;
    times[1] = times[0];
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
  };
  dir.Write("a.ini", "[Common]\r\nKey=one\r\n");
  age();
  const TIniFile ini(path);
  EXPECT_EQ(ini.ReadString("Common", "Key"), "one");
  EXPECT_EQ(ini.ReadString("Common", "Key"), "one");
  dir.Write("a.ini", "[Common]\r\nKey=two\r\n");
  age();
  EXPECT_EQ(ini.ReadString("Common", "Key"), "two");
}

TEST(IniFile, AFileInMemoryNeedsNoDisk) {
  const TIniFile ini = TIniFile::FromText("[Common]\r\nKey=mem\r\n");
  EXPECT_EQ(ini.Path(), "");
  EXPECT_EQ(ini.ReadString("common", "key"), "mem");
  const auto config = TConfiguration::FromText("[Common]\r\nMoveCommands=ABC\r\nPort1=COM1\r\n");
  EXPECT_EQ(config->Presets(), std::vector<std::string>{"COM1"});
  EXPECT_EQ(config->MoveCommands(), "ABC");
}

}  // namespace
}  // namespace rr
