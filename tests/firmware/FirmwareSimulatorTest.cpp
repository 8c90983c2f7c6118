// Firmware backup and update against the controller simulator: XModem over a
// pseudo-terminal, FTP over loopback TCP, the start datagram on loopback UDP,
// and every fault the simulator can play on the way.
#include <dirent.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <set>

#include "common/FileUtil.h"
#include "common/Utils.h"
#include "config/Configuration.h"
#include "firmware/FirmwareBackup.h"
#include "firmware/FirmwareUpdate.h"
#include "support/Simulator.h"
#include "support/TempDir.h"
#include "support/TestHost.h"
#include "terminal/Terminal.h"

namespace rr {
namespace {

using test::TSimulator;
using Strings = std::vector<std::string>;

constexpr const char* kUpdated = "Firmware update completed.";

// Bytes of every value, `size` of them, different for every `seed`.
std::string Bytes(std::size_t size, int seed) {
  std::string bytes(size, '\0');
  for (std::size_t i = 0; i < size; ++i) {
    bytes[i] = static_cast<char>((i * 7 + static_cast<std::size_t>(seed) * 31 + i / 256) & 0xFF);
  }
  return bytes;
}

// A kernel file: its first line is the version the controller then reports.
// XModem fills the last block up to 128 bytes; files of whole blocks cross
// it unchanged.
std::string Kernel(const std::string& version, std::size_t size) {
  std::string text = "Version " + version + "\r\n";
  return text + Bytes(size - text.size(), 3);
}

std::string Blocks(std::string text, std::size_t size) {
  text.resize(size, '#');
  return text;
}

Strings FilesIn(const std::string& folder) {
  Strings names;
  const std::unique_ptr<DIR, int (*)(DIR*)> dir(::opendir(folder.c_str()), &::closedir);
  while (const dirent* item = dir ? ::readdir(dir.get()) : nullptr) {
    const std::string name = item->d_name;
    if (name != "." && name != "..") names.push_back(name);
  }
  std::sort(names.begin(), names.end());
  return names;
}

// The command lines the simulator took, oldest first.
Strings History(TSimulator& sim) {
  const std::optional<std::string> joined = sim.Query("history");
  Strings lines;
  if (!joined) return lines;
  for (int n = 1;; ++n) {
    const std::string line = ExtractField(*joined, "|", n);
    if (line.empty()) break;
    lines.push_back(line);
  }
  return lines;
}

// Whether `wanted` occurs in `lines` in this order (others may come between).
bool InOrder(const Strings& lines, const Strings& wanted) {
  auto at = lines.begin();
  for (const std::string& w : wanted) {
    at = std::find(at, lines.end(), w);
    if (at == lines.end()) return false;
    ++at;
  }
  return true;
}

class FirmwareSimulatorTest : public ::testing::Test {
 protected:
  FirmwareSimulatorTest() {
    host.TestClock().SetRealWaitLimit(2000);
    host.SetAppPath(local.Path());
    terminal.SetView(&view);
  }

  // The controller's files before anything happens: firmware 1.04.
  void SeedController(const std::string& kernelLine = "BRIMLOK.EXE") {
    store.Write("System.cfg", Blocks("QX7P system files\r\n" + kernelLine +
                                         "\r\nSYSTEM.LCD\r\nMECHANIC.INI\r\nPARAM.DAT\r\n",
                                     128));
    store.Write("BRIMLOK.EXE", Kernel("1.04", 512));
    store.Write("SYSTEM.LCD", Bytes(256, 1));
    store.Write("MECHANIC.INI", Blocks("[Mechanic]\r\n", 128));
    store.Write("PARAM.DAT", Blocks("nAxes=4\r\n", 128));
    store.Write("KPLSAVE.MAC", Bytes(384, 2));
    store.Write("STATIONS.DAT", Bytes(128, 4));
  }

  // A firmware set on the PC: firmware 2.00.
  std::string MakeSet() {
    set.Write("System.cfg", Blocks("QX7P 2.00\r\nBRIMLOK.EXE\r\nSYSTEM.LCD\r\nMECHANIC.INI\r\n"
                                   "PARAM.DAT\r\n",
                                   128));
    set.Write("BRIMLOK.EXE", Kernel("2.00", 640));
    set.Write("SYSTEM.LCD", Bytes(256, 11));
    set.Write("MECHANIC.INI", Blocks("[Mechanic 2]\r\n", 128));
    set.Write("PARAM.DAT", Blocks("nAxes=5\r\n", 128));
    set.Write("STATIONS.DAT", Bytes(256, 12));
    set.Write("KPLSAVE.MAC", Bytes(128, 13));
    return set.File("System.cfg");
  }

  void ConnectSerial(TSimulator& sim) {
    local.Write("REZedad.ini", "[Common]\r\n[SerialPorts]\r\nCOM1=" + sim.PtyPath() + "\r\n");
    config = TConfiguration::Open(local.Path(), {});
    host.SetConfiguration(config.get());
    terminal.SetPortLister([path = sim.PtyPath()] { return Strings{path}; });
    ASSERT_TRUE(terminal.Connect("Serial", "COM1,115200,8,1", false));
  }

  void ConnectTcp(TSimulator& sim) {
    local.Write("REZedad.ini", "[Common]\r\n");
    config = TConfiguration::Open(local.Path(), {});
    host.SetConfiguration(config.get());
    ASSERT_TRUE(terminal.Connect("Net", sim.TcpPreset(), false));
  }

  TFirmwareOutcome Update(const std::string& configFile, const TUpdateOptions& options = {}) {
    return RunFirmwareUpdate(
        terminal, configFile, [](const std::string& c) { return FillUpdateSelection(c); }, options);
  }

  static Strings SetFiles() {
    return {"BRIMLOK.EXE",  "KPLSAVE.MAC", "MECHANIC.INI", "PARAM.DAT",
            "STATIONS.DAT", "SYSTEM.LCD",  "System.cfg"};
  }

  // A whole set went in: said once, the new version runs, every file of the
  // set is the controller's, and the terminal is online and usable again.
  void ExpectWholeSetUpdated(const TFirmwareOutcome& outcome) {
    EXPECT_TRUE(outcome.Completed) << outcome.StoppedAt;
    EXPECT_EQ(host.MessageTexts(), Strings{kUpdated});
    EXPECT_EQ(outcome.Version, "QX7P-2.00");
    for (const std::string& name : SetFiles()) EXPECT_EQ(store.Read(name), set.Read(name)) << name;
    EXPECT_FALSE(terminal.Offline);
    EXPECT_TRUE(terminal.DisplayEnabled);
    EXPECT_FALSE(terminal.SkipDadSave);
    EXPECT_FALSE(host.ProgressVisible());
  }

  test::TTempDir local;   // the program's folder
  test::TTempDir store;   // the controller's files
  test::TTempDir set;     // a firmware set
  test::TTempDir backup;  // where a backup goes
  test::TTestHost host;
  std::unique_ptr<TConfiguration> config;
  TTerminal terminal;
  TMemoryTerminalView view;
};

TEST_F(FirmwareSimulatorTest, BackupOverSerialCopiesEveryFileWhole) {
  // The kernel named in lower case is asked for and kept in upper case.
  SeedController("brimlok.exe");
  store.Write("LOCATION.DAT", Bytes(128, 5));
  TSimulator sim(TSimulator::TTransport::Pty, {"--store", store.Path(), "--baud", "115200"});
  ConnectSerial(sim);

  const TFirmwareOutcome outcome = RunFirmwareBackup(terminal, backup.Path());

  EXPECT_TRUE(outcome.Completed) << outcome.StoppedAt;
  EXPECT_EQ(host.MessageTexts(), Strings{"Firmware backup completed."});
  Strings expected = SetFiles();
  expected.push_back("LOCATION.DAT");
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(FilesIn(backup.Path()), expected);
  for (const std::string& name : expected) {
    EXPECT_EQ(backup.Read(name), store.Read(name)) << name;
  }
  EXPECT_FALSE(host.ProgressVisible());
  EXPECT_TRUE(terminal.DisplayEnabled);
  EXPECT_FALSE(terminal.OperationBusy);
}

TEST_F(FirmwareSimulatorTest, BackupOverTcpReportsAMissingMacroFileAndGoesOn) {
  SeedController();
  store.Write("BRIMLOK.EXE", Kernel("1.04", 3001));  // FTP keeps any size
  TSimulator sim(TSimulator::TTransport::Tcp, {"--store", store.Path()});
  ConnectTcp(sim);
  ::unlink(store.File("KPLSAVE.MAC").c_str());  // the simulator writes one at start

  const TFirmwareOutcome outcome = RunFirmwareBackup(terminal, backup.Path());

  EXPECT_TRUE(outcome.Completed);
  EXPECT_EQ(host.MessageTexts(), (Strings{"Can not find file KPLSAVE.MAC in the controller.",
                                          "Firmware backup completed."}));
  Strings expected = SetFiles();
  expected.erase(std::find(expected.begin(), expected.end(), "KPLSAVE.MAC"));
  EXPECT_EQ(FilesIn(backup.Path()), expected);
  for (const std::string& name : expected) EXPECT_EQ(backup.Read(name), store.Read(name)) << name;
}

TEST_F(FirmwareSimulatorTest, BackupStopsAtAFirmwareFileTheControllerLacksAndLeavesNoPart) {
  SeedController();
  ::unlink(store.File("MECHANIC.INI").c_str());
  TSimulator sim(TSimulator::TTransport::Tcp, {"--store", store.Path()});
  ConnectTcp(sim);

  const TFirmwareOutcome outcome = RunFirmwareBackup(terminal, backup.Path());

  EXPECT_FALSE(outcome.Completed);
  EXPECT_EQ(outcome.StoppedAt, "MECHANIC.INI");
  ASSERT_EQ(host.Messages().size(), 1u);
  EXPECT_EQ(host.Messages()[0].Text.rfind("Error receiving file MECHANIC.INI.\r\nLast error: ", 0),
            0u)
      << host.Messages()[0].Text;
  // What came before it is whole; nothing of it or after it is there.
  EXPECT_EQ(FilesIn(backup.Path()), (Strings{"BRIMLOK.EXE", "SYSTEM.LCD"}));
}

TEST_F(FirmwareSimulatorTest, BackupOfAControllerThatDoesNotAnswerSaysSoAndCopiesNothing) {
  SeedController();
  TSimulator sim(TSimulator::TTransport::Tcp, {"--store", store.Path()});
  ConnectTcp(sim);
  ASSERT_TRUE(sim.Control("silent on"));
  host.TestClock().SetRealWaitLimit(50);  // silence costs virtual time only

  const TFirmwareOutcome outcome = RunFirmwareBackup(terminal, backup.Path());

  EXPECT_FALSE(outcome.Completed);
  EXPECT_EQ(host.MessageTexts(), Strings{"Terminal is off line."});
  EXPECT_TRUE(FilesIn(backup.Path()).empty());
}

TEST_F(FirmwareSimulatorTest, UpdateOfAnOldControllerOverSerial) {
  SeedController();
  const std::string cfg = MakeSet();
  TSimulator sim(TSimulator::TTransport::Pty, {"--store", store.Path(), "--baud", "115200"});
  ConnectSerial(sim);
  ASSERT_TRUE(sim.Control("history clear"));

  const TFirmwareOutcome outcome = Update(cfg);

  ExpectWholeSetUpdated(outcome);
  EXPECT_TRUE(InOrder(
      History(sim),
      {"exit", ".QUIT", "lfdman /1:W /2:R", "del BRIMLOK.EXE", "del SYSTEM.LCD", "del System.cfg",
       "lfdman /F /1:W /2:R", "lft r System.cfg", "lft r BRIMLOK.EXE", "lft r SYSTEM.LCD",
       "lfdman /1:R /2:W", "del PARAM.DAT", "lft r PARAM.DAT", "del MECHANIC.INI",
       "lft r MECHANIC.INI", "lft r STATIONS.DAT", "lft r KPLSAVE.MAC", "run", "RFV"}));
  EXPECT_TRUE(InOrder(view.Lines(),
                      {"[Zone 1 write. (lfdman /1:W /2:R)]", "[Deleting old BRIMLOK.EXE file.]",
                       "[Starting the new firmware. Please wait...]"}));
}

TEST_F(FirmwareSimulatorTest, UpdateOfAVersion4ControllerOverTcp) {
  SeedController();
  const std::string cfg = MakeSet();
  TSimulator sim(TSimulator::TTransport::Tcp, {"--store", store.Path(), "--shell-version", "4"});
  ConnectTcp(sim);
  ASSERT_TRUE(sim.Control("history clear"));

  const TFirmwareOutcome outcome = Update(cfg);

  // The kernel went as BRIMLOK.TMP and the controller put it in place.
  ExpectWholeSetUpdated(outcome);
  EXPECT_FALSE(FileExists(store.File("BRIMLOK.TMP")));
  const Strings history = History(sim);
  EXPECT_TRUE(InOrder(history, {".quit 5", "RFV"}));
  // No shell commands and no saves between the files: the restart keeps them.
  for (const std::string& line : history) {
    EXPECT_TRUE(line.rfind("lfdman", 0) != 0 && line.rfind("del ", 0) != 0 && line != ".dad_save")
        << line;
  }
  EXPECT_EQ(sim.Query("stats firmware").value_or("").rfind("restarts=1 boots=1", 0), 0u);
}

TEST_F(FirmwareSimulatorTest, UpdateOfAnOldControllerOverTcpStartsItByDatagram) {
  SeedController();
  const std::string cfg = MakeSet();
  TSimulator sim(TSimulator::TTransport::Tcp, {"--store", store.Path()});
  ConnectTcp(sim);
  TUpdateOptions options;
  options.StartPort = static_cast<std::uint16_t>(std::stoi(sim.Query("startport").value_or("0")));
  ASSERT_GT(options.StartPort, 0);

  const TFirmwareOutcome outcome = Update(cfg, options);

  ExpectWholeSetUpdated(outcome);
  const std::string stats = sim.Query("stats firmware").value_or("");
  EXPECT_NE(stats.find("starts=1 down=0 deletes=0 lfdman=0"), std::string::npos) << stats;
}

TEST_F(FirmwareSimulatorTest, UpdateOfAVersion4ControllerOverSerialWithAScript) {
  SeedController();
  const std::string cfg = MakeSet();
  // The set-up script: a refused line is asked about and, ignored, passed.
  set.Write("SETUP.TXT", "SVN\r\nNOSUCH 1\r\nSVF\r\n");
  TSimulator sim(TSimulator::TTransport::Pty,
                 {"--store", store.Path(), "--baud", "115200", "--shell-version", "4"});
  ConnectSerial(sim);
  ASSERT_TRUE(sim.Control("history clear"));
  host.AnswerNext(mbIgnore);

  const TFirmwareOutcome outcome = Update(cfg);

  EXPECT_TRUE(outcome.Completed) << outcome.StoppedAt;
  EXPECT_EQ(host.MessageTexts(), (Strings{"Error line: NOSUCH 1", kUpdated}));
  EXPECT_EQ(host.Messages()[0].Buttons, mbAbort | mbIgnore);
  EXPECT_EQ(outcome.Version, "QX7P-2.00");
  EXPECT_TRUE(InOrder(History(sim), {".dad_save 0", ".download System.cfg", ".download BRIMLOK.TMP",
                                     ".quit 5", "RFV", "SVN", "NOSUCH 1", "SVF"}));
  EXPECT_EQ(store.Read("BRIMLOK.EXE"), set.Read("BRIMLOK.EXE"));
}

TEST_F(FirmwareSimulatorTest, KernelAloneOnAnOldSerialControllerGoesUnderItsOwnName) {
  // The controller calls its kernel otherwise than the set does.
  SeedController("KERNEL.EXE");
  store.Write("KERNEL.EXE", Kernel("1.04", 256));
  const std::string cfg = MakeSet();
  TSimulator sim(TSimulator::TTransport::Pty, {"--store", store.Path(), "--baud", "115200"});
  ConnectSerial(sim);
  ASSERT_TRUE(sim.Control("history clear"));
  const std::string systemBefore = store.Read("System.cfg");

  const TFirmwareOutcome outcome = RunFirmwareUpdate(terminal, cfg, [](const std::string& c) {
    TUpdateSelection s = FillUpdateSelection(c);
    s.FirmwareTicked = {true, false, false, false};
    s.StationsTicked = s.MacrosTicked = false;
    return std::optional<TUpdateSelection>(s);
  });

  EXPECT_TRUE(outcome.Completed) << outcome.StoppedAt;
  EXPECT_EQ(outcome.Version, "QX7P-2.00");
  const Strings history = History(sim);
  EXPECT_TRUE(InOrder(history, {"lfdman /1:W /2:R", "del KERNEL.EXE", "lfdman /F /1:W /2:R",
                                "lft r KERNEL.EXE", "lfdman /1:R /2:W", "run"}));
  for (const std::string& line : history) {
    EXPECT_TRUE(line != "del System.cfg" && line != "lft r System.cfg" &&
                line != "lft r BRIMLOK.EXE" && line.rfind("del PARAM", 0) != 0)
        << line;
  }
  EXPECT_EQ(store.Read("KERNEL.EXE"), set.Read("BRIMLOK.EXE"));
  EXPECT_EQ(store.Read("System.cfg"), systemBefore);
}

TEST_F(FirmwareSimulatorTest, CancelWhileTheControllerRestartsEndsTheUpdateAtOnce) {
  SeedController();
  const std::string cfg = MakeSet();
  TSimulator sim(TSimulator::TTransport::Tcp, {"--store", store.Path(), "--shell-version", "4"});
  ConnectTcp(sim);
  ASSERT_TRUE(sim.Control("fwfault noreturn"));
  // The user answers the progress dialog's Cancel with Yes once the
  // restart shows.
  host.OnProcessEvents([&] {
    const auto& shown = host.ProgressShown();
    if (!terminal.CancelRequested && !shown.empty() &&
        shown.back().Caption == "Rebooting the controller." && host.ProgressVisible()) {
      terminal.CancelOperation();
    }
  });

  const TFirmwareOutcome outcome = Update(cfg);
  host.OnProcessEvents({});

  EXPECT_FALSE(outcome.Completed);
  EXPECT_EQ(outcome.StoppedAt, "Rebooting the controller.");
  EXPECT_EQ(host.MessageTexts(), Strings{});
  EXPECT_EQ(host.ProgressShown().back().Mode, 2);  // with its Cancel button
  EXPECT_FALSE(host.ProgressVisible());
  EXPECT_TRUE(terminal.DisplayEnabled);
  EXPECT_FALSE(terminal.OperationBusy);
}

// Each fault of the simulator stops the update at its step, with its
// message, and the update never says it completed.
struct TFaultCase {
  const char* Fault;
  TSimulator::TTransport Transport;
  int ShellVersion;
  const char* StoppedAt;
  const char* Message;  // the first message, or its beginning
  // Real milliseconds one wait may take: where the fault is silence, the
  // time-outs run on the test clock.
  int RealWaitMs = 2000;
};

class FirmwareFaultTest : public FirmwareSimulatorTest,
                          public ::testing::WithParamInterface<TFaultCase> {};

TEST_P(FirmwareFaultTest, StopsAtTheStepWithItsMessage) {
  const TFaultCase& c = GetParam();
  SeedController();
  const std::string cfg = MakeSet();
  const std::string before = store.Read("BRIMLOK.EXE");
  Strings options = {"--store", store.Path(), "--shell-version", std::to_string(c.ShellVersion)};
  if (c.Transport == TSimulator::TTransport::Pty) {
    options.insert(options.end(), {"--baud", "115200"});
  }
  TSimulator sim(c.Transport, options);
  if (c.Transport == TSimulator::TTransport::Pty) {
    ConnectSerial(sim);
  } else {
    ConnectTcp(sim);
  }
  ASSERT_TRUE(sim.Control(std::string("fwfault ") + c.Fault));
  host.TestClock().SetRealWaitLimit(c.RealWaitMs);
  TUpdateOptions limits;
  limits.ReconnectLimitMs = 6000;

  const TFirmwareOutcome outcome = Update(cfg, limits);

  EXPECT_FALSE(outcome.Completed);
  EXPECT_EQ(outcome.StoppedAt, c.StoppedAt);
  const Strings messages = host.MessageTexts();
  EXPECT_EQ(std::count(messages.begin(), messages.end(), kUpdated), 0);
  if (*c.Message != '\0') {
    ASSERT_FALSE(messages.empty());
    EXPECT_EQ(messages[0].rfind(c.Message, 0), 0u) << messages[0];
  }
  EXPECT_TRUE(terminal.DisplayEnabled);
  EXPECT_FALSE(terminal.OperationBusy);
  EXPECT_FALSE(terminal.SkipDadSave);
  EXPECT_FALSE(host.ProgressVisible());
  // Nothing after the failed step changed the kernel the controller runs.
  if (std::string(c.Fault) != "version") {
    EXPECT_EQ(store.Read("BRIMLOK.EXE"), before);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Faults, FirmwareFaultTest,
    ::testing::Values(
        // "del" refused: said, and the file it could not delete takes no
        // new content either.
        TFaultCase{"delete", TSimulator::TTransport::Pty, 3, "System.cfg", "DOS Error.", 2},
        // The flash disk stays locked: nothing is sent.
        TFaultCase{"flash", TSimulator::TTransport::Pty, 3, "Zone 1 write.", "DOS Error."},
        // The shell stops answering.
        TFaultCase{"hang", TSimulator::TTransport::Pty, 3, "Zone 1 write.", "Time out.", 2},
        // The controller never comes back from its restart.
        TFaultCase{"noreturn", TSimulator::TTransport::Tcp, 4, "Rebooting the controller.",
                   "Time out.", 2},
        TFaultCase{"noreturn", TSimulator::TTransport::Pty, 4, "Rebooting the controller.",
                   "Time out.", 2},
        // It comes back running the kernel it had.
        TFaultCase{"version", TSimulator::TTransport::Tcp, 4, "RFV",
                   "The controller still reports the version it had before"}),
    [](const ::testing::TestParamInfo<TFaultCase>& param) {
      return std::string(param.param.Fault) +
             (param.param.Transport == TSimulator::TTransport::Pty ? "Serial" : "Tcp");
    });

// A set that cannot be sent whole is refused before the controller hears
// a byte of the update.
TEST_F(FirmwareSimulatorTest, BadSetsAreRefusedBeforeAnythingIsSent) {
  SeedController();
  TSimulator sim(TSimulator::TTransport::Tcp, {"--store", store.Path()});
  ConnectTcp(sim);
  const std::string cfg = MakeSet();
  struct TCase {
    const char* Name;
    std::function<void()> Spoil;
    std::string Message;
  };
  const std::vector<TCase> cases = {
      {"missing", [&] { ::unlink(cfg.c_str()); }, "File " + cfg + " not exists."},
      {"short", [&] { set.Write("System.cfg", "QX7P\r\nBRIMLOK.EXE\r\nSYSTEM.LCD\r\n"); },
       "The firmware configuration file " + cfg +
           " is damaged: it has 3 lines, a firmware set needs five"},
      {"outside", [&] { set.Write("System.cfg", "x\r\n../BRIMLOK.EXE\r\nA\r\nB\r\nC\r\n"); },
       "The firmware configuration file " + cfg + " is damaged: line 2 holds no plain file name"},
      {"binary", [&] { set.Write("System.cfg", std::string("x\r\n\0\r\nA\r\nB\r\nC\r\n", 14)); },
       "The firmware configuration file " + cfg + " is damaged: it is not a text file"},
      {"lacks a file", [&] { ::unlink(set.File("MECHANIC.INI").c_str()); },
       "File " + set.File("MECHANIC.INI") + " not exists."},
  };
  for (const TCase& c : cases) {
    MakeSet();
    c.Spoil();
    host.ClearMessages();
    const std::string linesBefore = sim.Query("stats").value_or("?");
    const TFirmwareOutcome outcome = Update(cfg);
    EXPECT_FALSE(outcome.Completed) << c.Name;
    EXPECT_EQ(host.MessageTexts(), Strings{c.Message}) << c.Name;
    EXPECT_EQ(sim.Query("stats").value_or("!"), linesBefore) << c.Name;
  }
}

}  // namespace
}  // namespace rr
