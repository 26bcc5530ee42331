// Allocation failure during a run: the file that meets it is reported and
// what it captured is dropped; the run goes on with the next file. And the
// room unpacking takes: what a claim in a header may make it ask for, and
// how often a growing image is moved.
//
// The sanitizers' allocator aborts instead of throwing when it runs out, so
// this program brings its own operator new, which throws std::bad_alloc for
// any request above a limit the test sets (the allocations still go through
// malloc, which the sanitizers watch). Outside the sanitizers large file
// buffers are mapped rather than allocated, so it brings its own mmap as
// well, refusing anonymous mappings above the same limit: every way the
// program asks for memory fails alike, in every build.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <new>
#include <sys/mman.h>
#include <sys/syscall.h>
#include <unistd.h>

#include "batch/run.hpp"
#include "log_capture.hpp"
#include "recording_frontend.hpp"
#include "tools/log_writer.hpp"
#include "logs/gym.hpp"
#include "vgm_builder.hpp"

namespace {
std::atomic<size_t> allocationLimit{SIZE_MAX};
std::atomic<uint64_t> largeBytes{0};  // asked for in requests of 64 KiB and more

void* allocate(std::size_t n) {
  if (n > allocationLimit.load(std::memory_order_relaxed)) throw std::bad_alloc();
  if (n >= (size_t{64} << 10)) largeBytes.fetch_add(n, std::memory_order_relaxed);
  if (void* p = std::malloc(n ? n : 1)) return p;
  throw std::bad_alloc();
}
}  // namespace

#if !defined(__SANITIZE_ADDRESS__)
// The program's own mappings come here rather than to the C library's
// (which its allocator does not use: it maps through an internal name).
extern "C" void* mmap(void* addr, size_t length, int prot, int flags, int fd, off_t offset) {
  if ((flags & MAP_ANONYMOUS) && length > allocationLimit.load(std::memory_order_relaxed)) {
    errno = ENOMEM;
    return MAP_FAILED;
  }
  return reinterpret_cast<void*>(::syscall(SYS_mmap, addr, length, prot, flags, fd, offset));
}
#endif

void* operator new(std::size_t n) { return allocate(n); }
void* operator new[](std::size_t n) { return allocate(n); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }

namespace tonecap::test {
namespace {

// A log that keys on more distinct patches than fit below the limit.
std::vector<uint8_t> manyPatches(unsigned count) {
  VgmBuilder b;
  b.patch(0, samplePatch(1));
  for (unsigned i = 0; i < count; ++i) {
    b.ym(0, 0x40, static_cast<uint8_t>(i & 0x7F)).ym(0, 0x48, static_cast<uint8_t>(i >> 7 & 0x7F));
    b.ym(0, 0x44, static_cast<uint8_t>(i >> 14 & 0x7F)).keyOn(0).keyOff(0);
  }
  return b.end().build();
}

TEST(OutOfMemory, TheFileIsReportedAndTheRunGoesOn) {
  TempDir dir;
  const std::string many = dir.write("many.vgm", manyPatches(20000));
  std::vector<uint8_t> huge = VgmBuilder().build();  // header only, then 3 MiB of frame waits
  huge.resize(huge.size() + (3u << 20), 0x62);
  const std::string big = dir.write("big.vgm", huge);
  const std::string song = dir.write("song.vgm", VgmBuilder().patch(0, samplePatch(7)).keyOn(0).end().build());

  RunState processor;
  RecordingFrontend frontend;
  LogCapture log;
  allocationLimit = 2u << 20;  // 20,000 instruments need more than 2 MiB, reading big.vgm 3 MiB
  RunReport report = processFiles(processor, {many, big, song}, frontend, "Tonecap");
  allocationLimit = SIZE_MAX;

  EXPECT_EQ(frontend.rejected, (std::vector<std::string>{many + "|out of memory", big + "|out of memory"}));
  EXPECT_EQ(report.rejectedFiles, 2u);
  EXPECT_EQ(log.text, "OK: Processing '" + many + "' (VGM v1.71: out of memory)\n"
                      "OK: Processing '" + big + "' (can't read: out of memory)\n"
                      "OK: Processing '" + song + "' (VGM v1.71)\n");
  EXPECT_EQ(processor.files, (std::vector<std::string>{many, big, song}));
  // Only the last file's instrument is left, and it is found again.
  ASSERT_EQ(processor.instruments.size(), 1u);
  EXPECT_EQ(processor.instruments[0].fileId, 2u);
  EXPECT_EQ(processor.instruments.find(processor.instruments[0].patch), 0);
}

// A GYMX header's unpacked size is a claim: a damaged body that claims
// 64 MiB fails as damaged, having asked for far less.
TEST(UnpackRoom, ClaimedSizeIsNotTakenBeforeTheStreamGivesIt) {
  std::vector<uint8_t> junk(100000);
  for (size_t i = 0; i < junk.size(); ++i) junk[i] = static_cast<uint8_t>(i * 7919 >> 3);
  std::vector<uint8_t> image = gen::gymx(junk);
  const uint32_t claim = 64u << 20;
  for (int i = 0; i < 4; ++i) image[0x1A8 + i] = static_cast<uint8_t>(claim >> (8 * i));

  allocationLimit = 8u << 20;
  const GymLog log = openGym(image);
  allocationLimit = SIZE_MAX;
  EXPECT_FALSE(log.ok);
  EXPECT_EQ(log.error, "body: packed data is damaged");
}

// An image of many gzip members grows by doubling: all the room asked for
// on the way is a few times the image, not the image once per member.
// (Where large buffers are mapped rather than taken from operator new, as in
// builds without AddressSanitizer, there is nothing to count here.)
TEST(UnpackRoom, ManyMembersDoNotMoveTheImageForEach) {
  std::vector<uint8_t> packed, image;
  for (unsigned m = 0; m < 300; ++m) {
    std::vector<uint8_t> part(16 << 10, static_cast<uint8_t>(0x70 + m % 16));
    image.insert(image.end(), part.begin(), part.end());
    const std::vector<uint8_t> member = gzip(part);
    packed.insert(packed.end(), member.begin(), member.end());
  }
  Inflater inflater;
  ByteBuffer out;
  largeBytes = 0;
  ASSERT_EQ(inflater.gunzip(packed, out), GzipResult::Ok);
  const uint64_t asked = largeBytes;
  ASSERT_TRUE(std::equal(out.begin(), out.end(), image.begin(), image.end()));
  if (asked == 0) GTEST_SKIP() << "large buffers are mapped in this build";
  EXPECT_LE(asked, 8 * uint64_t{image.size()} + (4u << 20)) << asked;
}

}  // namespace
}  // namespace tonecap::test
