/*
 * Tests the terminal's controller file operations against a fake controller that answers each
 * written line, on a link whose transfers return scripted codes. The operations are shell
 * detection, directory listing, size lookup, uploads, downloads, system config reads and cancel.
 * Each test gets a fresh fixture: a temp folder used as app path, a recording host, and a terminal
 * on an in-memory serial link. The progress tick arithmetic is checked on its own at the end.
 */
#include <gtest/gtest.h>

#include <deque>
#include <functional>

#include "common/Errors.h"
#include "common/FileUtil.h"
#include "common/Utils.h"
#include "support/MemoryConnection.h"
#include "support/TempDir.h"
#include "support/TestHost.h"
#include "terminal/Progress.h"
#include "terminal/Terminal.h"

namespace rr {
namespace {

// A controller with shells and a file listing, played in memory. The file
// transfers themselves are scripted results: the protocols have tests of
// their own.
struct TFakeController {
  // Changes only through Answer: .dos from 0 gives 2, .quit from 0 gives 1, exit from 2 gives 0,
  // run from 1 gives 0.
  int mode = 0;  // 0 robot interpreter, 1 plain shell, 2 "DAD" shell
  int version = 3;
  std::string listing = "Directory of A:\r\nSYSTEM   CFG     1,234\r\nKPLSAVE  MAC       900\r\n";
  std::vector<std::string> commands;

  // Records every written line and drops its last character, the carriage return. The reply is the
  // text followed by CRLF and the '>' prompt. Only the robot interpreter rejects 'a', ending its
  // reply with '?', and an empty line echoes DAD only in mode 2.
  std::string Answer(const std::string& written) {
    commands.push_back(written);
    const std::string line = written.substr(0, written.size() - 1);
    const auto ok = [](const std::string& text) { return text + "\r\n>"; };
    if (line == ".ver") return ok("Shell Version " + std::to_string(version) + ".1");
    if (line == "a") return mode == 0 ? std::string("Unknown command\r\n?") : ok("");
    if (line.empty()) return ok(mode == 2 ? "DAD" : "");
    // A switch falls through to the final empty reply, so it is acknowledged with a bare prompt
    // unless it is also a listing command.
    if (line == ".dos" && mode == 0) mode = 2;
    if (line == ".quit" && mode == 0) mode = 1;
    if (line == "exit" && mode == 2) mode = 0;
    if (line == "run" && mode == 1) mode = 0;
    // Both listing commands work in every mode, so tests tell the paths apart by which command was
    // sent, not by a refusal.
    if (line == "dir" || line == ".dir") return ok(listing);
    return ok("");
  }
};

// A link whose transfers return scripted codes.
struct TScriptedLink : test::TMemoryConnection {
  // Codes for successive transfers; once the queue is empty every transfer returns 0.
  std::deque<int> results;
  std::vector<std::string> received;  // (remote, local) of every ReceiveFile
  std::vector<std::string> sent;      // (local, remote) of every SendFile
  // What else happens while a transfer runs (a window's timer, a key).
  std::function<void()> during;
  // Runs the during hook first, so anything it calls happens while a transfer is in progress. It
  // then takes the next code and sets LastMessage: 0 reads as success, any other code as a
  // checksum mismatch.
  int Next() {
    if (during) during();
    const int r = results.empty() ? 0 : results.front();
    if (!results.empty()) results.pop_front();
    LastMessage = r == 0 ? "Transfer successful." : "Checksum mismatch.";
    return r;
  }
  int ReceiveFile(const std::string& remote, const std::string& local) override {
    received.push_back(remote + " -> " + local);
    return Next();
  }
  int SendFile(const std::string& local, const std::string& remote) override {
    sent.push_back(local + " -> " + remote);
    return Next();
  }
};

class ControllerFilesTest : public ::testing::Test {
 protected:
  // Every write on the link is answered by the fake controller. The raw pointer is taken before
  // the unique_ptr moves into the terminal, which then owns the link.
  ControllerFilesTest() {
    host.SetAppPath(dir.Path());
    auto l = std::make_unique<TScriptedLink>();
    l->Open("COM1,9600,8,1");
    l->SetResponder([this](const std::string& w) { return controller.Answer(w); });
    link = l.get();
    terminal.SetLink(std::move(l));
    terminal.SetView(&view);
    terminal.Preset = "COM1,9600,8,1";
  }

  // The commands sent, with the shell detection's own probes left out.
  std::vector<std::string> Commands(bool withProbes = false) const {
    // Drops .ver, a and bare CR unless withProbes is set, so {".ver\r", "a\r", ".dos\r", "dir\r",
    // "exit\r"} becomes {".dos\r", "dir\r", "exit\r"}.
    std::vector<std::string> out;
    for (const auto& c : controller.commands) {
      if (withProbes || (c != ".ver\r" && c != "a\r" && c != "\r")) out.push_back(c);
    }
    return out;
  }

  test::TTempDir dir;
  // Declared before the terminal, so the host is installed before the terminal is built and still
  // installed while it is destroyed.
  test::TTestHost host;
  TFakeController controller;
  TTerminal terminal;
  TMemoryTerminalView view;
  // Borrowed from the link the terminal owns.
  TScriptedLink* link = nullptr;
};

TEST_F(ControllerFilesTest, DetectShellTellsTheInterpretersApart) {
  // Each case is {fake mode, version, expected DetectShell result, expected ShellVersion4}. A
  // plain shell reporting version 4 is detected as 0 with ShellVersion4 set.
  struct Case {
    int mode;
    int version;
    int detected;
    bool version4;
  } cases[] = {{0, 3, 0, false}, {1, 3, 1, false}, {2, 3, 2, false}, {1, 4, 0, true}};
  for (const auto& c : cases) {
    // Packs mode and version, so mode 1 version 4 shows as 14.
    SCOPED_TRACE(c.mode * 10 + c.version);
    controller.mode = c.mode;
    controller.version = c.version;
    // Reset each round, since an earlier case may have set it.
    terminal.ShellVersion4 = false;
    terminal.Offline = true;  // detection probes even an offline terminal
    EXPECT_EQ(terminal.DetectShell(), c.detected);
    EXPECT_EQ(terminal.ShellVersion4, c.version4);
    EXPECT_FALSE(terminal.Offline);
  }
}

// A non-digit after 'Version ' must surface as EConvertError with this exact text; detection does
// not swallow it.
TEST_F(ControllerFilesTest, AVersionThatIsNotADigitIsAConversionError) {
  link->SetResponder([](const std::string& w) {
    return w == ".ver\r" ? std::string("Version x\r\n>") : std::string("\r\n>");
  });
  try {
    terminal.DetectShell();
    FAIL() << "no error";
  } catch (const EConvertError& e) {
    EXPECT_STREQ(e.what(), "'x' is not a valid integer value");
  }
}

TEST_F(ControllerFilesTest, ListingCommandsFollowTheLinkAndTheShell) {
  // Each case holds a preset, starting shell, version, the commands expected apart from probes,
  // and the shell the controller must end in.
  struct Case {
    const char* preset;
    int mode;
    int version;
    std::vector<std::string> commands;
    int modeAfter;
  } cases[] = {
      // A serial robot interpreter goes to the DAD shell for its listing
      // and back.
      {"COM1,9600,8,1", 0, 3, {".dos\r", "dir\r", "exit\r"}, 0},
      {"COM1,9600,8,1", 2, 3, {"dir\r"}, 2},
      {"TCP/IP,127.0.0.1,1", 0, 3, {".dir\r"}, 0},
      {"TCP/IP,127.0.0.1,1", 1, 3, {"dir\r"}, 1},
      {"COM1,9600,8,1", 1, 5, {".dir\r"}, 1},  // version 4 and later: no switching
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.preset) + " mode " + std::to_string(c.mode));
    // A fresh fake clears the commands and mode left by the previous case.
    controller = TFakeController();
    controller.mode = c.mode;
    controller.version = c.version;
    terminal.ShellVersion4 = false;
    terminal.Preset = c.preset;
    terminal.ListDirectory();
    EXPECT_EQ(Commands(), c.commands);
    EXPECT_EQ(controller.mode, c.modeAfter);
    // The CRLF-split lines exclude the trailing '>' prompt, whatever commands produced them.
    EXPECT_EQ(terminal.DirListing,
              (std::vector<std::string>{"Directory of A:", "SYSTEM   CFG     1,234",
                                        "KPLSAVE  MAC       900"}));
    EXPECT_FALSE(terminal.OperationBusy);
  }
}

TEST_F(ControllerFilesTest, ListingWithLineFeedFirstLineEnds) {
  // Lines end in LF then CR here, and the last line has no end before the prompt. The expected
  // result pins both splits, including '1,000' arriving as '1,00'.
  controller.listing = "Files\n\rA        TXT        12\n\rB        BIN     1,000";
  terminal.Preset = "TCP/IP,127.0.0.1,1";
  terminal.ListDirectory();
  EXPECT_EQ(terminal.DirListing,
            (std::vector<std::string>{"Files", "A        TXT        12", "B        BIN     1,00"}));
}

TEST_F(ControllerFilesTest, FileSizeFromTheListing) {
  terminal.DirListing = {"SYSTEM   CFG  999",  // a header line is never a file
                         "SYSTEM   CFG     1,234", "BIG      BIN     1,234,567",
                         "ODD      TXT     many",  "",
                         "lower    txt     7"};
  // Before version 4 the name is upper-cased and commas are dropped from the size, so '1,234,567'
  // gives 1234567. A non-numeric size, an absent name or a lower-case entry gives -1. From version
  // 4 the name is compared as written, so 'lower.txt' finds 7 and 'LOWER.TXT' finds nothing.
  struct Case {
    const char* name;
    bool version4;
    int size;
  } cases[] = {
      {"System.cfg", false, 1234},                               // upper-cased before comparing
      {"SYSTEM.CFG", false, 1234}, {"BIG.BIN", false, 1234567},  // every thousands group counts
      {"ODD.TXT", false, -1},      {"MISSING.X", false, -1},    {"lower.txt", false, -1},
      {"SYSTEM.CFG", true, 999},  // version 4: from the first line, as written
      {"lower.txt", true, 7},      {"LOWER.TXT", true, -1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    terminal.ShellVersion4 = c.version4;
    EXPECT_EQ(terminal.FileSizeInListing(c.name), c.size);
  }
}

TEST_F(ControllerFilesTest, UploadOnASerialRobotInterpreter) {
  const std::string local = dir.File("KPLSAVE.MAC");
  // Uploading goes controller to PC, so it runs the link's ReceiveFile with the controller name
  // first. The last argument says a user is present.
  ASSERT_TRUE(terminal.UploadFile("KPLSAVE.MAC", local, true, true));
  EXPECT_EQ(link->received, std::vector<std::string>{"KPLSAVE.MAC -> " + local});
  const auto commands = Commands();
  // The listing's .dos, dir and exit come first, and the upload command must be the last line
  // written.
  ASSERT_GE(commands.size(), 4u);
  EXPECT_EQ(commands.back(), ".upload KPLSAVE.MAC\r");
  EXPECT_EQ(view.Lines(), (std::vector<std::string>{"[Uploading KPLSAVE.MAC ...... Done.]", ""}));
  // One dialog appears while names are listed, then one for the file. Its Total of 900 is the size
  // the listing gives KPLSAVE.MAC.
  ASSERT_EQ(host.ProgressShown().size(), 2u);
  EXPECT_EQ(host.ProgressShown()[0].Caption, "Uploading ... [File names]");
  EXPECT_EQ(host.ProgressShown()[1].Caption, "Uploading ... [KPLSAVE.MAC]");
  EXPECT_EQ(host.ProgressShown()[1].Total, 900);
  EXPECT_EQ(host.ProgressShown()[1].Mode, 0);
  EXPECT_FALSE(host.ProgressVisible());
  EXPECT_FALSE(terminal.OperationBusy);
  EXPECT_TRUE(host.Messages().empty());

  // In a plain shell the same file comes with "lft s"; an unlisted one has
  // an unknown length.
  controller.mode = 1;
  controller.commands.clear();
  ASSERT_TRUE(terminal.UploadFile("NEW.TXT", local, false, true));
  EXPECT_EQ(Commands().back(), "lft s NEW.TXT\r");
  // NEW.TXT is not in the listing, so its size is unknown and the dialog uses mode -2 with the
  // 'Unknown length' caption.
  EXPECT_EQ(host.ProgressShown().back().Caption, "Uploading ... [NEW.TXT] Unknown length...");
  EXPECT_EQ(host.ProgressShown().back().Mode, -2);
  EXPECT_TRUE(host.ProgressVisible());  // the caller hides it
}

TEST_F(ControllerFilesTest, FailedUploadAsksAbortOrRetry) {
  // Each -2 becomes 'Checksum mismatch.' through Next. Retry after the first failure brings a
  // second attempt, and Abort after that ends it with a Failed line and CancelRequested set.
  link->results = {-2, -2};
  host.AnswerNext(mbRetry);
  host.AnswerNext(mbAbort);
  EXPECT_FALSE(terminal.UploadFile("KPLSAVE.MAC", dir.File("k"), true, true));
  EXPECT_EQ(link->received.size(), 2u);
  EXPECT_EQ(host.MessageTexts(),
            (std::vector<std::string>(
                2, "Error receiving file KPLSAVE.MAC.\r\nLast error: Checksum mismatch.")));
  EXPECT_EQ(host.Messages()[0].Buttons, mbAbort | mbRetry);
  EXPECT_EQ(host.Messages()[0].Icon, TMsgIcon::Error);
  EXPECT_EQ(view.Lines(),
            (std::vector<std::string>{"[Uploading KPLSAVE.MAC ...", "[Checksum mismatch.]",
                                      "[Uploading KPLSAVE.MAC ...", "[Checksum mismatch.]",
                                      "... Failed.]", ""}));
  EXPECT_TRUE(terminal.CancelRequested);
}

TEST_F(ControllerFilesTest, NonInteractiveUploadIsTriedOnceWithoutADialog) {
  // Without a user present the failure returns false after one attempt, and no message box is
  // shown.
  link->results = {-1};
  EXPECT_FALSE(terminal.UploadFile("KPLSAVE.MAC", dir.File("k"), true, false));
  EXPECT_EQ(link->received.size(), 1u);
  EXPECT_TRUE(host.Messages().empty());
}

TEST_F(ControllerFilesTest, FiveFailuresAreTooManyRetries) {
  // Five failed attempts answered with Retry each time give five retry questions plus 'Too many
  // retries.', six messages in all, and no sixth attempt.
  link->results = {-2, -2, -2, -2, -2};
  for (int i = 0; i < 5; ++i) host.AnswerNext(mbRetry);
  EXPECT_FALSE(terminal.UploadFile("KPLSAVE.MAC", dir.File("k"), true, true));
  EXPECT_EQ(link->received.size(), 5u);
  ASSERT_EQ(host.Messages().size(), 6u);
  EXPECT_EQ(host.Messages().back().Text, "Too many retries.");
  EXPECT_EQ(host.Messages().back().Icon, TMsgIcon::Error);
  const auto& lines = view.Lines();
  ASSERT_GE(lines.size(), 3u);
  EXPECT_EQ(std::vector<std::string>(lines.end() - 3, lines.end()),
            (std::vector<std::string>{"[Too many retries.]", "... Failed.]", ""}));
}

TEST_F(ControllerFilesTest, ControllerNamesThatLeaveTheFolderAreRefused) {
  // A parent step, a forward or back slash, or an empty name is refused before any probe or
  // transfer reaches the link.
  for (const char* name : {"../x", "a/b", "a\\b", "..", ""}) {
    SCOPED_TRACE(name);
    EXPECT_FALSE(terminal.UploadFile(name, dir.File("k"), true, false));
  }
  EXPECT_TRUE(link->received.empty());
  EXPECT_TRUE(controller.commands.empty());
}

TEST_F(ControllerFilesTest, TcpDownloadSavesAndTakesTheAnswer) {
  terminal.Preset = "TCP/IP,127.0.0.1,1";
  dir.Write("K.MAC", std::string(1000, 'x'));
  // Downloading goes PC to controller through the link's SendFile.
  ASSERT_TRUE(terminal.DownloadFile(dir.File("K.MAC"), "KPLSAVE.MAC", true));
  EXPECT_EQ(link->sent, std::vector<std::string>{dir.File("K.MAC") + " -> KPLSAVE.MAC"});
  // On TCP the only line written is .dad_save, with no shell probes before it.
  EXPECT_EQ(link->Written, ".dad_save\r");
  // The answer is read at once, so that it cannot be taken for the answer
  // of the next command.
  EXPECT_EQ(link->Pending(), 0u);
  EXPECT_EQ(host.ProgressShown().back().Caption, "Downloading ... [" + dir.File("K.MAC") + "]");
  // Total is the local file's size in bytes.
  EXPECT_EQ(host.ProgressShown().back().Total, 1000);

  link->Written.clear();
  terminal.SkipDadSave = true;
  // This is the file TempFile() names, under the app path the fixture set. With SkipDadSave
  // nothing is written, and the caption reads 'Current file' instead of a path.
  dir.Write("~temp.tmp", "abc");
  ASSERT_TRUE(terminal.DownloadFile(TTerminal::TempFile(), "X.MAC", true));
  EXPECT_EQ(link->Written, "");
  EXPECT_EQ(host.ProgressShown().back().Caption, "Downloading ... [Current file]");
}

TEST_F(ControllerFilesTest, SerialDownloadInAShellAndAMissingLocalFile) {
  controller.mode = 2;
  dir.Write("K.MAC", "data");
  ASSERT_TRUE(terminal.DownloadFile(dir.File("K.MAC"), "KPLSAVE.MAC", true));
  // The DAD shell on serial needs no switching, so only 'lft r' with the controller name is sent.
  EXPECT_EQ(Commands(), std::vector<std::string>{"lft r KPLSAVE.MAC\r"});

  // A missing file is reported on every attempt, then the retries give up.
  host.ClearMessages();
  // A missing local file counts as a failed attempt. No answers are scripted, so the host's
  // default answer keeps retrying until the limit.
  EXPECT_FALSE(terminal.DownloadFile(dir.File("gone.MAC"), "X.MAC", true));
  const std::string missing = "File " + dir.File("gone.MAC") + " not exists.";
  EXPECT_EQ(host.MessageTexts(), (std::vector<std::string>{missing, missing, missing, missing,
                                                           missing, "Too many retries."}));
}

// ReadSystemConfig receives the controller's config into the temp file, splits it into lines and
// deletes the file. After a failed receive it reads the fallback path instead.
TEST_F(ControllerFilesTest, SystemConfigFromTheControllerOrTheFallback) {
  // The scripted link "receives" by writing the temp file itself.
  struct Link : TScriptedLink {
    int ReceiveFile(const std::string& remote, const std::string& local) override {
      const int r = TScriptedLink::ReceiveFile(remote, local);
      // Only success writes the file, so a scripted failure leaves nothing to read.
      if (r == 0) {
        std::FILE* f = std::fopen(local.c_str(), "wb");
        std::fputs("Line 1\r\nLine 2\r\n", f);
        std::fclose(f);
      }
      return r;
    }
  };
  auto l = std::make_unique<Link>();
  l->Open("COM1,9600,8,1");
  l->SetResponder([this](const std::string& w) { return controller.Answer(w); });
  Link* raw = l.get();
  terminal.SetLink(std::move(l));

  // The received lines replace SystemConfig, and the temp file is gone afterwards.
  EXPECT_TRUE(terminal.ReadSystemConfig(dir.File("fallback.cfg")));
  EXPECT_EQ(terminal.SystemConfig, (std::vector<std::string>{"Line 1", "Line 2"}));
  EXPECT_TRUE(terminal.SystemConfigRead);
  EXPECT_FALSE(FileExists(TTerminal::TempFile()));

  dir.Write("fallback.cfg", "Kept 1\nKept 2\n");
  // A failed receive falls back to the given file and does not count as a cancel.
  raw->results = {-1};
  EXPECT_TRUE(terminal.ReadSystemConfig(dir.File("fallback.cfg")));
  EXPECT_EQ(terminal.SystemConfig, (std::vector<std::string>{"Kept 1", "Kept 2"}));
  EXPECT_TRUE(terminal.SystemConfigRead);
  EXPECT_FALSE(terminal.CancelRequested);

  // Read but empty is read; neither the controller's nor a fallback is not.
  dir.Write("empty.cfg", "");
  raw->results = {-1};
  terminal.ReadSystemConfig(dir.File("empty.cfg"));
  EXPECT_TRUE(terminal.SystemConfig.empty());
  EXPECT_TRUE(terminal.SystemConfigRead);
  raw->results = {-1};
  // An empty fallback path after a failed receive leaves SystemConfigRead false.
  terminal.ReadSystemConfig("");
  EXPECT_TRUE(terminal.SystemConfig.empty());
  EXPECT_FALSE(terminal.SystemConfigRead);

  // An offline terminal returns false at once, even though fallback.cfg exists.
  terminal.Offline = true;
  EXPECT_FALSE(terminal.ReadSystemConfig(dir.File("fallback.cfg")));
  EXPECT_FALSE(terminal.SystemConfigRead);
}

TEST_F(ControllerFilesTest, CancelAsksFirstThenStopsTheTransfer) {
  // CancelRequested is set only on Yes, and the 'Canceling...' caption is set once, for the
  // confirmed request.
  host.AnswerNext(mbNo);
  ConfirmCancel(&terminal);
  EXPECT_FALSE(terminal.CancelRequested);
  host.AnswerNext(mbYes);
  ConfirmCancel(&terminal);
  EXPECT_TRUE(terminal.CancelRequested);
  EXPECT_EQ(host.MessageTexts(),
            (std::vector<std::string>(2, "Cancel current operation. Are you sure?")));
  EXPECT_EQ(host.ProgressCaptions(), std::vector<std::string>{"Canceling..."});
}

// Inside the hook, which runs mid-transfer, every other route to the link must write nothing. The
// routes are posted commands, SendCommand, TrySendCommand, ReadReply, the link's own Write, and
// Connect to another port.
TEST_F(ControllerFilesTest, WhileATransferRunsNothingElseReachesTheLink) {
  dir.Write("K.MAC", "data");
  struct Case {
    const char* preset;
    bool download;
    const char* start;  // what the transfer itself writes before the data
  } cases[] = {
      {"COM1,9600,8,1", true, ".download KPLSAVE.MAC\r"},
      {"COM1,9600,8,1", false, ".upload KPLSAVE.MAC\r"},
      {"TCP/IP,127.0.0.1,1", false, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.preset) + (c.download ? " download" : " upload"));
    terminal.Preset = c.preset;
    terminal.PendingPrompts = 0;
    std::string during;
    bool connected = true;
    link->during = [&] {
      const std::size_t before = link->Written.size();
      // A line typed in the window, its function keys, a command from a
      // timer, the main window's Stop on the link, another connection.
      terminal.PostCommand("\r");
      terminal.PostCommand("STP\r");
      // A refused command returns an empty prompt. TrySendCommand clears prompt but leaves text
      // untouched.
      const TReply reply = terminal.SendCommand("\r", 50);
      std::string text = "kept";
      std::string prompt = "x";
      terminal.TrySendCommand("STA\r", 50, text, prompt);
      terminal.ReadReply(50);
      link->Write("STP\r");
      // Connect must fail and leave the terminal on the same link, still named 'NoName' and
      // online.
      connected = terminal.Connect("Other", "COM2,9600,8,1", false);
      during = link->Written.substr(before);
      EXPECT_EQ(reply.Prompt, "");
      EXPECT_EQ(prompt, "");
      EXPECT_EQ(text, "kept");
    };
    link->Written.clear();
    const bool done = c.download ? terminal.DownloadFile(dir.File("K.MAC"), "KPLSAVE.MAC", true)
                                 : terminal.UploadFile("KPLSAVE.MAC", dir.File("k"), true, false);
    link->during = nullptr;
    EXPECT_TRUE(done);
    EXPECT_EQ(during, "");
    EXPECT_FALSE(connected);
    EXPECT_EQ(terminal.Link(), link);  // still the link the transfer runs on
    EXPECT_EQ(terminal.TerminalName, "NoName");
    EXPECT_FALSE(terminal.Offline);
    EXPECT_FALSE(terminal.AwaitingReply);
    // A TCP upload writes no start command, so there is nothing to look for.
    if (*c.start != '\0') {
      EXPECT_NE(link->Written.find(c.start), std::string::npos);
    }
  }
}

TEST_F(ControllerFilesTest, AnOfflineTerminalRefusesATransferBeforeSendingAnything) {
  dir.Write("K.MAC", "data");
  terminal.TerminalName = "Robot";
  terminal.Offline = true;
  // Refused before any write: each request with a user present gets one OK warning and the
  // unattended one none, so three calls make two messages.
  EXPECT_FALSE(terminal.DownloadFile(dir.File("K.MAC"), "KPLSAVE.MAC", true));
  EXPECT_FALSE(terminal.UploadFile("KPLSAVE.MAC", dir.File("k"), true, true));
  EXPECT_FALSE(terminal.UploadFile("KPLSAVE.MAC", dir.File("k"), true, false));
  EXPECT_EQ(link->Written, "");
  EXPECT_TRUE(link->sent.empty() && link->received.empty());
  // Said once for each transfer asked for in front of the user.
  EXPECT_EQ(host.MessageTexts(), (std::vector<std::string>(2, "The terminal Robot is offline.")));
  EXPECT_EQ(host.Messages()[0].Icon, TMsgIcon::Warning);
  EXPECT_EQ(host.Messages()[0].Buttons, mbOK);
  EXPECT_FALSE(host.ProgressVisible());
  EXPECT_FALSE(terminal.OperationBusy);
  EXPECT_TRUE(terminal.Offline);
}

TEST_F(ControllerFilesTest, AControllerThatFallsSilentGetsNoTransferStarted) {
  dir.Write("K.MAC", "data");
  terminal.TerminalName = "Robot";
  // The .ver probe gets no reply, so the terminal goes offline with TimedOut set. The download
  // reports that as its last error and stops on Abort without a start command.
  link->SetResponder([](const std::string&) { return std::string(); });
  host.AnswerNext(mbAbort);
  EXPECT_FALSE(terminal.DownloadFile(dir.File("K.MAC"), "KPLSAVE.MAC", true));
  // The probe went unanswered: no start command, no transfer.
  EXPECT_EQ(link->Written, ".ver\r");
  EXPECT_TRUE(link->sent.empty());
  EXPECT_EQ(host.MessageTexts(),
            std::vector<std::string>{"Error sending file " + dir.File("K.MAC") +
                                     ".\r\nLast error: The terminal Robot is offline."});
  EXPECT_EQ(view.Lines()[1], "[The terminal Robot is offline.]");
  EXPECT_TRUE(terminal.Offline);
  EXPECT_TRUE(terminal.TimedOut);
}

TEST_F(ControllerFilesTest, TheProgressIsHiddenOnEveryWayOutOfATransfer) {
  // Cancel confirmed while the upload lists the controller's files: no
  // attempt starts, and the dialog that the listing showed goes away.
  host.OnProcessEvents([this] {
    if (host.ProgressVisible() &&
        host.ProgressShown().back().Caption == "Uploading ... [File names]") {
      terminal.CancelOperation();
    }
  });
  EXPECT_FALSE(terminal.UploadFile("KPLSAVE.MAC", dir.File("k"), true, true));
  EXPECT_TRUE(terminal.CancelRequested);
  EXPECT_TRUE(link->received.empty());
  EXPECT_FALSE(host.ProgressVisible());
  EXPECT_FALSE(terminal.OperationBusy);
  // Removed so it cannot cancel the later transfers.
  host.OnProcessEvents(nullptr);

  // An error out of the listing (a version that is not a number).
  link->SetResponder([](const std::string& w) {
    return w == ".ver\r" ? std::string("Version x\r\n>") : std::string("\r\n>");
  });
  // EConvertError escapes UploadFile, yet the dialog and busy flag are still reset.
  EXPECT_THROW(terminal.UploadFile("KPLSAVE.MAC", dir.File("k"), true, true), EConvertError);
  EXPECT_FALSE(host.ProgressVisible());
  EXPECT_FALSE(terminal.OperationBusy);
  dir.Write("K.MAC", "data");
  EXPECT_THROW(terminal.DownloadFile(dir.File("K.MAC"), "KPLSAVE.MAC", true), EConvertError);
  EXPECT_FALSE(host.ProgressVisible());
  EXPECT_FALSE(terminal.OperationBusy);

  // "System.cfg" asked for after a listing that left the terminal offline.
  host.ShowProgress(&terminal, 40, "Uploading ... [File names]", 1);
  terminal.Offline = true;
  EXPECT_FALSE(terminal.ReadSystemConfig(dir.File("fallback.cfg")));
  EXPECT_FALSE(host.ProgressVisible());
}

TEST(ProgressTick, PercentagesLabelsAndCancel) {
  // A 1000-byte file: every block counts a full 128 bytes.
  const int expected[] = {0, 13, 26, 38, 51, 64, 77, 90, 100, 100};
  for (int blocks = 0; blocks < 10; ++blocks) {
    const auto tick = ComputeProgressTick(0, 1000, 0, blocks);
    EXPECT_EQ(tick.Bar, expected[blocks]) << blocks;
    EXPECT_EQ(tick.Label1, std::to_string(expected[blocks]) + "% of file.");
    EXPECT_EQ(tick.Label2, std::to_string(blocks * 128) + " bytes ...");
    EXPECT_EQ(tick.EnableCancel, blocks > 1);
  }
  // Halves go to the even neighbour: 1/8 = 12.5 % -> 12, 3/8 = 37.5 % -> 38.
  EXPECT_EQ(ComputeProgressTick(1, 8, 1, 0).Bar, 12);
  // Mode 1 takes the third argument as a count out of the total. It labels with the bare
  // percentage and leaves the byte label empty, and 5 of 2 is still capped at 100.
  EXPECT_EQ(ComputeProgressTick(1, 8, 3, 0).Label1, "38%");
  EXPECT_EQ(ComputeProgressTick(1, 8, 3, 0).Label2, "");
  EXPECT_EQ(ComputeProgressTick(1, 2, 5, 0).Bar, 100);

  // Mode -2, unknown length, gives no bar but still counts bytes, 3 blocks being 384, and offers
  // cancel.
  const auto unknown = ComputeProgressTick(-2, -1, 0, 3);
  EXPECT_FALSE(unknown.Bar);
  EXPECT_EQ(unknown.Label2, "384 bytes ...");
  EXPECT_TRUE(unknown.EnableCancel);

  const auto idle = ComputeProgressTick(0, 0, 0, 5);  // no total: the tick does nothing
  EXPECT_FALSE(idle.Bar || idle.Label1 || idle.Label2 || idle.EnableCancel);
}

}  // namespace
}  // namespace rr
