// The firmware set on the PC: its configuration file read as outside input,
// and what the update dialog shows for it.
#include <gtest/gtest.h>

#include "common/Errors.h"
#include "firmware/FirmwareSet.h"
#include "support/TempDir.h"

namespace rr {
namespace {

constexpr const char* kConfig = "x\r\nK.EXE\r\nS.LCD\r\nM.INI\r\nP.DAT\r\n";

TEST(FirmwareSetTest, ConfigurationLinesTwoToFiveNameTheFirmware) {
  const TFirmwareConfig config = TFirmwareConfig::Parse("/sets/a/System.cfg", kConfig);
  EXPECT_EQ(config.Folder, "/sets/a/");
  EXPECT_EQ(config.PathOf(TFirmwareKind::Exe), "/sets/a/K.EXE");
  EXPECT_EQ(config.PathOf(TFirmwareKind::Dat), "/sets/a/P.DAT");
  // Blanks an editor left around a name are not part of it; "\n" lines too.
  EXPECT_EQ(TFirmwareConfig::Parse("c.cfg", "x\nK.EXE  \n S.LCD\nM.INI\nP.DAT").Names[1], "S.LCD");
  EXPECT_EQ(FirmwareLine({"a", "b"}, TFirmwareKind::Exe), "b");
  EXPECT_EQ(FirmwareLine({"a", "b"}, TFirmwareKind::Lcd), "");
}

TEST(FirmwareSetTest, DamagedConfigurationsAreRefusedWithTheirReason) {
  struct TCase {
    std::string Bytes;
    const char* Why;
  };
  const TCase cases[] = {
      {"", "it has 0 lines, a firmware set needs five"},
      {"x\r\nK.EXE\r\nS.LCD\r\nM.INI\r\n", "it has 4 lines, a firmware set needs five"},
      {"x\r\nK.EXE\r\n\r\nM.INI\r\nP.DAT\r\n", "line 3 holds no plain file name"},
      {"x\r\nK.EXE\r\nS.LCD\r\n/etc/passwd\r\nP.DAT\r\n", "line 4 holds no plain file name"},
      {"x\r\nK.EXE\r\nS.LCD\r\nM.INI\r\n..\\P.DAT\r\n", "line 5 holds no plain file name"},
      {"x\r\nK.E\tXE\r\nS.LCD\r\nM.INI\r\nP.DAT\r\n", "line 2 holds no plain file name"},
      {std::string("x\r\nK\0EXE\r\nS\r\nM\r\nP\r\n", 20), "it is not a text file"},
      {std::string(kMaxFirmwareConfigBytes + 1, 'a'), "Larger than 64 KiB"},
  };
  for (const TCase& c : cases) {
    try {
      TFirmwareConfig::Parse("s.cfg", c.Bytes);
      ADD_FAILURE() << c.Why;
    } catch (const EFileError& e) {
      EXPECT_EQ(std::string(e.what()),
                std::string("The firmware configuration file s.cfg is damaged: ") + c.Why);
    }
  }
}

TEST(FirmwareSetTest, TheDialogShowsWhatTheSetHas) {
  test::TTempDir set;
  set.Write("c.cfg", kConfig);
  for (const char* name : {"K.EXE", "S.LCD", "M.INI", "P.DAT"}) set.Write(name, "f");

  // Only the configuration and the four firmware files.
  TUpdateSelection s = FillUpdateSelection(set.File("c.cfg"));
  EXPECT_TRUE(s.FullUpdate());
  EXPECT_EQ(s.Firmware[2], set.File("M.INI"));
  EXPECT_FALSE(s.StationsTicked || s.MacrosTicked || s.ScriptTicked || s.OtherTicked);
  EXPECT_TRUE(s.Stations.empty() && s.Macros.empty() && s.Script.empty());
  EXPECT_FALSE(s.OtherEnabled);
  EXPECT_EQ(MissingSelectedFile(s), "");

  // Everything a set can hold; a firmware file gone is shown gone.
  for (const char* name :
       {"STATIONS.DAT", "KPLSAVE.MAC", "SETUP.TXT", "LOCATION.DAT", "STNBOOK.DAT"}) {
    set.Write(name, "f");
  }
  ::unlink(set.File("S.LCD").c_str());
  s = FillUpdateSelection(set.File("c.cfg"));
  EXPECT_FALSE(s.FullUpdate());
  EXPECT_EQ(s.Firmware[1], "");
  EXPECT_FALSE(s.FirmwareEnabled[1]);
  EXPECT_TRUE(s.StationsTicked && s.MacrosTicked && s.ScriptTicked && s.OtherTicked);
  EXPECT_EQ(s.Other, set.File("LOCATION.DAT") + ",STNBOOK.DAT");

  // Only the station book: the label names it alone.
  ::unlink(set.File("LOCATION.DAT").c_str());
  s = FillUpdateSelection(set.File("c.cfg"));
  EXPECT_EQ(s.Other, set.File("STNBOOK.DAT"));
  EXPECT_EQ(s.LocationFile, "");

  // A ticked file that went away after the dialog was filled.
  ::unlink(set.File("SETUP.TXT").c_str());
  EXPECT_EQ(MissingSelectedFile(s), "File " + set.File("SETUP.TXT") + " not exists.");
  EXPECT_THROW(FillUpdateSelection(set.File("none.cfg")), EFileError);
}

}  // namespace
}  // namespace rr
