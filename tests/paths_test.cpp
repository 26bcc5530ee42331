// Path rules: extensions, supported names, base paths.
#include <gtest/gtest.h>

#include "batch/paths.hpp"

namespace tonecap {
namespace {

// One rule for files named on their own and folder entries: the name ends
// in a supported extension, in any letter case.
TEST(Paths, ListItemsTakeTheFolderEntryRule) {
  struct {
    const char* path;
    bool supported;
  } cases[] = {
      {"song.vgm", true},      {"dir/song.vgz", true},  {"SONG.VGM", true},    {"data.VGM", true},
      {"song.vgm.gz", true},   {"dir.vgm/song", false}, {"vgm", false},        {"dir\\song.vgz", true},
      {"song.", false},        {"a.b.vgm", true},       {"", false},           {"song.S98", true},
      {"dir/x.gym", true},     {"x.GyM", true},         {"x.gym.bak", false},  {"song.gz", false},
      {"notes.txt", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(isSupportedListItem(c.path), c.supported) << c.path;
    EXPECT_EQ(isSupportedListItem(c.path), isSupportedFolderEntry(baseName(c.path))) << c.path;
  }
}

TEST(Paths, FolderEntryNames) {
  struct {
    const char* name;
    bool supported;
  } cases[] = {
      {"a.vgm", true}, {"c.VGM", true}, {"d.vgM", true}, {"x.Vgz", true},   {"s.vgm.gz", true},
      {".vgm", true},  {"vgm", false},  {".vgm.gz", true}, {"a.vgm.GZ", true}, {"a.gz", false},
      {"a.vgmx", false}, {"a.s98", true}, {"b.GYM", true}, {"c.gym.gz", false}, {"s98", false},
  };
  for (const auto& c : cases) EXPECT_EQ(isSupportedFolderEntry(c.name), c.supported) << c.name;
}

TEST(Paths, BaseNamesAndMasterPaths) {
  EXPECT_EQ(masterBasePath("D:\\vgm\\song.vgz", "", 3), "D:\\vgm\\song_3");
  EXPECT_EQ(masterBasePath("a.b.vgm", "", 0), "a.b_0");
  EXPECT_EQ(masterBasePath("dir.old/track", "", 0), "dir.old/track_0");
  EXPECT_EQ(masterBasePath("music/song.vgm.gz", "", 12), "music/song.vgm_12");
  EXPECT_EQ(baseName("D:\\vgm\\song_3"), "song_3");
  EXPECT_EQ(baseName("song_3"), "song_3");
  EXPECT_EQ(joinPath("D:\\music", "a.vgm"), "D:\\music/a.vgm");
  EXPECT_EQ(joinPath("music/", "a.vgm"), "music/a.vgm");
  EXPECT_EQ(joinPath("music\\", "a.vgm"), "music\\a.vgm");
}

}  // namespace
}  // namespace tonecap
