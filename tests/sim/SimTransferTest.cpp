// Controller files through the real simulator program: listings, XModem both
// ways, FTP and SECS-I, with the host's end written here in plain
// descriptors and as little protocol as will do. Waits are bounded polls;
// "stats transfers" tells when the simulator has taken a block that got no
// answer.

#include <curl/curl.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "sim/HostLine.h"
#include "sim/UniqueFd.h"
#include "support/Simulator.h"
#include "support/TempDir.h"

namespace rr::sim {
namespace {

using hostline::AwaitAnswer;
using hostline::ConnectTcp;
using hostline::OpenSerial;
using hostline::Pending;
using hostline::Put;
using hostline::ReceiveBytes;
using hostline::ReceiveReply;
using hostline::TSecsBlock;
using hostline::XModemBlock;
using test::TSimulator;

const std::string kNak(1, '\x15');
const std::string kAck(1, '\x06');
const std::string kEot(1, '\x04');
const std::string kEnq(1, '\x05');
const std::string kCan(1, '\x18');

std::string Patterned(std::size_t size) {
  std::string bytes(size, '\0');
  for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>((i * 7 + i / 256) & 0xFF);
  return bytes;
}

std::string Padded(std::string bytes) {
  if (bytes.size() % 128 != 0) bytes.append(128 - bytes.size() % 128, '\x1A');
  return bytes;
}

// The host's XModem receiver: a NAK to start, then every block checked
// (number, complement, checksum) and answered, until EOT.
struct TReceived {
  std::string data;
  std::vector<int> numbers;  // of the blocks acknowledged, repeats and all
  int naks = 0;              // blocks refused
  bool ended = false;        // an EOT came and was acknowledged
};

TReceived XReceive(int fd) {
  TReceived received;
  Put(fd, kNak);
  unsigned char expected = 1;
  for (int blocks = 0; blocks < 100; ++blocks) {
    const std::string head = ReceiveBytes(fd, 1);
    if (head == kEot) {
      Put(fd, kAck);
      received.ended = true;
      break;
    }
    if (head != "\x01") break;
    const std::string rest = ReceiveBytes(fd, 131);
    if (rest.size() != 131) break;
    const auto number = static_cast<unsigned char>(rest[0]);
    const std::string data = rest.substr(2, 128);
    if (XModemBlock(number, data) != head + rest) {
      ++received.naks;
      Put(fd, kNak);
      continue;
    }
    if (number == expected) {
      received.data += data;
      ++expected;
    }
    received.numbers.push_back(number);
    Put(fd, kAck);
  }
  return received;
}

// The host's XModem sender: it waits for the receiver's NAK, sends each
// block until it is acknowledged (the first send of block `spoil` with a
// wrong checksum), then EOT. Returns every byte the receiver answered.
std::string XSend(int fd, const std::string& file, int spoil = 0) {
  std::string answers = ReceiveBytes(fd, 1);
  if (answers != kNak) return answers;
  const int count = static_cast<int>((file.size() + 127) / 128);
  for (int number = 1; number <= count; ++number) {
    const std::string block = XModemBlock(number, file.substr((number - 1) * 128u, 128));
    for (int send = 0; send < 3; ++send) {
      std::string sent = block;
      if (number == spoil && send == 0) sent.back() = static_cast<char>(sent.back() + 1);
      Put(fd, sent);
      const std::string answer = ReceiveBytes(fd, 1);
      answers += answer;
      if (answer != kNak) break;
    }
    if (answers.back() != kAck[0]) return answers;
  }
  Put(fd, kEot);
  return answers + ReceiveBytes(fd, 1);
}

// A store with files of known sizes; the simulator seeds nothing into it.
class SimTransfer : public ::testing::Test {
 protected:
  SimTransfer() {
    store_.Write("System.cfg", kConfig);
    store_.Write("KPLSAVE.MAC", std::string(1500, 'K'));
    store_.Write("Macro.mac", macro_);
    store_.Write("CCD.BIN", Patterned(12345));
  }

  static constexpr const char* kConfig = "[System]\r\nModel=QX7P\r\nAxes=4\r\n";
  const std::string macro_ = Patterned(300);
  test::TTempDir store_;
};

TEST_F(SimTransfer, ListingOverTcpInEveryInterpreter) {
  // With its FTP side, which links "home/kernel" into the store: that is
  // no file of the controller's and must not be listed.
  TSimulator sim(TSimulator::TTransport::Tcp, {"--store", store_.Path()});
  ASSERT_TRUE(std::filesystem::is_directory(store_.File("home")));
  EXPECT_EQ(sim.StorePath() + "/", store_.Path());
  const TUniqueFd host = ConnectTcp(sim.Port());
  const std::string listing =
      "Directory of /home/kernel/\r\n"
      "CCD      BIN    12,345\r\n"
      "KPLSAVE  MAC     1,500\r\n"
      "MACRO    MAC       300\r\n"
      "SYSTEM   CFG        30\r\n"
      ">";
  struct TStep {
    std::string command;
    std::string reply;
  };
  const TStep steps[] = {
      {".dir\r", listing}, {".dos\r", "\r\n>"}, {"\r", "DAD\r\n>"},
      {"dir\r", listing},  {"exit\r", "\r\n>"}, {".quit\r", "\r\n>"},
      {"dir\r", listing},  {"run\r", "\r\n>"},  {"a\r", "Unknown command\r\n?"},
  };
  for (const TStep& step : steps) {
    Put(host.Get(), step.command);
    EXPECT_EQ(ReceiveReply(host.Get()), step.reply) << step.command;
  }

  ASSERT_TRUE(sim.Control("shellversion 4"));
  Put(host.Get(), ".ver\r");
  EXPECT_EQ(ReceiveReply(host.Get()), "Version 4.12\r\n>");
  Put(host.Get(), ".dir\r");
  EXPECT_EQ(ReceiveReply(host.Get()),
            "Directory of /home/kernel/\r\n"
            "CCD      BIN    12,345\r\n"
            "KPLSAVE  MAC     1,500\r\n"
            "Macro    mac       300\r\n"
            "System   cfg        30\r\n"
            ">");
}

TEST_F(SimTransfer, UploadSendsTheFileInPaddedBlocks) {
  TSimulator sim(TSimulator::TTransport::Tcp, {"--store", store_.Path(), "--no-ftp"});
  const TUniqueFd host = ConnectTcp(sim.Port());

  // A file that is not there is refused before any block moves.
  Put(host.Get(), ".upload nothere.mac\r");
  EXPECT_EQ(ReceiveReply(host.Get()), "File not found\r\n?");

  struct TCase {
    std::string enter;  // the shell, if any
    std::string command;
    std::string prompt;  // what an empty line gets afterwards
    std::string leave;
  };
  const TCase cases[] = {
      {"", ".upload macro.MAC\r", "\r\n>", ""},
      {".quit\r", "lft s Macro.mac\r", "\r\n>", "run\r"},
      {".dos\r", "lft s MACRO.MAC\r", "DAD\r\n>", "exit\r"},
  };
  for (const TCase& c : cases) {
    if (!c.enter.empty()) {
      Put(host.Get(), c.enter);
      ASSERT_EQ(ReceiveReply(host.Get()), "\r\n>") << c.enter;
    }
    Put(host.Get(), c.command);
    const TReceived received = XReceive(host.Get());
    EXPECT_TRUE(received.ended) << c.command;
    EXPECT_EQ(received.numbers, (std::vector<int>{1, 2, 3})) << c.command;
    EXPECT_EQ(received.naks, 0) << c.command;
    // 300 bytes: the third block carries 44 of them and 84 bytes of padding.
    EXPECT_EQ(received.data, macro_ + std::string(84, '\x1A')) << c.command;
    // The interpreter takes commands again, in the shell it was in.
    Put(host.Get(), "\r");
    EXPECT_EQ(ReceiveReply(host.Get()), c.prompt) << c.command;
    if (!c.leave.empty()) {
      Put(host.Get(), c.leave);
      ASSERT_EQ(ReceiveReply(host.Get()), "\r\n>") << c.leave;
    }
  }
  EXPECT_EQ(sim.Query("stats transfers"),
            "uploads=3 downloads=0 failed=0 saves=0 blocks=3 last=ok");
}

TEST_F(SimTransfer, DownloadStoresTheFileWhenItIsComplete) {
  TSimulator sim(TSimulator::TTransport::Tcp, {"--store", store_.Path(), "--no-ftp"});
  const TUniqueFd host = ConnectTcp(sim.Port());

  const std::string first = Patterned(300);
  Put(host.Get(), ".download New.mac\r");
  EXPECT_EQ(XSend(host.Get(), first), kNak + kAck + kAck + kAck + kAck);
  ASSERT_EQ(AwaitAnswer(sim, "stats transfers",
                        "uploads=0 downloads=1 failed=0 saves=0 blocks=3 last=ok"),
            "uploads=0 downloads=1 failed=0 saves=0 blocks=3 last=ok");
  EXPECT_EQ(store_.Read("New.mac"), Padded(first));
  Put(host.Get(), "\r");
  EXPECT_EQ(ReceiveReply(host.Get()), "\r\n>");

  // From the "DAD" shell, under another case of the same name, with a
  // block that first arrives spoiled: the receiver asks for it again.
  const std::string second = "MOVE 1\r\nMOVE 2\r\n";
  Put(host.Get(), ".dos\r");
  ASSERT_EQ(ReceiveReply(host.Get()), "\r\n>");
  Put(host.Get(), "lft r NEW.MAC\r");
  EXPECT_EQ(XSend(host.Get(), second, 1), kNak + kNak + kAck + kAck);
  ASSERT_EQ(AwaitAnswer(sim, "stats transfers",
                        "uploads=0 downloads=2 failed=0 saves=0 blocks=1 last=ok"),
            "uploads=0 downloads=2 failed=0 saves=0 blocks=1 last=ok");
  EXPECT_EQ(store_.Read("New.mac"), Padded(second));
  EXPECT_FALSE(std::filesystem::exists(store_.File("NEW.MAC")));
  Put(host.Get(), "dir\r");
  EXPECT_EQ(ReceiveReply(host.Get()),
            "Directory of /home/kernel/\r\n"
            "CCD      BIN    12,345\r\n"
            "KPLSAVE  MAC     1,500\r\n"
            "MACRO    MAC       300\r\n"
            "NEW      MAC       128\r\n"
            "SYSTEM   CFG        30\r\n"
            ">");
}

TEST_F(SimTransfer, AnXModemFaultLastsOneTransfer) {
  TSimulator sim(TSimulator::TTransport::Tcp, {"--store", store_.Path(), "--no-ftp"});
  const TUniqueFd host = ConnectTcp(sim.Port());
  ASSERT_TRUE(sim.Control("xfault corrupt-checksum 2"));
  for (const int naks : {1, 0}) {
    Put(host.Get(), ".upload Macro.mac\r");
    const TReceived received = XReceive(host.Get());
    EXPECT_TRUE(received.ended);
    EXPECT_EQ(received.naks, naks);
    EXPECT_EQ(received.numbers, (std::vector<int>{1, 2, 3}));
    EXPECT_EQ(received.data, Padded(macro_));
  }
}

TEST_F(SimTransfer, ANeverAcknowledgingReceiverLeavesTheSenderWaiting) {
  TSimulator sim(TSimulator::TTransport::Tcp, {"--store", store_.Path(), "--no-ftp"});
  const TUniqueFd host = ConnectTcp(sim.Port());
  ASSERT_TRUE(sim.Control("xfault never-ack"));
  Put(host.Get(), ".download Lost.mac\r");
  ASSERT_EQ(ReceiveBytes(host.Get(), 1), kNak);
  Put(host.Get(), XModemBlock(1, "MOVE 1\r\n"));
  // The block was taken; had it been acknowledged, the ACK would be here.
  ASSERT_EQ(AwaitAnswer(sim, "stats transfers",
                        "uploads=0 downloads=0 failed=0 saves=0 blocks=1 last=running"),
            "uploads=0 downloads=0 failed=0 saves=0 blocks=1 last=running");
  EXPECT_FALSE(Pending(host.Get()));

  // The host gives up; its cancel ends the transfer and nothing is kept.
  Put(host.Get(), kCan + kCan + kCan);
  ASSERT_EQ(AwaitAnswer(sim, "stats transfers",
                        "uploads=0 downloads=0 failed=1 saves=0 blocks=1 last=cancelled"),
            "uploads=0 downloads=0 failed=1 saves=0 blocks=1 last=cancelled");
  Put(host.Get(), "\r");
  EXPECT_EQ(ReceiveReply(host.Get()), "\r\n>");
  EXPECT_FALSE(std::filesystem::exists(store_.File("Lost.mac")));
}

// libcurl in active mode, the way the program's FTP client works: the
// data connection is ours, offered to the server on 127.0.0.1.
class TFtpClient {
 public:
  explicit TFtpClient(int port) : port_(port), curl_(curl_easy_init()) {}
  ~TFtpClient() { curl_easy_cleanup(curl_); }
  TFtpClient(const TFtpClient&) = delete;
  TFtpClient& operator=(const TFtpClient&) = delete;

  CURLcode Retrieve(const std::string& path, std::string& bytes,
                    const std::string& password = "vantoqe") {
    Prepare(path, password);
    curl_easy_setopt(curl_, CURLOPT_WRITEFUNCTION, &Collect);
    curl_easy_setopt(curl_, CURLOPT_WRITEDATA, &bytes);
    return curl_easy_perform(curl_);
  }

  CURLcode Store(const std::string& path, const std::string& bytes) {
    Prepare(path, "vantoqe");
    source_ = bytes;
    curl_easy_setopt(curl_, CURLOPT_UPLOAD, 1L);
    curl_easy_setopt(curl_, CURLOPT_INFILESIZE_LARGE, static_cast<curl_off_t>(bytes.size()));
    curl_easy_setopt(curl_, CURLOPT_READFUNCTION, &Supply);
    curl_easy_setopt(curl_, CURLOPT_READDATA, &source_);
    return curl_easy_perform(curl_);
  }

 private:
  void Prepare(const std::string& path, const std::string& password) {
    curl_easy_reset(curl_);
    const std::string url = "ftp://127.0.0.1:" + std::to_string(port_) + path;
    curl_easy_setopt(curl_, CURLOPT_URL, url.c_str());
    curl_easy_setopt(curl_, CURLOPT_USERNAME, "kernel");
    curl_easy_setopt(curl_, CURLOPT_PASSWORD, password.c_str());
    curl_easy_setopt(curl_, CURLOPT_FTPPORT, "127.0.0.1");
    curl_easy_setopt(curl_, CURLOPT_TRANSFERTEXT, 0L);
    curl_easy_setopt(curl_, CURLOPT_TIMEOUT, 10L);
  }

  static size_t Collect(char* data, size_t size, size_t count, void* sink) {
    static_cast<std::string*>(sink)->append(data, size * count);
    return size * count;
  }

  static size_t Supply(char* buffer, size_t size, size_t count, void* source) {
    auto* bytes = static_cast<std::string*>(source);
    const size_t n = std::min(bytes->size(), size * count);
    bytes->copy(buffer, n);
    bytes->erase(0, n);
    return n;
  }

  int port_;
  CURL* curl_;
  std::string source_;
};

TEST_F(SimTransfer, FtpServesTheStoreAsHomeKernel) {
  TSimulator sim(TSimulator::TTransport::Tcp, {"--store", store_.Path()});
  ASSERT_GT(sim.FtpPort(), 0);
  TFtpClient ftp(sim.FtpPort());

  std::string config;
  ASSERT_EQ(ftp.Retrieve("/home/kernel/System.cfg", config), CURLE_OK);
  EXPECT_EQ(config, kConfig);

  const std::string upload = Patterned(5000);
  ASSERT_EQ(ftp.Store("/home/kernel/Up.bin", upload), CURLE_OK);
  EXPECT_EQ(store_.Read("Up.bin"), upload);  // FTP moves the bytes as they are
  const TUniqueFd host = ConnectTcp(sim.Port());
  Put(host.Get(), ".dir\r");
  EXPECT_NE(ReceiveReply(host.Get()).find("\r\nUP       BIN     5,000\r\n"), std::string::npos);

  std::string none;
  EXPECT_EQ(ftp.Retrieve("/home/kernel/Missing.cfg", none), CURLE_REMOTE_FILE_NOT_FOUND);
  EXPECT_EQ(ftp.Retrieve("/home/kernel/System.cfg", none, "wrong"), CURLE_LOGIN_DENIED);
  EXPECT_EQ(none, "");
}

// The host's SECS-I end: one block at a time, its own header and counter.
class TSecsHost {
 public:
  explicit TSecsHost(int fd) : fd_(fd) {}

  // Offers `data` as one block; returns the answer to the block: ACK, NAK,
  // or what came instead of the EOT.
  std::string Send(const std::string& data) {
    Put(fd_, kEnq);
    const std::string ready = ReceiveBytes(fd_, 1);
    if (ready != kEot) return "no EOT but '" + ready + "'";
    Put(fd_, hostline::SecsHostBlock(data, counter_++));
    return ReceiveBytes(fd_, 1);
  }

  // Takes one block the controller offers and answers it: ACK when it is
  // whole, NAK otherwise.
  TSecsBlock Receive() {
    if (ReceiveBytes(fd_, 1) != kEnq) return {};
    Put(fd_, kEot);
    const std::string length = ReceiveBytes(fd_, 1);
    if (length.empty()) return {};
    const std::string rest = ReceiveBytes(fd_, static_cast<unsigned char>(length[0]) + 2u);
    const TSecsBlock block = hostline::ParseSecsBlock(length + rest);
    Put(fd_, block.whole ? kAck : kNak);
    return block;
  }

  // The data of the blocks up to the one that ends with a prompt.
  std::string ReceiveReply(int* blocks = nullptr) {
    std::string reply;
    for (int count = 1; count <= 50; ++count) {
      const TSecsBlock block = Receive();
      if (!block.whole) return reply + "(bad block)";
      reply += block.data;
      if (blocks != nullptr) *blocks = count;
      if (!reply.empty() && (reply.back() == '>' || reply.back() == '?')) break;
    }
    return reply;
  }

 private:
  int fd_;
  unsigned counter_ = 0;
};

TEST(SimSecsi, CommandRoundTripOverTcpAndPty) {
  for (const TSimulator::TTransport transport :
       {TSimulator::TTransport::Tcp, TSimulator::TTransport::Pty}) {
    TSimulator sim(transport, {"--secsi", "--no-ftp"});
    const bool tcp = transport == TSimulator::TTransport::Tcp;
    const TUniqueFd line = tcp ? ConnectTcp(sim.Port()) : OpenSerial(sim.PtyPath(), B9600);
    TSecsHost host(line.Get());
    EXPECT_EQ(host.Send("RFV\r"), kAck) << tcp;
    EXPECT_EQ(host.ReceiveReply(), "QX7P-1.04\r\n>") << tcp;
    // A command may come in pieces, one block each.
    EXPECT_EQ(host.Send("ST"), kAck) << tcp;
    EXPECT_EQ(host.Send("A\r"), kAck) << tcp;
    EXPECT_EQ(host.ReceiveReply(), "0410\r\n>") << tcp;
    EXPECT_EQ(sim.Query("stats secs"), "received=3 sent=2 repeats=0") << tcp;
    EXPECT_EQ(tcp ? sim.SecsiTcpPreset() : sim.SecsiSerialPreset(9600),
              tcp ? "SECSI,TCP/IP,127.0.0.1," + std::to_string(sim.Port())
                  : "SECSI," + sim.PtyPath() + ",9600,8,1");
  }
}

TEST_F(SimTransfer, SecsiCarriesLongRepliesFaultsAndXModem) {
  for (int i = 0; i < 20; ++i) store_.Write("FILE" + std::to_string(i) + ".DAT", "x");
  TSimulator plain(TSimulator::TTransport::Tcp, {"--store", store_.Path(), "--no-ftp"});
  TSimulator sim(TSimulator::TTransport::Tcp, {"--store", store_.Path(), "--no-ftp", "--secsi"});
  const TUniqueFd plainLine = ConnectTcp(plain.Port());
  const TUniqueFd line = ConnectTcp(sim.Port());
  TSecsHost host(line.Get());

  // A listing too long for one block arrives in several, in one piece.
  Put(plainLine.Get(), ".dir\r");
  const std::string listing = ReceiveReply(plainLine.Get());
  ASSERT_GT(listing.size(), 2 * 244u);
  ASSERT_EQ(host.Send(".dir\r"), kAck);
  int blocks = 0;
  EXPECT_EQ(host.ReceiveReply(&blocks), listing);
  EXPECT_EQ(blocks, static_cast<int>((listing.size() + 243) / 244));

  // A block spoiled once goes again once refused.
  ASSERT_TRUE(sim.Control("secs wrong-checksum"));
  ASSERT_EQ(host.Send("RFV\r"), kAck);
  const TSecsBlock spoiled = host.Receive();
  EXPECT_FALSE(spoiled.whole);
  EXPECT_EQ(spoiled.data, "QX7P-1.04\r\n>");
  const TSecsBlock again = host.Receive();
  EXPECT_TRUE(again.whole);
  EXPECT_EQ(again.data, "QX7P-1.04\r\n>");

  // XModem inside the blocks: every byte of ours in a block of its own.
  ASSERT_EQ(host.Send(".upload System.cfg\r"), kAck);
  ASSERT_EQ(host.Send(kNak), kAck);
  const TSecsBlock first = host.Receive();
  EXPECT_EQ(first.data, XModemBlock(1, kConfig));
  ASSERT_EQ(host.Send(kAck), kAck);
  EXPECT_EQ(host.Receive().data, kEot);
  ASSERT_EQ(host.Send(kAck), kAck);
  ASSERT_EQ(host.Send("\r"), kAck);
  EXPECT_EQ(host.ReceiveReply(), "\r\n>");
  EXPECT_EQ(sim.Query("stats transfers"),
            "uploads=1 downloads=0 failed=0 saves=0 blocks=1 last=ok");
}

}  // namespace
}  // namespace rr::sim
