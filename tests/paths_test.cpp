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
      {"notes.txt", false},    {"dir/ALLOYRUN.RAD", true}, {"song.mid", false},
      {"notes.txt", false},    {"songs.ZIP", true},     {"in/a.tar.GZ", true}, {"dir/.zip", false},
      {"x.zip.txt", false},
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
      // AdLib music files AdPlug plays, any letter case; standard MIDI is not one.
      {"song.dro", true}, {"SONG.IMF", true}, {"x.Rad", true}, {"d.A2M", true}, {"t.mid", false},
      {"t.MID", false}, {"a.dro.bak", false}, {"dro", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(isSupportedFolderEntry(c.name), c.supported) << c.name;
    // A pack's members are logs only: AdLib files are read from a path.
    EXPECT_EQ(isLogFolderEntry(c.name), c.supported && !isAdlibFileName(c.name)) << c.name;
  }
}

TEST(Paths, PacksInAnyLetterCase) {
  struct {
    const char* name;
    bool pack;
    const char* stem;
  } cases[] = {
      {"songs.zip", true, "songs"},       {"in/Songs.ZIP", true, "in/Songs"}, {"a.7z", true, "a"},
      {"b.7Z", true, "b"},                {"c.tar", true, "c"},              {"d.TAR.gz", true, "d"},
      {"e.tar.gz.zip", true, "e.tar.gz"}, {"f.gz", false, "f.gz"},          {".zip", false, ".zip"},
      {"in/.7z", false, "in/.7z"},        {"g.tgz", false, "g.tgz"},        {"h.zipx", false, "h.zipx"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(isPackName(c.name), c.pack) << c.name;
    EXPECT_EQ(isSupportedFolderEntry(c.name), c.pack) << c.name;
    EXPECT_FALSE(isLogFolderEntry(c.name)) << c.name;
    EXPECT_EQ(packStem(c.name), c.stem) << c.name;
  }
}

TEST(Paths, SafeFileNames) {
  struct {
    const char* text;
    size_t max;
    const char* safe;
  } cases[] = {
      {"Sonic & Knuckles", 200, "Sonic & Knuckles"},
      {"AC/DC: Live? <1> \"best\" | x*", 200, "AC_DC_ Live_ _1_ _best_ _ x_"},
      {"..\\..\\etc", 200, "_.._etc"},
      {"  .hidden.  ", 200, "hidden"},
      {"...", 200, ""},
      {"tab\there\x7f", 200, "tab_here_"},
      {"ソニック", 7, "ソニ"},  // 3 bytes a character: the third does not fit
      {"abc   def", 5, "abc"},  // no trailing space after the cut
  };
  for (const auto& c : cases) EXPECT_EQ(safeFileName(c.text, c.max), c.safe) << c.text;
}

TEST(Paths, MemberNamesCleaned) {
  struct {
    std::string name;
    size_t max;
    std::string clean;
  } cases[] = {
      {"disc 1/Song (Intro).vgz", 200, "disc 1/Song (Intro).vgz"},
      {"ソニック/テーマ.vgm", 200, "ソニック/テーマ.vgm"},
      {"a\x1b[2Jb\x07\n.vgm", 200, "a_[2Jb__.vgm"},
      {"c1\xC2\x9B" "6n/x\x7F.vgm", 200, "c1_6n/x_.vgm"},
      {"bad\xFF\xC0\xAF.vgm", 200, "bad\uFFFD\uFFFD\uFFFD.vgm"},   // overlong "/" too
      {"cut\xE3\x81.vgm", 200, "cut\uFFFD\uFFFD.vgm"},                 // a character cut short
      {"sur\xED\xA0\x80.vgm", 200, "sur\uFFFD\uFFFD\uFFFD.vgm"},   // a surrogate
      {"../x\\y.vgm", 200, "../x\\y.vgm"},  // separators and dots stay: the dump confines them
      {"long/abcdefghij.vgm", 10, "long/abcdef.vgm"},
      {"あいうえお.vgm", 12, "あい.vgm"},  // cut on a character boundary, the extension kept
      {"noextension_at_all", 8, "noextens"},
  };
  for (const auto& c : cases) EXPECT_EQ(cleanMemberName(c.name, c.max), c.clean) << c.name;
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
