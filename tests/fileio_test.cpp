// Reading input files and writing output files: what is refused, what is
// never opened, what is never replaced, and what is cleaned up.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "util/fileio.hpp"
#include "vgm_builder.hpp"

namespace tonecap::test {
namespace {

namespace fs = std::filesystem;

// The id of a process that has ended.
pid_t deadPid() {
  pid_t pid = ::fork();
  if (pid == 0) ::_exit(0);
  ::waitpid(pid, nullptr, 0);
  return pid;
}

TEST(ReadInputFile, OnlyRegularFilesWithinTheLimitAreRead) {
  TempDir dir;
  const std::string song = dir.write("song.vgm", {'V', 'g', 'm', ' '});
  const std::string empty = dir.write("empty.vgm", {});
  const std::string fifo = dir.str() + "/fifo.vgm";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  fs::create_symlink("/dev/zero", dir.path() / "zero.vgm");
  fs::create_symlink("song.vgm", dir.path() / "link.vgm");
  fs::create_symlink("gone.vgm", dir.path() / "dangling.vgm");
  // Past the format's 4 GiB: sparse, so it costs no disk space.
  const std::string huge = dir.str() + "/huge.vgm";
  {
    int fd = ::open(huge.c_str(), O_WRONLY | O_CREAT, 0600);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::ftruncate(fd, static_cast<off_t>(kVgmMaxFileBytes + 1)), 0);
    ::close(fd);
  }

  struct {
    std::string path;
    uint64_t limit;
    ReadError error;
    size_t bytes;
  } cases[] = {
      {song, kVgmMaxFileBytes, ReadError::None, 4},
      {dir.str() + "/link.vgm", kVgmMaxFileBytes, ReadError::None, 4},
      {empty, kVgmMaxFileBytes, ReadError::None, 0},
      {song, 3, ReadError::TooLarge, 0},
      {song, 4, ReadError::None, 4},
      {huge, kVgmMaxFileBytes, ReadError::TooLarge, 0},
      {fifo, kVgmMaxFileBytes, ReadError::NotRegular, 0},
      {dir.str() + "/zero.vgm", kVgmMaxFileBytes, ReadError::NotRegular, 0},
      {dir.str(), kVgmMaxFileBytes, ReadError::NotRegular, 0},
      {dir.str() + "/missing.vgm", kVgmMaxFileBytes, ReadError::Missing, 0},
      {dir.str() + "/dangling.vgm", kVgmMaxFileBytes, ReadError::Missing, 0},
  };
  for (const auto& c : cases) {
    InputFile in = readInputFile(c.path, c.limit);
    EXPECT_EQ(in.error, c.error) << c.path << " limit " << c.limit;
    EXPECT_EQ(in.bytes.size(), c.bytes) << c.path;
  }
  EXPECT_EQ(readInputFile(huge).size, kVgmMaxFileBytes + 1);
  EXPECT_EQ(readErrorText(ReadError::NotRegular), "not a regular file");
}

TEST(ReadInputFile, NoPermission) {
  TempDir dir;
  const std::string secret = dir.write("secret.vgm", {'V', 'g', 'm', ' '});
  fs::permissions(secret, fs::perms::none);
  // Permission bits do not stop root: read as an ordinary user then.
  pid_t pid = ::fork();
  if (pid == 0) {
    if (::geteuid() == 0 && ::setresuid(65534, 65534, 65534) != 0) ::_exit(2);
    ::_exit(readInputFile(secret).error == ReadError::NoPermission ? 0 : 1);
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

TEST(WriteWholeFile, DevicesAndFifosAreWrittenIntoNeverReplaced) {
  TempDir dir;
  const std::vector<uint8_t> bytes = {1, 2, 3};
  fs::create_symlink("/dev/null", dir.path() / "null.vgi");
  EXPECT_TRUE(writeWholeFile(dir.str() + "/null.vgi", bytes));
  EXPECT_TRUE(fs::is_symlink(dir.path() / "null.vgi"));
  // A full device takes nothing: the write fails and the device stays.
  EXPECT_FALSE(writeWholeFile("/dev/full", bytes));
  EXPECT_TRUE(fs::is_character_file("/dev/full"));
  // A FIFO nobody reads fails at once instead of waiting.
  const std::string fifo = dir.str() + "/fifo.tfi";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  EXPECT_FALSE(writeWholeFile(fifo, bytes));
  EXPECT_TRUE(fs::is_fifo(fifo));
  // A link to a regular file: the file it leads to is replaced.
  dir.write("real.dmp", {9});
  fs::create_symlink("real.dmp", dir.path() / "link.dmp");
  EXPECT_TRUE(writeWholeFile(dir.str() + "/link.dmp", bytes));
  EXPECT_TRUE(fs::is_symlink(dir.path() / "link.dmp"));
  EXPECT_EQ(readFile(dir.path() / "real.dmp"), bytes);
  for (auto& e : fs::directory_iterator(dir.path()))
    EXPECT_FALSE(e.path().filename().string().starts_with(".tonecap-")) << e.path();
}

// What the program names itself replaces whatever entry stands there: a
// link itself (its target untouched), a dangling link, a FIFO; a folder
// stays and the write fails.
TEST(ReplaceWholeFile, ReplacesTheEntryNeverWritesThroughIt) {
  TempDir dir;
  const std::vector<uint8_t> bytes = {1, 2, 3};
  dir.write("real.dmp", {9});
  fs::create_symlink("real.dmp", dir.path() / "link.dmp");
  fs::create_symlink("/dev/null", dir.path() / "null.vgi");
  fs::create_symlink("gone", dir.path() / "dangling.tfi");
  ASSERT_EQ(::mkfifo((dir.str() + "/fifo.eif").c_str(), 0600), 0);
  for (const char* name : {"link.dmp", "null.vgi", "dangling.tfi", "fifo.eif", "new.y12"}) {
    EXPECT_TRUE(replaceWholeFile(dir.str() + "/" + name, bytes)) << name;
    EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(dir.path() / name))) << name;
    EXPECT_EQ(readFile(dir.path() / name), bytes) << name;
  }
  EXPECT_EQ(readFile(dir.path() / "real.dmp"), std::vector<uint8_t>{9});
  EXPECT_FALSE(fs::exists(dir.path() / "gone"));
  fs::create_directories(dir.path() / "folder.opm");
  EXPECT_FALSE(replaceWholeFile(dir.str() + "/folder.opm", bytes));
  EXPECT_TRUE(fs::is_directory(dir.path() / "folder.opm"));
  for (auto& e : fs::directory_iterator(dir.path()))
    EXPECT_FALSE(e.path().filename().string().starts_with(".tonecap-")) << e.path();
}

TEST(WriteWholeFile, StdoutIntoADeletedFileIsWrittenIntoNotReplaced) {
  // /dev/stdout leads to a regular file that has no name any more: there is
  // nothing to rename over, and /dev/stdout itself must stay what it is.
  TempDir dir;
  const std::string file = dir.str() + "/out";
  int fd = ::open(file.c_str(), O_RDWR | O_CREAT, 0600);
  ASSERT_GE(fd, 0);
  ::unlink(file.c_str());
  const bool wasLink = fs::is_symlink("/dev/stdout");
  pid_t pid = ::fork();
  if (pid == 0) {
    ::dup2(fd, 1);
    ::_exit(writeWholeFile("/dev/stdout", std::vector<uint8_t>{'o', 'k'}) ? 0 : 1);
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  char buf[4] = {};
  EXPECT_EQ(::pread(fd, buf, sizeof buf, 0), 2);
  EXPECT_EQ(std::string(buf), "ok");
  ::close(fd);
  EXPECT_EQ(fs::is_symlink("/dev/stdout"), wasLink);
  EXPECT_FALSE(fs::is_regular_file(fs::symlink_status("/dev/stdout")));
}

TEST(WriteNewFile, NeverReplaces) {
  TempDir dir;
  const std::string path = dir.str() + "/bank.gyb";
  EXPECT_EQ(writeNewFile(path, std::vector<uint8_t>{1}), NewFileResult::Written);
  EXPECT_EQ(writeNewFile(path, std::vector<uint8_t>{2}), NewFileResult::Exists);
  EXPECT_EQ(readFile(path), std::vector<uint8_t>{1});
  fs::create_symlink("nowhere", dir.path() / "dangling.gyb");
  EXPECT_EQ(writeNewFile(dir.str() + "/dangling.gyb", std::vector<uint8_t>{3}), NewFileResult::Exists);
  EXPECT_EQ(writeNewFile(dir.str() + "/missing/bank.gyb", std::vector<uint8_t>{4}), NewFileResult::Failed);
  int entries = 0;
  for ([[maybe_unused]] auto& e : fs::directory_iterator(dir.path())) ++entries;
  EXPECT_EQ(entries, 2);  // no temporary file left
}

TEST(StaleTempFiles, OnlyThoseOfEndedProcessesOfThisMachineGo) {
  TempDir dir;
  const pid_t dead = deadPid();
  const std::string ours = tempFileName(::getpid(), 0), running = tempFileName(::getppid(), 1),
                    left = tempFileName(dead, 2), earlier = ".tonecap-" + std::to_string(dead) + "-3.tmp",
                    elsewhere = ".tonecap-elsewhere-" + std::to_string(dead) + "-4.tmp";
  for (const std::string& name : {ours, running, left, earlier, elsewhere, std::string(".tonecap-x-y.tmp"),
                                  std::string("song_0.vgi")})
    dir.write(name, {0});
  EXPECT_EQ(removeStaleTempFiles(dir.str()), 2u);
  for (const std::string& name : {ours, running, elsewhere, std::string(".tonecap-x-y.tmp"), std::string("song_0.vgi")})
    EXPECT_TRUE(fs::exists(dir.path() / name)) << name;
  EXPECT_FALSE(fs::exists(dir.path() / left));
  EXPECT_FALSE(fs::exists(dir.path() / earlier));
}

}  // namespace
}  // namespace tonecap::test
