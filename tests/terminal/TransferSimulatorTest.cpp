// Whole controller files between the terminal and the simulator: XModem
// over a pseudo-terminal, FTP over loopback TCP.
#include <gtest/gtest.h>

#include "config/Configuration.h"
#include "common/FileUtil.h"
#include "support/Simulator.h"
#include "support/TempDir.h"
#include "support/TestHost.h"
#include "terminal/Terminal.h"

namespace rr {
namespace {

using test::TSimulator;

// XModem pads the last block with 0x1A; the receiver keeps the padding.
std::string Padded(std::string bytes) {
  if (bytes.size() % 128 != 0) bytes.append(128 - bytes.size() % 128, '\x1A');
  return bytes;
}

std::string AllBytes(std::size_t size) {
  std::string bytes(size, '\0');
  for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>((i * 7 + i / 256) & 0xFF);
  return bytes;
}

class TransferSimulatorTest : public ::testing::Test {
 protected:
  TransferSimulatorTest() {
    host.TestClock().SetRealWaitLimit(2000);
    host.SetAppPath(local.Path());
    terminal.SetView(&view);
  }

  void Configure(const std::string& extra) {
    local.Write("REZedad.ini", "[Common]\r\n" + extra);
    config = TConfiguration::Open(local.Path(), {});
    host.SetConfiguration(config.get());
  }

  test::TTempDir local;  // the PC side
  test::TTempDir store;  // the controller's files
  test::TTestHost host;
  std::unique_ptr<TConfiguration> config;
  TTerminal terminal;
  TMemoryTerminalView view;
};

TEST_F(TransferSimulatorTest, XModemBothWaysOverASerialLine) {
  const std::string content = AllBytes(1000);
  store.Write("KPLSAVE.MAC", content);
  TSimulator sim(TSimulator::TTransport::Pty, {"--store", store.Path(), "--baud", "9600"});
  Configure("[SerialPorts]\r\nCOM1=" + sim.PtyPath() + "\r\n");
  ASSERT_TRUE(terminal.Connect("Serial", "COM1,9600,8,1", false));

  ASSERT_TRUE(terminal.UploadFile("KPLSAVE.MAC", local.File("k.mac"), true, false));
  EXPECT_EQ(local.Read("k.mac"), Padded(content));
  EXPECT_EQ(view.Lines()[view.LineCount() - 2], "[Uploading KPLSAVE.MAC ...... Done.]");

  local.Write("new.mac", "MOVE 1\r\nMOVE 2\r\n");
  ASSERT_TRUE(terminal.DownloadFile(local.File("new.mac"), "NEW.MAC", true));
  EXPECT_EQ(store.Read("NEW.MAC"), Padded("MOVE 1\r\nMOVE 2\r\n"));
  // The controller is back at its prompt and answers commands.
  EXPECT_EQ(terminal.SendCommand("RFV\r").Text, "QX7P-1.04");
}

TEST_F(TransferSimulatorTest, FtpBothWaysOverTcpAndTheSaveCommand) {
  const std::string content = AllBytes(3000);
  store.Write("CCD.BIN", content);
  TSimulator sim(TSimulator::TTransport::Tcp, {"--store", store.Path()});
  Configure("");
  ASSERT_TRUE(terminal.Connect("Net", sim.TcpPreset(), false));

  ASSERT_TRUE(terminal.UploadFile("CCD.BIN", local.File("ccd.bin"), true, false));
  EXPECT_EQ(local.Read("ccd.bin"), content);  // FTP moves the bytes as they are

  local.Write("up.mac", "TEXT\r\n");
  ASSERT_TRUE(terminal.DownloadFile(local.File("up.mac"), "UP.MAC", true));
  EXPECT_EQ(store.Read("UP.MAC"), "TEXT\r\n");

  // A file the controller does not have: one try, the server's complaint.
  EXPECT_FALSE(terminal.UploadFile("NONE.BIN", local.File("none.bin"), true, false));
  EXPECT_FALSE(FileExists(local.File("none.bin")));
  EXPECT_EQ(terminal.SendCommand("RFV\r").Text, "QX7P-1.04");
}

TEST_F(TransferSimulatorTest, SecsiCarriesCommandsAndFilesOverTcpAndSerial) {
  const std::string content = AllBytes(700);
  store.Write("SYSTEM.CFG", content);
  {
    TSimulator sim(TSimulator::TTransport::Tcp, {"--secsi", "--store", store.Path(), "--no-ftp"});
    Configure("");
    ASSERT_TRUE(terminal.Connect("Secs", sim.SecsiTcpPreset(), false));
    EXPECT_EQ(terminal.SendCommand("RFV\r").Text, "QX7P-1.04");
    // Not a TCP terminal: files go by XModem inside the blocks.
    ASSERT_TRUE(terminal.UploadFile("SYSTEM.CFG", local.File("s.cfg"), true, false));
    EXPECT_EQ(local.Read("s.cfg"), Padded(content));
  }
  TSimulator sim(TSimulator::TTransport::Pty, {"--secsi", "--store", store.Path()});
  ASSERT_TRUE(terminal.Connect("Secs", sim.SecsiSerialPreset(9600), false));
  local.Write("d.mac", "DATA");
  ASSERT_TRUE(terminal.DownloadFile(local.File("d.mac"), "D.MAC", true));
  EXPECT_EQ(store.Read("D.MAC"), Padded("DATA"));
  EXPECT_EQ(terminal.SendCommand("STA\r").Prompt, ">");
}

}  // namespace
}  // namespace rr
