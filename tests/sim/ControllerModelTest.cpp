#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "sim/ControllerModel.h"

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

}  // namespace
}  // namespace rr::sim
