/*
 * Tests the simulator's file store, a folder holding the controller's files on behalf of a host.
 * Every name a host sends must pass IsValidName; Find then maps it to a file on disk whatever its
 * case. Read, Write and List, as these tests expect them, reach only regular files lying directly
 * in the folder. Seed adds the controller's files that are missing, and ParametersFile reads the
 * fifth line of the configuration. A store built without a folder makes a temporary one and
 * removes it when destroyed.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "sim/FileStore.h"
#include "support/TempDir.h"

namespace rr::sim {
namespace {

// By these cases a name holds no path separator, no "..", no leading dot, no whitespace or control
// byte, no byte outside printable ASCII, no shell or drive mark, and stays under 256 characters.
TEST(SimFileStore, NamesFromTheHostAreNeverPaths) {
  for (const std::string good : {"System.cfg", "KPLSAVE.MAC", "a", "CCD.BIN", "x.y.z", "README",
                                 "name-with_marks(1).txt", "~temp.tmp"}) {
    EXPECT_TRUE(TFileStore::IsValidName(good)) << good;
  }
  // The NUL case is built with an explicit length of 5, so the embedded zero byte reaches
  // IsValidName instead of ending the literal.
  const std::vector<std::string> bad = {"",
                                        "..",
                                        ".",
                                        "../System.cfg",
                                        "a/b",
                                        "/etc/passwd",
                                        "a\\b",
                                        "..\\x",
                                        "a..b",
                                        ".profile",
                                        "two words",
                                        "tab\there",
                                        "cr\rlf",
                                        std::string("nul\0x", 5),
                                        "prompt>.txt",
                                        "what?.txt",
                                        "c:x.txt",
                                        "hash#1",
                                        "\x7F.txt",
                                        "\xC3\xA9.txt",
                                        std::string(256, 'a')};
  for (const std::string& name : bad) EXPECT_FALSE(TFileStore::IsValidName(name)) << name;
}

TEST(SimFileStore, FindsAnyCaseAndPrefersAnExactMatch) {
  test::TTempDir folder;
  folder.Write("System.cfg", "one");
  TFileStore store(folder.Path());
  EXPECT_EQ(store.Find("SYSTEM.CFG"), "System.cfg");
  EXPECT_EQ(store.Read("system.cfg"), "one");
  EXPECT_EQ(store.Find("System.cf"), std::nullopt);
  // A name that fails validation is refused before any lookup, even though System.cfg exists.
  EXPECT_EQ(store.Read("../System.cfg"), std::nullopt);

  // Once two files differ only in case, an exact match wins over a case-insensitive one, so each
  // name below reads its own file.
  folder.Write("SYSTEM.CFG", "two");
  EXPECT_EQ(store.Read("SYSTEM.CFG"), "two");
  EXPECT_EQ(store.Read("System.cfg"), "one");
}

TEST(SimFileStore, WritesWholeFilesInsideItsFolderOnly) {
  test::TTempDir outer;
  std::filesystem::create_directory(outer.File("store"));
  TFileStore store(outer.File("store"));
  // Writes go to the whole file and return false instead of throwing.
  EXPECT_TRUE(store.Write("New.mac", "MOVE 1\r\n"));
  EXPECT_EQ(outer.Read("store/New.mac"), "MOVE 1\r\n");
  // Replaced under the name it has, whatever case the host used.
  EXPECT_TRUE(store.Write("NEW.MAC", ""));
  EXPECT_EQ(outer.Read("store/New.mac"), "");
  EXPECT_FALSE(store.Write("../escaped.mac", "x"));
  EXPECT_FALSE(store.Write("sub/escaped.mac", "x"));
  EXPECT_FALSE(std::filesystem::exists(outer.File("escaped.mac")));

  // A directory in the way is no file to replace; the write fails and
  // leaves no temporary file behind.
  std::filesystem::create_directory(outer.File("store/dir.mac"));
  EXPECT_FALSE(store.Write("dir.mac", "x"));
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(outer.File("store"))) {
    names.push_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"New.mac", "dir.mac"}));
}

// The expectations show a directory entry is listed only if it is a regular file with a valid
// name.
TEST(SimFileStore, ListsRegularFilesWithValidNamesInNameOrder) {
  test::TTempDir folder;
  folder.Write("b.txt", "12345");
  folder.Write("A.BIN", std::string(1000, 'x'));
  folder.Write("two words.txt", "x");
  folder.Write(".~hidden", "x");
  std::filesystem::create_directory(folder.File("home"));
  std::filesystem::create_symlink("/etc/hostname", folder.File("link.txt"));
  const TFileStore store(folder.Path());
  const std::vector<TFileStore::TEntry> entries = store.List();
  // Only A.BIN and b.txt qualify: "two words.txt" has a space, ".~hidden" starts with a dot, home
  // is a directory and link.txt is a symlink.
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(entries[0].name, "A.BIN");
  EXPECT_EQ(entries[0].size, 1000u);
  EXPECT_EQ(entries[1].name, "b.txt");
  EXPECT_EQ(entries[1].size, 5u);
  // A link is not the controller's file, not even to read.
  EXPECT_EQ(store.Read("link.txt"), std::nullopt);
}

TEST(SimFileStore, SeedsTheControllersFilesOnlyWhenMissing) {
  test::TTempDir folder;
  folder.Write("SYSTEM.CFG", "mine");
  TFileStore store(folder.Path());
  // SYSTEM.CFG already exists under another case, so Seed keeps the user's content and writes no
  // System.cfg beside it.
  store.Seed();
  EXPECT_EQ(folder.Read("SYSTEM.CFG"), "mine");
  EXPECT_FALSE(std::filesystem::exists(folder.File("System.cfg")));
  const std::optional<std::string> macros = store.Read("KPLSAVE.MAC");
  ASSERT_TRUE(macros.has_value());
  // Seeded macros are only checked for size, 1000 bytes being a lower bound.
  EXPECT_GT(macros->size(), 1000u);

  // A store that brought its own configuration gets no parameters file.
  EXPECT_FALSE(std::filesystem::exists(folder.File("PARAM.DAT")));

  // A fresh store's System.cfg names the parameters file seeded with it,
  // which holds assignments a host can send back as they are.
  TFileStore fresh;
  // A default-built store works in a temporary folder of its own, so this seeding touches nothing
  // above.
  fresh.Seed();
  ASSERT_EQ(fresh.ParametersFile(), "PARAM.DAT");
  const std::optional<std::string> parameters = fresh.Read("PARAM.DAT");
  ASSERT_TRUE(parameters.has_value());
  // rfind with start 0 returns 0 only when the file begins with these two assignments.
  EXPECT_EQ(parameters->rfind("nRobotType=7\r\nnAxes=4\r\n", 0), 0u);
  EXPECT_EQ(parameters->substr(parameters->size() - 2), "\r\n");
}

TEST(SimFileStore, ParametersFileIsTheFifthLineOfTheConfiguration) {
  const std::optional<std::string> none;
  // Empty lines still count, so in the fourth case P.DAT is the fifth line. "../P.DAT" and "P.DAT
  // " fail as names, the space making the last one invalid.
  const std::vector<std::pair<std::string, std::optional<std::string>>> cases = {
      {"t\r\nk.exe\r\ns.lcd\r\nm.ini\r\nRobot.dat\r\nextra\r\n", "Robot.dat"},
      // Lines end as a host's reader ends them: CR LF, lone LF, lone CR.
      {"t\nk.exe\ns.lcd\nm.ini\nRobot.dat", "Robot.dat"},
      {"t\rk.exe\rs.lcd\rm.ini\rRobot.dat\r", "Robot.dat"},
      {"t\r\n\r\n\r\n\r\nP.DAT\r\n", "P.DAT"},
      // Too short, an empty fifth line, or one that names no file.
      {"t\r\nk.exe\r\ns.lcd\r\nm.ini\r\n", none},
      {"t\r\nk.exe\r\ns.lcd\r\nm.ini\r\n\r\nP.DAT\r\n", none},
      {"t\r\nk.exe\r\ns.lcd\r\nm.ini\r\n../P.DAT\r\n", none},
      {"t\r\nk.exe\r\ns.lcd\r\nm.ini\r\nP.DAT \r\n", none},
  };
  for (const auto& [config, expected] : cases) {
    // Each case gets a fresh folder so no configuration carries over from the one before.
    test::TTempDir folder;
    folder.Write("SYSTEM.CFG", config);
    EXPECT_EQ(TFileStore(folder.Path()).ParametersFile(), expected) << config;
  }
  // With no SYSTEM.CFG at all there is no fifth line to read.
  test::TTempDir empty;
  EXPECT_EQ(TFileStore(empty.Path()).ParametersFile(), none);
}

TEST(SimFileStore, TemporaryStoreGoesWithEverythingInIt) {
  std::string path;
  {
    TFileStore store;
    path = store.Folder();
    ASSERT_TRUE(std::filesystem::is_directory(path));
    store.Write("a.txt", "x");
    // The FTP side's link back into the store must not trip the removal.
    std::filesystem::create_directory(path + "/home");
    std::filesystem::create_symlink("..", path + "/home/kernel");
  }
  // The whole folder is gone, even though home/kernel points at its parent.
  EXPECT_FALSE(std::filesystem::exists(path));

  test::TTempDir kept;
  { TFileStore store(kept.Path()); }
  EXPECT_TRUE(std::filesystem::is_directory(kept.Path()));
}

}  // namespace
}  // namespace rr::sim
