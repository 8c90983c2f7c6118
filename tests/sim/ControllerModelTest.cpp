#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "common/Utils.h"
#include "sim/ControllerModel.h"
#include "sim/FileStore.h"
#include "sim/PatternTable.h"
#include "sim/StationTable.h"
#include "support/TempDir.h"

namespace rr::sim {
namespace {

struct TExchange {
  std::string command;  // as the host sends it, without its "\r"
  std::string reply;    // every byte the controller sends back
};

// Runs `exchanges` in order on `model`, so a case may depend on the state
// the ones before it left.
void Expect(TControllerModel& model, const std::vector<TExchange>& exchanges) {
  for (const TExchange& exchange : exchanges) {
    EXPECT_EQ(model.Handle(exchange.command), exchange.reply)
        << "command '" << exchange.command << "'";
  }
}

TEST(ControllerModel, AnswersEachCommandWithReplyLineEndAndPrompt) {
  TControllerModel model;
  Expect(model, {
                    // A lone "\r" only wakes the prompt.
                    {"", "\r\n>"},
                    {"RFV", "QX7P-1.04\r\n>"},
                    // Any case, blanks around the command forgiven.
                    {"rfv", "QX7P-1.04\r\n>"},
                    {"RFV  ", "QX7P-1.04\r\n>"},
                    {"\tRfV\t", "QX7P-1.04\r\n>"},
                    {"   ", "\r\n>"},
                    {"STA", "0410\r\n>"},
                    {"STP", "\r\n>"},
                    {"SVP1", "\r\n>"},
                    {".fPause", "0\r\n>"},
                    {".FPAUSE", "0\r\n>"},
                    // Unknown commands and bad arguments are refused with a
                    // complaint.
                    {"XYZ", "Unknown command\r\n?"},
                    {"RFV 2", "Unknown command\r\n?"},
                    {"SVP", "Unknown command\r\n?"},
                    {".fPause=2", "Invalid argument\r\n?"},
                    {".fPause=", "Invalid argument\r\n?"},
                    {".bauds", "Invalid argument\r\n?"},
                    {".bauds fast", "Invalid argument\r\n?"},
                    {".bauds 1234", "Invalid argument\r\n?"},
                    // The baud change itself gets no answer at all.
                    {".bauds 38400", ""},
                    {".BAUDS  19200 ", ""},
                });
}

TEST(ControllerModel, ServoSwitchesTheStatusWord) {
  TControllerModel model;
  EXPECT_FALSE(model.ServoOn());
  Expect(model, {
                    {"STA", "0410\r\n>"},
                    {"SVN", "\r\n>"},
                    {"STA", "0000\r\n>"},
                    {"svn", "\r\n>"},
                    {"STA", "0000\r\n>"},
                    {"SVF", "\r\n>"},
                    {"STA", "0410\r\n>"},
                });
  // STP stops motion; it does not touch the servos.
  Expect(model, {{"SVN", "\r\n>"}, {"STP", "\r\n>"}, {"STA", "0000\r\n>"}});
  EXPECT_TRUE(model.ServoOn());
}

TEST(ControllerModel, PauseReadsBackWhatWasSet) {
  TControllerModel model;
  Expect(model, {
                    {".fPause", "0\r\n>"},
                    {".fPause=1", "\r\n>"},
                    {".fPause", "1\r\n>"},
                    {".fpause=1", "\r\n>"},
                    {".fPause", "1\r\n>"},
                    // A bad value leaves the state alone.
                    {".fPause=7", "Invalid argument\r\n?"},
                    {".fPause", "1\r\n>"},
                    {".fPause=0", "\r\n>"},
                    {".fPause", "0\r\n>"},
                });
  EXPECT_FALSE(model.Paused());
}

TEST(ControllerModel, BaudChangeIsHandedOverOnce) {
  TControllerModel model;
  EXPECT_EQ(model.TakeBaudChange(), std::nullopt);
  EXPECT_EQ(model.Handle(".bauds 38400"), "");
  EXPECT_EQ(model.TakeBaudChange(), 38400);
  EXPECT_EQ(model.TakeBaudChange(), std::nullopt);

  // A refused rate changes nothing.
  EXPECT_EQ(model.Handle(".bauds 38401"), "Invalid argument\r\n?");
  EXPECT_EQ(model.TakeBaudChange(), std::nullopt);

  // The last of two unclaimed changes wins.
  model.Handle(".bauds 300");
  model.Handle(".bauds 115200");
  EXPECT_EQ(model.TakeBaudChange(), 115200);
}

TEST(ControllerModel, ConfiguredIdentityLineEndAndRefusalPrompt) {
  TControllerModel model;
  model.SetModel("ZR9");
  model.SetVersion("7.10b");
  model.SetLfCr(true);
  model.SetRefusalPrompt('#');
  Expect(model, {
                    {"", "\n\r>"},
                    {"RFV", "ZR9-7.10b\n\r>"},
                    {"STA", "0410\n\r>"},
                    {".fPause", "0\n\r>"},
                    {"XYZ", "Unknown command\n\r#"},
                    {".bauds 9600", ""},
                });
  model.SetLfCr(false);
  model.SetRefusalPrompt('?');
  Expect(model, {{"RFV", "ZR9-7.10b\r\n>"}, {"XYZ", "Unknown command\r\n?"}});
}

TEST(ControllerModel, RefusesByMnemonicUntilAccepted) {
  TControllerModel model;
  model.Refuse("svn");
  model.Refuse(".bauds");
  model.Refuse(".fPause=1");
  Expect(model, {
                    // Refused in any case, and the command does not act.
                    {"SVN", "Command refused\r\n?"},
                    {"Svn  ", "Command refused\r\n?"},
                    {"STA", "0410\r\n>"},
                    // The mnemonic is the text before the first blank.
                    {".bauds 38400", "Command refused\r\n?"},
                    // The setter is refused, the reader is not.
                    {".fPause=1", "Command refused\r\n?"},
                    {".fPause", "0\r\n>"},
                    {".fPause=0", "\r\n>"},
                    // Other commands are untouched, so are look-alikes.
                    {"SVF", "\r\n>"},
                    {"SVNX", "Unknown command\r\n?"},
                });
  EXPECT_EQ(model.TakeBaudChange(), std::nullopt);

  model.Accept("SVN");
  Expect(model, {{"SVN", "\r\n>"}, {"STA", "0000\r\n>"}, {".bauds 4800", "Command refused\r\n?"}});
  model.Accept(".BAUDS");
  Expect(model, {{".bauds 4800", ""}});

  // Refusal uses the configured prompt; accepting an unrefused one is harmless.
  model.SetRefusalPrompt('#');
  model.Refuse("RFV");
  model.Accept("STP");
  Expect(model, {{"RFV", "Command refused\r\n#"}, {"STP", "\r\n>"}});
}

TEST(ControllerModel, CannedReplyStandsInForTheMnemonicUntilForgotten) {
  TControllerModel model;
  model.SetCannedReply(".ver", "Version X.12");
  model.SetCannedReply("rfv", "  odd  ");
  Expect(model, {
                    {".VER", "Version X.12\r\n>"},
                    {"rfv", "  odd  \r\n>"},
                    // Only the mnemonic named, and a refusal still wins.
                    {"STA", "0410\r\n>"},
                });
  model.Refuse("RFV");
  Expect(model, {{"RFV", "Command refused\r\n?"}});
  model.Accept("RFV");
  model.ForgetCannedReply(".VER");
  Expect(model, {{".ver", "Version 3.12\r\n>"}});
}

TEST(ControllerModel, SilentControllerNeitherAnswersNorActs) {
  TControllerModel model;
  model.SetSilent(true);
  for (const std::string command : {"", "RFV", "SVN", ".fPause=1", ".bauds 38400", "XYZ"}) {
    EXPECT_EQ(model.Handle(command), "") << "command '" << command << "'";
  }
  EXPECT_FALSE(model.ServoOn());
  EXPECT_FALSE(model.Paused());
  EXPECT_EQ(model.TakeBaudChange(), std::nullopt);

  model.SetSilent(false);
  Expect(model, {{"STA", "0410\r\n>"}, {".fPause", "0\r\n>"}, {"", "\r\n>"}});
}

TEST(ControllerModel, StatusOverrideHidesTheRealStatusUntilCleared) {
  TControllerModel model;
  model.OverrideStatus(0xBEEF);
  Expect(model, {{"STA", "BEEF\r\n>"}, {"SVN", "\r\n>"}, {"STA", "BEEF\r\n>"}});
  model.OverrideStatus(0x1);
  Expect(model, {{"STA", "0001\r\n>"}});
  model.OverrideStatus(std::nullopt);
  // The servo switched on while the override hid it.
  Expect(model, {{"STA", "0000\r\n>"}});
}

// A model on a clock that moves only when the test moves it.
class ControllerModelTimed : public ::testing::Test {
 protected:
  ControllerModelTimed() {
    model_.SetClock([this] { return now_; });
  }
  void Advance(int ms) { now_ += std::chrono::milliseconds(ms); }
  std::string Status() { return model_.Handle("STA"); }

  TControllerModel model_;
  TControllerModel::TClock::time_point now_{};
};

TEST_F(ControllerModelTimed, MoveCommandsByTheirFirstThreeCharacters) {
  struct TCase {
    std::string command;
    std::string reply;
    bool moves;
  };
  const TCase cases[] = {
      {"HOM", "\r\n>", true},
      {"hom", "\r\n>", true},
      {"MVA 1,2", "\r\n>", true},
      // The host looks at three characters only.
      {"MVAX 3", "\r\n>", true},
      {"_HM", "\r\n>", true},
      {"SC5 1", "\r\n>", true},
      {"TLY", "\r\n>", true},
      {"_FEXZ 1", "Started\r\n>", true},
      // Too short to be a mnemonic of the list, though "SC" occurs in it.
      {"SC", "Unknown command\r\n?", false},
      {"a", "Unknown command\r\n?", false},
      {"XYZ", "Unknown command\r\n?", false},
      {"STA", "0410\r\n>", false},
      {"SVF", "\r\n>", false},
      // A parameter line, whatever its name.
      {".HOMing=1", "\r\n>", false},
  };
  std::uint64_t motions = 0;
  for (const TCase& c : cases) {
    model_.StopMotion();
    EXPECT_EQ(model_.Handle(c.command), c.reply) << c.command;
    EXPECT_EQ(model_.Moving(), c.moves) << c.command;
    if (c.moves) ++motions;
    EXPECT_EQ(model_.Motions(), motions) << c.command;
  }
}

TEST_F(ControllerModelTimed, MovingBitStaysSetForTheMotionTime) {
  Expect(model_, {{"SVN", "\r\n>"}, {"MVA 1", "\r\n>"}, {"STA", "0080\r\n>"}});
  Advance(299);
  EXPECT_EQ(Status(), "0080\r\n>");
  Advance(1);
  EXPECT_EQ(Status(), "0000\r\n>");

  // A motion started while one runs starts the time again.
  model_.Handle("MVA 1");
  Advance(200);
  model_.Handle("MVR 2");
  Advance(200);
  EXPECT_EQ(Status(), "0080\r\n>");
  Advance(100);
  EXPECT_EQ(Status(), "0000\r\n>");

  // A new time is the next motion's.
  model_.Handle("HOM");
  model_.SetMotionTime(std::chrono::milliseconds(50));
  Advance(60);
  EXPECT_EQ(Status(), "0080\r\n>");
  model_.Handle("HOM");
  Advance(49);
  EXPECT_EQ(Status(), "0080\r\n>");
  Advance(1);
  EXPECT_EQ(Status(), "0000\r\n>");

  // "STP" ends a motion at once.
  Expect(model_, {{"HOM", "\r\n>"}, {"STP", "\r\n>"}, {"STA", "0000\r\n>"}});

  // An endless motion ends only when stopped.
  model_.SetMotionTime(std::nullopt);
  model_.Handle("PUT 1");
  Advance(24 * 3600 * 1000);
  EXPECT_EQ(Status(), "0080\r\n>");
  model_.StopMotion();
  EXPECT_EQ(Status(), "0000\r\n>");
  EXPECT_EQ(model_.Motions(), 7u);
}

TEST_F(ControllerModelTimed, HomingWithTheServoOffReportsBothUntilItEnds) {
  ASSERT_FALSE(model_.ServoOn());
  Expect(model_, {{"HOM", "\r\n>"}, {"STA", "0490\r\n>"}});
  Advance(299);
  EXPECT_EQ(Status(), "0490\r\n>");
  Advance(1);
  EXPECT_EQ(Status(), "0410\r\n>");

  // The servo switched off during a motion leaves the motion running.
  Expect(model_, {{"SVN", "\r\n>"}, {"MVA 1", "\r\n>"}, {"SVF", "\r\n>"}, {"STA", "0490\r\n>"}});
}

TEST_F(ControllerModelTimed, ServoDropsOnceAfterTheNextMotionStarts) {
  model_.Handle("SVN");
  model_.DropServoAfterNextMotion(std::chrono::milliseconds(100));
  // Armed by a motion, not by the time that passes before one.
  Advance(1000);
  EXPECT_EQ(Status(), "0000\r\n>");
  model_.Handle("MVA 1");
  Advance(99);
  EXPECT_EQ(Status(), "0080\r\n>");
  Advance(1);
  EXPECT_EQ(Status(), "0490\r\n>");
  EXPECT_FALSE(model_.ServoOn());
  Advance(200);
  EXPECT_EQ(Status(), "0410\r\n>");

  // Back on, it stays on through the next motion.
  Expect(model_, {{"SVN", "\r\n>"}, {"MVA 1", "\r\n>"}});
  Advance(150);
  EXPECT_EQ(Status(), "0080\r\n>");

  // Switching the servo by hand disarms a drop.
  model_.DropServoAfterNextMotion(std::chrono::milliseconds(0));
  model_.SetServo(true);
  model_.Handle("HOM");
  EXPECT_EQ(Status(), "0080\r\n>");
}

TEST_F(ControllerModelTimed, NotificationModeTellsTheEndOfEachMotionOnce) {
  const std::string told = "Motion complete\r\n>";
  // Outside the mode nothing is told.
  model_.Handle("HOM");
  Advance(300);
  EXPECT_EQ(model_.TakeNotification(), "");

  Expect(model_, {{"INF1", "\r\n>"}, {"HOM", "\r\n>"}});
  EXPECT_TRUE(model_.NotifyMode());
  EXPECT_EQ(model_.NotificationDue(), now_ + std::chrono::milliseconds(300));
  Advance(299);
  EXPECT_EQ(model_.TakeNotification(), "");
  Advance(1);
  EXPECT_EQ(model_.TakeNotification(), told);
  EXPECT_EQ(model_.TakeNotification(), "");
  EXPECT_EQ(Status(), "0410\r\n>");

  // A motion started over another: one word, at the end of the last.
  model_.Handle("MVA 1");
  Advance(200);
  model_.Handle("MVR 2");
  Advance(200);
  EXPECT_EQ(model_.TakeNotification(), "");
  Advance(100);
  EXPECT_EQ(model_.TakeNotification(), told);

  // "STP" stops it: the motion did not end, nothing is told.
  Expect(model_, {{"HOM", "\r\n>"}, {"STP", "\r\n>"}, {"STA", "0410\r\n>"}});
  EXPECT_EQ(model_.NotificationDue(), std::nullopt);
  Advance(1000);
  EXPECT_EQ(model_.TakeNotification(), "");

  // An endless motion has nothing due until it is ended from outside.
  model_.SetMotionTime(std::nullopt);
  model_.Handle("PUT 1");
  EXPECT_EQ(model_.NotificationDue(), std::nullopt);
  Advance(24 * 3600 * 1000);
  EXPECT_EQ(model_.TakeNotification(), "");
  model_.StopMotion();
  EXPECT_FALSE(model_.Moving());
  EXPECT_EQ(model_.TakeNotification(), told);

  // A silent controller drops it.
  model_.SetMotionTime(std::chrono::milliseconds(10));
  model_.Handle("HOM");
  model_.SetSilent(true);
  Advance(10);
  EXPECT_EQ(model_.TakeNotification(), "");
  model_.SetSilent(false);
  EXPECT_EQ(model_.NotificationDue(), std::nullopt);

  // "INF0" leaves the mode and forgets a motion still running.
  model_.Handle("HOM");
  Expect(model_, {{"INF0", "\r\n>"}});
  EXPECT_FALSE(model_.NotifyMode());
  Advance(10);
  EXPECT_EQ(model_.TakeNotification(), "");
  model_.Handle("HOM");
  Advance(10);
  EXPECT_EQ(model_.TakeNotification(), "");
}

TEST(ControllerModel, StatusOverrideHidesAMotion) {
  TControllerModel model;
  model.SetMotionTime(std::nullopt);
  model.Handle("SVN");
  model.Handle("HOM");
  model.OverrideStatus(0x0001);
  Expect(model, {{"STA", "0001\r\n>"}});
  model.OverrideStatus(std::nullopt);
  Expect(model, {{"STA", "0080\r\n>"}});
}

// What the host makes of the answer to "~" after the "_FE" command `sent`:
// three "="-separated fields or one "("-separated field, each cut at its
// first blank, by the fifth character of the command.
std::string HostResult(const std::string& sent, const std::string& answer) {
  const std::string reply = answer.substr(0, answer.find("\r\n"));
  const auto cut = [](const std::string& field) { return field.substr(0, field.find(' ')); };
  const char kind = sent.size() > 4 ? sent[4] : '\0';
  if (kind != 'Z' && kind != 'L' && kind != 'B') return cut(ExtractField(reply, "(", 2));
  std::string values;
  for (int k = 2; k <= 4; ++k) values += cut(ExtractField(reply, "=", k)) + "@";
  return values;
}

TEST(ControllerModel, TildeInInfoModeAnswersTheLastFeCommand) {
  struct TCase {
    std::string command;
    std::string answer;
    std::string result;  // as the host reads it
  };
  const std::string values = "X=12.5 Y=-3 Z=140 W=0\r\n>";
  const std::string single = "Result (42 units)\r\n>";
  const TCase cases[] = {
      {"_FEXZ 1", values, "12.5@-3@140@"},
      {"_FE1L", values, "12.5@-3@140@"},
      {"_FEAB 3", values, "12.5@-3@140@"},
      // The fifth character of "_FEZ 1" is its blank.
      {"_FEZ 1", single, "42"},
      {"_FEX 2", single, "42"},
      {"_FE", single, "42"},
      // The host compares the letter as sent: a "z" is no "Z".
      {"_fexz 1", single, "42"},
  };
  TControllerModel model;
  for (const TCase& c : cases) {
    // The host's sequence.
    Expect(model, {{"INF12", "\r\n>"}, {c.command, "Started\r\n>"}});
    const std::string answer = model.AnswerTilde();
    EXPECT_EQ(answer, c.answer) << c.command;
    EXPECT_EQ(HostResult(c.command, answer), c.result) << c.command;
    Expect(model, {{"", "\r\n>"}, {"INF0", "\r\n>"}});
    EXPECT_FALSE(model.InfoMode());
  }
}

TEST(ControllerModel, TildeIsRefusedWithoutInfoModeOrResult) {
  TControllerModel model;
  EXPECT_EQ(model.AnswerTilde(), "Not in info mode\r\n?");
  Expect(model, {{"INF12", "\r\n>"}});
  EXPECT_EQ(model.AnswerTilde(), "No result\r\n?");
  Expect(model, {{"_FEX 2", "Started\r\n>"}});
  model.Refuse("~");
  EXPECT_EQ(model.AnswerTilde(), "Command refused\r\n?");
  model.Accept("~");
  EXPECT_EQ(model.AnswerTilde(), "Result (42 units)\r\n>");
  // Leaving the info mode forgets the command.
  Expect(model, {{"INF0", "\r\n>"}, {"INF12", "\r\n>"}});
  EXPECT_EQ(model.AnswerTilde(), "No result\r\n?");
  model.SetSilent(true);
  EXPECT_EQ(model.AnswerTilde(), "");
  model.SetSilent(false);
  // The shells have no info mode.
  Expect(model, {{"_FEXZ", "Started\r\n>"}, {".dos", "\r\n>"}, {"INF0", "Unknown command\r\n?"}});
  EXPECT_EQ(model.AnswerTilde(), "Unknown command\r\n?");
}

TEST(ControllerModel, ShellsAreEnteredLeftAndToldApart) {
  TControllerModel model;
  Expect(model, {
                    // The robot interpreter refuses "a"; a shell takes it.
                    {".ver", "Version 3.12\r\n>"},
                    {"a", "Unknown command\r\n?"},
                    // Into the "DAD" shell: an empty line shows its banner.
                    {".dos", "\r\n>"},
                    {"", "DAD\r\n>"},
                    {"a", "\r\n>"},
                    {".VER", "Version 3.12\r\n>"},
                    // Robot commands and the other shell's exit are refused.
                    {"RFV", "Unknown command\r\n?"},
                    {".dos", "Unknown command\r\n?"},
                    {"run", "Unknown command\r\n?"},
                    {".dad_save", "\r\n>"},
                    {"exit", "\r\n>"},
                    {"RFV", "QX7P-1.04\r\n>"},
                    // Into the plain shell: an empty line is just a prompt.
                    {".quit", "\r\n>"},
                    {"", "\r\n>"},
                    {"A", "\r\n>"},
                    {"STA", "Unknown command\r\n?"},
                    {"exit", "Unknown command\r\n?"},
                    {"Run", "\r\n>"},
                    {"a", "Unknown command\r\n?"},
                });
  EXPECT_EQ(model.ShellMode(), TControllerModel::kRobot);
  EXPECT_EQ(model.Saves(), 1);
}

TEST(ControllerModel, ShellVersionFourHasNoShells) {
  TControllerModel model;
  ASSERT_TRUE(model.SetShellMode(TControllerModel::kDadShell));
  // A newer firmware starts in its robot interpreter whatever ran before.
  model.SetShellVersion(4);
  EXPECT_EQ(model.ShellMode(), TControllerModel::kRobot);
  EXPECT_FALSE(model.SetShellMode(TControllerModel::kPlainShell));
  EXPECT_FALSE(model.SetShellMode(3));
  Expect(model, {
                    {".ver", "Version 4.12\r\n>"},
                    {".quit", "Unknown command\r\n?"},
                    {".dos", "Unknown command\r\n?"},
                    {"dir", "Unknown command\r\n?"},
                    {"", "\r\n>"},
                    // No store: a listing of nothing.
                    {".dir", "Directory of /home/kernel/\r\n>"},
                });
  model.SetShellVersion(9);
  Expect(model, {{".ver", "Version 9.12\r\n>"}});
}

TEST(ControllerModel, ThousandsSeparator) {
  const std::vector<std::pair<std::uint64_t, std::string>> cases = {
      {0, "0"},
      {7, "7"},
      {999, "999"},
      {1000, "1,000"},
      {12345, "12,345"},
      {999999, "999,999"},
      {1234567, "1,234,567"},
      {1000000000, "1,000,000,000"},
  };
  for (const auto& [value, text] : cases) EXPECT_EQ(TControllerModel::WithThousands(value), text);
}

class ControllerModelStore : public ::testing::Test {
 protected:
  ControllerModelStore() {
    folder_.Write("Macro.mac", std::string(1234, 'M'));
    folder_.Write("b.txt", "hello");
    folder_.Write("CCD.BIN", std::string(1234567, '\0'));
    folder_.Write("README", "");
    // Nothing a listing line could not carry, and nothing but files.
    folder_.Write("two words.txt", "x");
    folder_.Write(".hidden", "x");
    std::filesystem::create_directory(folder_.File("home"));
    std::filesystem::create_symlink("b.txt", folder_.File("link.txt"));
    model_.SetStore(std::make_unique<TFileStore>(folder_.Path()));
  }

  test::TTempDir folder_;
  TControllerModel model_;
};

TEST_F(ControllerModelStore, ListsNameExtensionAndSizeInNameOrder) {
  // Below version 4 the names are upper-cased, as the old file system
  // reports them.
  const std::string upper =
      "Directory of /home/kernel/\r\n"
      "B        TXT         5\r\n"
      "CCD      BIN 1,234,567\r\n"
      "MACRO    MAC     1,234\r\n"
      "README               0\r\n"
      ">";
  Expect(model_, {{".dir", upper}, {".dos", "\r\n>"}, {"dir", upper}, {"exit", "\r\n>"}});
  Expect(model_, {{".quit", "\r\n>"}, {"dir", upper}, {".dir", "Unknown command\r\n?"}});

  // From version 4 on they are listed as stored, and sorted as stored.
  model_.SetShellVersion(4);
  model_.SetLfCr(true);
  Expect(model_, {{".dir",
                   "Directory of /home/kernel/\n\r"
                   "CCD      BIN 1,234,567\n\r"
                   "Macro    mac     1,234\n\r"
                   "README               0\n\r"
                   "b        txt         5\n\r"
                   ">"}});
}

TEST_F(ControllerModelStore, TransfersAreAskedForByAName) {
  using TRequest = TControllerModel::TTransferRequest;
  struct TCase {
    int shell;
    std::string command;
    std::string reply;
    std::optional<TRequest> request;
  };
  const std::string macro(1234, 'M');
  const TCase cases[] = {
      // The store ignores case and hands out the stored name.
      {0, ".upload macro.MAC", "", TRequest{true, "Macro.mac", macro}},
      {0, ".UPLOAD  b.txt ", "", TRequest{true, "b.txt", "hello"}},
      {0, ".download New.Mac", "", TRequest{false, "New.Mac", {}}},
      // Refused before any transfer starts.
      {0, ".upload", "Invalid argument\r\n?", std::nullopt},
      {0, ".upload nothere.txt", "File not found\r\n?", std::nullopt},
      {0, ".upload link.txt", "File not found\r\n?", std::nullopt},
      {0, ".upload ../b.txt", "Invalid file name\r\n?", std::nullopt},
      {0, ".download sub/x.mac", "Invalid file name\r\n?", std::nullopt},
      {0, ".download a\\b.mac", "Invalid file name\r\n?", std::nullopt},
      {0, ".download a..b", "Invalid file name\r\n?", std::nullopt},
      {0, ".download .profile", "Invalid file name\r\n?", std::nullopt},
      {0, ".download two words", "Invalid file name\r\n?", std::nullopt},
      {0, "lft s b.txt", "Unknown command\r\n?", std::nullopt},
      // In a shell it is "lft", with "s" sending to the host.
      {1, "lft s B.TXT", "", TRequest{true, "b.txt", "hello"}},
      {2, "LFT R  new.mac ", "", TRequest{false, "new.mac", {}}},
      {2, "lft r", "Invalid argument\r\n?", std::nullopt},
      {1, "lft x b.txt", "Invalid argument\r\n?", std::nullopt},
      {1, "lft", "Invalid argument\r\n?", std::nullopt},
      {1, "lft s /etc/passwd", "Invalid file name\r\n?", std::nullopt},
      {2, ".upload b.txt", "Unknown command\r\n?", std::nullopt},
  };
  for (const TCase& c : cases) {
    ASSERT_TRUE(model_.SetShellMode(c.shell));
    EXPECT_EQ(model_.Handle(c.command), c.reply) << c.command;
    const std::optional<TRequest> request = model_.TakeTransfer();
    ASSERT_EQ(request.has_value(), c.request.has_value()) << c.command;
    if (!request) continue;
    EXPECT_EQ(request->toHost, c.request->toHost) << c.command;
    EXPECT_EQ(request->name, c.request->name) << c.command;
    EXPECT_EQ(request->content, c.request->content) << c.command;
  }
}

TEST_F(ControllerModelStore, StoredFilesShowInTheListing) {
  EXPECT_TRUE(model_.StoreFile("New.mac", std::string(130, 'n')));
  // The same file in other case is replaced under its stored name.
  EXPECT_TRUE(model_.StoreFile("MACRO.MAC", "short"));
  EXPECT_FALSE(model_.StoreFile("../escape.mac", "x"));
  EXPECT_EQ(folder_.Read("Macro.mac"), "short");
  EXPECT_FALSE(std::filesystem::exists(folder_.File("MACRO.MAC")));
  EXPECT_EQ(model_.Handle(".dir"),
            "Directory of /home/kernel/\r\n"
            "B        TXT         5\r\n"
            "CCD      BIN 1,234,567\r\n"
            "MACRO    MAC         5\r\n"
            "NEW      MAC       130\r\n"
            "README               0\r\n"
            ">");
}

TEST(ControllerModel, WithoutAStoreTransfersAreRefused) {
  TControllerModel model;
  Expect(model,
         {{".upload System.cfg", "No file store\r\n?"}, {".download x.mac", "No file store\r\n?"}});
  EXPECT_FALSE(model.TakeTransfer());
  EXPECT_FALSE(model.StoreFile("x.mac", "x"));
}

TEST_F(ControllerModelStore, MacrosLoadFromTheStoreOnlyWhenTheFileIsThere) {
  Expect(model_, {{".RMACRO 1", "File not found\r\n?"}});
  folder_.Write("KPLSAVE.MAC", "MACRO M1\r\n  SVN\r\nEND\r\n");
  Expect(model_, {
                     {".RMACRO 1", "\r\n>"},
                     {".rmacro  1 ", "\r\n>"},
                     // Only the form the host sends; a lost blank is no
                     // parameter line either.
                     {".RMACRO", "Invalid argument\r\n?"},
                     {".RMACRO 2", "Invalid argument\r\n?"},
                     {".RMACRO1", "Unknown command\r\n?"},
                 });
  EXPECT_EQ(model_.MacroLoads(), 2);

  // Refusable by its dotted mnemonic, and then it loads nothing.
  model_.Refuse(".rmacro");
  Expect(model_, {{".RMACRO 1", "Command refused\r\n?"}});
  model_.Accept(".RMACRO");
  // The shells have no macro interpreter.
  ASSERT_TRUE(model_.SetShellMode(TControllerModel::kDadShell));
  Expect(model_, {{".RMACRO 1", "Unknown command\r\n?"}});
  EXPECT_EQ(model_.MacroLoads(), 2);
  EXPECT_TRUE(model_.Parameters().empty());

  TControllerModel bare;
  Expect(bare, {{".RMACRO 1", "No file store\r\n?"}});
}

TEST(ControllerModel, DottedLinesThatAreNoCommandAreParameterLines) {
  TControllerModel model;
  Expect(model, {
                    {".nAxes=4", "\r\n>"},
                    {".lHomeOffset[1]=-1250", "\r\n>"},
                    // An empty line of the parameters file.
                    {".", "\r\n>"},
                    {" .  spaced = 1 ", "\r\n>"},
                    // Names that merely begin like a dotted command.
                    {".DIRECTION=1", "\r\n>"},
                    {".fPauseDelay=20", "\r\n>"},
                    {".version_b=2", "\r\n>"},
                    // Dotted commands, well formed or not, are no parameters.
                    {".fPause=1", "\r\n>"},
                    {".fPause=5", "Invalid argument\r\n?"},
                    {".dir2", "Unknown command\r\n?"},
                    {".quit 4", "Unknown command\r\n?"},
                    {".dad_save 0", "\r\n>"},
                    {".bauds", "Invalid argument\r\n?"},
                    // Not dotted at all.
                    {"nAxes=4", "Unknown command\r\n?"},
                });
  // In order of arrival, the text after the dot as it was sent.
  EXPECT_EQ(model.Parameters(),
            (std::vector<std::string>{"nAxes=4", "lHomeOffset[1]=-1250", "", "  spaced = 1",
                                      "DIRECTION=1", "fPauseDelay=20", "version_b=2"}));
  EXPECT_EQ(model.ParameterLines(), 7);

  // A shell sets no parameters.
  ASSERT_TRUE(model.SetShellMode(TControllerModel::kPlainShell));
  Expect(model, {{".nAxes=5", "Unknown command\r\n?"}, {".", "Unknown command\r\n?"}});
  EXPECT_EQ(model.ParameterLines(), 7);
}

TEST(ControllerModel, ChosenParameterLinesAreRefusedAndNotStored) {
  TControllerModel model;
  model.SetRefusalPrompt('#');
  Expect(model, {{".a=1", "\r\n>"}});
  // The second and the fourth line from here.
  model.RefuseParameterLine(2);
  model.RefuseParameterLine(4);
  Expect(model, {
                    {".b=2", "\r\n>"},
                    {".c=3", "Invalid parameter\r\n#"},
                    // Other commands do not count.
                    {"STA", "0410\r\n>"},
                    {".", "\r\n>"},
                    {".d=4", "Invalid parameter\r\n#"},
                    {".e=5", "\r\n>"},
                });
  // Counted from its own moment: the next line but one.
  model.RefuseParameterLine(2);
  Expect(model, {{".f=6", "\r\n>"}, {".c=3", "Invalid parameter\r\n#"}, {".c=3", "\r\n>"}});

  model.RefuseParameterLine(1);
  model.AcceptParameterLines();
  Expect(model, {{".g=7", "\r\n>"}});
  EXPECT_EQ(model.Parameters(),
            (std::vector<std::string>{"a=1", "b=2", "", "e=5", "f=6", "c=3", "g=7"}));
  EXPECT_EQ(model.ParameterLines(), 10);
}

class ControllerModelParameters : public ::testing::Test {
 protected:
  ControllerModelParameters() {
    // Line 5 names the parameters file, in a case of its own.
    folder_.Write("System.cfg", "Test set\r\nK.EXE\r\nS.LCD\r\nM.INI\r\nRobot.dat\r\n");
    folder_.Write("Robot.dat", kSaved);
    model_.SetStore(std::make_unique<TFileStore>(folder_.Path()));
  }

  static constexpr const char* kSaved = "nAxes=4\r\nnSpeedLimit=80\r\n";
  test::TTempDir folder_;
  TControllerModel model_;
};

TEST_F(ControllerModelParameters, SaveWritesTheLinesSinceTheLastSaveIntoTheNamedFile) {
  Expect(model_, {{".nAxes=3", "\r\n>"}, {".", "\r\n>"}, {".nSpeedLimit=60", "\r\n>"}});
  EXPECT_EQ(folder_.Read("Robot.dat"), kSaved);  // nothing saved yet
  Expect(model_, {{"SVP1", "\r\n>"}});
  EXPECT_EQ(folder_.Read("Robot.dat"), "nAxes=3\r\n\r\nnSpeedLimit=60\r\n");
  EXPECT_TRUE(model_.Parameters().empty());

  // The next download replaces the file, it does not add to it.
  Expect(model_, {{".nAxes=2", "\r\n>"}, {"svp1", "\r\n>"}});
  EXPECT_EQ(folder_.Read("Robot.dat"), "nAxes=2\r\n");
  // Nothing new: the file stays.
  Expect(model_, {{"SVP1", "\r\n>"}});
  EXPECT_EQ(folder_.Read("Robot.dat"), "nAxes=2\r\n");
  EXPECT_EQ(model_.ParameterSaves(), 3);
  EXPECT_FALSE(std::filesystem::exists(folder_.File("PARAM.DAT")));
}

TEST_F(ControllerModelParameters, RestoreThrowsAwayWhatCameSinceTheLastSave) {
  // A host's download abandoned after a refused line, then saved anyway.
  model_.RefuseParameterLine(2);
  Expect(model_, {
                     {".nAxes=1", "\r\n>"},
                     {".bad", "Invalid parameter\r\n?"},
                     {"RPR", "\r\n>"},
                     {"SVP1", "\r\n>"},
                 });
  EXPECT_EQ(folder_.Read("Robot.dat"), kSaved);

  // Restoring after a save leaves the saved lines alone.
  Expect(model_, {{".a=1", "\r\n>"}, {"SVP1", "\r\n>"}, {".b=2", "\r\n>"}, {"rpr", "\r\n>"}});
  EXPECT_TRUE(model_.Parameters().empty());
  EXPECT_EQ(folder_.Read("Robot.dat"), "a=1\r\n");
  EXPECT_EQ(model_.Restores(), 2);
  EXPECT_EQ(model_.ParameterSaves(), 2);
}

TEST_F(ControllerModelParameters, SaveWithoutAParametersFileIsRefusedAndKeepsTheLines) {
  folder_.Write("System.cfg", "Test set\r\nK.EXE\r\nS.LCD\r\nM.INI\r\n");
  Expect(model_, {{".a=1", "\r\n>"}, {"SVP1", "No parameters file\r\n?"}});
  EXPECT_EQ(model_.Parameters(), std::vector<std::string>{"a=1"});
  EXPECT_EQ(model_.ParameterSaves(), 0);

  // Once System.cfg names one, the kept lines go into it.
  folder_.Write("System.cfg", "Test set\r\nK.EXE\r\nS.LCD\r\nM.INI\r\nNEW.DAT\r\n");
  Expect(model_, {{"SVP1", "\r\n>"}});
  EXPECT_EQ(folder_.Read("NEW.DAT"), "a=1\r\n");
  EXPECT_EQ(folder_.Read("Robot.dat"), kSaved);

  TControllerModel bare;
  Expect(bare, {{".a=1", "\r\n>"}, {"SVP1", "No file store\r\n?"}});
}

TEST(ControllerModel, SeededParametersSurviveADownloadAndSave) {
  // The host's round trip: upload the file, send each line behind a ".",
  // save. A default line the controller took for a command would be lost.
  TControllerModel model;
  model.SetStore(std::make_unique<TFileStore>());
  model.Store()->Seed();
  const std::optional<std::string> file = model.Store()->ParametersFile();
  ASSERT_TRUE(file.has_value());
  const std::optional<std::string> original = model.Store()->Read(*file);
  ASSERT_TRUE(original.has_value());
  for (const std::string& line : SplitLines(*original)) {
    ASSERT_EQ(model.Handle("." + line), "\r\n>") << line;
  }
  ASSERT_EQ(model.Handle("SVP1"), "\r\n>");
  EXPECT_EQ(model.Store()->Read(*file), original);
}

// Stations. The shapes and forms follow the firmware profile of the model
// "RFV" reports; QX7P, the default, stands for axes T R Z Z1 Z2.

constexpr const char* kOk = "\r\n>";

std::vector<std::string> ReadCommands(const TStationTable::TProfile& profile) {
  std::vector<std::string> commands;
  for (const TStationTable::TRow& row : profile.rows) commands.push_back(row.readCommand);
  return commands;
}

TEST(ControllerModelStations, ProfileIsFoundThroughTheFirmwareIndex) {
  struct TCase {
    std::string model;
    std::string pointer;
    std::vector<std::string> axes;
    std::size_t rows;
  };
  const TCase cases[] = {
      {"QX7P", "Ver_QX7;QX7P;QX7E;QX7PE", {"T", "R", "Z", "Z1", "Z2"}, 20},
      // Upper-cased, as the host takes it from the "RFV" reply.
      {"qx4s", "Ver_QX4S;QX4SP", {"T", "R", "Z"}, 30},
      // The last model of an entry is found through its ",".
      {"QX11", "Ver_QX8;QX11", {"T", "R", "Z", "Z1", "Z2"}, 20},
      {"QX7Y2P", "Ver_QX7Y2;QX7Y2P;QX10Y2;QX10Y2P", {"T", "R", "Y", "Z", "Z1", "Z2", "Y2"}, 21},
      {"QX8CV", "Ver_QX8CV;QX8CVP", {"T", "R", "Y", "A1", "A2", "Z", "Z1", "Z2"}, 20},
      {"ABC", "", {}, 0},
  };
  for (const TCase& c : cases) {
    const TStationTable::TProfile profile = TStationTable::ProfileOf(c.model);
    EXPECT_EQ(profile.pointer, c.pointer) << c.model;
    EXPECT_EQ(profile.axes, c.axes) << c.model;
    EXPECT_EQ(profile.rows.size(), c.rows) << c.model;
  }

  // A profile that names another for its rows keeps its own axes.
  const TStationTable::TProfile y = TStationTable::ProfileOf("QX8YP");
  EXPECT_EQ(y.pointer, "Ver_QX8Y;QX8YP;QX8YFP;QX8YE;QX8YPE;QX11Y;QX11YP");
  EXPECT_EQ(y.yAxes, 1);
  EXPECT_EQ(ReadCommands(y), ReadCommands(TStationTable::ProfileOf("QX7")));
  const TStationTable::TRow& second = y.rows.at(16);
  EXPECT_EQ(second.kind, 6);
  EXPECT_EQ(second.readCommand, "TSP");
  EXPECT_EQ(second.writeCommand, "TSP");
}

TEST(ControllerModelStations, EveryFormRoundTripsOnAFiveAxisRobot) {
  TControllerModel model;
  Expect(model, {
                    {"NTC STA1", kOk},
                    // A new station holds the defaults of its rows.
                    {"RSC STA1", "0,0,0,0,0\r\n>"},
                    {"RPS STA1", "400\r\n>"},
                    {"RMS STA1", "1\r\n>"},
                    {"DFL STA1", "0,0,0\r\n>"},
                    {"SCP STA1", "1,0,0,0,0,0\r\n2,0,0,0,0,0\r\n3,0,0,0,0,0\r\n>"},
                    {"TSP STA1", "0,0,0\r\n>"},
                    // Pickup coordinates: one axis a command, for the station
                    // "NTC" named.
                    {"SPO T,100", kOk},
                    {"spo r,-200", kOk},
                    {"SPO Z,300", kOk},
                    {"SPO Z1,400", kOk},
                    {"SPO Z2,500", kOk},
                    {"ENT1", kOk},
                    {"RSC STA1", "100,-200,300,400,500\r\n>"},
                    // Single values.
                    {"SPS STA1,250", kOk},
                    {"NOS STA1,25", kOk},
                    {"RPS STA1", "250\r\n>"},
                    // Deflection compensation.
                    {"DFL STA1,1,Z,11", kOk},
                    {"DFL STA1,1,Z1,12", kOk},
                    {"DFL STA1,1,Z2,13", kOk},
                    {"DFL STA1", "11,12,13\r\n>"},
                    // Calibrated scanning position, line by line.
                    {"SCP STA1,1,T,10", kOk},
                    {"SCP STA1,2,Z2,25", kOk},
                    {"SCP STA1,3,R,-31", kOk},
                    {"SCP STA1", "1,10,0,0,0,0\r\n2,0,0,0,0,25\r\n3,0,-31,0,0,0\r\n>"},
                    // Second point, behind what "RMS" answers.
                    {"RMS STA1", "25\r\n>"},
                    {"TSP STA1,25,T,7", kOk},
                    {"TSP STA1,25,R,8", kOk},
                    {"TSP STA1,25,Z,9", kOk},
                    {"TSP STA1", "7,8,9\r\n>"},
                    {"TSP STA1,1,T,70", "Invalid argument\r\n?"},
                    {"TSP STA1,,T,70", "Invalid argument\r\n?"},
                    // No Y axis on this robot.
                    {"TSP STA1,25,Y,70", "Invalid argument\r\n?"},
                    {"TSP STA1", "7,8,9\r\n>"},
                });
  EXPECT_EQ(model.Stations().Writes(), 16);
  EXPECT_EQ(model.Stations().Read("STA1", "rsc"), std::vector<std::string>{"100,-200,300,400,500"});

  // Where "RMS" is refused the host sends an empty slot field.
  model.Refuse("RMS");
  Expect(model, {{"TSP STA1,25,T,70", "Invalid argument\r\n?"},
                 {"TSP STA1,,T,70", kOk},
                 {"TSP STA1", "70,8,9\r\n>"}});
  model.Accept("RMS");

  // Station names keep their case; another station is another value set.
  Expect(model, {
                    {"NTC sta1", kOk},
                    {"SPO T,1", kOk},
                    {"RSC sta1", "1,0,0,0,0\r\n>"},
                    {"RSC STA1", "100,-200,300,400,500\r\n>"},
                    {"RNS", "2\r\n>"},
                });
}

TEST(ControllerModelStations, YAxesShapeCoordinatesAndSecondPoint) {
  TControllerModel model;
  model.SetModel("QX8Y");  // T R Y Z Z1 Z2
  Expect(model, {
                    {"NTC S", kOk},
                    // The axis named "Y" is written as "G", never as "Y".
                    {"SPO Y,3", "Invalid argument\r\n?"},
                    {"SPO G,3", kOk},
                    {"SPO Z2,6", kOk},
                    {"RSC S", "0,0,3,0,0,6\r\n>"},
                    // One value per line for each axis, Y among them.
                    {"SCP S,2,Y,7", kOk},
                    {"SCP S,2,G,7", "Invalid argument\r\n?"},
                    {"SCP S", "1,0,0,0,0,0,0\r\n2,0,0,7,0,0,0\r\n3,0,0,0,0,0,0\r\n>"},
                    // The second point carries Y before Z.
                    {"TSP S,1,Y,4", kOk},
                    {"TSP S,1,Z,5", kOk},
                    {"TSP S", "0,0,4,5\r\n>"},
                    // Current positions, "G" standing for "Y".
                    {"RCP T", "1000\r\n>"},
                    {"RCP G", "3000\r\n>"},
                    {"rcp y", "3000\r\n>"},
                    {"RCP Z2", "6000\r\n>"},
                    {"RCP X", "Invalid argument\r\n?"},
                    {"RCP", "Invalid argument\r\n?"},
                });

  // A second Y axis: coordinates for all seven, a scanning position line
  // for the first six (five not beginning with "Y", plus one).
  model.SetModel("QX8Y2");  // T R Y Z Z1 Z2 Y2
  Expect(model, {
                    {"NTC S", kOk},
                    {"SPO Y2,9", kOk},
                    {"RSC S", "0,0,3,0,0,6,9\r\n>"},
                    {"SCP S,1,Y2,1", "Invalid argument\r\n?"},
                    {"SCP S,1,Z2,1", kOk},
                    {"SCP S", "1,0,0,0,0,0,1\r\n2,0,0,7,0,0,0\r\n3,0,0,0,0,0,0\r\n>"},
                });

  // The CV series keeps two more values in the second point, never written.
  model.SetModel("QX8CVP");
  Expect(model, {{"NTC CV", kOk},
                 {"TSP CV", "0,0,0,0,0,0\r\n>"},
                 {"TSP CV,1,Z,2", kOk},
                 {"TSP CV", "0,0,0,2,0,0\r\n>"}});
}

TEST(ControllerModelStations, MapLinesAreWrittenByIndexAndReadFromOne) {
  TControllerModel model;
  Expect(model,
         {
             {"NTC A", kOk},
             {"MAP A,0,STA2,4", kOk},
             {"MAP A,2,STA5,1", kOk},
             {"MAP A,7,B,12", kOk},
             {"MAP A,8,B,1", "Invalid argument\r\n?"},
             {"MAP A,-1,B,1", "Invalid argument\r\n?"},
             {"MAP A,1,B C,1", "Invalid argument\r\n?"},
             {"MAP A,1,B,x", "Invalid argument\r\n?"},
             // Empty entries reply with two fields.
             {"MAP A", "1 STA2 4\r\n2 0\r\n3 STA5 1\r\n4 0\r\n5 0\r\n6 0\r\n7 0\r\n8 B 12\r\n>"},
             // "-" empties an entry.
             {"MAP A,7,-,0", kOk},
         });

  // Bigger maps keep their entries; the dash form names empty ones.
  model.Stations().SetStationsType(2);
  model.Stations().SetDashForEmptyMapEntries(true);
  Expect(model, {{"MAP A,15,C,3", kOk}, {"MAP A,16,C,3", "Invalid argument\r\n?"}});
  std::vector<std::string> lines = {"1 STA2 4", "2 - 0", "3 STA5 1"};
  for (int n = 4; n <= 15; ++n) lines.push_back(std::to_string(n) + " - 0");
  lines.push_back("16 C 3");
  EXPECT_EQ(model.Stations().Read("A", "MAP"), lines);

  model.Stations().SetStationsType(3);
  Expect(model, {{"NTC B", kOk}, {"MAP B,31,A,1", kOk}});
  EXPECT_EQ(model.Stations().Read("B", "MAP")->size(), 32u);
}

TEST(ControllerModelStations, ClearRestoreAndTheStationList) {
  TControllerModel model;
  Expect(model, {
                    // Nothing to restore yet.
                    {"REP", kOk},
                    {"RNS", "0\r\n>"},
                    {"RNM 1", "Invalid argument\r\n?"},
                    {"ENT1", "No current station\r\n?"},
                    {"NTC A", kOk},
                    {"SPS A,1", kOk},
                    {"NTC B", kOk},
                    {"ENT1", kOk},
                    // An existing station only becomes current again.
                    {"NTC A", kOk},
                    {"ENT1 ", kOk},
                    {"RNS", "2\r\n>"},
                    {"RNM 1", "A\r\n>"},
                    {"rnm 2", "B\r\n>"},
                    {"RNM 3", "Invalid argument\r\n?"},
                    {"RNM 0", "Invalid argument\r\n?"},
                    {"RNM -1", "Invalid argument\r\n?"},
                    {"RNM 99999999", "Invalid argument\r\n?"},
                    {"RNM 99999999999999999999", "Invalid argument\r\n?"},
                    {"RNM one", "Invalid argument\r\n?"},
                    {"RNM", "Invalid argument\r\n?"},
                    {"CLP", kOk},
                    {"RNS", "0\r\n>"},
                    {"RPS A", "Unknown station\r\n?"},
                    {"ENT1", "No current station\r\n?"},
                    {"NTC C", kOk},
                    // Back as they were before "CLP", values and all.
                    {"REP", kOk},
                    {"RNS", "2\r\n>"},
                    {"RNM 2", "B\r\n>"},
                    {"RPS A", "1\r\n>"},
                    {"RPS C", "Unknown station\r\n?"},
                    {"SAV", kOk},
                    {"CLP 1", "Invalid argument\r\n?"},
                    {"RNS 1", "Invalid argument\r\n?"},
                });
  const TStationTable& stations = model.Stations();
  EXPECT_EQ(stations.Entries(), 1);
  EXPECT_EQ(stations.BlankEntries(), 1);
  EXPECT_EQ(stations.Clears(), 1);
  EXPECT_EQ(stations.Restores(), 2);
  EXPECT_EQ(stations.Saves(), 1);

  // Not in the shells.
  ASSERT_TRUE(model.SetShellMode(TControllerModel::kPlainShell));
  Expect(model, {{"RNS", "Unknown command\r\n?"}});
}

TEST(ControllerModelStations, ExtraFieldGoesWhereTheHostDropsIt) {
  TControllerModel model;
  model.Stations().SetExtraField(true);
  Expect(model, {
                    {"NTC S", kOk},
                    {"SPO T,1", kOk},
                    {"SPO R,2", kOk},
                    {"SPO Z,3", kOk},
                    {"SPO Z1,4", kOk},
                    {"SPO Z2,5", kOk},
                    {"SCP S,2,Z,6", kOk},
                    {"RSC S", "1,2,999,3,4,5\r\n>"},
                    {"SCP S", "1,0,0,999,0,0,0\r\n2,0,0,999,6,0,0\r\n3,0,0,999,0,0,0\r\n>"},
                    // Other rows are as they were.
                    {"DFL S", "0,0,0\r\n>"},
                    {"RPS S", "400\r\n>"},
                });
}

TEST(ControllerModelStations, ChosenWritesAreRefusedAndNotStored) {
  TControllerModel model;
  Expect(model, {{"NTC S", kOk}, {"SPA S,1", kOk}});
  // The next "SPA" write and the second "SPO" write from now.
  model.Stations().RefuseWrite("spa", 1);
  model.Stations().RefuseWrite("SPO", 2);
  Expect(model, {
                    // Reads and other writes do not count.
                    {"RPA S", "1\r\n>"},
                    {"SPS S,2", kOk},
                    {"SPA S,3", "Command refused\r\n?"},
                    {"RPA S", "1\r\n>"},
                    {"SPA S,4", kOk},
                    {"SPO T,5", kOk},
                    {"SPO R,6", "Command refused\r\n?"},
                    {"SPO Z,7", kOk},
                    {"RSC S", "5,0,7,0,0\r\n>"},
                });
  EXPECT_EQ(model.Stations().RefusedWrites(), 2);

  model.Stations().RefuseWrite("SPA", 1);
  model.Stations().AcceptWrites();
  Expect(model, {{"SPA S,8", kOk}, {"RPA S", "8\r\n>"}});
}

TEST(ControllerModelStations, MalformedCommandsAreRefusedAndChangeNothing) {
  TControllerModel model;
  Expect(model, {{"NTC S", kOk}});
  const std::string kLongName(101, 'N');
  const TExchange bad[] = {
      {"NTC", "Invalid station name\r\n?"},     {"NTC A,B", "Invalid station name\r\n?"},
      {"NTC A B", "Invalid station name\r\n?"}, {"NTC " + kLongName, "Invalid station name\r\n?"},
      {"RSC", "Unknown station\r\n?"},          {"RSC T", "Unknown station\r\n?"},
      {"SPS T,1", "Unknown station\r\n?"},      {"SPS S", "Invalid argument\r\n?"},
      {"SPS S,", "Invalid argument\r\n?"},      {"SPS S,1,2", "Invalid argument\r\n?"},
      {"SPS S,12.5", "Invalid argument\r\n?"},  {"SPS S,99999999999", "Invalid argument\r\n?"},
      {"SPS ,,,,", "Unknown station\r\n?"},     {"SPO T", "Invalid argument\r\n?"},
      {"SPO X,1", "Invalid argument\r\n?"},     {"SPO T,1,2", "Invalid argument\r\n?"},
      {"SCP S,0,T,1", "Invalid argument\r\n?"}, {"SCP S,4,T,1", "Invalid argument\r\n?"},
      {"SCP S,1,T", "Invalid argument\r\n?"},   {"DFL S,2,Z,1", "Invalid argument\r\n?"},
      {"DFL S,1,T,1", "Invalid argument\r\n?"}, {"MAP S,0,X", "Invalid argument\r\n?"},
      {"MAP S,,X,1", "Invalid argument\r\n?"},  {"ENT1 2", "Invalid argument\r\n?"},
  };
  for (const TExchange& exchange : bad) {
    EXPECT_EQ(model.Handle(exchange.command), exchange.reply) << exchange.command;
  }
  EXPECT_EQ(model.Stations().Writes(), 0);
  Expect(model, {{"RNS", "1\r\n>"}, {"RSC S", "0,0,0,0,0\r\n>"}, {"RPS S", "400\r\n>"}});

  // Without a current station pickup coordinates have nowhere to go.
  Expect(model, {{"CLP", kOk}, {"SPO T,1", "No current station\r\n?"}});

  // The list is bounded.
  for (std::size_t i = 0; i < TStationTable::kMaxStations; ++i) {
    ASSERT_EQ(model.Handle("NTC N" + std::to_string(i)), kOk) << i;
  }
  Expect(model, {{"NTC ONEMORE", "Too many stations\r\n?"}, {"NTC N7", kOk}, {"RNS", "1000\r\n>"}});
}

TEST(ControllerModelStations, AnotherModelReshapesTheStations) {
  TControllerModel model;
  Expect(model, {{"NTC S", kOk},
                 {"SPO T,1", kOk},
                 {"SPO Z,3", kOk},
                 {"SPO Z2,5", kOk},
                 {"SPS S,9", kOk},
                 {"SCP S,1,Z1,4", kOk}});
  // Coordinates follow their axes; the new Y axis starts at 0.
  model.SetModel("QX8Y");
  Expect(model, {{"RSC S", "1,0,0,3,0,5\r\n>"},
                 {"RPS S", "9\r\n>"},
                 {"SCP S", "1,0,0,0,0,4,0\r\n2,0,0,0,0,0,0\r\n3,0,0,0,0,0,0\r\n>"}});
  // A model the firmware index does not list has no station commands.
  model.SetModel("ABC");
  Expect(model, {{"RSC S", "Unknown command\r\n?"}, {"RNS", "1\r\n>"}, {"RNM 1", "S\r\n>"}});
}

TEST(ControllerModelPatterns, TypeQueryTellsUndefinedPatternsByZero) {
  TControllerModel model;
  Expect(model, {
                    // Nothing defined: every number answers type "0".
                    {"TRP 0,0", "0\r\n>"},
                    {"TRP 49,0", "0\r\n>"},
                    {"TRP 7,5", "0\r\n>"},
                    // The host's upload: type, then P0 ... P16.
                    {"TRP 7,0,30", kOk},
                    {"TRP 7,1,1000", kOk},
                    {"TRP 7,2,-4500", kOk},
                    {"TRP 7,16,2147483647", kOk},
                    {"TRP 7,0", "30\r\n>"},
                    {"TRP 7,1", "1000\r\n>"},
                    {"TRP 7,2", "-4500\r\n>"},
                    {"TRP 7,3", "0\r\n>"},
                    {"TRP 7,16", "2147483647\r\n>"},
                    {"TRP 6,0", "0\r\n>"},
                    // Another type keeps the parameters.
                    {"TRP 7,0,51", kOk},
                    {"TRP 7,1", "1000\r\n>"},
                    // A delete clears the whole row: a pattern defined
                    // again starts from zeros.
                    {"TRP 7,0,0", kOk},
                    {"TRP 7,0", "0\r\n>"},
                    {"TRP 7,0,50", kOk},
                    {"TRP 7,1", "0\r\n>"},
                    {"TRP 7,16", "0\r\n>"},
                    // Deleting what is not there is no fault.
                    {"TRP 0,0,0", kOk},
                    // Blanks around the fields, any case of the mnemonic.
                    {"trp 7 , 1 , 5", kOk},
                    {"TRP 7,1", "5\r\n>"},
                });
  const TPatternTable& patterns = model.Patterns();
  EXPECT_EQ(patterns.DefinedCount(), 1);
  EXPECT_EQ(patterns.TypeWrites(), 3);
  EXPECT_EQ(patterns.ParameterWrites(), 4);
  EXPECT_EQ(patterns.Deletes(), 2);
  EXPECT_EQ(patterns.Reads(), 14);
  EXPECT_EQ(patterns.Get(7), (TPatternTable::TValues{50, 5}));
}

TEST(ControllerModelPatterns, MalformedOrMisplacedCommandsAreRefusedAndChangeNothing) {
  TControllerModel model;
  Expect(model, {{"TRP 3,0,10", kOk}, {"TRP 3,9,77", kOk}});
  const TExchange bad[] = {
      {"TRP", "Invalid argument\r\n?"},
      {"TRP 3", "Invalid argument\r\n?"},
      {"TRP 3,", "Invalid argument\r\n?"},
      {"TRP ,0", "Invalid argument\r\n?"},
      {"TRP 50,0", "Invalid argument\r\n?"},
      {"TRP -1,0", "Invalid argument\r\n?"},
      {"TRP 3,17", "Invalid argument\r\n?"},
      {"TRP 3,-1", "Invalid argument\r\n?"},
      {"TRP 3,9,", "Invalid argument\r\n?"},
      {"TRP 3,9,12.5", "Invalid argument\r\n?"},
      {"TRP 3,9,2147483648", "Invalid argument\r\n?"},
      {"TRP 3,9,1,2", "Invalid argument\r\n?"},
      {"TRP 3,9,1,2,3,4,5,6,7,8", "Invalid argument\r\n?"},
      {"TRP 3;9", "Invalid argument\r\n?"},
      {"TRP 99999999999999999999,0", "Invalid argument\r\n?"},
      // Only the four types; a parameter needs a pattern to go into.
      {"TRP 3,0,42", "Invalid pattern type\r\n?"},
      {"TRP 3,0,-30", "Invalid pattern type\r\n?"},
      {"TRP 4,1,5", "Undefined pattern\r\n?"},
  };
  for (const TExchange& exchange : bad) {
    EXPECT_EQ(model.Handle(exchange.command), exchange.reply) << exchange.command;
  }
  EXPECT_EQ(model.Patterns().Get(3), (TPatternTable::TValues{10, 0, 0, 0, 0, 0, 0, 0, 0, 77}));
  EXPECT_FALSE(model.Patterns().Defined(4));
  EXPECT_EQ(model.Patterns().Reads(), 0);

  // Refused by mnemonic like any command, and unknown to the shells.
  model.Refuse("trp");
  Expect(model, {{"TRP 3,0", "Command refused\r\n?"}});
  model.Accept("TRP");
  ASSERT_TRUE(model.SetShellMode(TControllerModel::kDadShell));
  Expect(model, {{"TRP 3,0", "Unknown command\r\n?"}});
}

TEST(ControllerModelPatterns, PresetPatternsAndTheirBounds) {
  TPatternTable patterns;
  // A preset may hold a type the command refuses, so a host can meet one.
  EXPECT_TRUE(patterns.Set(0, {42, 1, 2}));
  EXPECT_TRUE(patterns.Set(49, {30}));
  EXPECT_FALSE(patterns.Set(50, {30}));
  EXPECT_FALSE(patterns.Set(-1, {30}));
  EXPECT_EQ(patterns.Handle("0,0").text, "42");
  EXPECT_EQ(patterns.Handle("0,2").text, "2");
  EXPECT_EQ(patterns.DefinedCount(), 2);
  // Type 0 is no pattern, whatever else the row holds.
  EXPECT_TRUE(patterns.Set(0, {0, 5, 6}));
  EXPECT_EQ(patterns.Get(0), TPatternTable::TValues{});
  EXPECT_FALSE(patterns.Get(50).has_value());
  EXPECT_FALSE(patterns.Defined(-1));
  patterns.Clear();
  EXPECT_EQ(patterns.DefinedCount(), 0);
}

TEST(ControllerModelStations, MapEntriesListWhatTheMapLinesWrote) {
  TControllerModel model;
  EXPECT_EQ(model.Stations().MapEntries(), std::vector<std::string>{});
  Expect(model, {{"NTC A", kOk},
                 {"NTC B", kOk},
                 // As a trajectory sheet sends them: line k of station s.
                 {"MAP B,2,A,7", kOk},
                 {"MAP A,0,B,3", kOk},
                 {"MAP A,1,C,5", kOk},
                 {"MAP A,5,B,9", kOk},
                 {"MAP A,5,-,0", kOk},
                 // A map belongs to a station the controller has.
                 {"MAP C,0,A,1", "Unknown station\r\n?"}});
  EXPECT_EQ(model.Stations().MapEntries(),
            (std::vector<std::string>{"A,0,B,3", "A,1,C,5", "B,2,A,7"}));
  model.SetModel("QX3");
  EXPECT_FALSE(model.Stations().MapEntries().has_value());
}

}  // namespace
}  // namespace rr::sim
