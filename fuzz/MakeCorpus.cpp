// REZedadFuzzCorpus: writes the seed corpus of every fuzz target into
// <folder>/<target>/, from the program's own writers and from recordings of
// its dialogues with the simulated controller:
//
//   cmake --build build/test --target REZedadFuzzCorpus
//   build/test/fuzz/REZedadFuzzCorpus fuzz/corpus
//
// The output is the same on every run. Files of the same name are replaced;
// other files in the folders (inputs the fuzzer found and someone kept)
// stay.
#include <array>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "Dialogues.h"
#include "FuzzSupport.h"
#include "common/ByteStream.h"
#include "common/Constants.h"
#include "common/FormPlacement.h"
#include "app/DesktopFile.h"
#include "app/MenuState.h"
#include "common/Utils.h"
#include "config/Configuration.h"
#include "document/TextDocument.h"
#include "jogging/Jogging.h"
#include "sim/ControllerModel.h"
#include "sim/FileStore.h"
#include "sim/SecsiFramer.h"
#include "sim/XModemPeer.h"
#include "stations/StationTransfer.h"
#include "stations/Stations.h"
#include "trajectory/Geometry.h"
#include "trajectory/PatternTransfer.h"
#include "trajectory/Patterns.h"
#include "trajectory/TrajectoryFile.h"

namespace {

namespace fs = std::filesystem;
using rr::sim::TControllerModel;

// Used only by StationMarker to turn the controller's degree-based angles into radians.
constexpr double kPi = 3.14159265358979323846;

// Writes each seed file under root/target/name and keeps running totals for the summary main
// prints.
class TCorpus {
 public:
  explicit TCorpus(fs::path root) : root_(std::move(root)) {}

  // Creates the target folder on demand and truncates an existing file of the same name, so reruns
  // replace seeds while other files in the folder stay; the counters advance only after the write
  // succeeded.
  void Write(const std::string& target, const std::string& name, std::string_view bytes) {
    const fs::path folder = root_ / target;
    fs::create_directories(folder);
    std::ofstream out(folder / name, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    // A failed open and a failed write both leave the stream in a failed state, so this one check
    // covers both and stops the whole run.
    if (!out) throw std::runtime_error("cannot write " + (folder / name).string());
    ++files_;
    bytes_ += bytes.size();
  }
  int Files() const { return files_; }
  std::size_t Bytes() const { return bytes_; }

 private:
  fs::path root_;
  int files_ = 0;
  std::size_t bytes_ = 0;
};

// The ini, parameter and listing samples are built as line lists and joined by WriteTextLines.
std::string Crlf(const std::vector<std::string>& lines) { return rr::WriteTextLines(lines); }

// --- The configuration ---

// The lines of a section of the default configuration, its header first,
// up to the blank line or next section that ends it.
std::string DefaultSection(const std::string& name) {
  // The text returned by this function; it stays empty if no header matches.
  std::string text;
  bool inside = false;
  for (const std::string& line : rr::SplitLines(rr::DefaultConfigText())) {
    // Every header line resets `inside`: the matching one turns it on and any other turns it off,
    // so for "[Common]", "A=1", "[X]", "B=2" only the first two lines are kept.
    if (!line.empty() && line.front() == '[') inside = line == "[" + name + "]";
    if (inside) {
      // A blank line inside the section ends the scan, so a later repeat of the same header is
      // never reached.
      if (line.empty()) break;
      text += line + "\r\n";
    }
  }
  return text;
}

void IniFiles(TCorpus& corpus) {
  const std::string target = "IniFileFuzz";
  corpus.Write(target, "default.ini", rr::DefaultConfigText() + "\r\n");

  // One profile each, under an index of one entry, with the profile its
  // station rows come from.
  const rr::TConfiguration& config = rr::fuzz::DefaultConfiguration();
  // One profile file for each entry of the default firmware index.
  for (const rr::TFirmwareIndexEntry& entry : config.FirmwareIndex()) {
    const std::string section = rr::kProfileSectionPrefix + entry.VersionPointer;
    // StationsType cycles through 1 to 3 with the entry number (Number 4 gives 2), and FirmVer1
    // copies this entry's own FirmVer line so the one-entry index points at the profile that
    // follows.
    std::string text =
        Crlf({"[Common]", "StationsType=" + std::to_string(1 + entry.Number % 3),
              "FirmVer1=" + config.ReadCommon("FirmVer" + std::to_string(entry.Number)), ""});
    text += DefaultSection(section);
    const std::string rowsFrom = config.ReadProfileKey(entry.VersionPointer, "StatComm");
    // A profile whose StatComm names another gets that section appended after a blank line, so its
    // station rows resolve within the file.
    if (!rowsFrom.empty()) text += "\r\n" + DefaultSection(rr::kProfileSectionPrefix + rowsFrom);
    // The file name uses a field of the pointer taken after its first four characters.
    const std::string model = rr::ExtractField(entry.VersionPointer.substr(4), ";", 1);
    corpus.Write(target, "profile-" + model + ".ini", text);
  }

  // Each port form the configuration reads, plus serial-port mappings with spaces, an empty value,
  // a lower-case key and a commented-out line.
  corpus.Write(target, "presets.ini",
               Crlf({"[Common]", "DefTerminal=ne ON", "DefName=Line 1", "DefPort=2",
                     "MoveCommands=HOM,MOV,MVR,_FE", "Port1=COM1,9600,8,1",
                     "Port2=TCP/IP,127.0.0.1,22001,2121", "Port3=SECSI,COM2,38400,8,1",
                     "Port4=SECSI,TCP/IP,127.0.0.1,22002", "Port5=AUTO, Auto connect",
                     "Port6=/dev/ttyUSB0,115200,8,1", "", "[SerialPorts]", "COM1=/dev/pts/3",
                     "COM2 = /dev/ttyUSB0", "com3=", "; COM4=/dev/ttyS9"}));
  // What hand edits leave: other cases, blanks, repeated sections and keys,
  // entries before any section, a gap in a numbered list.
  corpus.Write(target, "edited.ini",
               "orphan=1\n[ common ]\nSTATIONSTYPE = 2\nport1=COM1,9600,8,1\nPort1=COM9\n"
               "Port3=COM3\nFirmVer1=Ver_QX7;QX7P,QX7 Series\nFirmVer2=Ver_QX7Y;QX7YP,QX7Y\n"
               "[FirmVer: Ver_QX7;QX7P]\nAxis=T R Z\nAnDim=abc\nStatComm1=A,2,RSC,SPO,0,-9,9,P1\n"
               "StatComm2=B,4,MAP,MAP,0,-1,1000,M1\n[FirmVer: Ver_QX7Y;QX7YP]\n"
               "StatComm=Ver_QX7;QX7P\nAxis=T R Y Z\n[Common]\nStationsType=3\n");
}

// --- Station files ---

std::string SavedStations(const rr::TStationsObject& stations) {
  // Serialises a collection with SaveToStream so the station samples match what the program itself
  // saves.
  rr::TByteWriter out;
  stations.SaveToStream(out);
  return out.Take();
}

// Two stations on the profile, at their defaults with a few values of
// their own, the collection of stations type `type`.
std::unique_ptr<rr::TStationsObject> SampleStations(const std::string& pointer, int type) {
  auto stations = std::make_unique<rr::TStationsObject>(rr::fuzz::DefaultConfiguration(), pointer);
  stations->StationsType = type;
  // MapSize is derived from the same type so the header and the map agree.
  stations->MapSize = rr::TStationsObject::MapSizeFor(type);
  for (const char* name : {"P1", "CASSETTE_A"}) {
    stations->AddStation(name);
    // AddStation appends, so the new station is the last one; SetDefaults fills every parameter
    // before the few overrides below.
    const int index = stations->Count() - 1;
    stations->SetDefaults(index);
    rr::TStation& station = stations->Get(index);
    for (int p = 0; p < station.ParamCount(); ++p) {
      rr::TParam& param = station.Param(p);
      // Every item of a kind-2 parameter gets item*12500 - 20000*index, so the two stations
      // differ: item 2 of the second station (index 1) gives 25000 - 20000 = 5000.
      if (param.Kind == 2) {
        for (int item = 1; item <= param.ItemCount; ++item) {
          param.SetCell(item, 1, std::to_string(item * 12500 - 20000 * index));
        }
      } else if (param.Kind == 4) {
        param.SetCell(2, 1, "P1");
        param.SetCell(3, 1, "7");
      } else if (param.Kind == 1 && p % 3 == 0) {
        param.SetCell(1, 1, std::to_string(150 * (p + 1)));
      }
    }
  }
  return stations;
}

void StationFiles(TCorpus& corpus) {
  const std::string target = "StationFileFuzz";
  const rr::TConfiguration& config = rr::fuzz::DefaultConfiguration();
  for (const rr::TFirmwareIndexEntry& entry : config.FirmwareIndex()) {
    // The same type formula as in IniFiles, so each model's file pairs with its profile sample.
    const int type = 1 + entry.Number % 3;
    const auto stations = SampleStations(entry.VersionPointer, type);
    const std::string model = rr::ExtractField(entry.VersionPointer.substr(4), ";", 1);
    corpus.Write(target, model + "-type" + std::to_string(type) + ".stn", SavedStations(*stations));
  }

  // The earlier form, whose header is only the version pointer.
  const auto stations = SampleStations("Ver_QX3;QX3P;QX6;QX6P", 1);
  const std::string saved = SavedStations(*stations);
  rr::TByteWriter old;
  old.WriteShortStr(stations->ProfilePointer);
  // saved[0] is the length of the leading short string, so 1 + that length skips the whole header;
  // the cast keeps lengths above 127 from turning negative.
  old.WriteBytes(std::string_view(saved).substr(1 + static_cast<std::uint8_t>(saved[0])));
  corpus.Write(target, "QX3-earlier-form.stn", old.Data());

  // Written by a collection without a profile: stations without parameters.
  rr::TByteWriter bare;
  // Written field by field rather than through SaveToStream, since no collection without a profile
  // is built here.
  bare.WriteShortStr("Stations,1,");
  bare.WriteI32(2);
  bare.WriteShortStr("LONE");
  bare.WriteShortStr("");
  corpus.Write(target, "no-profile.stn", bare.Data());
}

// --- Trajectory files ---

// A station marker from controller coordinates, as the sheet places it.
std::unique_ptr<rr::TFStation> StationMarker(const std::string& name, double t, double r, double w,
                                             double anDim, double lnDim) {
  // Angles are divided by anDim, negated and converted to radians, and r is scaled by 1000/lnDim:
  // with anDim 100, t = -9000 gives pi/2, and with lnDim 1000, r = 30000 stays 30000.
  return std::make_unique<rr::TFStation>(name, -(t / anDim) * kPi / 180, r * 1000 / lnDim,
                                         -(w / anDim) * kPi / 180);
}

std::unique_ptr<rr::TPLine> Segment() {
  // The four points are named but all start at the origin; ApplyToTrajectory places them
  // afterwards.
  return std::make_unique<rr::TPLine>(
      std::make_unique<rr::TFPoint>("T1", 0, 0), std::make_unique<rr::TFPoint>("A1", 0, 0),
      std::make_unique<rr::TFPoint>("A2", 0, 0), std::make_unique<rr::TFPoint>("T2", 0, 0));
}

std::string SavedTrajectory(const rr::TTrajectoryFile& file) {
  rr::TByteWriter out;
  rr::WriteTrajectoryFile(out, file);
  return out.Take();
}

// A sheet with three stations, patterns of `types` (numbered from 3) and,
// for each, the trajectory it draws from the first station to the second.
rr::TTrajectoryFile SampleSheet(const std::vector<std::int32_t>& types) {
  // Fixed view values keep the output identical on every run.
  rr::TTrajectoryFile file;
  file.AnDim = 100;
  file.LnDim = 1000;
  file.ViewAngle = 0.25;
  file.ViewScale = 0.012;
  file.ViewOriginX = 320;
  file.ViewOriginY = 240;
  auto s1 = StationMarker("P1", 0, 20000, 0, file.AnDim, file.LnDim);
  auto s2 = StationMarker("CASS_A", -9000, 30000, -9000, file.AnDim, file.LnDim);
  auto s3 = StationMarker("ALIGNER", 13500, -15000, 4500, file.AnDim, file.LnDim);
  // References taken before s1 and s2 are moved into Stations; moving a unique_ptr does not move
  // the object it holds, so they stay valid.
  const rr::TFStation& start = *s1;
  const rr::TFStation& end = *s2;
  std::vector<std::unique_ptr<rr::TTrajectory>> drawn;
  // Pattern numbers run 3, 7, 11, 15 for up to four types.
  std::int32_t number = 3;
  for (const std::int32_t type : types) {
    rr::TTrajectoryPattern pattern(type, number, file.LnDim, file.AnDim);
    file.Patterns.push_back({pattern.ListText(), pattern});
    auto trajectory = std::make_unique<rr::TTrajectory>(type, Segment(), Segment(), Segment());
    trajectory->Name = "TR" + std::to_string(number);
    // Each trajectory is drawn between the first and second station by its own pattern.
    pattern.ApplyToTrajectory(start, end, file.AnDim, file.LnDim, *trajectory);
    trajectory->Drag(rr::TView{}, 0, 0);
    drawn.push_back(std::move(trajectory));
    // Each pattern maps P1 to CASS_A under its number; the entry after the loop adds a pair with
    // number 0.
    file.StationMap.Add(rr::TStationMAP("P1", "CASS_A", number));
    number += 4;
  }
  file.StationMap.Add(rr::TStationMAP("CASS_A", "ALIGNER", 0));
  file.Stations.Add("P1", std::move(s1));
  file.Stations.Add("CASS_A", std::move(s2));
  file.Stations.Add("ALIGNER", std::move(s3));
  for (auto& trajectory : drawn) {
    // The name is copied before the move, because the order in which call arguments are evaluated
    // is unspecified and the pointer is empty once moved from.
    const std::string name = trajectory->Name;
    file.Stations.Add(name, std::move(trajectory));
  }
  // Indexes 0 and 1 follow the order in which P1 and CASS_A are added; PatternIndex is -1 when the
  // sheet has no patterns.
  file.StartStationIndex = 0;
  file.EndStationIndex = 1;
  file.PatternIndex = types.empty() ? -1 : 0;
  return file;
}

void TrajectoryFiles(TCorpus& corpus) {
  const std::string target = "TrajectoryFileFuzz";
  corpus.Write(target, "empty.trj", SavedTrajectory(rr::TTrajectoryFile{}));
  // One file per pattern type, then a sheet with all four plus a background file and a selection.
  for (const std::int32_t type : {10, 30, 50, 51}) {
    corpus.Write(target, "type" + std::to_string(type) + ".trj",
                 SavedTrajectory(SampleSheet({type})));
  }
  rr::TTrajectoryFile all = SampleSheet({10, 30, 50, 51});
  all.BackgroundFile = "wafer-handler.emf";
  all.Stations.Selected = 2;
  corpus.Write(target, "all-types.trj", SavedTrajectory(all));
}

// --- Jogging settings files ---

std::string SavedJogging(const rr::TJogSettings& settings) {
  // The same writer the fuzz target uses, so these seeds load there without a read error.
  rr::TByteWriter out;
  rr::WriteJogSettings(out, settings);
  return out.Take();
}

void JoggingFiles(TCorpus& corpus) {
  const std::string target = "JoggingFileFuzz";
  // Rows are indexed from 0 here, while the fuzz target counts rows from 1.
  corpus.Write(target, "defaults.jst", SavedJogging(rr::TJogSettings{}));
  rr::TJogSettings edited;
  edited.FileName = "/home/user/robot 1.jst";
  edited.Rows[0].Position = 100;
  edited.Rows[6].Position = 5;
  edited.Rows[6].MaxStep = "90000";
  edited.Rows[10].PlusKey = "M";
  edited.Rows[10].MinusKey = "N";
  // Both values stay within 0 to kJogRowCount, the range the fuzz target checks after a load.
  edited.UDRow = 7;
  edited.LRRow = 0;
  corpus.Write(target, "edited.jst", SavedJogging(edited));
}

// --- Desktop files ---

std::string BaseRecord(const std::string& fileName) {
  // The common leading record of a document window, reused below for every kind that carries a
  // file.
  rr::TByteWriter out;
  rr::WriteFormPlacement(out, rr::TFormPlacement{10, 20, 300, 400, rr::TWindowState::Normal});
  out.WriteI32(280);
  out.WriteU8(1);
  out.WriteU8(0);
  out.WriteShortStr(fileName);
  out.WriteShortStr("/home/user/");
  return out.Take();
}

void DesktopFiles(TCorpus& corpus) {
  const std::string target = "DesktopFileFuzz";
  rr::TDesktop desktop;
  // Five kind folders, and no windows or bindings yet.
  desktop.Head.KindFolders = {"/m/", "/p/", "/s/", "/g/", "/x/"};
  corpus.Write(target, "empty.DSK", rr::WriteDesktop(desktop));

  rr::TByteWriter terminal;
  // A maximised terminal record: its two texts are fixed-width fields of kTerminalTextField,
  // followed by two embedded window records and a full jogging settings block.
  rr::WriteFormPlacement(terminal, rr::TFormPlacement{0, 0, 300, 500, rr::TWindowState::Maximized});
  terminal.WriteI32(280);
  terminal.WriteFixedStr("Robot", rr::kTerminalTextField);
  terminal.WriteFixedStr("TCP/IP,127.0.0.1:5000", rr::kTerminalTextField);
  terminal.WriteU8(0);
  terminal.WriteU8(1);
  terminal.WriteU8(1);
  terminal.WriteBytes(BaseRecord("Diagnostic"));
  terminal.WriteBytes(BaseRecord("Jogging"));
  rr::WriteJogSettings(terminal, rr::TJogSettings{});
  desktop.Windows.push_back(rr::TDesktopWindow{rr::kTagTerminalWindow, terminal.Take(), 0});
  // A window of this tag carries an empty payload.
  desktop.Windows.push_back(rr::TDesktopWindow{rr::kTagBoundWindow, "", 0});
  rr::TByteWriter macro;
  macro.WriteBytes(BaseRecord("KPLSAVE.MAC"));
  rr::WriteLineRecords(macro, {"MACRO TEST", "  MOVA A", "END"});
  desktop.Windows.push_back(rr::TDesktopWindow{rr::kTagMacro, macro.Take(), 0});
  rr::TByteWriter stations;
  stations.WriteBytes(BaseRecord("stations.sta"));
  // The stations window puts an integer between its base record and the saved collection.
  stations.WriteI32(180);
  stations.WriteBytes(SavedStations(*SampleStations("Ver_QX3;QX3P;QX6;QX6P", 1)));
  desktop.Windows.push_back(rr::TDesktopWindow{rr::kTagStations, stations.Take(), 0});
  rr::TByteWriter sheet;
  sheet.WriteBytes(BaseRecord("sheet.trj"));
  sheet.WriteBytes(SavedTrajectory(SampleSheet({10, 30})));
  desktop.Windows.push_back(rr::TDesktopWindow{rr::kTagTrajectory, sheet.Take(), 0});
  desktop.Settings = rr::TPortDialogState{"Terminal2", 3};
  desktop.Bindings = {rr::TDesktopBinding{4, 3}};
  // One desktop with a window of every tag used above, plus dialogue settings and a binding.
  corpus.Write(target, "every-kind.DSK", rr::WriteDesktop(desktop));
}

// --- Byte reader operations ---

// The fuzz target reads an operation byte (modulo 18) and then its fields.
void ByteReaderFiles(TCorpus& corpus) {
  // Every operation byte written here is below 18, so the target's modulo leaves it unchanged, and
  // each is followed by the fields the target reads for it.
  const std::string target = "ByteReaderFuzz";
  rr::TByteWriter scalars;
  scalars.WriteU8(0);
  // Values are chosen past the signed range of their width where one exists: 200 as a byte, 60000
  // as 16 bits, 4000000000 as 32 bits.
  scalars.WriteU8(200);
  scalars.WriteU8(1);
  scalars.WriteI8(-5);
  scalars.WriteU8(2);
  scalars.WriteU16(60000);
  scalars.WriteU8(3);
  scalars.WriteI16(-1234);
  scalars.WriteU8(4);
  scalars.WriteU32(4000000000u);
  scalars.WriteU8(5);
  scalars.WriteI32(-20000);
  scalars.WriteU8(6);
  scalars.WriteI64(-1);
  scalars.WriteU8(7);
  scalars.WriteDouble(0.01);
  scalars.WriteU8(8);
  scalars.WriteBool(true);
  corpus.Write(target, "scalars.bin", scalars.Data());

  rr::TByteWriter strings;
  strings.WriteU8(11);
  strings.WriteShortStr("Terminal1");
  strings.WriteU8(12);
  strings.WriteShortStr("(Uploaded from Terminal1) NoName1");
  strings.WriteU8(13);
  // Both texts are shorter than their fixed widths of 11 and 101.
  strings.WriteFixedStr("QX7P", 11);
  strings.WriteU8(14);
  strings.WriteFixedStr("/home/user/stations/QX7.stn", 101);
  corpus.Write(target, "strings.bin", strings.Data());

  rr::TByteWriter counts;
  counts.WriteU8(9);
  // Each count matches what follows: 5 for "HELLO", 3 for "abc", 3 for the three integers.
  counts.WriteU16(5);
  counts.WriteBytes("HELLO");
  counts.WriteU8(10);
  counts.WriteU32(3);
  counts.WriteBytes("abc");
  counts.WriteU8(15);
  counts.WriteU32(3);
  for (std::int32_t v : {1, -2, 300000}) counts.WriteI32(v);
  counts.WriteU8(16);
  counts.WriteI64(2);
  counts.WriteU8(1);
  counts.WriteShortStr("one");
  counts.WriteShortStr("two");
  corpus.Write(target, "counts.bin", counts.Data());

  // Window placements as the desktop file holds them, in each state.
  rr::TByteWriter placements;
  // A minimised form with zero size and a maximised one with a negative origin, beside a normal
  // one.
  const rr::TFormPlacement forms[] = {
      {10, 20, 480, 640, rr::TWindowState::Normal},
      {0, 0, 0, 0, rr::TWindowState::Minimized},
      {-8, -8, 1048, 1936, rr::TWindowState::Maximized},
  };
  for (const rr::TFormPlacement& form : forms) {
    placements.WriteU8(17);
    rr::WriteFormPlacement(placements, form);
  }
  corpus.Write(target, "placements.bin", placements.Data());
}

// --- Text documents ---

void TextFiles(TCorpus& corpus) {
  const std::string target = "TextDocumentFuzz";
  std::string macros;
  for (int station = 1; station <= 3; ++station) {
    const std::string n = std::to_string(station);
    // Each macro is 43 bytes (13 + 7 + 11 + 7 + 5), so three make 129.
    macros += "MACRO PICK" + n + "\r\n  SVN\r\n  GET " + n + " 1\r\n  STA\r\nEND\r\n";
  }
  // Received by XModem, the last block padded with the end-of-file mark.
  corpus.Write(target, "macros.mac", macros + std::string(128 - macros.size() % 128, '\x1A'));
  corpus.Write(target, "params.par",
               Crlf({"; axis parameters", "nAxes=4", "lEncoderRes[1]=10000", "lEncoderRes[3]=36000",
                     "lHomeOffset[1]=-1250", "nSpeedLimit=80", "", "sName=\"Robot A\""}));
  // Every line-end form, a blank line, and a last line without an end.
  corpus.Write(target, "line-ends.txt", "unix\nlines\nmac\rlines\rmixed\r\n\n\rend");
  rr::TByteWriter records;
  // The same line records the desktop's macro window holds, including an empty line.
  rr::WriteLineRecords(records, {"MACRO PICK1", "  SVN", "", "END"});
  corpus.Write(target, "desktop-lines.bin", records.Data());

  // A listing as the controller sends it.
  TControllerModel model;
  // A seeded store plus one 12345-byte file, the same store the listing dialogues below use.
  model.SetStore(std::make_unique<rr::sim::TFileStore>());
  model.Store()->Seed();
  model.Store()->Write("PATTERNS.DAT", std::string(12345, 'p'));
  corpus.Write(target, "listing.txt", model.Listing() + "\r\n>");
}

// --- Controller dialogues ---

// Every answer of a recorded dialogue, in order.
struct TRecording {
  // Answers[0] is what the controller says before the program writes anything.
  std::vector<std::string> Answers;
  std::string Written;  // what the program wrote, all of it
};

// What the controller answers to bytes the program wrote.
using TPeer = std::function<std::string(std::string_view written)>;

// A link whose controller is a simulated one: each answer is what the peer
// produced since the last, recorded as the script that replays it.
class TCaptureLink final : public rr::fuzz::TScriptedLink {
 public:
  TCaptureLink(TRecording& recording, TPeer peer, std::string first)
      : recording_(recording), peer_(std::move(peer)) {
    // The first answer is given at once, before the program writes.
    recording_.Answers.push_back(first);
    Say(first);
  }

 protected:
  // Every write is kept whole for the replay check, and the peer's reply is queued until the
  // program next looks for input.
  void Heard(std::string_view text) override {
    recording_.Written += text;
    produced_ += peer_(text);
  }
  std::optional<std::string> NextAnswer() override {
    // The string is cleared after the move, since a moved-from string is left in an unspecified
    // state; an empty answer is recorded too, and Record trims trailing ones.
    std::string answer = std::move(produced_);
    produced_.clear();
    recording_.Answers.push_back(answer);
    return answer;
  }

 private:
  TRecording& recording_;
  TPeer peer_;
  std::string produced_;
};

// The replay's link that also keeps what the program wrote.
class TCheckedReplayLink final : public rr::fuzz::TScriptedLink {
 public:
  TCheckedReplayLink(std::vector<std::string> answers, std::string& written)
      : answers_(std::move(answers)), written_(written) {
    // The first answer is given at construction, which is why next_ starts at 1.
    if (!answers_.empty()) Say(answers_[0]);
  }

 protected:
  void Heard(std::string_view text) override { written_ += text; }
  std::optional<std::string> NextAnswer() override {
    // Returns nullopt once every recorded answer has been given.
    if (next_ >= answers_.size()) return std::nullopt;
    return answers_[next_++];
  }

 private:
  std::vector<std::string> answers_;
  std::string& written_;
  std::size_t next_ = 1;
};

TPeer ModelPeer(TControllerModel& model) {
  // The partial line is shared, so every copy of the returned function keeps adding to the same
  // buffer across calls.
  auto line = std::make_shared<std::string>();
  // The model is captured by reference and must outlive the peer; each caller keeps its model in
  // scope until Record returns.
  return [&model, line](std::string_view text) {
    std::string out;
    for (const char c : text) {
      // A carriage return ends a command and line feeds are dropped, so writing "RFV\r\n" calls
      // Handle("RFV") once.
      if (c == '\r') {
        out += model.Handle(*line);
        line->clear();
      } else if (c != '\n') {
        *line += c;
      }
    }
    return out;
  };
}

// One fixed moment for every peer call, so time-dependent output is the same on every run.
const rr::sim::TXModemPeer::TTime kNow{};

TPeer XModemPeer(const std::string& content, const rr::sim::TXModemFaults& faults) {
  // The sender is shared so that the copies std::function makes all drive the same transfer state.
  auto peer =
      std::make_shared<rr::sim::TXModemPeer>(rr::sim::TXModemPeer::Sender(content, faults, kNow));
  return [peer](std::string_view text) {
    peer->Feed(text, kNow);
    return peer->TakeOutput();
  };
}

// Framer, model and partial command in one shared object, so a dialogue can set up faults or
// canned replies before recording.
struct TSecsPeer {
  rr::sim::TSecsiFramer Framer;
  TControllerModel Model;
  std::string Line;
};

TPeer SecsPeer(const std::shared_ptr<TSecsPeer>& peer) {
  return [peer](std::string_view text) {
    // Feed yields the text carried by the blocks received; each completed command goes to the
    // model, and its reply is framed for sending back.
    for (const char c : peer->Framer.Feed(text, kNow)) {
      if (c == '\r') {
        peer->Framer.Send(peer->Model.Handle(peer->Line), kNow);
        peer->Line.clear();
      } else if (c != '\n') {
        peer->Line += c;
      }
    }
    return peer->Framer.TakeOutput();
  };
}

class TDialogueRecorder {
 public:
  explicit TDialogueRecorder(TCorpus& corpus) : corpus_(corpus) {}

  // Runs the dialogue against `peer`, writes its script, and replays the
  // script to make sure the program says the same to it.
  void Record(const std::string& name, rr::fuzz::TDialogue dialogue, bool tcp, TPeer peer,
              std::string first = {}) {
    // The same selector byte LinkProtocolFuzz reads as its first input byte.
    const std::uint8_t selector = rr::fuzz::Selector(dialogue, tcp);
    TRecording recording;
    rr::fuzz::RunDialogue(
        selector, std::make_unique<TCaptureLink>(recording, std::move(peer), first), scratch_);
    std::vector<std::string>& answers = recording.Answers;
    // Answers to writes after the dialogue ended say nothing.
    while (answers.size() > 1 && answers.back().empty()) answers.pop_back();
    std::string script(1, static_cast<char>(selector));
    for (std::size_t i = 0; i < answers.size(); ++i) {
      // The fuzz target splits the script at kAnswerMark, so an answer holding it would replay as
      // more answers than were recorded.
      if (answers[i].find(rr::fuzz::kAnswerMark) != std::string::npos) {
        throw std::runtime_error(name + ": an answer holds the answer mark");
      }
      if (i > 0) script += rr::fuzz::kAnswerMark;
      script += answers[i];
    }
    // The replay runs the same dialogue from the script alone; if the program writes anything
    // different, the recording is rejected and the run stops.
    std::string replayed;
    rr::fuzz::RunDialogue(selector, std::make_unique<TCheckedReplayLink>(answers, replayed),
                          scratch_);
    if (replayed != recording.Written) {
      throw std::runtime_error(name + ": the replay took another course than the recording");
    }
    corpus_.Write("LinkProtocolFuzz", name, script);
  }

 private:
  TCorpus& corpus_;
  // One scratch file shared by the recording and the replay of every dialogue.
  rr::fuzz::TScratchFile scratch_;
};

// Stations put into the controller the way the program downloads them.
void DownloadStations(TControllerModel& model, const std::string& pointer) {
  // This download only loads the controller model, so its recording is thrown away.
  TRecording ignored;
  const auto terminal = rr::fuzz::ScriptTerminal(
      std::make_unique<TCaptureLink>(ignored, ModelPeer(model), std::string()), false);
  const auto stations = SampleStations(pointer, 1);
  (void)rr::DownloadStationsDocument(*terminal, *stations, rr::TStationsWindowHooks{});
}

void DialogueFiles(TCorpus& corpus) {
  TDialogueRecorder recorder(corpus);
  using rr::fuzz::TDialogue;

  // XModem: a file of three blocks, cleanly and with each fault the
  // simulated sender can make.
  std::string file;
  // Twelve macros make 9*27 + 3*28 = 327 bytes, which fills three 128-byte blocks.
  for (int i = 1; i <= 12; ++i) file += "MACRO STEP" + std::to_string(i) + "\r\n  MOV 1\r\nEND\r\n";
  // Builds a default fault set and applies one setter to it, so each transfer differs from the
  // clean one by a single fault.
  const auto faults = [](const std::function<void(rr::sim::TXModemFaults&)>& set) {
    rr::sim::TXModemFaults f;
    set(f);
    return f;
  };
  using F = rr::sim::TXModemFaults;
  const std::pair<const char*, rr::sim::TXModemFaults> transfers[] = {
      {"xmodem-clean.bin", {}},
      {"xmodem-bad-checksum.bin", faults([](F& f) { f.corruptChecksum = 2; })},
      {"xmodem-bad-complement.bin", faults([](F& f) { f.corruptComplement = 1; })},
      {"xmodem-dropped-byte.bin", faults([](F& f) { f.dropByte = 3; })},
      {"xmodem-repeated-block.bin", faults([](F& f) { f.repeatBlock = 1; })},
      {"xmodem-skipped-block.bin", faults([](F& f) { f.skipBlock = 2; })},
      {"xmodem-eot-first.bin", faults([](F& f) { f.eotOnFirstNak = true; })},
      {"xmodem-can-first.bin", faults([](F& f) { f.canOnFirstNak = true; })},
      {"xmodem-stall.bin", faults([](F& f) { f.stallAfter = 1; })},
  };
  for (const auto& [name, fault] : transfers) {
    recorder.Record(name, TDialogue::kXModemReceive, false, XModemPeer(file, fault));
  }
  // The controller's echo of the start command comes first.
  recorder.Record("xmodem-after-echo.bin", TDialogue::kXModemReceive, false,
                  XModemPeer("short file", {}), "lft s KPLSAVE.MAC\r\n");

  // SECS-I: the command out, the reply in; a reply of several blocks; a
  // block spoilt on the way.
  {
    recorder.Record("secsi-rfv.bin", TDialogue::kSecsI, false,
                    SecsPeer(std::make_shared<TSecsPeer>()));
    auto longReply = std::make_shared<TSecsPeer>();
    // 305 characters of reply, more than one block carries.
    longReply->Model.SetCannedReply("RFV", std::string(300, 'Q') + "-1.04");
    recorder.Record("secsi-two-blocks.bin", TDialogue::kSecsI, false, SecsPeer(longReply));
    auto spoilt = std::make_shared<TSecsPeer>();
    spoilt->Framer.SpoilNextChecksum();
    recorder.Record("secsi-bad-checksum.bin", TDialogue::kSecsI, false, SecsPeer(spoilt));
  }

  // The transaction and the display.
  {
    TControllerModel model;
    recorder.Record("transaction.bin", TDialogue::kTransaction, false, ModelPeer(model));
    TControllerModel refusing;
    // Refuses STA with its own prompt and uses the other line-end order; recorded over TCP.
    refusing.SetRefusalPrompt('#');
    refusing.Refuse("STA");
    refusing.SetLfCr(true);
    recorder.Record("transaction-refused.bin", TDialogue::kTransaction, true, ModelPeer(refusing));
  }

  // The firmware version of a known model, of one whose profile is named
  // by another, and of one without a profile.
  for (const char* name : {"QX7P", "QX9CVP", "QX8YFP", "ZZ9"}) {
    TControllerModel model;
    model.SetModel(name);
    recorder.Record(std::string("firmware-") + name + ".bin", TDialogue::kFirmwareVersion, false,
                    ModelPeer(model));
  }

  // The file listing over a serial line and over TCP, from the old shells,
  // from firmware without shells, and with the other line ends.
  const struct {
    const char* name;
    bool tcp;
    int shellVersion;
    bool lfcr;
  } listings[] = {
      {"listing-serial.bin", false, 3, false},
      {"listing-tcp.bin", true, 3, false},
      {"listing-version4.bin", false, 4, false},
      {"listing-lfcr.bin", false, 3, true},
  };
  for (const auto& listing : listings) {
    // A fresh model and store per listing, seeded as in TextFiles, so only the shell version, line
    // ends and link differ.
    TControllerModel model;
    model.SetStore(std::make_unique<rr::sim::TFileStore>());
    model.Store()->Seed();
    model.Store()->Write("PATTERNS.DAT", std::string(12345, 'p'));
    model.SetShellVersion(listing.shellVersion);
    model.SetLfCr(listing.lfcr);
    recorder.Record(listing.name, TDialogue::kListing, listing.tcp, ModelPeer(model));
  }

  // Stations uploaded from controllers of three series, and from one that
  // sends a field more than the window shows.
  const struct {
    const char* name;
    const char* model;
    const char* pointer;
    bool extraField;
  } uploads[] = {
      {"stations-QX7P.bin", "QX7P", "Ver_QX7;QX7P;QX7E;QX7PE", false},
      {"stations-QX4S.bin", "QX4S", "Ver_QX4S;QX4SP", false},
      {"stations-QX8CVP.bin", "QX8CVP", "Ver_QX8CV;QX8CVP", false},
      {"stations-QX7P-extra-field.bin", "QX7P", "Ver_QX7;QX7P;QX7E;QX7PE", true},
  };
  for (const auto& upload : uploads) {
    TControllerModel model;
    model.SetModel(upload.model);
    // The model is first loaded by a download, so the recorded upload brings back stations it
    // holds.
    DownloadStations(model, upload.pointer);
    // The extra field is set after the download, so it only affects what the upload sends.
    model.Stations().SetExtraField(upload.extraField);
    recorder.Record(upload.name, TDialogue::kStationsUpload, false, ModelPeer(model));
  }

  // Trajectory patterns of every type.
  {
    TControllerModel model;
    std::int32_t number = 2;
    for (const std::int32_t type : {10, 30, 50, 51}) {
      // Slot 0 holds the type and the rest i*1250 - 5000 + type: for type 10, slot 1 is -3740.
      rr::sim::TPatternTable::TValues values{};
      values[0] = type;
      for (std::size_t i = 1; i < values.size(); ++i) {
        values[i] = static_cast<std::int32_t>(i * 1250) - 5000 + type;
      }
      model.Patterns().Set(number, values);
      // Pattern numbers 2, 13, 24 and 35.
      number += 11;
    }
    recorder.Record("patterns.bin", TDialogue::kPatternsUpload, false, ModelPeer(model));
  }
}

}  // namespace

int main(int argc, char** argv) {
  // Exactly one argument, the corpus folder; anything else exits with 2.
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s CORPUS_FOLDER\n", argv[0]);
    return 2;
  }
  try {
    // Installed before any writer or dialogue runs.
    rr::fuzz::InstallScriptHost();
    TCorpus corpus{fs::path(argv[1])};
    // Files already written stay if a later step throws; the exception's message is printed and
    // the exit code is 1.
    IniFiles(corpus);
    StationFiles(corpus);
    TrajectoryFiles(corpus);
    JoggingFiles(corpus);
    DesktopFiles(corpus);
    ByteReaderFiles(corpus);
    TextFiles(corpus);
    DialogueFiles(corpus);
    // Totals count every file written, including ones that replaced an earlier file of the same
    // name.
    std::printf("%d files, %zu bytes\n", corpus.Files(), corpus.Bytes());
  } catch (const std::exception& e) {
    std::fprintf(stderr, "%s\n", e.what());
    return 1;
  }
  return 0;
}
