// The simulated controller being updated: the old shell's flash-disk
// commands, the restarts and the faults, in the model and on the line.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "link/PortSettings.h"
#include "sim/ControllerModel.h"
#include "sim/FileStore.h"
#include "sim/HostLine.h"
#include "support/Simulator.h"
#include "support/TempDir.h"

namespace rr::sim {
namespace {

struct TExchange {
  std::string command;
  std::string reply;
};

void Expect(TControllerModel& model, const std::vector<TExchange>& exchanges) {
  for (const TExchange& e : exchanges) {
    EXPECT_EQ(model.Handle(e.command), e.reply) << "command '" << e.command << "'";
  }
}

class FirmwareRigTest : public ::testing::Test {
 protected:
  FirmwareRigTest() {
    auto store = std::make_unique<TFileStore>(dir.Path());
    store->Seed();
    store->Write("BRIMLOK.EXE", "Version 1.04\r\nold");
    store->Write("SYSTEM.LCD", "lcd");
    model.SetStore(std::move(store));
  }
  test::TTempDir dir;
  TControllerModel model;
};

TEST_F(FirmwareRigTest, TheOldShellDeletesAndRestartsOnRunAfterAChange) {
  Expect(model, {{"lfdman /1:W /2:R", "Unknown command\r\n?"},  // not in the robot interpreter
                 {".QUIT", "\r\n>"},
                 {"lfdman /1:W /2:R", "\r\n>"},
                 {"del brimlok.exe", "\r\n>"},
                 {"del BRIMLOK.EXE", "File not found\r\n?"},
                 {"del *.lcd", "\r\n>"},
                 {"del ", "Invalid argument\r\n?"}});
  EXPECT_FALSE(model.Store()->Find("SYSTEM.LCD"));
  EXPECT_EQ(model.Firmware().Deletes(), 2);
  // The new kernel arrives; "run" restarts and is answered once back up.
  ASSERT_TRUE(model.StoreFile("BRIMLOK.EXE", "Version 2.00\r\nnew"));
  EXPECT_EQ(model.Handle("run"), "");
  ASSERT_TRUE(model.Firmware().TakeRestart());
  model.Restart();
  Expect(model, {{"RFV", "QX7P-2.00\r\n>"}, {"a", "Unknown command\r\n?"}});
  // Without a change "run" only leaves the shell, as before.
  Expect(model, {{".QUIT", "\r\n>"}, {"run", "\r\n>"}});
  EXPECT_FALSE(model.Firmware().TakeRestart());
}

TEST_F(FirmwareRigTest, Version4PutsTheTemporaryKernelInPlaceOnQuit) {
  model.SetShellVersion(4);
  ASSERT_TRUE(model.StoreFile("BRIMLOK.TMP", "Version 4.50\r\nnew"));
  Expect(model, {{".dad_save 0", "\r\n>"}, {".quit 5", ""}});
  ASSERT_TRUE(model.Firmware().TakeRestart());
  model.Restart();
  EXPECT_EQ(model.Store()->Read("BRIMLOK.EXE"), "Version 4.50\r\nnew");
  EXPECT_FALSE(model.Store()->Find("BRIMLOK.TMP"));
  Expect(model, {{"RFV", "QX7P-4.50\r\n>"}});
}

TEST_F(FirmwareRigTest, FaultsRefuseHangOrKeepTheOldVersion) {
  model.Firmware().SetFault(TFirmwareRig::TFault::Delete);
  Expect(model, {{".QUIT", "\r\n>"},
                 {"del BRIMLOK.EXE", "Access denied\r\n?"},
                 {"lft r BRIMLOK.EXE", "Write protected\r\n?"},
                 {"lft r OTHER.DAT", ""}});  // others still take files
  model.TakeTransfer();

  model.Firmware().SetFault(TFirmwareRig::TFault::Flash);
  Expect(model,
         {{"lfdman /1:W /2:R", "Flash locked\r\n?"}, {"lft r OTHER.DAT", "Write protected\r\n?"}});

  model.Firmware().SetFault(TFirmwareRig::TFault::Version);
  ASSERT_TRUE(model.StoreFile("BRIMLOK.EXE", "Version 2.00\r\n"));
  model.Restart();  // the restart also forgets the fault
  Expect(model, {{"RFV", "QX7P-1.04\r\n>"}});

  model.Firmware().SetFault(TFirmwareRig::TFault::Hang);
  Expect(model, {{".QUIT", "\r\n>"}, {"lfdman /F", ""}, {"RFV", ""}});
  model.Restart();
  Expect(model, {{"RFV", "QX7P-2.00\r\n>"}});
}

// On the line: a restart drops a TCP client and accepts none until it is
// over; an old controller that left for DOS over TCP comes back only on the
// start datagram.
TEST(FirmwareRigServerTest, RestartsTakeTheLineDownAndTheDatagramBringsItBack) {
  test::TTempDir store;
  store.Write("BRIMLOK.EXE", "Version 3.00\r\n");
  test::TSimulator sim(test::TSimulator::TTransport::Tcp, {"--store", store.Path()});
  ASSERT_TRUE(sim.Control("fwrestart 200"));
  const int port = std::stoi(sim.Query("startport").value_or("0"));
  ASSERT_GT(port, 0);
  {
    const TUniqueFd link = hostline::ConnectTcp(sim.Port());
    hostline::Put(link.Get(), "exit\r");
    EXPECT_EQ(hostline::ReceiveReply(link.Get()), "Unknown command\r\n?");
    EXPECT_TRUE(hostline::ClosedByPeer(link.Get()));
  }
  EXPECT_EQ(sim.Query("stats firmware"), "restarts=0 boots=0 starts=0 down=1 deletes=0 lfdman=0");
  ASSERT_TRUE(SendStartFirmware("127.0.0.1", static_cast<std::uint16_t>(port)));
  EXPECT_EQ(hostline::AwaitAnswer(sim, "stats firmware",
                                  "restarts=1 boots=1 starts=1 down=0 deletes=0 lfdman=0"),
            "restarts=1 boots=1 starts=1 down=0 deletes=0 lfdman=0");
  const TUniqueFd again = hostline::ConnectTcp(sim.Port());
  hostline::Put(again.Get(), "RFV\r");
  EXPECT_EQ(hostline::ReceiveReply(again.Get()), "QX7P-3.00\r\n>");
}

}  // namespace
}  // namespace rr::sim
