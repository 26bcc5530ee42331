// The pack helper's protocol, and the tool's side of it against fake helpers
// that crash, hang or garble their answer: each costs the rest of its pack a
// clear message, and the members sent before stay.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include <csignal>

#include "packs/pack_builder.hpp"
#include "packs/pack_client.hpp"
#include "vgm_builder.hpp"

namespace tonecap::test {
namespace {

using namespace packs;
namespace fs = std::filesystem;

using Bytes = std::vector<uint8_t>;

Bytes text(std::string_view s) { return Bytes(s.begin(), s.end()); }

TEST(PackProtocol, RequestsRoundTripAndBadOnesAreRefused) {
  const PackRequest r{"in/songs.zip", uint64_t{512} << 20, uint64_t{1} << 32};
  const Bytes bytes = encodePackRequest(r);
  EXPECT_EQ(decodePackRequest(bytes), r);

  auto changed = [&](size_t at, uint8_t value) {
    Bytes b = bytes;
    b[at] = value;
    return b;
  };
  Bytes cut = bytes;
  cut.pop_back();
  Bytes longer = bytes;
  longer.push_back('x');
  for (const Bytes& bad : {changed(0, 'X'), changed(4, 9), cut, longer, changed(kPackRequestHead + 3, 0) /* a NUL in the path */})
    EXPECT_FALSE(decodePackRequest(bad));
  EXPECT_FALSE(decodePackRequest(encodePackRequest({"x.zip", 0, 1})));
  EXPECT_FALSE(decodePackRequest(encodePackRequest({"x.zip", kPackMaxLimit + 1, 1})));
  EXPECT_FALSE(decodePackRequest(encodePackRequest({"x.zip", 1, 0})));
  EXPECT_FALSE(decodePackRequest(encodePackRequest({"x.zip", 1, kPackMaxTotal + 1})));
  EXPECT_FALSE(decodePackRequest(encodePackRequest({std::string(kPackMaxPath + 1, 'a'), 1, 1})));
  // A helper reads the head first, then the path it announces.
  EXPECT_EQ(packRequestPathLength(std::span(bytes).first(kPackRequestHead)), r.path.size());
  EXPECT_FALSE(packRequestPathLength(std::span(bytes).first(kPackRequestHead - 1)));
}

// An answer handed over a few bytes at a time.
class MemorySource : public AnswerSource {
public:
  explicit MemorySource(Bytes b) : bytes_(std::move(b)) {}
  std::optional<size_t> read(uint8_t* to, size_t n, std::string&) override {
    n = std::min({n, bytes_.size() - at_, size_t{7}});
    std::copy_n(bytes_.begin() + static_cast<std::ptrdiff_t>(at_), n, to);
    at_ += n;
    return n;
  }

private:
  Bytes bytes_;
  size_t at_ = 0;
};

Bytes twoMembers() {
  Bytes a;
  putAnswerHeader(a);
  putMemberStart(a, "dir/a.vgm", 11);
  putMemberData(a, text("hello "));
  putMemberData(a, text("world"));
  putMemberEnd(a, MemberStatus::Whole, {});
  putMemberStart(a, "b.vgz", kPackNoClaim);
  putMemberData(a, text("half"));
  putMemberEnd(a, MemberStatus::Damaged, "ZIP bad CRC");
  putPackEnd(a, PackStatus::Read, {});
  return a;
}

TEST(PackProtocol, AnswersAreReadMemberByMember) {
  MemorySource source(twoMembers());
  AnswerReader reader(source, 100);
  PackMember m;
  ByteBuffer bytes;
  ASSERT_TRUE(reader.next(m, bytes)) << reader.fault();
  EXPECT_EQ(m.name, "dir/a.vgm");
  EXPECT_EQ(m.claimed, 11u);
  EXPECT_EQ(m.status, MemberStatus::Whole);
  EXPECT_EQ(std::string(bytes.begin(), bytes.end()), "hello world");
  ASSERT_TRUE(reader.next(m, bytes));
  EXPECT_EQ(m.name, "b.vgz");
  EXPECT_EQ(m.claimed, kPackNoClaim);
  EXPECT_EQ(m.status, MemberStatus::Damaged);
  EXPECT_EQ(m.message, "ZIP bad CRC");
  EXPECT_TRUE(bytes.empty());  // a damaged member's bytes are not handed on
  EXPECT_FALSE(reader.next(m, bytes));
  EXPECT_EQ(reader.packStatus(), PackStatus::Read);
  EXPECT_EQ(reader.fault(), "");
  EXPECT_FALSE(reader.next(m, bytes));
}

TEST(PackProtocol, MalformedAnswersAreTold) {
  const Bytes good = twoMembers();
  auto withByte = [&](size_t at, uint8_t v) {
    Bytes b = good;
    b[at] = v;
    return b;
  };
  auto head = [](std::function<void(Bytes&)> records) {
    Bytes b;
    putAnswerHeader(b);
    records(b);
    return b;
  };
  struct Case {
    const char* name;
    Bytes answer;
    uint64_t limit;
    const char* fault;
    size_t membersRead;
  };
  const size_t firstData = 5 + 1 + 2 + 9 + 8;  // the first 'D'
  const Case cases[] = {
      {"cut short", Bytes(good.begin(), good.end() - 3), 100, "it is cut short", 2},
      {"another magic", withByte(0, 'X'), 100, "it does not start as one", 0},
      {"another version", withByte(4, 9), 100, "it is of another protocol version", 0},
      {"an unknown record", withByte(5, 'Q'), 100, "a record is of an unknown type", 0},
      {"data before a member", head([](Bytes& b) { putMemberData(b, text("x")); }), 100,
       "a member's data or end comes before its start", 0},
      {"an empty chunk", withByte(firstData + 1, 0) /* length 0x00000000 after the low byte */, 100,
       "a chunk's length is out of range", 0},
      {"a member past the limit", good, 10, "a member passes the limit", 0},
      {"an unknown member status", withByte(firstData + 2 * 5 + 6 + 5 + 1, 7), 100, "a member status is unknown", 0},
      {"a member without a name",
       head([](Bytes& b) {
         putMemberStart(b, "", 0);
         putMemberEnd(b, MemberStatus::Whole, {});
       }),
       100, "a member's name is empty or holds a NUL", 0},
      {"progress inside a member, then an unknown record",
       head([](Bytes& b) {
         putProgress(b);
         putMemberStart(b, "a.vgm", 1);
         putProgress(b);
         putMemberData(b, text("x"));
         putProgress(b);
         putMemberEnd(b, MemberStatus::Whole, {});
         b.push_back('Q');
       }),
       100, "a record is of an unknown type", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    MemorySource source(c.answer);
    AnswerReader reader(source, c.limit);
    PackMember m;
    ByteBuffer bytes;
    size_t read = 0;
    while (reader.next(m, bytes)) ++read;
    EXPECT_EQ(read, c.membersRead);
    EXPECT_EQ(reader.fault(), c.fault);
    EXPECT_FALSE(reader.packStatus());
  }
}

// ---- the client against fake helpers -----------------------------------------

std::string script(const TempDir& dir, const std::string& name, const std::string& body) {
  const fs::path p = dir.path() / name;
  std::ofstream(p) << "#!/bin/sh\n" << body << "\n";
  fs::permissions(p, fs::perms::owner_all);
  return p.string();
}

// The members a reader gives, then its problem.
std::vector<std::string> readAll(PackReader& reader) {
  std::vector<std::string> got;
  PackMember m;
  ByteBuffer bytes;
  while (reader.next(m, bytes)) got.push_back(m.name + ":" + std::string(bytes.begin(), bytes.end()));
  got.push_back(reader.problem());
  return got;
}

TEST(PackClient, EveryWayAHelperFailsCostsOnlyTheRestOfItsPack) {
  TempDir dir;
  Bytes whole;
  putAnswerHeader(whole);
  putMemberStart(whole, "a.vgm", 2);
  putMemberData(whole, text("ok"));
  putMemberEnd(whole, MemberStatus::Whole, {});
  const size_t oneMember = whole.size();
  putPackEnd(whole, PackStatus::Read, {});
  const std::string answer = dir.write("answer.bin", whole);
  Bytes damaged;
  putAnswerHeader(damaged);
  putPackEnd(damaged, PackStatus::Unreadable, "Unrecognized archive format");
  const std::string unreadable = dir.write("unreadable.bin", damaged);
  const std::string good = script(dir, "good", "cat '" + answer + "'");
  const std::string first = "head -c " + std::to_string(oneMember) + " '" + answer + "'\n";

  struct Case {
    std::string name, body;
    std::vector<std::string> got;
    double idle = 20;
  };
  const std::vector<Case> cases = {
      {"reads the pack", "cat '" + answer + "'", {"a.vgm:ok", ""}},
      {"finds it damaged", "cat '" + unreadable + "'", {"damaged pack: Unrecognized archive format"}},
      {"crashes after a member", first + "kill -SEGV $$", {"a.vgm:ok", "tonecap-unpack crashed on this pack (signal 11, SIGSEGV)"}},
      {"runs out of CPU time", "kill -XCPU $$", {"tonecap-unpack ran out of CPU time on this pack (signal 24, SIGXCPU)"}},
      {"hangs after a member", first + "exec sleep 30", {"a.vgm:ok", "tonecap-unpack sent nothing for 0.5 s on this pack"}, 0.5},
      {"writes garbage", "echo 'Segmentation fault'",
       {"tonecap-unpack's answer cannot be read: it does not start as one"}},
      {"cuts its answer short", "head -c 9 '" + answer + "'", {"tonecap-unpack's answer cannot be read: it is cut short"}},
      {"exits failing without its end", first + "exit 3", {"a.vgm:ok", "tonecap-unpack stopped with status 3 on this pack"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PackReader reader("in/songs.zip", 100, {.helper = script(dir, "fake", c.body), .idleSeconds = c.idle});
    EXPECT_EQ(readAll(reader), c.got);
    // The next pack is read as if nothing had happened.
    PackReader next("in/songs.zip", 100, {.helper = good});
    EXPECT_EQ(readAll(next), (std::vector<std::string>{"a.vgm:ok", ""}));
  }

  const std::string missing = (dir.path() / "no-such-helper").string();
  PackReader none("x.zip", 100, {.helper = missing});
  EXPECT_EQ(readAll(none), std::vector<std::string>{"cannot start " + missing + ": No such file or directory"});
  PackReader tooLong(std::string(kPackMaxPath + 1, 'a'), 100, {.helper = good});
  EXPECT_EQ(readAll(tooLong), std::vector<std::string>{"the path is empty or longer than 4095 bytes"});
}

// A helper that passes over a long member says it is at work: the idle
// time-out counts that, not only bytes of members. A caller that stops
// waiting ends the pack at once, the helper killed.
TEST(PackClient, ProgressKeepsTheHelperAliveAndStopEndsItAtOnce) {
  TempDir dir;
  Bytes rest;
  putMemberStart(rest, "late.vgm", 2);
  putMemberData(rest, text("ok"));
  putMemberEnd(rest, MemberStatus::Whole, {});
  putPackEnd(rest, PackStatus::Read, {});
  const std::string records = dir.write("rest.bin", rest);
  // The head, then a progress record every 0.2 s for 1.6 s, then the member.
  const std::string slow = script(dir, "slow",
                                  "printf 'TcUa\\002'\n"
                                  "for i in 1 2 3 4 5 6 7 8; do printf P; sleep 0.2; done\n"
                                  "cat '" + records + "'\nexec sleep 30");
  PackReader reader("in/songs.zip", 100, {.helper = slow, .idleSeconds = 0.6});
  EXPECT_EQ(readAll(reader), (std::vector<std::string>{"late.vgm:ok", ""}));
  // Without the progress records the same wait is a time-out.
  const std::string silent = script(dir, "silent", "printf 'TcUa\\002'\nsleep 1.6\ncat '" + records + "'");
  PackReader quiet("in/songs.zip", 100, {.helper = silent, .idleSeconds = 0.6});
  EXPECT_EQ(readAll(quiet), std::vector<std::string>{"tonecap-unpack sent nothing for 0.6 s on this pack"});

  const fs::path pidFile = dir.path() / "pid";
  const std::string stalls =
      script(dir, "stalls", "echo $$ > '" + pidFile.string() + "'\nprintf 'TcUa\\002P'\nexec sleep 30");
  int asked = 0;
  {
    PackReader stopped("in/songs.zip", 100, {.helper = stalls, .idleSeconds = 30, .stop = [&] { return ++asked > 3; }});
    EXPECT_EQ(readAll(stopped), std::vector<std::string>{"cancelled"});
  }
  EXPECT_LT(asked, 10);
  std::ifstream in(pidFile);
  pid_t pid = 0;
  ASSERT_TRUE(in >> pid);
  EXPECT_NE(::kill(pid, 0), 0);  // killed and reaped
}

// One helper reads pack after pack for its thread; one that ended after a
// pack is started afresh for the next, and the pack is read all the same.
TEST(PackClient, OneHelperServesPackAfterPack) {
  TempDir dir;
  const std::string pack = dir.write("songs.zip", makePack(PackKind::Zip, {{"a.vgm", text("one")}, {"b.txt", text("x")}}));
  PackHelper helper({.helper = TONECAP_UNPACK_HELPER});
  for (int i = 0; i < 3; ++i) {
    PackReader reader(helper, pack, 100, 1000);
    EXPECT_EQ(readAll(reader), (std::vector<std::string>{"a.vgm:one", ""}));
  }
  EXPECT_EQ(helper.started(), 1u);
  // The pack limit: the first member fits, the second is cut there.
  const std::string two = dir.write("two.zip", makePack(PackKind::Zip, {{"a.vgm", text("12345")}, {"b.vgm", text("67890")}}));
  PackReader limited(helper, two, 100, 8);
  PackMember m;
  ByteBuffer bytes;
  ASSERT_TRUE(limited.next(m, bytes));
  EXPECT_EQ(m.status, MemberStatus::Whole);
  ASSERT_TRUE(limited.next(m, bytes));
  EXPECT_EQ(m.status, MemberStatus::PastTotal);
  EXPECT_FALSE(limited.next(m, bytes));
  EXPECT_EQ(limited.status(), PackStatus::PastTotal);
  EXPECT_EQ(helper.started(), 1u);

  Bytes whole;
  putAnswerHeader(whole);
  putPackEnd(whole, PackStatus::Read, {});
  const std::string once = script(dir, "once", "cat '" + dir.write("empty.bin", whole) + "'");
  PackHelper ending({.helper = once});
  for (int i = 0; i < 3; ++i) {
    PackReader reader(ending, pack, 100, 1000);
    EXPECT_EQ(readAll(reader), std::vector<std::string>{""});
  }
}

}  // namespace
}  // namespace tonecap::test
