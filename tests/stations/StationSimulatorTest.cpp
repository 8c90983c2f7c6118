// Stations against the controller simulator on loopback, for every profile
// of the default configuration: upload, save the file, load it, download
// it, upload again, and the cells are the same.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "config/Configuration.h"
#include "terminal/FirmwareVersion.h"
#include "common/ByteStream.h"
#include "common/Constants.h"
#include "common/Utils.h"
#include "stations/StationTransfer.h"
#include "stations/Stations.h"
#include "support/Simulator.h"
#include "support/TempDir.h"
#include "support/TestHost.h"
#include "terminal/Terminal.h"

namespace rr {
namespace {

using Strings = std::vector<std::string>;

// Every cell of every station, in order.
Strings AllCells(const TStationsObject& stations) {
  Strings cells;
  for (int s = 0; s < stations.Count(); ++s) {
    const TStation& station = stations.Get(s);
    cells.push_back("[" + station.Name() + "]");
    for (int p = 0; p < station.ParamCount(); ++p) {
      for (const std::string& cell : station.Param(p).Cells()) cells.push_back(cell);
    }
  }
  return cells;
}

// Values the controller can hold: numbers that differ per station,
// parameter and cell, line numbers where a line number belongs, and a map
// with one entry in use.
void FillDistinct(TStationsObject& stations) {
  for (int s = 0; s < stations.Count(); ++s) {
    TStation& station = stations.Get(s);
    for (int p = 0; p < station.ParamCount(); ++p) {
      TParam& param = station.Param(p);
      for (int line = 1; line <= param.LineCount; ++line) {
        for (int item = 1; item <= param.ItemCount; ++item) {
          param.SetCell(item, line, std::to_string(1000 * (s + 1) + 100 * p + 10 * line + item));
        }
        if (param.Kind == 3 || param.Kind == 4) param.SetCell(1, line, std::to_string(line));
        if (param.Kind == 4 && line != 2) {
          // An empty entry is never sent: it holds no trajectory.
          param.SetCell(2, line, "-");
          param.SetCell(3, line, "0");
        } else if (param.Kind == 4) {
          param.SetCell(2, line, stations.Get(0).Name());
        }
      }
    }
  }
}

class StationSimulatorTest : public ::testing::TestWithParam<TFirmwareIndexEntry> {
 protected:
  StationSimulatorTest() {
    host.TestClock().SetRealWaitLimit(2000);
    config = TConfiguration::Open(dir.Path(), {});
    host.SetConfiguration(config.get());
  }
  ~StationSimulatorTest() override { host.SetConfiguration(nullptr); }

  test::TTempDir dir;
  test::TTestHost host;
  std::unique_ptr<TConfiguration> config;
};

TEST_P(StationSimulatorTest, UploadSaveLoadDownloadUploadKeepsEveryCell) {
  const TFirmwareIndexEntry& entry = GetParam();
  // The base model: the pointer's text between "Ver_" and the first ";".
  const std::string model = ExtractField(entry.VersionPointer.substr(4), ";", 1);
  test::TSimulator sim(test::TSimulator::TTransport::Tcp, {"--no-ftp", "--model", model});
  TTerminal terminal;
  ASSERT_TRUE(terminal.Connect("Sim", sim.TcpPreset(), false));
  ReadFirmwareVersion(terminal);
  ASSERT_EQ(terminal.ProfileKey, entry.VersionPointer);

  // Three stations of our own into the controller.
  TStationsObject mine(*config, entry.VersionPointer);
  for (const char* name : {"CASS1", "ALIGN", "PM2"}) {
    mine.AddStation(name);
    mine.SetDefaults(mine.Count() - 1);
  }
  FillDistinct(mine);
  host.AnswerNext(mbYes);
  ASSERT_TRUE(DownloadStationsDocument(terminal, mine, {}));
  ASSERT_EQ(host.MessageTexts(), Strings{"Save stations?"}) << model;

  TStationsObject first(*config, "");
  first.Upload(terminal);
  ASSERT_EQ(first.Count(), 3) << model;
  EXPECT_EQ(first.ProfilePointer, entry.VersionPointer);

  TByteWriter file;
  first.SaveToStream(file);
  TStationsObject loaded(*config, "");
  TByteReader in(file.Data());
  loaded.LoadFromStream(in);
  TByteWriter again;
  loaded.SaveToStream(again);
  EXPECT_EQ(again.Data(), file.Data());

  ASSERT_TRUE(sim.Control("stations clear"));
  host.AnswerNext(mbNo);
  ASSERT_TRUE(DownloadStationsDocument(terminal, loaded, {}));
  TStationsObject second(*config, "");
  second.Upload(terminal);
  EXPECT_EQ(AllCells(second), AllCells(first)) << model;

  // What the controller holds is what we sent, where it can hold it.
  for (int s = 0; s < first.Count(); ++s) {
    for (int p = 0; p < first.Get(s).ParamCount(); ++p) {
      const TParam& sent = mine.Get(s).Param(p);
      const TParam& back = first.Get(s).Param(p);
      // The second point's two extra values of "CV" profiles are never sent.
      const int items = sent.Kind == 6 && entry.VersionPointer.find("CV") != std::string::npos
                            ? sent.ItemCount - 2
                            : sent.ItemCount;
      for (int line = 1; line <= sent.LineCount; ++line) {
        for (int item = 1; item <= items; ++item) {
          EXPECT_EQ(back.GetCell(item, line), sent.GetCell(item, line))
              << model << " " << first.Get(s).Name() << " " << sent.ReadCommand << " (" << item
              << "," << line << ")";
        }
      }
    }
  }
  EXPECT_TRUE(host.MessageTexts().size() == 2) << "no refusal on the way";
}

std::vector<TFirmwareIndexEntry> DefaultProfiles() {
  test::TTempDir dir;
  return TConfiguration::Open(dir.Path(), {})->FirmwareIndex();
}

INSTANTIATE_TEST_SUITE_P(EveryDefaultProfile, StationSimulatorTest,
                         ::testing::ValuesIn(DefaultProfiles()),
                         [](const ::testing::TestParamInfo<TFirmwareIndexEntry>& profile) {
                           return "FirmVer" + std::to_string(profile.param.Number);
                         });

}  // namespace
}  // namespace rr
