#include <gtest/gtest.h>
#include <sys/stat.h>

#include "app/AppPath.h"
#include "common/FileUtil.h"
#include "support/TempDir.h"

namespace rr {
namespace {

TEST(AppPath, OverrideThenExecutableFolderThenDataFolder) {
  test::TTempDir dir;
  TAppPathInputs in;
  in.executableDir = dir.Path() + "bin";
  ::mkdir(in.executableDir.c_str(), 0755);
  in.home = dir.Path() + "home";
  in.homeOverride = dir.Path() + "override/sub";

  // The override wins and is created when missing.
  EXPECT_EQ(ResolveAppPath(in), dir.Path() + "override/sub/");
  EXPECT_TRUE(IsWritableDirectory(dir.Path() + "override/sub"));

  in.homeOverride.clear();
  EXPECT_EQ(ResolveAppPath(in), dir.Path() + "bin/");

  // An executable folder that cannot be written (here: missing) falls back
  // to the user's data folder, created on first use.
  in.executableDir = dir.Path() + "no-such-folder";
  EXPECT_EQ(ResolveAppPath(in), dir.Path() + "home/.local/share/REZedad/");
  EXPECT_TRUE(IsWritableDirectory(dir.Path() + "home/.local/share/REZedad"));

  in.xdgDataHome = dir.Path() + "xdg";
  EXPECT_EQ(ResolveAppPath(in), dir.Path() + "xdg/REZedad/");
}

}  // namespace
}  // namespace rr
