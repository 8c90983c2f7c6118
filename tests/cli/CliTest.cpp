// The command line program end to end: REZedadCli as a child process against
// the controller simulator on loopback TCP and on a pseudo-terminal, its
// replies on standard output, its messages on standard error and its exit
// status as a script sees them.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "common/FileUtil.h"
#include "config/Configuration.h"
#include "support/PtyPair.h"
#include "support/Simulator.h"
#include "support/TempDir.h"
#include "terminal/Terminal.h"

namespace rr {
namespace {

using test::TSimulator;
using Strings = std::vector<std::string>;

// These are the exit statuses the tests expect: 0 success, 1 failed transfer, 2 bad arguments or
// local file, 3 refused command, 4 no reply in time, 5 no connection.
constexpr int kOk = 0, kFailed = 1, kBadInput = 2, kRefused = 3, kTimeOut = 4, kNoConnection = 5;

// Holds one run: its exit status, or -1 when it did not end in time, and what it wrote on standard
// output and standard error.
struct TRun {
  int status = -1;
  std::string out;
  std::string err;
};

// Reads a whole file as bytes, and a missing file gives an empty string.
std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Writes the bytes unchanged in binary mode, so CRLF line ends stay as given.
void WriteFile(const std::string& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

// Runs the program with `args`; its standard error goes to `errFd` when
// given (a terminal), else it is collected like standard output.
TRun RunCli(const Strings& args, int errFd = -1, int realMs = 60000) {
  // Both pipes are close-on-exec, so the child keeps only the copies that dup2 puts on descriptors
  // 1 and 2. The read ends then see end of file once the program exits.
  int out[2];
  int err[2];
  EXPECT_EQ(::pipe2(out, O_CLOEXEC), 0);
  EXPECT_EQ(::pipe2(err, O_CLOEXEC), 0);
  // Standard input is /dev/null, so the child never waits on the test's own input.
  posix_spawn_file_actions_t actions;
  ::posix_spawn_file_actions_init(&actions);
  ::posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  ::posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  ::posix_spawn_file_actions_adddup2(&actions, errFd >= 0 ? errFd : err[1], 2);
  // argv[0] is the program's path, followed by the given arguments. The pointers point into argv,
  // which lives until the spawn returns.
  Strings argv{REZEDAD_CLI_PATH};
  argv.insert(argv.end(), args.begin(), args.end());
  std::vector<char*> pointers;
  for (std::string& a : argv) pointers.push_back(a.data());
  pointers.push_back(nullptr);
  pid_t pid = -1;
  // The child inherits the test's environment. The parent then closes its write ends, because its
  // own copies would keep the pipes open and the read loop would never see end of file.
  const int spawned = ::posix_spawn(&pid, pointers[0], &actions, nullptr, pointers.data(), environ);
  ::posix_spawn_file_actions_destroy(&actions);
  ::close(out[1]);
  ::close(err[1]);
  TRun run;
  // If the spawn fails, the test is marked failed and the run comes back with status -1.
  if (spawned != 0) {
    ::close(out[0]);
    ::close(err[0]);
    ADD_FAILURE() << "cannot start " << REZEDAD_CLI_PATH;
    return run;
  }
  // Standard output and standard error are polled together every 100 ms until both report end of
  // file or realMs has passed. Draining both keeps the child from blocking on one full pipe.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(realMs);
  pollfd fds[2] = {{out[0], POLLIN, 0}, {err[0], POLLIN, 0}};
  std::string* sinks[2] = {&run.out, &run.err};
  int open = 2;
  while (open > 0 && std::chrono::steady_clock::now() < deadline) {
    if (::poll(fds, 2, 100) <= 0) continue;
    // A read of 0 bytes or an error closes that pipe and counts it as finished. A descriptor of -1
    // is ignored by poll and skipped by this loop.
    for (int i = 0; i < 2; ++i) {
      if (fds[i].fd < 0 || fds[i].revents == 0) continue;
      char buffer[4096];
      const ssize_t n = ::read(fds[i].fd, buffer, sizeof buffer);
      if (n > 0) {
        sinks[i]->append(buffer, static_cast<std::size_t>(n));
      } else {
        ::close(fds[i].fd);
        fds[i].fd = -1;
        --open;
      }
    }
  }
  for (const pollfd& p : fds) {
    if (p.fd >= 0) ::close(p.fd);
  }
  // A child still writing at the deadline is killed so that waitpid cannot hang.
  if (open > 0) ::kill(pid, SIGKILL);
  int status = 0;
  ::waitpid(pid, &status, 0);
  // A run that hit the deadline reports -1. Otherwise a normal exit gives its code, and a signal
  // gives 128 plus its number as a shell reports it, for example 137 for SIGKILL.
  run.status = open > 0 ? -1 : WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return run;
}

bool Contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

// Names each parameterised instance Tcp or Pty.
std::string TransportName(const ::testing::TestParamInfo<TSimulator::TTransport>& param) {
  return param.param == TSimulator::TTransport::Tcp ? "Tcp" : "Pty";
}

// A program folder with the default configuration and one more preset,
// Port17, on the simulator.
class CliTest : public ::testing::Test {
 protected:
  // Opening the configuration leaves the default REZedad.ini in the folder. The preset line is
  // then inserted right after the 10-character "[Common]\r\n" heading, keeping the file's CRLF
  // line ends.
  void UsePreset(const std::string& preset) {
    TConfiguration::Open(dir.Path(), {});
    const std::string ini = dir.Path() + "REZedad.ini";
    std::string text = ReadFile(ini);
    const auto common = text.find("[Common]\r\n");
    ASSERT_NE(common, std::string::npos);
    text.insert(common + 10, "Port17=" + preset + "\r\n");
    WriteFile(ini, text);
  }
  // The program on the folder and preset Port17, with `args` after them.
  TRun Cli(const Strings& args, int errFd = -1) {
    // Every run gets --home on the test folder and --preset Port17 ahead of its own arguments.
    Strings all{"--home", dir.Path(), "--preset", "Port17"};
    all.insert(all.end(), args.begin(), args.end());
    return RunCli(all, errFd);
  }
  // A name is appended directly to dir.Path(), so that path ends with a separator, as the paths
  // check also relies on.
  std::string File(const std::string& name) const { return dir.Path() + name; }

  test::TTempDir dir;
};

// Each subcommand's --help exits 0 with a usage line naming it, the common --preset option and the
// exit-status table. The bare --help lists every subcommand indented by two spaces.
TEST_F(CliTest, EverySubcommandHasHelpAndChecksItsArguments) {
  const Strings subcommands{"paths",
                            "send",
                            "run",
                            "version",
                            "files",
                            "upload",
                            "download",
                            "stations-upload",
                            "stations-download",
                            "params-upload",
                            "params-download"};
  for (const std::string& sub : subcommands) {
    const TRun help = RunCli({sub, "--help"});
    EXPECT_EQ(help.status, kOk) << sub;
    EXPECT_EQ(help.out.rfind("Usage: REZedadCli [options] " + sub, 0), 0u) << help.out;
    EXPECT_TRUE(Contains(help.out, "--preset NAME")) << sub;
    EXPECT_TRUE(Contains(help.out, "3 command refused")) << sub;
  }
  EXPECT_EQ(RunCli({"--version"}).out.rfind("REZedadCli 1.", 0), 0u);
  // paths prints the program folder, then the configuration file inside it, then the data folder,
  // in that order.
  const TRun paths = RunCli({"--home", dir.Path(), "paths"});
  EXPECT_EQ(paths.out.rfind("program folder: " + dir.Path() + "\nconfiguration: " + dir.Path() +
                                "REZedad.ini\ndata folder: ",
                            0),
            0u)
      << paths.out;
  const TRun overview = RunCli({"--help"});
  EXPECT_EQ(overview.status, kOk);
  for (const std::string& sub : subcommands) EXPECT_TRUE(Contains(overview.out, "  " + sub)) << sub;

  struct TCase {
    Strings args;
    std::string message;
  };
  // Each malformed call exits 2 with its message on standard error and nothing on standard output.
  // A home folder with neither --preset nor --link gives "No connection given".
  const std::vector<TCase> bad = {
      {{}, "No subcommand given."},
      {{"fly"}, "Unknown subcommand: fly"},
      {{"send"}, "Usage: REZedadCli [options] send COMMAND"},
      {{"version", "extra"}, "Usage: REZedadCli [options] version"},
      {{"--frobnicate", "version"}, "Unknown option: --frobnicate"},
      {{"--timeout", "soon", "version"}, "Option --timeout needs a number"},
      {{"--home", dir.Path(), "version"}, "No connection given"},
  };
  for (const TCase& c : bad) {
    const TRun run = RunCli(c.args);
    EXPECT_EQ(run.status, kBadInput) << c.message;
    EXPECT_TRUE(Contains(run.err, c.message)) << run.err;
    EXPECT_EQ(run.out, "");
  }
}

// The command dialogue on both transports: one command, the version, a
// file of commands, and the controller's answers as a script gets them.
class CliDialogueTest : public CliTest,
                        public ::testing::WithParamInterface<TSimulator::TTransport> {
 protected:
  // The simulator reports model QX7P version 2.31, which the version subcommand prints as
  // "QX7P-2.31". On TCP it runs without FTP; on the pseudo-terminal it runs at 38400 baud to match
  // the preset.
  CliDialogueTest()
      : sim(GetParam(), GetParam() == TSimulator::TTransport::Tcp
                            ? Strings{"--no-ftp", "--model", "QX7P", "--version", "2.31"}
                            : Strings{"--baud", "38400", "--model", "QX7P", "--version", "2.31"}) {
    UsePreset(GetParam() == TSimulator::TTransport::Tcp ? sim.TcpPreset()
                                                        : sim.SerialPreset(38400));
  }
  TSimulator sim;
};

TEST_P(CliDialogueTest, SendVersionAndRun) {
  const TRun version = Cli({"version"});
  EXPECT_EQ(version.status, kOk) << version.err;
  EXPECT_EQ(version.out, "QX7P-2.31\n");

  // The arguments after send are joined into one command line, as the simulator's last command
  // shows.
  const TRun send = Cli({"send", "NTC", "CASS1"});
  EXPECT_EQ(send.status, kOk) << send.err;
  EXPECT_EQ(sim.Query("last"), "NTC CASS1");

  // Blank lines are skipped; every reply is printed in order.
  WriteFile(File("cmds.txt"), "NTC PM2\r\nENT1\r\n\r\nRNS\r\nRNM 2\r\n");
  // Four commands print only two lines, so commands whose reply carries no text print nothing.
  const TRun run = Cli({"run", File("cmds.txt")});
  EXPECT_EQ(run.status, kOk) << run.err;
  EXPECT_EQ(run.out, "2\nPM2\n");

  // By the preset's number as well as its key.
  const TRun byNumber = RunCli({"--home", dir.Path(), "--preset", "17", "send", "RNS"});
  EXPECT_EQ(byNumber.status, kOk) << byNumber.err;
  EXPECT_EQ(byNumber.out, "2\n");
}

TEST_P(CliDialogueTest, RefusedCommandsEndTheRunUnlessToldToGoOn) {
  // A refused command gives status 3, the controller's error text on standard error and no output.
  ASSERT_TRUE(sim.Control("refuse RNS"));
  const TRun send = Cli({"send", "RNS"});
  EXPECT_EQ(send.status, kRefused);
  EXPECT_TRUE(Contains(send.err, "Command refused\nInvalid command. RNS\n")) << send.err;
  EXPECT_EQ(send.out, "");

  WriteFile(File("cmds.txt"), "RFV\nRNS\nRFV\n");
  // The run stops at the first refused command, so only the first RFV is answered. With
  // --keep-going the third command is sent too, but the run still ends with status 3.
  const TRun stops = Cli({"run", File("cmds.txt")});
  EXPECT_EQ(stops.status, kRefused);
  EXPECT_EQ(stops.out, "QX7P-2.31\n");
  const TRun goesOn = Cli({"run", "--keep-going", File("cmds.txt")});
  EXPECT_EQ(goesOn.status, kRefused);
  EXPECT_EQ(goesOn.out, "QX7P-2.31\nQX7P-2.31\n");
}

TEST_P(CliDialogueTest, SilentAndSlowControllers) {
  // A silent controller gives status 5 and the no-connection message, both for a single command
  // and for a file of commands.
  ASSERT_TRUE(sim.Control("silent on"));
  const TRun silent = Cli({"version"});
  EXPECT_EQ(silent.status, kNoConnection);
  EXPECT_TRUE(Contains(silent.err, kNoConnectionMessage)) << silent.err;
  EXPECT_EQ(silent.out, "");
  WriteFile(File("cmds.txt"), "RFV\n");
  EXPECT_EQ(Cli({"run", File("cmds.txt")}).status, kNoConnection);
  ASSERT_TRUE(sim.Control("silent off"));

  // Bytes that come slower than the time-out: the command has no reply.
  ASSERT_TRUE(sim.Control("slow 150"));
  // With --timeout 100 against the simulator's slow 150, the version request gives status 4 and
  // prints nothing.
  const TRun slow = Cli({"--timeout", "100", "version"});
  EXPECT_EQ(slow.status, kTimeOut) << slow.err;
  EXPECT_TRUE(Contains(slow.err, "No reply from the controller.")) << slow.err;
  EXPECT_EQ(slow.out, "");
}

// Every dialogue test runs once over loopback TCP and once over a pseudo-terminal.
INSTANTIATE_TEST_SUITE_P(Transports, CliDialogueTest,
                         ::testing::Values(TSimulator::TTransport::Tcp,
                                           TSimulator::TTransport::Pty),
                         TransportName);

// Port17 points at loopback port 1. Each case passes its own --preset or --link straight to RunCli
// after --home.
TEST_F(CliTest, ConnectionErrors) {
  UsePreset("TCP/IP,127.0.0.1,1");
  struct TCase {
    Strings args;
    int status;
    std::string message;
  };
  WriteFile(File("cmds.txt"), "RFV\n");
  // A missing command file is reported even with an unknown preset, while an existing file lets
  // the unknown preset be reported, so the file is checked first.
  const std::vector<TCase> cases = {
      {{"--preset", "Nope", "version"}, kBadInput, "Unknown preset: Nope"},
      {{"--preset", "99", "version"}, kBadInput, "Unknown preset: 99"},
      {{"--link", "TCP/IP,127.0.0.1,abc", "version"}, kBadInput, "'abc' is not a valid integer"},
      // Nobody listens on port 1 of loopback.
      {{"--preset", "Port17", "version"}, kNoConnection, kNoConnectionMessage},
      {{"--preset", "Nope", "run", File("missing.txt")},
       kBadInput,
       "File " + File("missing.txt") + " not exists."},
      {{"--preset", "Nope", "run", File("cmds.txt")}, kBadInput, "Unknown preset: Nope"},
  };
  for (const TCase& c : cases) {
    Strings args{"--home", dir.Path()};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const TRun run = RunCli(args);
    EXPECT_EQ(run.status, c.status) << c.message << "\n" << run.err;
    EXPECT_TRUE(Contains(run.err, c.message)) << run.err;
  }
}

// Controller files both ways, by FTP on TCP and by XModem on the serial
// line.
class CliFilesTest : public CliTest, public ::testing::WithParamInterface<TSimulator::TTransport> {
 protected:
  // On the pseudo-terminal the simulator runs at 115200 baud; on TCP it keeps its defaults, so FTP
  // is available for the transfers.
  CliFilesTest()
      : sim(GetParam(),
            GetParam() == TSimulator::TTransport::Pty ? Strings{"--baud", "115200"} : Strings{}) {
    UsePreset(GetParam() == TSimulator::TTransport::Tcp ? sim.TcpPreset()
                                                        : sim.SerialPreset(115200));
  }
  TSimulator sim;
};

TEST_P(CliFilesTest, DownloadListUploadAndTheirErrors) {
  std::string content;
  // 300 small macros make a file that spans many transfer blocks.
  for (int i = 0; i < 300; ++i) content += "MACRO M" + std::to_string(i) + "\r\n  SVN\r\nEND\r\n";
  WriteFile(File("m1.mac"), content);
  const TRun down = Cli({"download", File("m1.mac"), "M1.MAC"});
  EXPECT_EQ(down.status, kOk) << down.err;
  // XModem fills its last block with end-of-file marks.
  const std::string stored = ReadFile(sim.StorePath() + "/M1.MAC");
  EXPECT_EQ(stored.substr(0, content.size()), content);
  // On TCP nothing follows the content, so find_first_not_of returns npos on both transports.
  EXPECT_EQ(stored.find_first_not_of('\x1a', content.size()), std::string::npos);
  // Not a terminal: the caption once, then plain percentages.
  EXPECT_TRUE(Contains(down.err, "Downloading ... [" + File("m1.mac") + "]\n")) << down.err;
  EXPECT_FALSE(Contains(down.err, "\r")) << down.err;

  // files lists the controller's names with the name and the extension in separate padded columns.
  const TRun list = Cli({"files"});
  EXPECT_EQ(list.status, kOk) << list.err;
  EXPECT_TRUE(Contains(list.out, "M1       MAC")) << list.out;

  // upload copies M1.MAC from the controller into back.mac. Only its start is compared because the
  // serial transfer may pad it.
  const TRun up = Cli({"upload", "M1.MAC", File("back.mac")});
  EXPECT_EQ(up.status, kOk) << up.err;
  EXPECT_EQ(ReadFile(File("back.mac")).substr(0, content.size()), content);

  // A missing local file is found before anything is sent.
  const TRun noLocal = Cli({"download", File("none.mac")});
  EXPECT_EQ(noLocal.status, kBadInput);
  EXPECT_TRUE(Contains(noLocal.err, "File " + File("none.mac") + " not exists.")) << noLocal.err;
  // A file the controller does not have: the transfer fails, nothing is
  // written here.
  const TRun noRemote = Cli({"upload", "NONE.MAC", File("none.mac")});
  // A failed transfer exits 1, and the local target is not created.
  EXPECT_EQ(noRemote.status, kFailed) << noRemote.err;
  EXPECT_TRUE(Contains(noRemote.err, "... Failed.]")) << noRemote.err;
  EXPECT_FALSE(FileExists(File("none.mac")));
}

INSTANTIATE_TEST_SUITE_P(Transports, CliFilesTest,
                         ::testing::Values(TSimulator::TTransport::Tcp,
                                           TSimulator::TTransport::Pty),
                         TransportName);

// Here standard error is a pseudo-terminal, so progress redraws one line. A carriage return and
// the erase-to-end-of-line escape precede each caption with its bar, and the last one ends at
// 100%.
TEST_F(CliTest, ProgressIsABarOnATerminal) {
  // XModem on the serial line counts its blocks as they go.
  TSimulator sim(TSimulator::TTransport::Pty, {"--baud", "115200"});
  UsePreset(sim.SerialPreset(115200));
  WriteFile(File("big.mac"), std::string(20000, 'x'));
  test::TPtyPair tty;
  // The slave end becomes the child's standard error. O_NOCTTY keeps it from becoming the test's
  // controlling terminal, and the test's copy is closed after the run.
  const int slave = ::open(tty.SlavePath().c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
  ASSERT_GE(slave, 0);
  const TRun run = Cli({"download", File("big.mac"), "BIG.MAC"}, slave);
  ::close(slave);
  EXPECT_EQ(run.status, kOk);
  const std::string shown = tty.Read(100000, 500);
  EXPECT_TRUE(Contains(shown, "\r\033[KDownloading ... [" + File("big.mac") + "] [")) << shown;
  EXPECT_TRUE(Contains(shown, "] 100%")) << shown;
}

// Two stations are made by commands, written to a.sta, cleared on the controller, sent back and
// written again to b.sta. Equal files show that the round trip loses nothing.
TEST_F(CliTest, StationsRoundTripAndErrors) {
  TSimulator sim(TSimulator::TTransport::Tcp, {"--no-ftp"});
  UsePreset(sim.TcpPreset());
  WriteFile(File("make.txt"), "NTC CASS1\nENT1\nNTC PM2\nENT1\n");
  ASSERT_EQ(Cli({"run", File("make.txt")}).status, kOk);

  const TRun first = Cli({"stations-upload", File("a.sta")});
  ASSERT_EQ(first.status, kOk) << first.err;
  ASSERT_TRUE(sim.Control("stations clear"));
  const TRun down = Cli({"stations-download", File("a.sta")});
  EXPECT_EQ(down.status, kOk) << down.err;
  // Without --no-save, the save question is answered Yes.
  EXPECT_TRUE(Contains(down.err, "Save stations? [Yes]")) << down.err;
  EXPECT_EQ(Cli({"send", "RNS"}).out, "2\n");
  const TRun second = Cli({"stations-upload", File("b.sta")});
  EXPECT_EQ(second.status, kOk) << second.err;
  EXPECT_EQ(ReadFile(File("b.sta")), ReadFile(File("a.sta")));

  // The controller refuses the coordinates: the line is named, the
  // transfer ends, the status says refused.
  ASSERT_TRUE(sim.Control("refuse SPO"));
  // With SPO refused, the failing line is named, the transfer is aborted and the run exits 3.
  const TRun refused = Cli({"--no-save", "stations-download", File("a.sta")});
  EXPECT_EQ(refused.status, kRefused) << refused.err;
  EXPECT_TRUE(Contains(refused.err, "Error line: SPO ")) << refused.err;
  EXPECT_TRUE(Contains(refused.err, "[Abort]")) << refused.err;

  // A malformed stations file fails to load with status 2, and so does a missing one.
  WriteFile(File("bad.sta"), std::string("\x05\x00\x00\x00garbage", 11));
  const TRun bad = Cli({"stations-download", File("bad.sta")});
  EXPECT_EQ(bad.status, kBadInput);
  EXPECT_TRUE(Contains(bad.err, "Cannot load " + File("bad.sta") + ": ")) << bad.err;
  EXPECT_EQ(Cli({"stations-download", File("none.sta")}).status, kBadInput);

  // With a silent controller, stations-upload exits 5 and creates no local file.
  ASSERT_TRUE(sim.Control("silent on"));
  EXPECT_EQ(Cli({"stations-upload", File("c.sta")}).status, kNoConnection);
  EXPECT_FALSE(FileExists(File("c.sta")));
}

// params-upload copies the controller's PARAM.DAT byte for byte into p.dat.
TEST_F(CliTest, ParametersRoundTripAndErrors) {
  TSimulator sim(TSimulator::TTransport::Tcp);
  UsePreset(sim.TcpPreset());
  const TRun up = Cli({"params-upload", File("p.dat")});
  ASSERT_EQ(up.status, kOk) << up.err;
  const std::string params = ReadFile(File("p.dat"));
  EXPECT_EQ(params, ReadFile(sim.StorePath() + "/PARAM.DAT"));
  EXPECT_EQ(params.rfind("nRobotType=7\r\nnAxes=4\r\n", 0), 0u) << params;

  const TRun down = Cli({"params-download", File("p.dat")});
  EXPECT_EQ(down.status, kOk) << down.err;
  EXPECT_TRUE(Contains(down.err, "Save parameters? [Yes]")) << down.err;
  EXPECT_EQ(sim.Query("stats params"), "received=12 stored=0 rpr=0 svp=1 rmacro=0");

  // refuseparam 2 refuses the file's second line, nAxes=4, so the transfer aborts and exits 3.
  // With --no-save the save question is answered No.
  ASSERT_TRUE(sim.Control("refuseparam 2"));
  const TRun refused = Cli({"--no-save", "params-download", File("p.dat")});
  EXPECT_EQ(refused.status, kRefused);
  EXPECT_TRUE(Contains(refused.err, "Error line: nAxes=4 [Abort]")) << refused.err;
  EXPECT_TRUE(Contains(refused.err, "Save parameters? [No]")) << refused.err;

  const TRun missing = Cli({"params-download", File("none.dat")});
  EXPECT_EQ(missing.status, kBadInput);
  EXPECT_TRUE(Contains(missing.err, "File " + File("none.dat") + " not exists.")) << missing.err;

  // System.cfg names a file the controller does not have.
  WriteFile(sim.StorePath() + "/System.cfg", "t\r\na\r\nb\r\nc\r\nGONE.DAT\r\n");
  // With System.cfg naming a file the store lacks, params-upload exits 1 and writes no local file.
  const TRun gone = Cli({"params-upload", File("q.dat")});
  EXPECT_EQ(gone.status, kFailed) << gone.err;
  EXPECT_FALSE(FileExists(File("q.dat")));
}

}  // namespace
}  // namespace rr
