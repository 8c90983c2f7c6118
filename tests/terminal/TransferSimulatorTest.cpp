// Whole controller files between the terminal and the simulator: XModem
// over a pseudo-terminal, FTP over loopback TCP.
#include <gtest/gtest.h>

#include <algorithm>

#include "common/FileUtil.h"
#include "config/Configuration.h"
#include "link/RS232Connection.h"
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

// A serial link that keeps a copy of every byte the program puts on the line.
struct TRecordingSerial : TRS232Connection {
  explicit TRecordingSerial(std::string& record) : record_(record) {}
  bool WriteBytes(std::string_view text) override {
    record_.append(text);
    return TRS232Connection::WriteBytes(text);
  }
  std::string& record_;
};

// The block of one XModem send: SOH, number, complement, data, checksum.
std::string Block(int n, const std::string& data) {
  std::string frame = {'\x01', static_cast<char>(n), static_cast<char>(255 - n)};
  const std::string padded = Padded(data);
  frame += padded;
  unsigned sum = 0;
  for (const char c : padded) sum += static_cast<unsigned char>(c);
  frame += static_cast<char>(sum & 0xFF);
  return frame;
}

TEST_F(TransferSimulatorTest, NothingElseReachesTheLineWhileATransferRuns) {
  std::string line;
  terminal.SetLinkFactory(
      [&line](std::string_view) { return std::make_unique<TRecordingSerial>(line); });
  store.Write("KPLSAVE.MAC", AllBytes(300));
  TSimulator sim(TSimulator::TTransport::Pty, {"--store", store.Path(), "--baud", "9600"});
  Configure("[SerialPorts]\r\nCOM1=" + sim.PtyPath() + "\r\n");
  ASSERT_TRUE(terminal.Connect("Serial", "COM1,9600,8,1", false));

  // Everything a window can do while the transfer keeps the events going:
  // a line typed in the terminal (Enter, F9, Ctrl+C), a command from a
  // timer or a menu, the main window's Stop on the link itself.
  bool fired = false;
  host.OnProcessEvents([&] {
    TConnection* link = terminal.Link();
    if (fired || link == nullptr || !link->Transferring) return;
    fired = true;
    terminal.PostCommand("\r");
    terminal.PostCommand("STP\r");
    terminal.PostCommand("\x03");
    terminal.SendCommand("\r", 50);
    link->Write("STP\r");
  });

  line.clear();
  local.Write("m.mac", "MOVE 1\r\n");
  ASSERT_TRUE(terminal.DownloadFile(local.File("m.mac"), "NEW.MAC", true));
  EXPECT_TRUE(fired);
  EXPECT_EQ(store.Read("NEW.MAC"), Padded("MOVE 1\r\n"));
  // From the command that starts the transfer to its end, the line carries
  // the protocol and nothing else.
  const std::string start = ".download NEW.MAC\r";
  const auto at = line.find(start);
  ASSERT_NE(at, std::string::npos);
  EXPECT_EQ(line.substr(at + start.size(), 133), Block(1, "MOVE 1\r\n") + "\x04");

  fired = false;
  line.clear();
  ASSERT_TRUE(terminal.UploadFile("KPLSAVE.MAC", local.File("k.mac"), true, false));
  EXPECT_TRUE(fired);
  EXPECT_EQ(local.Read("k.mac"), Padded(AllBytes(300)));
  const std::string upload = ".upload KPLSAVE.MAC\r";
  const auto from = line.find(upload);
  ASSERT_NE(from, std::string::npos);
  // Our side of a receive is NAK to begin with and an ACK per block and for
  // the end; then the transfer is over and the prompt is asked for.
  const std::string answers = line.substr(from + upload.size());
  const auto end = answers.find('\r');
  ASSERT_NE(end, std::string::npos);
  EXPECT_EQ(answers.find_first_not_of("\x15\x06"), end) << answers.substr(0, end + 1);
  EXPECT_EQ(std::count(answers.begin(), answers.begin() + static_cast<long>(end), '\x06'), 4);
  EXPECT_EQ(terminal.SendCommand("RFV\r").Text, "QX7P-1.04");
}

}  // namespace
}  // namespace rr
