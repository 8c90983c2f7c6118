/*
 * Tests the host layer through test::TTestHost. While it exists, Host() returns it. It drives a
 * test clock that Delay and ElapsedTicks follow, records each message box, answers from a script
 * and tracks progress display. Hosts nest: destroying one restores the one that was installed
 * before it.
 */
#include <gtest/gtest.h>

#include "common/Host.h"
#include "common/Utils.h"
#include "support/TestHost.h"

namespace rr {
namespace {

TEST(Host, DelayKeepsDispatchingOnTheTestClock) {
  test::TTestHost host;
  const auto stamp = TickCount();
  std::vector<std::int64_t> seen;
  host.OnProcessEvents([&] { seen.push_back(ElapsedTicks(stamp)); });

  // The test clock advances instead of sleeping, so 8000 ms pass at once in real time.
  Delay(8000);  // costs no real time

  EXPECT_EQ(ElapsedTicks(stamp), 8000);
  // Events are served from the start to the end of the wait, a few
  // milliseconds apart, never with the wait running ahead of them.
  ASSERT_GE(seen.size(), 2u);
  EXPECT_EQ(seen.front(), 0);
  EXPECT_EQ(seen.back(), 8000);
  // Consecutive dispatches are at most 5 ticks apart.
  for (std::size_t i = 1; i < seen.size(); ++i) EXPECT_LE(seen[i] - seen[i - 1], 5);

  seen.clear();
  Delay(0);
  // Delay(0) still dispatches events exactly once.
  EXPECT_EQ(seen.size(), 1u);  // even no wait lets pending events run
}

TEST(Host, TestHostRecordsMessagesAndAnswersFromItsScript) {
  test::TTestHost host;
  host.AnswerNext(mbIgnore);
  // The scripted answer is used for the next box only.
  EXPECT_EQ(Host().MessageBox("Error line: X", TMsgIcon::Warning, mbAbort | mbIgnore), mbIgnore);
  // Unscripted: the first button the box offers.
  EXPECT_EQ(Host().MessageBox("Save stations?", TMsgIcon::Question, mbYes | mbNo), mbYes);
  Host().Warning("The terminal T1 is offline.");

  ASSERT_EQ(host.Messages().size(), 3u);
  EXPECT_EQ(host.Messages()[0].Buttons, mbAbort | mbIgnore);
  EXPECT_EQ(host.Messages()[2].Icon, TMsgIcon::Warning);
  // Warning is recorded as a Warning box with only an OK button.
  EXPECT_EQ(host.Messages()[2].Buttons, mbOK);
  EXPECT_EQ(host.MessageTexts(), (std::vector<std::string>{"Error line: X", "Save stations?",
                                                           "The terminal T1 is offline."}));

  host.InputNext(std::string("RFV"));
  EXPECT_EQ(Host().InputBox("Send", "Command", ""), std::optional<std::string>("RFV"));
  // The scripted input has been used up, so the next InputBox returns nullopt.
  EXPECT_EQ(Host().InputBox("Send", "Command", ""), std::nullopt);

  Host().ShowProgress(nullptr, 4, "Uploading ... ", 1);
  Host().AddStepsDone(1);
  Host().AddStepsDone(1);
  // Two steps of one added each give 2.
  EXPECT_EQ(Host().StepsDone(), 2);
  EXPECT_TRUE(host.ProgressVisible());
  Host().HideProgress();
  EXPECT_FALSE(host.ProgressVisible());
  ASSERT_EQ(host.ProgressShown().size(), 1u);
  EXPECT_EQ(host.ProgressShown()[0].Caption, "Uploading ... ");
}

TEST(Host, InstalledHostsNestAndTheHeadlessHostIsTheFallback) {
  THost* outer = &Host();
  {
    test::TTestHost first;
    EXPECT_EQ(&Host(), &first);
    {
      test::TTestHost second;
      EXPECT_EQ(&Host(), &second);
    }
    EXPECT_EQ(&Host(), &first);
  }
  // After both test hosts are gone, the host that was active before the block is back.
  EXPECT_EQ(&Host(), outer);
  EXPECT_EQ(FirstButton(mbCancel | mbNo | mbRetry), mbNo);
  // With no buttons offered there is no first button.
  EXPECT_EQ(FirstButton(mbNone), mbNone);
}

}  // namespace
}  // namespace rr
