// The station model, the station file and station transfer against a
// scripted controller.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "config/Configuration.h"
#include "common/ByteStream.h"
#include "common/Errors.h"
#include "stations/StationTransfer.h"
#include "stations/Stations.h"
#include "support/MemoryConnection.h"
#include "support/TempDir.h"
#include "support/TestHost.h"
#include "terminal/Terminal.h"

namespace rr {
namespace {

using Strings = std::vector<std::string>;
using namespace std::string_literals;

// A small configuration: three profiles with every type code, and one that
// takes its rows from another.
std::string TestIni(const std::string& stationsType = "1") {
  // Builds the configuration text with CRLF line ends and the chosen StationsType. Each numbered
  // StatComm row gives a name, a type code, a read command, a write command and a default, and the
  // tests below read these fields back. Ver_TF has no StatComm6, and Ver_TR takes its rows from
  // Ver_TF through a plain StatComm key.
  return "[Common]\r\n"
         "StationsType=" + stationsType + "\r\n"
         "FirmVer1=Ver_TY;TYP,Seven axes\r\n"
         "FirmVer2=Ver_TF;TFP,Five axes\r\n"
         "FirmVer3=Ver_TCV;TCVP,CV\r\n"
         "FirmVer4=Ver_TR;TRP,Reference\r\n"
         "FirmVer5=Ver_T3;T3P,Three axes\r\n"
         "[FirmVer: Ver_TY;TYP]\r\n"
         "Axis=T R Y Z Z1 Z2 Y2\r\n"
         "AnDim=4\r\n"
         "StatComm1=Pickup@&Coordinates,2,RSC,SPO,0,-99999,999999,P1_1\r\n"
         "StatComm2=Speed,1,RPS,SPS,400,0,999999,P2_1\r\n"
         "StatComm3=Scan,3,RCS,SCS,0,0,1,P3_1\r\n"
         "StatComm4=Map,4,MAP,SMA,0,0,1,M1_1\r\n"
         "StatComm5=Deflection,5,RDF,SDF,7,0,1,D1_1\r\n"
         "StatComm6=Number@of Slots,1,RMS,NOS,1,1,200,C1_1\r\n"
         "StatComm7=Second,6,RSP,TSP,0,0,1,S1_1\r\n"
         "StatComm8=Blank,7,RBL,SBL,3,0,1,B1_1\r\n"
         "[FirmVer: Ver_TF;TFP]\r\n"
         "Axis=T R Z Z1 Z2\r\n"
         "StatComm1=Pickup@&Coordinates,2,RSC,SPO,0,-99999,999999,P1_1\r\n"
         "StatComm2=Scan,3,RCS,SCS,0,0,1,P3_1\r\n"
         "StatComm3=Second,6,RSP,TSP,0,0,1,S1_1\r\n"
         "StatComm4=Speed,1,RPS,SPS,400,0,999999,P2_1\r\n"
         "StatComm5=Accel,1,RPA,SPA,400,0,999999,P2_2\r\n"
         "StatComm7=Skipped,1,RXX,SXX,0,0,1,X1_1\r\n"
         "[FirmVer: Ver_TCV;TCVP]\r\n"
         "Axis=T R Y Z\r\n"
         "StatComm1=Second,6,RSP,TSP,0,0,1,S1_1\r\n"
         "[FirmVer: Ver_TR;TRP]\r\n"
         "Axis=T R\r\n"
         "LnDim=9\r\n"
         "StatComm=Ver_TF;TFP\r\n"
         "[FirmVer: Ver_T3;T3P]\r\n"
         "Axis=T R Z\r\n"
         "StatComm1=Pickup@&Coordinates,2,RSC,SPO,0,-99999,999999,P1_1\r\n"
         "StatComm2=Map,4,MAP,SMA,0,0,1,M1_1\r\n"
         "StatComm3=Speed,1,RPS,SPS,400,0,999999,P2_1\r\n"
         "StatComm4=Accel,1,RPA,SPA,400,0,999999,P2_2\r\n"
         "StatComm5=Second,6,RSP,TSP,0,0,1,S1_1\r\n";
}

// Each test gets its own temporary directory and its own configuration, which is registered with
// the test host.
class StationsTest : public ::testing::Test {
 protected:
  // Rewrites the INI file and opens a new configuration in place of the old one. Tests call this
  // again partway through to switch StationsType.
  void UseIni(const std::string& text) {
    dir.Write("REZedad.ini", text);
    config = std::make_unique<TConfiguration>(dir.Path() + "REZedad.ini");
    host.SetConfiguration(config.get());
  }
  // Starts every test with StationsType=1.
  StationsTest() { UseIni(TestIni()); }

  // The pointer picks the profile. A bare model such as "Ver_TF" finds its full "Ver_TF;TFP"
  // section, an empty pointer finds the first profile of the index, and an unknown one gives an
  // empty profile.
  std::unique_ptr<TStationsObject> Stations(const std::string& pointer) {
    return std::make_unique<TStationsObject>(*config, pointer);
  }

  // Declared first, so it is destroyed last, after the configuration that was opened from its
  // file.
  test::TTempDir dir;
  test::TTestHost host;
  std::unique_ptr<TConfiguration> config;
};

TEST_F(StationsTest, ShapesFollowTheTypeCodeAndTheAxes) {
  auto seven = Stations("Ver_TY;TYP");
  // All eight StatComm rows of Ver_TY are numbered without a gap, so all eight become rows.
  ASSERT_EQ(seven->Rows.size(), 8u);
  // The new station's parameters take their shapes from the rows in order, so Param(i) follows
  // StatComm(i+1).
  TStation& s = seven->AddStation("ST1");
  // A parameter index with its expected item and line counts. Index 5, the slot count row, is not
  // checked.
  struct Case {
    int param;
    int items, lines;
  };
  // T R Y Z Z1 Z2 Y2: N = 7, Y = 2.
  for (const Case& c : {Case{0, 7, 1}, Case{1, 1, 1}, Case{2, 7, 3}, Case{3, 3, 8},
                        Case{4, 3, 1}, Case{6, 4, 1}, Case{7, 1, 1}}) {
    // Streaming the index into the message names the parameter that fails.
    EXPECT_EQ(s.Param(c.param).ItemCount, c.items) << c.param;
    EXPECT_EQ(s.Param(c.param).LineCount, c.lines) << c.param;
  }
  // Only the coordinates parameter is checked for its Y count.
  EXPECT_EQ(s.Param(0).YAxisCount, 2);

  // T R Z Z1 Z2: no Y, scanning 6 values a line, second point 3.
  auto five = Stations("Ver_TF");
  // Ver_TF orders its rows as Pickup, Scan and Second, so Param(1) is the scanning row and
  // Param(2) is the second point.
  TStation& f = five->AddStation("ST1");
  EXPECT_EQ(f.Param(1).ItemCount, 6);
  EXPECT_EQ(f.Param(2).ItemCount, 3);
  // "CV" in the pointer: two more values on the second point.
  auto cv = Stations("Ver_TCV");
  // The only row of Ver_TCV is the second point, so it is Param(0).
  EXPECT_EQ(cv->AddStation("ST1").Param(0).ItemCount, 6);
}

TEST_F(StationsTest, ProfilesRowsAndReferences) {
  // Rows 1 to 5 and 7: the list ends at the gap.
  auto five = Stations("Ver_TF;TFP");
  // The row named Skipped, StatComm7, never appears.
  EXPECT_EQ(five->Rows.size(), 5u);
  EXPECT_EQ(five->Rows[0].Param.Name, "Pickup@&Coordinates");
  EXPECT_EQ(five->Rows[0].Param.DefaultValue, 0);
  // Rows[3] is Speed, whose read command field is RPS.
  EXPECT_EQ(five->Rows[3].Param.ReadCommand, "RPS");
  // A section that refers to another for its rows keeps its own axes.
  auto referring = Stations("Ver_TR");
  EXPECT_EQ(referring->ProfilePointer, "Ver_TR;TRP");
  EXPECT_EQ(referring->Axes, "T R");
  // LnDim comes from the referring section itself, while its five rows come from Ver_TF.
  EXPECT_EQ(referring->LnDim, 9);
  EXPECT_EQ(referring->Rows.size(), 5u);
  // An empty pointer finds the first profile of the index.
  EXPECT_EQ(Stations("")->ProfilePointer, "Ver_TY;TYP");
  // An unknown model: an empty profile.
  auto unknown = Stations("Ver_NONE");
  EXPECT_EQ(unknown->ProfilePointer, "");
  EXPECT_TRUE(unknown->Rows.empty());
  EXPECT_EQ(unknown->Axes, "");
}

TEST_F(StationsTest, DefaultsCellsAndTheClipboard) {
  // StationsType 2 and 3 give 16 and 32 map lines. "x9" is no number, and a line count of 0 marks
  // that case as the failing one.
  for (const auto& [type, lines] : {std::pair{"2", 16}, std::pair{"3", 32}, std::pair{"x9", 0}}) {
    UseIni(TestIni(type));
    if (lines == 0) {
      // The throw comes from the collection's constructor, so nothing is added.
      EXPECT_THROW(Stations("Ver_TY"), EConvertError);
      continue;
    }
    auto stations = Stations("Ver_TY");
    stations->AddStation("A");
    stations->SetDefaults(0);
    // Param(3) is the map row, type code 4.
    const TParam& map = stations->Get(0).Param(3);
    ASSERT_EQ(map.LineCount, lines);
    for (int n = 1; n <= lines; ++n) {
      EXPECT_EQ(map.GetCell(1, n), std::to_string(n));
      EXPECT_EQ(map.GetCell(2, n), "-");
      EXPECT_EQ(map.GetCell(3, n), "0");
    }
    EXPECT_EQ(stations->GetValue(0, 1, 1, 1), "400");  // the row's default
    EXPECT_EQ(stations->GetValue(0, 2, 3, 1), "3");    // scanning: the line number
    // The deflection default of 7 fills only item 1, and item 2 stays "0".
    EXPECT_EQ(stations->GetValue(0, 4, 1, 1), "7");
    EXPECT_EQ(stations->GetValue(0, 4, 1, 2), "0");
  }
  UseIni(TestIni());
  auto stations = Stations("Ver_TY");
  stations->AddStation("A");
  stations->SetValue(0, 1, "123456789012345", 1, 1);
  // A 15-character value keeps only its first 12 characters.
  EXPECT_EQ(stations->GetValue(0, 1, 1, 1), "123456789012");
  EXPECT_EQ(stations->GetValue(0, 1, 2, 1), "Err");
  EXPECT_EQ(stations->GetValue(0, 1, 1, 2), "Err");
  EXPECT_EQ(stations->GetValue(5, 1, 1, 1), "Err");
  // A write outside the shape is expected not to throw.
  stations->SetValue(0, 1, "ignored", 1, 2);

  stations->PasteStation("B");  // empty clipboard: nothing
  EXPECT_EQ(stations->Count(), 1);
  stations->CopyStation(0);
  stations->PasteStation("B");
  ASSERT_EQ(stations->Count(), 2);
  EXPECT_EQ(stations->Get(1).Name(), "B");
  EXPECT_EQ(stations->GetValue(1, 1, 1, 1), "123456789012");
  EXPECT_EQ(stations->IndexOfStation("B"), 1);
  // The name lookup is case-sensitive, and a missing name gives -1.
  EXPECT_EQ(stations->IndexOfStation("b"), -1);
}

TEST_F(StationsTest, TheClipboardFollowsTheProfileOfTheCollection) {
  // A station copied under seven axes and eight rows; then a file of the
  // three-axis profile is opened into the same collection.
  auto stations = Stations("Ver_TY");
  stations->AddStation("A");
  stations->SetDefaults(0);
  // The copy has the seven-axis, eight-row shape of Ver_TY.
  stations->CopyStation(0);
  auto other = Stations("Ver_T3");
  other->AddStation("C");
  other->SetDefaults(0);
  other->SetValue(0, 0, "-1250", 1, 3);
  other->SetValue(0, 1, "7", 2, 3);
  TByteWriter file;
  other->SaveToStream(file);
  TByteReader in(file.Data());
  // Loading replaces both the stations and the profile of this collection with those of the T3
  // file.
  stations->LoadFromStream(in);

  // The old copy does not fit these stations: pasting it adds nothing.
  stations->PasteStation("OLD");
  // The clipboard's shape no longer matches the loaded profile, so the paste is refused.
  EXPECT_EQ(stations->Count(), 1);
  // A copy made now holds exactly the cells of its station.
  stations->CopyStation(0);
  stations->PasteStation("D");
  ASSERT_EQ(stations->Count(), 2);
  TByteWriter original, pasted;
  stations->Get(0).SaveToStream(original);
  stations->Get(1).SaveToStream(pasted);
  // A station record opens with its name as a length byte followed by the text. For the one-letter
  // names C and D that is 2 bytes, and the rest of the two records must match byte for byte.
  EXPECT_EQ(pasted.Data(), "\x01" "D"s + original.Data().substr(2));
  EXPECT_EQ(stations->GetValue(1, 0, 1, 3), "-1250");
  EXPECT_EQ(stations->GetValue(1, 1, 2, 3), "7");
}

TEST_F(StationsTest, TheStationFileRoundTripsByteForByte) {
  auto stations = Stations("Ver_TY;TYP");
  for (const char* name : {"CASS1", "ALIGNER", "PM2"}) {
    stations->AddStation(name);
    stations->SetDefaults(stations->Count() - 1);
  }
  stations->SetValue(1, 0, "-1250", 1, 3);
  TByteWriter out;
  stations->SaveToStream(out);
  // The header is a short string: length 0x15, which is 21, followed by "Stations," (9
  // characters), the type "1," (2) and the pointer "Ver_TY;TYP" (10). With the length byte that
  // makes 22 bytes.
  EXPECT_EQ(out.Data().substr(0, 22), "\x15" "Stations,1,Ver_TY;TYP"s);

  // Opened under Ver_TF on purpose: the profile must come from the file header.
  auto loaded = Stations("Ver_TF");
  TByteReader in(out.Data());
  loaded->LoadFromStream(in);
  // Every byte is consumed, so nothing trails the last station.
  EXPECT_TRUE(in.AtEnd());
  EXPECT_EQ(loaded->ProfilePointer, "Ver_TY;TYP");
  ASSERT_EQ(loaded->Count(), 3);
  EXPECT_EQ(loaded->GetValue(1, 0, 1, 3), "-1250");
  TByteWriter again;
  loaded->SaveToStream(again);
  EXPECT_EQ(again.Data(), out.Data());
}

TEST_F(StationsTest, HeadersOldAndDamaged) {
  auto source = Stations("Ver_TF;TFP");
  source->AddStation("ONE");
  source->SetDefaults(0);
  TByteWriter body;
  // The body after any header is a 32-bit station count, followed by each station's record.
  body.WriteI32(1);
  source->Get(0).SaveToStream(body);

  // The earlier form: only the version pointer.
  TByteWriter old;
  // The old header has no "Stations," prefix and no type field.
  old.WriteShortStr("Ver_TF;TFP");
  old.WriteBytes(body.Data());
  auto loaded = Stations("Ver_TY");
  TByteReader in(old.Data());
  loaded->LoadFromStream(in);
  EXPECT_EQ(loaded->StationsType, 1);
  EXPECT_EQ(loaded->ProfilePointer, "Ver_TF;TFP");
  EXPECT_EQ(loaded->Get(0).Name(), "ONE");

  // A bad type field, a truncated file and an absurd count fail and leave
  // the collection as it was.
  TByteWriter badType;
  // A type field that is no number fails with a conversion error rather than a read error.
  badType.WriteShortStr("Stations,x,Ver_TF;TFP");
  badType.WriteBytes(body.Data());
  TByteWriter full;
  // This file is cut 3 bytes short of the station record below.
  full.WriteShortStr("Stations,2,Ver_TF;TFP");
  full.WriteBytes(body.Data());
  TByteWriter huge;
  huge.WriteShortStr("Stations,1,Ver_TF;TFP");
  // A count of 0x7fffffff with no station data behind it.
  huge.WriteI32(0x7fffffff);
  const struct {
    std::string bytes;
    bool convert;
  } damaged[] = {{badType.Data(), true},
                 {full.Data().substr(0, full.Data().size() - 3), false},
                 {huge.Data(), false},
                 {"", false}};
  // Each damaged input must throw and still leave the one station loaded from the old header.
  for (const auto& d : damaged) {
    TByteReader bad(d.bytes);
    if (d.convert) {
      EXPECT_THROW(loaded->LoadFromStream(bad), EConvertError);
    } else {
      EXPECT_THROW(loaded->LoadFromStream(bad), EReadError);
    }
    EXPECT_EQ(loaded->Count(), 1);
    EXPECT_EQ(loaded->ProfilePointer, "Ver_TF;TFP");
    EXPECT_EQ(loaded->Get(0).Name(), "ONE");
  }

  // A header naming an unknown model: an empty profile, stations without
  // parameters.
  TByteWriter unknown;
  // With no profile there are no parameters, so the station record is only its name.
  unknown.WriteShortStr("Stations,1,Ver_GONE");
  unknown.WriteI32(1);
  unknown.WriteShortStr("LONE");
  TByteReader u(unknown.Data());
  loaded->LoadFromStream(u);
  EXPECT_EQ(loaded->Count(), 1);
  EXPECT_EQ(loaded->Get(0).ParamCount(), 0);
  // Saved, it reads back the same: not as the first profile of the index.
  TByteWriter saved;
  // Saved with an empty pointer, the file reloads with an empty pointer, unlike the constructor,
  // which maps an empty pointer to the first profile.
  loaded->SaveToStream(saved);
  TByteReader back(saved.Data());
  loaded->LoadFromStream(back);
  EXPECT_EQ(loaded->ProfilePointer, "");
  EXPECT_EQ(loaded->Get(0).Name(), "LONE");
}

// --- Transfer against a scripted controller ---

class StationTransferTest : public StationsTest {
 protected:
  // Each command the terminal writes reaches the responder. The responder records it, calls
  // onCommand, and then returns either "Refused" ending in "?" or the scripted answer ending in
  // ">".
  StationTransferTest() {
    auto owned = std::make_unique<test::TMemoryConnection>();
    // The raw pointer stays usable after ownership moves to the terminal, which lives as long as
    // the fixture.
    link = owned.get();
    link->Open("TCP/IP,127.0.0.1,1");
    link->SetResponder([this](const std::string& written) {
      // Drops the last character written with each command, so the recorded text is the bare
      // command.
      sent.push_back(written.substr(0, written.size() - 1));
      const std::string command = sent.back();
      // Runs before the reply is returned, so a flag set here is seen while this command is still
      // being answered.
      if (onCommand) onCommand(command);
      if (refuse && refuse(command)) return std::string("Refused\r\n?");
      const std::string text = answer ? answer(command) : std::string();
      return text + "\r\n>";
    });
    terminal.SetLink(std::move(owned));
    terminal.TerminalName = "Robot";
  }

  test::TMemoryConnection* link = nullptr;
  TTerminal terminal;
  Strings sent;
  std::function<std::string(const std::string&)> answer;
  std::function<bool(const std::string&)> refuse;
  std::function<void(const std::string&)> onCommand;
};

TEST_F(StationTransferTest, ReadingCoordinatesDropsTheExtraField) {
  const struct {
    const char* pointer;
    const char* reply;
    Strings items;
  } cases[] = {
      {"Ver_T3", "100,200,300", {"100", "200", "300"}},
      {"Ver_T3", "100,200,999,300", {"100", "200", "300"}},
      {"Ver_TF", "1,2,9,4,5,6", {"1", "2", "4", "5", "6"}},
      {"Ver_TF", "1,2", {"1", "2", "", "", ""}},
  };
  for (const auto& c : cases) {
    auto stations = Stations(c.pointer);
    TParam& coordinates = stations->AddStation("STA1").Param(0);
    answer = [&c](const std::string&) { return std::string(c.reply); };
    sent.clear();
    coordinates.Read(terminal);
    // Coordinates are read with one RSC command naming the station.
    EXPECT_EQ(sent, Strings{"RSC STA1"});
    Strings items;
    for (int i = 1; i <= coordinates.ItemCount; ++i) items.push_back(coordinates.GetCell(i, 1));
    EXPECT_EQ(items, c.items) << c.reply;
  }
}

TEST_F(StationTransferTest, MapLinesAndScanningLines) {
  auto stations = Stations("Ver_TY");
  TStation& station = stations->AddStation("C1");
  answer = [](const std::string& command) -> std::string {
    // Map reply lines hold a line number, a station name and a count. Two fields mean no name, and
    // runs of spaces are collapsed.
    if (command.rfind("MAP", 0) == 0) return "1 STA2 3\r\n2 5\r\n3  STA9   7";
    if (command.rfind("RCS", 0) == 0) return "1,10,11,12,13,14,15\r\n\r\n2,20,21,22,23,24,25,99";
    return "";
  };
  TParam& map = station.Param(3);
  map.Read(terminal);
  EXPECT_EQ(map.GetCell(2, 1), "STA2");
  EXPECT_EQ(map.GetCell(3, 1), "3");
  EXPECT_EQ(map.GetCell(2, 2), "-");  // two fields: an empty entry
  EXPECT_EQ(map.GetCell(3, 2), "5");
  EXPECT_EQ(map.GetCell(2, 3), "STA9");
  EXPECT_EQ(map.GetCell(2, 4), "-");  // no line at all
  TParam& scan = station.Param(2);
  scan.Read(terminal);
  EXPECT_EQ(scan.GetCell(7, 1), "15");
  EXPECT_EQ(scan.GetCell(2, 2), "20");  // the empty line is skipped
  EXPECT_EQ(scan.GetCell(4, 2), "23");  // one field too many: the fourth goes
  EXPECT_EQ(scan.GetCell(7, 2), "99");
}

TEST_F(StationTransferTest, WritesByTypeCode) {
  auto stations = Stations("Ver_TY");
  TStation& station = stations->AddStation("C1");
  stations->SetDefaults(0);
  TParam& map = station.Param(3);
  map.SetCell(2, 1, "STA2");
  map.SetCell(3, 1, "4");
  map.SetCell(2, 3, "STA5");
  map.SetCell(3, 3, "1");
  EXPECT_TRUE(map.Write(terminal));
  EXPECT_EQ(sent, (Strings{"SMA C1,0,STA2,4", "SMA C1,2,STA5,1"}));

  sent.clear();
  // One SPO per profile axis. The first Y is expected as "G", while Y2 keeps its own name.
  EXPECT_TRUE(station.Param(0).Write(terminal));
  EXPECT_EQ(sent, (Strings{"SPO T,0", "SPO R,0", "SPO G,0", "SPO Z,0", "SPO Z1,0", "SPO Z2,0",
                           "SPO Y2,0"}));

  sent.clear();
  // The RMS answer, 25, becomes the second field of every TSP command.
  answer = [](const std::string& c) { return c.rfind("RMS", 0) == 0 ? "25"s : ""s; };
  // The second point takes its axes from the terminal's axis list rather than the profile, and
  // assigns cells in that order. With T R Z only the first three cells are sent.
  terminal.AxisList = "T R Z";
  TParam& second = station.Param(6);
  for (int i = 1; i <= 4; ++i) second.SetCell(i, 1, std::to_string(i * 10));
  EXPECT_TRUE(second.Write(terminal));
  EXPECT_EQ(sent, (Strings{"RMS C1", "TSP C1,25,T,10", "TSP C1,25,R,20", "TSP C1,25,Z,30"}));
  sent.clear();
  // With Y inserted, Y gets the third cell (30) and Z the fourth (40).
  terminal.AxisList = "T R Y Z";
  EXPECT_TRUE(second.Write(terminal));
  EXPECT_EQ(sent.back(), "TSP C1,25,Z,40");
  EXPECT_EQ(sent[3], "TSP C1,25,Y,30");

  // Only the third deflection command decides; Abort makes Write false.
  sent.clear();
  // A refusal of the Z1 command is ignored without a message. A refusal of Z2 asks the user, so
  // Abort gives false and Ignore gives true.
  refuse = [](const std::string& c) { return c.find(",1,Z1,") != std::string::npos; };
  EXPECT_TRUE(station.Param(4).Write(terminal));
  EXPECT_TRUE(host.Messages().empty());
  refuse = [](const std::string& c) { return c.find(",1,Z2,") != std::string::npos; };
  host.AnswerNext(mbAbort);
  EXPECT_FALSE(station.Param(4).Write(terminal));
  // The message is "Error line: " followed by the refused command.
  EXPECT_EQ(host.MessageTexts(), Strings{"Error line: SDF C1,1,Z2,0"});
  host.AnswerNext(mbIgnore);
  EXPECT_TRUE(station.Param(4).Write(terminal));
}

TEST_F(StationTransferTest, DownloadWithAbortOnTheThirdParameter) {
  auto stations = Stations("Ver_T3");
  for (const char* name : {"A", "B", "C"}) {
    stations->AddStation(name);
    stations->SetDefaults(stations->Count() - 1);
  }
  // The speed (third parameter) of B is refused; the user aborts.
  refuse = [](const std::string& c) { return c == "SPS B,400"; };
  host.AnswerNext(mbAbort);
  // Download still returns true after an abort.
  ASSERT_TRUE(DownloadStationsDocument(terminal, *stations, {}));
  // CLP comes first, then NTC and ENT1 create each name. Then each station is sent row by row. The
  // unnamed map entries send nothing, an empty RMS answer leaves the TSP slot field empty, and an
  // abort ends with REP and no SAV.
  const Strings expected = {"CLP", "NTC A", "ENT1", "NTC B", "ENT1", "NTC C", "ENT1",
                            // A whole
                            "NTC A", "SPO T,0", "SPO R,0", "SPO Z,0", "ENT1", "SPS A,400",
                            "SPA A,400", "RMS A", "TSP A,,T,0", "TSP A,,R,0", "TSP A,,Z,0",
                            // B up to its refused speed
                            "NTC B", "SPO T,0", "SPO R,0", "SPO Z,0", "ENT1", "SPS B,400", "REP"};
  EXPECT_EQ(sent, expected);
  EXPECT_EQ(host.MessageTexts(), Strings{"Error line: SPS B,400"});  // no save question
  EXPECT_FALSE(terminal.CancelRequested);
}

TEST_F(StationTransferTest, ZeroStationsSendOnlyClp) {
  auto stations = Stations("Ver_T3");
  host.AnswerNext(mbYes);
  DownloadStationsDocument(terminal, *stations, {});
  // With no stations only CLP is sent, and answering Yes to the save question adds SAV.
  EXPECT_EQ(sent, (Strings{"CLP", "SAV"}));
  EXPECT_EQ(host.MessageTexts(), Strings{"Save stations?"});
}

TEST_F(StationTransferTest, UploadAndCancelDuringTheThirdOfFive) {
  // Upload takes its profile from the terminal's key, not from the pointer given to the
  // collection.
  terminal.ProfileKey = "Ver_T3;T3P";
  auto stations = Stations("Ver_TY");
  answer = [](const std::string& c) -> std::string {
    if (c == "RNS") return "5";
    if (c.rfind("RNM ", 0) == 0) return "S" + c.substr(4);
    if (c.rfind("RSC ", 0) == 0) return "1,2,3";
    return "7";
  };
  // The cancel raised while the third name is being read still lets that station finish before
  // Upload stops at three stations.
  onCommand = [this](const std::string& c) {
    if (c == "RNM 3") terminal.CancelRequested = true;
  };
  stations->Upload(terminal);
  ASSERT_EQ(stations->Count(), 3);
  EXPECT_EQ(stations->ProfilePointer, "Ver_T3;T3P");
  EXPECT_EQ(stations->Get(2).Name(), "S3");
  EXPECT_EQ(stations->GetValue(2, 0, 1, 3), "3");  // the third was read completely
  // Param 3 of T3 is Accel, and its read gets the catch-all answer "7".
  EXPECT_EQ(stations->GetValue(2, 3, 1, 1), "7");
  EXPECT_EQ(host.ProgressShown().front().Caption, "Uploading ... ");
  // The station name is appended after the base caption and a space.
  EXPECT_EQ(host.ProgressShown()[1].Caption, "Uploading ...  S1");
  EXPECT_FALSE(host.ProgressVisible());

  // A count that is no number: the conversion error, an empty collection.
  answer = [](const std::string&) { return "many"s; };
  // The failed count leaves an empty collection and no progress shown.
  EXPECT_THROW(stations->Upload(terminal), EConvertError);
  EXPECT_EQ(stations->Count(), 0);
  EXPECT_FALSE(host.ProgressVisible());
}

}  // namespace
}  // namespace rr
