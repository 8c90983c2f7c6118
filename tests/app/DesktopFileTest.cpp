/*
 * Tests the desktop file writer and reader together. FullDesktop fills one desktop, which is
 * written with WriteDesktop and read back through ReadDesktop using a CoreRecordSkipper built on
 * the default configuration. The skipper has to step over each window record exactly, or every
 * record after it is misread. The tests cover a byte-exact round trip, truncation at every offset,
 * foreign and corrupted files reported by status and message, an extra skipper for kinds the core
 * does not know, and the dropping of bindings that do not pair a sheet with a stations window.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "app/DesktopFile.h"
#include "app/MenuState.h"
#include "ccd/CcdData.h"
#include "common/ByteStream.h"
#include "common/Constants.h"
#include "common/Errors.h"
#include "config/Configuration.h"
#include "document/TextDocument.h"
#include "jogging/Jogging.h"
#include "scanning/ScanningData.h"
#include "stations/Stations.h"
#include "trajectory/Sheet.h"

namespace rr {
namespace {

// Built once as a function-local static and shared: the stations record is written with it and the
// skipper reads with it, so both sides agree on the stations layout.
const TConfiguration& DefaultConfiguration() {
  static const std::unique_ptr<TConfiguration> configuration =
      TConfiguration::FromText(DefaultConfigText() + "\r\n");
  return *configuration;
}

// The fields shared by document windows: placement, an integer, two bytes, the file name and a
// folder. The reader has to skip exactly these bytes for the next record to line up.
void WriteBase(TByteWriter& out, const std::string& fileName) {
  WriteFormPlacement(out, TFormPlacement{10, 20, 300, 400, TWindowState::Normal});
  out.WriteI32(280);
  out.WriteU8(1);
  out.WriteU8(0);
  out.WriteShortStr(fileName);
  out.WriteShortStr("/home/user/");
}

// The writer's bytes become the window's raw record, which the round-trip tests compare byte for
// byte.
TDesktopWindow Window(std::int32_t tag, TByteWriter&& record) {
  TDesktopWindow window;
  window.Tag = tag;
  window.Record = record.Take();
  return window;
}

// One window of every kind the core reads, a binding, settings.
TDesktop FullDesktop() {
  TDesktop desktop;
  desktop.Head.OpenDialogFileName = "/data/KPLSAVE.MAC";
  desktop.Head.BackupDialogFileName = "/data/fw.cfg";
  desktop.Head.BackupFolder = "/data/backup";
  desktop.Head.KindFolders = {"/m/", "/p/", "/s/", "/g/", "/x/"};
  desktop.Head.MainPlacement = TFormPlacement{0, 0, 700, 900, TWindowState::Maximized};

  {  // a terminal with its diagnostic and jogging windows
    // The terminal record nests its diagnostic and jogging windows' base fields and the jog
    // settings, so the skipper has to walk all of them as one record.
    TByteWriter out;
    WriteFormPlacement(out, TFormPlacement{1, 2, 3, 4, TWindowState::Minimized});
    out.WriteI32(99);
    out.WriteFixedStr("Robot", kTerminalTextField);
    out.WriteFixedStr("TCP/IP,127.0.0.1:5000", kTerminalTextField);
    out.WriteU8(0);
    out.WriteU8(1);
    out.WriteU8(1);
    WriteBase(out, "Diagnostic");
    WriteBase(out, "Jogging");
    WriteJogSettings(out, TJogSettings());
    desktop.Windows.push_back(Window(kTagTerminalWindow, std::move(out)));
  }
  // This kind carries an empty record, so a zero-length record sits between two others.
  desktop.Windows.push_back(Window(kTagBoundWindow, TByteWriter()));
  for (const int tag : {kTagMacro, kTagParameters, kTagScript}) {
    TByteWriter out;
    WriteBase(out, "text" + std::to_string(tag));
    // An empty line and a long one test both ends of the line records.
    WriteLineRecords(out, {"first line", "", std::string(255, 'x')});
    desktop.Windows.push_back(Window(tag, std::move(out)));
  }
  {
    TByteWriter out;
    WriteBase(out, "stations.sta");
    out.WriteI32(180);
    // Two stations with their defaults set, so the stations record has real content to skip.
    TStationsObject stations(DefaultConfiguration(), "Ver_QX3;QX3P;QX6;QX6P");
    stations.AddStation("A1");
    stations.SetDefaults(0);
    stations.AddStation("B2");
    stations.SetDefaults(1);
    stations.SaveToStream(out);
    desktop.Windows.push_back(Window(kTagStations, std::move(out)));
  }
  {
    TByteWriter out;
    WriteBase(out, "sheet.trj");
    TSheet sheet;
    SaveSheet(out, sheet);
    desktop.Windows.push_back(Window(kTagTrajectory, std::move(out)));
  }
  {
    TByteWriter out;
    WriteBase(out, "ccd.bin");
    TCcdData data;
    data.Samples = {1, 2, 3, 4000, -5};
    WriteCcdDesktop(out, data);
    desktop.Windows.push_back(Window(kTagCcdGraph, std::move(out)));
  }
  {
    // Unlike the other kinds, the scanning record puts its data before the base fields, and the
    // skipper must follow that order.
    TByteWriter out;
    TScanningData data;
    WriteScanningFile(out, data);
    WriteBase(out, "scan.scn");
    desktop.Windows.push_back(Window(kTagScanning, std::move(out)));
  }
  {
    TByteWriter out;
    WriteBase(out, "plain");
    desktop.Windows.push_back(Window(kTagPlainDocument, std::move(out)));
  }
  // Windows count from 0 in the order pushed: 5 is the stations window and 6 the trajectory sheet,
  // so this binding pairs the sheet with the stations.
  desktop.Settings = TPortDialogState{"Terminal2", 3};
  desktop.Bindings = {TDesktopBinding{6, 5}};
  return desktop;
}

// Only the core skipper is used, so any tag it does not know makes the file Damaged.
TDesktopRead Read(std::string_view bytes) {
  return ReadDesktop(bytes, CoreRecordSkipper(DefaultConfiguration()));
}

TEST(DesktopFile, EmptyDesktopHasTheFixedLayout) {
  TDesktop desktop;
  desktop.Head.KindFolders = {"/a/", "/b/", "", "", ""};
  const std::string bytes = WriteDesktop(desktop);
  // Stamp 15, eight text fields (two of 3 characters), placement 17,
  // count 4, connection dialog 105; no bindings block.
  EXPECT_EQ(bytes.size(), 15u + 8u + 6u + 17u + 4u + 105u);
  // The stamp is a length byte followed by 14 characters, 15 bytes in all; any other stamp reads
  // as OtherVersion.
  EXPECT_EQ(bytes.substr(0, 15), std::string("\x0E") + "Ver 1.0.6.17.2");
  const TDesktopRead read = Read(bytes);
  EXPECT_EQ(read.Status, TDesktopRead::TStatus::Whole);
  EXPECT_EQ(read.Desktop.Head, desktop.Head);
  EXPECT_TRUE(read.Desktop.Windows.empty());
  // The default settings come back with no selection.
  EXPECT_EQ(read.Desktop.Settings.SelectedIndex, -1);
}

TEST(DesktopFile, EveryKindRoundTripsWithItsRecordAndBinding) {
  const TDesktop desktop = FullDesktop();
  const std::string bytes = WriteDesktop(desktop);
  const TDesktopRead read = Read(bytes);
  ASSERT_EQ(read.Status, TDesktopRead::TStatus::Whole) << read.Error;
  EXPECT_EQ(read.Desktop.Head, desktop.Head);
  EXPECT_EQ(read.Desktop.Windows, desktop.Windows);
  EXPECT_EQ(read.Desktop.Settings.Name, "Terminal2");
  EXPECT_EQ(read.Desktop.Settings.SelectedIndex, 3);
  EXPECT_EQ(read.Desktop.Bindings, desktop.Bindings);
  // Writing what was read gives the same bytes, so the reader neither loses nor rewrites anything.
  EXPECT_EQ(WriteDesktop(read.Desktop), bytes);
  // The progress while loading follows the records' ends.
  EXPECT_LT(read.Desktop.Windows.front().EndOffset, read.Desktop.Windows.back().EndOffset);
}

// Cut anywhere: never more windows than were whole before the cut, each of
// them exactly as written, and a message that says so. A cut inside the
// bindings block costs only the bindings.
TEST(DesktopFile, EveryTruncationKeepsWhatCameBeforeTheCut) {
  const TDesktop desktop = FullDesktop();
  const std::string bytes = WriteDesktop(desktop);
  TDesktop withoutBindings = desktop;
  withoutBindings.Bindings.clear();
  // The file's size without bindings marks where the bindings block starts; any cut at or past it
  // still holds every window.
  const std::size_t beforeBindings = WriteDesktop(withoutBindings).size();
  for (std::size_t cut = 0; cut < bytes.size(); ++cut) {
    SCOPED_TRACE("cut at " + std::to_string(cut));
    const TDesktopRead read = Read(std::string_view(bytes).substr(0, cut));
    // A cut inside the 15-byte stamp leaves no version to check, so it reads as OtherVersion
    // rather than Damaged.
    if (cut < 15) {
      EXPECT_EQ(read.Status, TDesktopRead::TStatus::OtherVersion);
      continue;
    }
    if (cut >= beforeBindings) {
      EXPECT_EQ(read.Status, TDesktopRead::TStatus::Whole);
      EXPECT_EQ(read.Desktop.Windows.size(), desktop.Windows.size());
      EXPECT_TRUE(read.Desktop.Bindings.empty());
      continue;
    }
    ASSERT_EQ(read.Status, TDesktopRead::TStatus::Damaged);
    EXPECT_FALSE(read.Error.empty());
    ASSERT_LE(read.Desktop.Windows.size(), desktop.Windows.size());
    for (std::size_t i = 0; i < read.Desktop.Windows.size(); ++i) {
      EXPECT_EQ(read.Desktop.Windows[i], desktop.Windows[i]);
      // Every window that was kept ended at or before the cut, so none depends on bytes that are
      // missing.
      EXPECT_LE(read.Desktop.Windows[i].EndOffset, cut);
    }
    EXPECT_NE(DamagedDesktopText("/d/x.DSK", read).find("/d/x.DSK"), std::string::npos);
  }
}

TEST(DesktopFile, ForeignAndDamagedFilesTable) {
  const std::string good = WriteDesktop(FullDesktop());
  struct TCase {
    const char* what;
    std::string bytes;
    TDesktopRead::TStatus status;
    const char* errorHas;
  };
  std::string otherVersion = good;
  // Changes the stamp's last character, so the version no longer matches.
  otherVersion[14] = '3';
  // The window count sits after the head; make it huge, then negative.
  const std::size_t countAt = 15 + 1 + 17 + 1 + 12 + 1 + 12 + 5 * 4 + 17;
  std::string huge = good;
  huge.replace(countAt, 4, std::string("\xff\xff\xff\x7f", 4));
  std::string negative = good;
  negative.replace(countAt, 4, std::string("\xff\xff\xff\xff", 4));
  std::string unknownTag = good;
  // Puts tag 7 on the first window; the error has to name that kind.
  unknownTag.replace(countAt + 4, 4, std::string("\x07\x00\x00\x00", 4));
  const TCase cases[] = {
      {"empty file", "", TDesktopRead::TStatus::OtherVersion, ""},
      {"another version", otherVersion, TDesktopRead::TStatus::OtherVersion, ""},
      {"text file", "[Common]\nDefTerminal=ne ON\n", TDesktopRead::TStatus::OtherVersion, ""},
      {"count beyond the bytes", huge, TDesktopRead::TStatus::Damaged, kStreamReadError},
      {"negative count", negative, TDesktopRead::TStatus::Damaged, kStreamReadError},
      {"unknown window kind", unknownTag, TDesktopRead::TStatus::Damaged, "kind 7"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.what);
    const TDesktopRead read = Read(c.bytes);
    EXPECT_EQ(read.Status, c.status);
    EXPECT_NE(read.Error.find(c.errorHas), std::string::npos) << read.Error;
    // No case returns a partial window list.
    EXPECT_TRUE(read.Desktop.Windows.empty());
  }
}

TEST(DesktopFile, KindsDefinedElsewhereAreAskedFirst) {
  TDesktop desktop;
  TDesktopWindow graph;
  graph.Tag = 150;
  graph.Record = "12345";
  desktop.Windows.push_back(graph);
  const std::string bytes = WriteDesktop(desktop);
  // Without help, tag 150 is unknown and the file is Damaged.
  EXPECT_EQ(Read(bytes).Status, TDesktopRead::TStatus::Damaged);
  const TDesktopRead read =
      ReadDesktop(bytes, CoreRecordSkipper(DefaultConfiguration(), [](std::int32_t tag, TByteReader& in) {
                    // The extra skipper is asked first; returning false leaves other tags to the
                    // core skipper, and for 150 it skips exactly the 5-byte record.
                    if (tag != 150) return false;
                    in.Skip(5);
                    return true;
                  }));
  ASSERT_EQ(read.Status, TDesktopRead::TStatus::Whole) << read.Error;
  EXPECT_EQ(read.Desktop.Windows, desktop.Windows);
}

TEST(DesktopFile, BindingsThatNameNoSheetAndStationsAreDropped) {
  TDesktop desktop = FullDesktop();
  // Only {6, 5} pairs a sheet with stations; {5, 6} has the roles reversed, 99 names no window,
  // and -1 is out of range.
  desktop.Bindings = {TDesktopBinding{6, 5}, TDesktopBinding{5, 6}, TDesktopBinding{6, 99},
                      TDesktopBinding{-1, 5}};
  const TDesktopRead read = Read(WriteDesktop(desktop));
  ASSERT_EQ(read.Status, TDesktopRead::TStatus::Whole);
  EXPECT_EQ(read.Desktop.Bindings, (std::vector<TDesktopBinding>{TDesktopBinding{6, 5}}));
}

}  // namespace
}  // namespace rr
