#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <regex>
#include <string>
#include <utility>
#include <vector>

#include "common/FileUtil.h"
#include "link/TCPConnection.h"
#include "link/TCPIPFTPConnection.h"
#include "sim/UniqueFd.h"
#include "support/FtpServer.h"
#include "support/ProcStatus.h"
#include "support/TempDir.h"
#include "support/TestHost.h"

namespace rr {
namespace {

using sim::TUniqueFd;

constexpr const char* kUser = "kernel";
constexpr const char* kPassword = "vantoqe";

// A listening socket on 127.0.0.1 and a port the system chose.
TUniqueFd ListenOnLoopback() {
  TUniqueFd fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  sockaddr_in address{};
  address.sin_family = AF_INET;
  ::inet_pton(AF_INET, "127.0.0.1", &address.sin_addr);
  if (!fd.Valid() || ::bind(fd.Get(), reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      ::listen(fd.Get(), 4) != 0) {
    ADD_FAILURE() << "cannot listen on the loopback address";
    return {};
  }
  return fd;
}

int PortOf(const TUniqueFd& socket) {
  sockaddr_in address{};
  socklen_t length = sizeof address;
  ::getsockname(socket.Get(), reinterpret_cast<sockaddr*>(&address), &length);
  return ntohs(address.sin_port);
}

// A port on the loopback address where nobody listens.
int ClosedPort() { return PortOf(ListenOnLoopback()); }

std::string AllByteValues() {
  std::string bytes;
  for (int c = 0; c < 256; ++c) bytes += static_cast<char>(c);
  return bytes;
}

// Bytes without a pattern a transfer could get right by accident.
std::string Scrambled(std::size_t size) {
  std::string bytes(size, '\0');
  std::uint32_t state = 12345;
  for (char& c : bytes) {
    state = state * 1103515245u + 12345u;
    c = static_cast<char>(state >> 23);
  }
  return bytes;
}

std::vector<std::string> FilesIn(const std::string& folder) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    names.push_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

int CountStartingWith(const std::vector<std::string>& commands, const std::string& prefix) {
  return static_cast<int>(std::count_if(commands.begin(), commands.end(),
                                        [&](const auto& c) { return c.rfind(prefix, 0) == 0; }));
}

// A controller's FTP server played by the test from the event hook: it
// answers each command with the reply scripted for its verb and, on RETR,
// connects to the data port offered, sends `data` and drops everything.
class TScriptedFtpPeer {
 public:
  TScriptedFtpPeer(std::vector<std::pair<std::string, std::string>> replies, std::string data)
      : replies_(std::move(replies)), data_(std::move(data)) {}

  int Port() const { return PortOf(listener_); }
  const std::vector<std::string>& Commands() const { return commands_; }

  // One look at the sockets, without waiting.
  void Serve() {
    if (!control_.Valid()) {
      pollfd ready{listener_.Get(), POLLIN, 0};
      if (::poll(&ready, 1, 0) != 1) return;
      control_.Reset(::accept4(listener_.Get(), nullptr, nullptr, SOCK_CLOEXEC));
      Say("220 Ready.");
    }
    char chunk[512];
    const ssize_t n = ::recv(control_.Get(), chunk, sizeof chunk, MSG_DONTWAIT);
    if (n > 0) received_.append(chunk, static_cast<std::size_t>(n));
    for (std::size_t end; (end = received_.find("\r\n")) != std::string::npos;) {
      const std::string command = received_.substr(0, end);
      received_.erase(0, end + 2);
      Answer(command);
    }
  }

 private:
  void Say(const std::string& line) {
    const std::string bytes = line + "\r\n";
    ::send(control_.Get(), bytes.data(), bytes.size(), MSG_NOSIGNAL);
  }

  void Answer(const std::string& command) {
    commands_.push_back(command);
    const std::string verb = command.substr(0, command.find(' '));
    if (verb == "PORT") dataPort_ = DataPortOf(command);
    const auto reply = std::find_if(replies_.begin(), replies_.end(),
                                    [&](const auto& r) { return r.first == verb; });
    Say(reply == replies_.end() ? "502 Command not implemented." : reply->second);
    if (verb != "RETR") return;
    TUniqueFd data(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(dataPort_));
    ::inet_pton(AF_INET, "127.0.0.1", &address.sin_addr);
    ASSERT_EQ(::connect(data.Get(), reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ::send(data.Get(), data_.data(), data_.size(), MSG_NOSIGNAL);
    control_.Reset();
  }

  // "PORT 127,0,0,1,p1,p2" -> p1 * 256 + p2
  static int DataPortOf(const std::string& command) {
    const std::size_t last = command.rfind(',');
    const std::size_t before = command.rfind(',', last - 1);
    return std::stoi(command.substr(before + 1, last - before - 1)) * 256 +
           std::stoi(command.substr(last + 1));
  }

  TUniqueFd listener_ = ListenOnLoopback();
  TUniqueFd control_;
  std::vector<std::pair<std::string, std::string>> replies_;
  std::string data_;
  std::string received_;
  std::vector<std::string> commands_;
  int dataPort_ = 0;
};

class FtpTest : public ::testing::Test {
 protected:
  // The command connection's loopback connect needs a real moment.
  FtpTest() { host.TestClock().SetRealWaitLimit(50); }

  // Opens `target` on the command listener with `ftpPort` as the preset's
  // fourth field, and takes the far end of the command connection.
  void Open(TTCPConnection& target, int ftpPort, const char* kind = "TCP/IP") {
    ASSERT_TRUE(target.Open(std::string(kind) + ",127.0.0.1," + std::to_string(PortOf(commands)) +
                            "," + std::to_string(ftpPort)));
    pollfd ready{commands.Get(), POLLIN, 0};
    ASSERT_EQ(::poll(&ready, 1, 1000), 1);
    controller.Reset(::accept4(commands.Get(), nullptr, nullptr, SOCK_CLOEXEC));
    ASSERT_TRUE(controller.Valid());
  }

  test::TTestHost host;
  test::TTempDir local;
  TUniqueFd commands = ListenOnLoopback();
  TUniqueFd controller;  // far end of the command connection
  TTCPConnection link;
};

TEST_F(FtpTest, FilesGoAndComeBackByteForByteUnderTheirExactNames) {
  test::TFtpServer server(kUser, kPassword);
  Open(link, server.Port());

  struct Case {
    std::string name;
    std::string bytes;
  } cases[] = {
      {"MixedCase.Bin", AllByteValues() + AllByteValues()},
      {"empty.txt", ""},
      // Bytes a text-mode transfer would change, under a name full of
      // characters that mean something in a URL or to libcurl.
      {"Odd name & 100%;type=a#x?.Dat", "line\r\nline\nline\r\x80\xff\x1a"},
      {"large.img", Scrambled(3 * 1024 * 1024 + 17)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    local.Write("out", c.bytes);
    EXPECT_EQ(link.SendFile(local.File("out"), c.name), 0);
    EXPECT_EQ(link.LastMessage, "");
    std::string stored;
    EXPECT_TRUE(ReadWholeFile(server.Store() + c.name, stored));
    EXPECT_TRUE(stored == c.bytes);

    EXPECT_EQ(link.ReceiveFile(c.name, local.File("back")), 0);
    EXPECT_EQ(link.LastMessage, "");
    EXPECT_TRUE(local.Read("back") == c.bytes);
    ASSERT_TRUE(server.WaitForCommand("RETR /home/kernel/" + c.name)) << server.Log();
  }
  EXPECT_EQ(FilesIn(local.Path()), (std::vector<std::string>{"back", "out"}));
  EXPECT_GT(host.ProcessEventsCount(), 0);  // the window was served meanwhile

  // What reached the server: every session logged in as the controller
  // expects, asked for binary, offered a loopback data port (active mode)
  // and named the file by its full path, with no directory changes.
  ASSERT_TRUE(server.WaitForCommand("QUIT"));
  const std::vector<std::string> received = server.Commands();
  const int sessions = 2 * static_cast<int>(std::size(cases));
  EXPECT_EQ(CountStartingWith(received, "USER kernel"), sessions);
  EXPECT_EQ(CountStartingWith(received, "TYPE I"), sessions);
  EXPECT_EQ(CountStartingWith(received, "PORT 127,0,0,1,"), sessions);
  for (const char* never : {"TYPE A", "CWD", "PASV", "EPSV", "LIST", "NLST"}) {
    EXPECT_EQ(CountStartingWith(received, never), 0) << never;
  }
  for (const auto& c : cases) {
    EXPECT_EQ(CountStartingWith(received, "STOR /home/kernel/" + c.name), 1) << c.name;
    EXPECT_EQ(CountStartingWith(received, "RETR /home/kernel/" + c.name), 1) << c.name;
  }

  // The command connection went on as it was.
  EXPECT_TRUE(link.Connected);
  EXPECT_TRUE(link.Write("RFV\r"));
  char reply[8] = {};
  EXPECT_EQ(::recv(controller.Get(), reply, sizeof reply, 0), 4);
  EXPECT_STREQ(reply, "RFV\r");
}

TEST_F(FtpTest, ALargeFileMovesBothWaysWithoutBeingHeldInMemory) {
  test::TFtpServer server(kUser, kPassword);
  Open(link, server.Port());
  // Mostly a hole on disk, with marks at both ends and in the middle that a
  // lost or shifted piece would move.
  constexpr std::size_t kSize = std::size_t{96} << 20;
  const std::string mark = Scrambled(4096);
  {
    local.Write("big.img", "");
    std::filesystem::resize_file(local.File("big.img"), kSize);
    std::fstream f(local.File("big.img"), std::ios::in | std::ios::out | std::ios::binary);
    for (const std::size_t at : {std::size_t{0}, kSize / 2 + 3, kSize - mark.size()}) {
      f.seekp(static_cast<std::streamoff>(at));
      f.write(mark.data(), static_cast<std::streamsize>(mark.size()));
    }
  }
  const auto marksIn = [&](const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    std::string got(mark.size(), '\0');
    for (const std::size_t at : {std::size_t{0}, kSize / 2 + 3, kSize - mark.size()}) {
      f.seekg(static_cast<std::streamoff>(at));
      f.read(got.data(), static_cast<std::streamsize>(got.size()));
      if (got != mark) return false;
    }
    return true;
  };

  const std::int64_t peakBefore = test::ProcStatusKb("VmHWM");
  ASSERT_EQ(link.SendFile(local.File("big.img"), "big.img"), 0) << link.LastMessage;
  ASSERT_EQ(link.ReceiveFile("big.img", local.File("back.img")), 0) << link.LastMessage;
  const std::int64_t grownKb = test::ProcStatusKb("VmHWM") - peakBefore;

  EXPECT_EQ(std::filesystem::file_size(server.Store() + "big.img"), kSize);
  EXPECT_TRUE(marksIn(server.Store() + "big.img"));
  EXPECT_EQ(std::filesystem::file_size(local.File("back.img")), kSize);
  EXPECT_TRUE(marksIn(local.File("back.img")));
  // Far less than the file, either way.
  EXPECT_LT(grownKb, 16 * 1024);
  EXPECT_EQ(FilesIn(local.Path()), (std::vector<std::string>{"back.img", "big.img"}));
}

TEST_F(FtpTest, ARetrieveThatFailsLeavesTheLocalFileAsItWas) {
  test::TFtpServer server(kUser, kPassword);
  Open(link, server.Port());
  local.Write("keep.txt", "old contents");

  EXPECT_EQ(link.ReceiveFile("Missing.txt", local.File("keep.txt")), -1);
  EXPECT_EQ(link.LastMessage, "550 /home/kernel/Missing.txt is not retrievable.");
  EXPECT_EQ(local.Read("keep.txt"), "old contents");
  EXPECT_EQ(link.ReceiveFile("Missing.txt", local.File("new.txt")), -1);
  EXPECT_EQ(FilesIn(local.Path()), std::vector<std::string>{"keep.txt"});

  // A store the server refuses fails with its words too.
  EXPECT_EQ(link.SendFile(local.File("keep.txt"), "no/such/folder.txt"), -1);
  EXPECT_EQ(link.LastMessage, "550 No such file or directory.");

  // A success clears the previous failure.
  EXPECT_EQ(link.SendFile(local.File("keep.txt"), "Present.txt"), 0);
  EXPECT_EQ(link.LastMessage, "");

  // A line break in a name cannot smuggle in a command of its own.
  EXPECT_EQ(link.ReceiveFile("x\r\nDELE /home/kernel/Present.txt", local.File("keep.txt")), -1);
  EXPECT_EQ(link.LastMessage, "path contains control characters");
  EXPECT_EQ(FilesIn(server.Store()), std::vector<std::string>{"Present.txt"});
  EXPECT_EQ(local.Read("keep.txt"), "old contents");
}

TEST_F(FtpTest, ARefusedLogInFailsWithTheServersWords) {
  test::TFtpServer server(kUser, "another");
  Open(link, server.Port());
  local.Write("out.txt", "data");

  // (The server holds back its refusal for a few seconds.)
  EXPECT_EQ(link.SendFile(local.File("out.txt"), "up.txt"), -1);
  EXPECT_EQ(link.LastMessage, "530 Authentication failed.");
  EXPECT_EQ(FilesIn(server.Store()), std::vector<std::string>{});
}

TEST_F(FtpTest, AControllerThatDiesInMidFileLeavesNoHalfFile) {
  // Announces ten bytes, sends five, then drops both connections.
  TScriptedFtpPeer peer({{"USER", "331 Password required."},
                         {"PASS", "230 Logged in."},
                         {"PWD", "257 \"/\" is the current directory."},
                         {"PORT", "200 PORT command successful."},
                         {"TYPE", "200 Type set to I."},
                         {"SIZE", "213 10"},
                         {"RETR", "150 Opening BINARY mode data connection."}},
                        "12345");
  Open(link, peer.Port());
  host.OnProcessEvents([&] { peer.Serve(); });
  local.Write("keep.txt", "old contents");

  EXPECT_EQ(link.ReceiveFile("Big.dat", local.File("keep.txt")), -1);
  ASSERT_FALSE(peer.Commands().empty());
  EXPECT_EQ(peer.Commands().back(), "RETR /home/kernel/Big.dat");
  // This libcurl reports the cut itself only by its code's text.
  EXPECT_EQ(link.LastMessage, "Transferred a partial file");
  EXPECT_EQ(local.Read("keep.txt"), "old contents");
  EXPECT_EQ(FilesIn(local.Path()), std::vector<std::string>{"keep.txt"});
}

TEST_F(FtpTest, FailuresBeforeTheServerSaysAnythingGetLibcurlsAccount) {
  local.Write("keep.txt", "old contents");
  const int closedPort = ClosedPort();
  Open(link, closedPort);

  EXPECT_EQ(link.SendFile(local.File("keep.txt"), "up.txt"), -1);
  const std::regex refused("Failed to connect to 127\\.0\\.0\\.1 port " +
                           std::to_string(closedPort) +
                           " after [0-9]+ ms: Couldn't connect to server");
  EXPECT_TRUE(std::regex_match(link.LastMessage, refused)) << link.LastMessage;
  EXPECT_EQ(link.ReceiveFile("keep.txt", local.File("keep.txt")), -1);
  EXPECT_TRUE(std::regex_match(link.LastMessage, refused)) << link.LastMessage;
  EXPECT_EQ(local.Read("keep.txt"), "old contents");

  // A link that was never opened has no controller to go to.
  TTCPConnection unopened;
  EXPECT_EQ(unopened.SendFile(local.File("keep.txt"), "up.txt"), -1);
  EXPECT_EQ(unopened.LastMessage, "Bad hostname");
}

TEST_F(FtpTest, LocalFilesThatCannotBeUsedFailWithAClearMessage) {
  test::TFtpServer server(kUser, kPassword);
  Open(link, server.Port());

  EXPECT_EQ(link.SendFile(local.File("absent.txt"), "up.txt"), -1);
  EXPECT_EQ(link.LastMessage,
            "Cannot read file " + local.File("absent.txt") + ": No such file or directory");
  EXPECT_EQ(link.SendFile(local.Path(), "up.txt"), -1);
  EXPECT_EQ(link.LastMessage, "Cannot read file " + local.Path() + ": Is a directory");

  // The file came, but there is no folder here to put it in.
  WriteFileAtomically(server.Store() + "there.txt", "data");
  EXPECT_EQ(link.ReceiveFile("there.txt", local.File("gone/there.txt")), -1);
  EXPECT_EQ(link.LastMessage,
            "Cannot write file " + local.File("gone/there.txt") + ": No such file or directory");

  // Neither unreadable file made it to the server, and a retrieve with no
  // place for its file did not even log in.
  EXPECT_FALSE(server.WaitForCommand("USER"));
  EXPECT_EQ(FilesIn(server.Store()), std::vector<std::string>{"there.txt"});
}

TEST_F(FtpTest, CancelEndsATransferThatHangsAndTheNextOneStartsAfresh) {
  // A server that lets clients in but never says a word.
  const TUniqueFd silent = ListenOnLoopback();
  Open(link, PortOf(silent));
  local.Write("keep.txt", "old contents");
  host.OnProcessEvents([&] {
    if (host.ProcessEventsCount() == 3) link.CancelTransfer();
  });

  EXPECT_EQ(link.ReceiveFile("keep.txt", local.File("keep.txt")), -1);
  EXPECT_EQ(link.LastMessage, "Operation was aborted by an application callback");
  EXPECT_EQ(host.ProcessEventsCount(), 3);
  EXPECT_TRUE(link.Aborted);
  EXPECT_FALSE(link.Connected);  // Cancel closes the link as ever
  EXPECT_EQ(local.Read("keep.txt"), "old contents");
  EXPECT_EQ(FilesIn(local.Path()), std::vector<std::string>{"keep.txt"});

  // The cancel belonged to that transfer only.
  host.OnProcessEvents({});
  test::TFtpServer server(kUser, kPassword);
  link.FtpPort = server.Port();
  EXPECT_EQ(link.SendFile(local.File("keep.txt"), "keep.txt"), 0);
  EXPECT_FALSE(link.Aborted);
  EXPECT_EQ(FilesIn(server.Store()), std::vector<std::string>{"keep.txt"});
}

TEST_F(FtpTest, ALinkWithoutFileTransfersContactsNobody) {
  test::TFtpServer server(kUser, kPassword);
  TTCPIPFTPConnection noFtp;
  Open(noFtp, server.Port(), "TCP/IP/FTP");
  EXPECT_EQ(noFtp.FtpPort, server.Port());
  local.Write("out.txt", "data");
  WriteFileAtomically(server.Store() + "in.txt", "data");

  EXPECT_EQ(noFtp.SendFile(local.File("out.txt"), "out.txt"), 0);
  EXPECT_EQ(noFtp.ReceiveFile("in.txt", local.File("in.txt")), 0);
  EXPECT_EQ(noFtp.LastMessage, "");
  EXPECT_EQ(FilesIn(server.Store()), std::vector<std::string>{"in.txt"});
  EXPECT_EQ(FilesIn(local.Path()), std::vector<std::string>{"out.txt"});

  // One real session after them, to be sure the server's log is complete:
  // it is the only one the server saw.
  controller.Reset();
  Open(link, server.Port());
  EXPECT_EQ(link.SendFile(local.File("out.txt"), "marker.txt"), 0);
  ASSERT_TRUE(server.WaitForCommand("QUIT"));
  EXPECT_EQ(CountStartingWith(server.Commands(), "USER"), 1);
}

}  // namespace
}  // namespace rr
