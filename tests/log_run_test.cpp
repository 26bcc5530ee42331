// S98 and GYM logs in input runs: told from VGM by their content, listed in
// folders in any letter case, named in the log, captured for the chosen
// chips, chips left out reported per file, damaged logs rejected.
#include <gtest/gtest.h>

#include "batch/run.hpp"
#include "log_capture.hpp"
#include "recording_frontend.hpp"
#include "tools/log_writer.hpp"
#include "vgm_builder.hpp"

namespace tonecap::test {
namespace {

using gen::GymBuilder;
using gen::S98Builder;
namespace dev = gen::s98;

struct Runner {
  RunState processor;
  RecordingFrontend frontend;
  LogCapture log;
  RunReport report;
  void operator()(const std::vector<std::string>& paths, ChipSelection chips = {}) {
    report = processFiles(processor, paths, frontend, "Tonecap", RunOptions{.chips = chips});
  }
  std::vector<ChipId> capturedChips() const {
    std::vector<ChipId> chips;
    for (const CapturedPatch& i : processor.instruments.items()) chips.push_back(i.chip);
    return chips;
  }
};

std::vector<uint8_t> s98Song(unsigned seed, uint32_t device = dev::kOpn2) {
  return S98Builder(3).device(device, 7987200).patch(0, 3, samplePatch(seed)).keyOn(0, 3).end().build();
}
std::vector<uint8_t> gymSong(unsigned seed) { return GymBuilder().patch(1, samplePatch(seed)).keyOn(1).body(); }

TEST(LogRun, FormatByContentNamesInAnyCaseAndTheLogLine) {
  TempDir dir;
  dir.write("a.S98", s98Song(1));
  dir.write("b.gym", gymSong(2));
  dir.write("c.GyM", gen::gymx(gymSong(3), {"", "", true}));
  dir.write("d.vgm", gymSong(4));  // a GYM under a VGM name
  dir.write("e.s98", gzip(S98Builder(2).device(dev::kOpn2, 1).patch(0, 0, samplePatch(5)).keyOn(0, 0).build()));
  dir.write("f.s98.txt", s98Song(6));
  dir.write("g.gym", {'x', 'y', 'z'});  // neither GYM nor anything else
  Runner run;
  run({dir.str()});
  const std::string d = dir.str() + "/";
  EXPECT_EQ(run.log.text, "OK: Processing '" + d + "a.S98' (S98 v3)\n" +
                              "OK: Processing '" + d + "b.gym' (GYM)\n" +
                              "OK: Processing '" + d + "c.GyM' (GYMX)\n" +
                              "OK: Processing '" + d + "d.vgm' (GYM)\n" +
                              "OK: Processing '" + d + "e.s98' (S98 v2)\n" +
                              "OK: Processing '" + d + "g.gym' (VGM check failed)\n");
  EXPECT_EQ(run.processor.instruments.items().size(), 5u);
  EXPECT_EQ(run.report.rejectedFiles, 1u);
  EXPECT_TRUE(run.frontend.leftOut.empty());

  // List items too, in any letter case.
  Runner items;
  items({d + "a.S98", d + "b.gym", d + "f.s98.txt"});
  EXPECT_EQ(items.processor.files, (std::vector<std::string>{d + "a.S98", d + "b.gym"}));
  EXPECT_EQ(items.report.unsupportedItems, 1u);
}

// A YM2608 log yields nothing until the YM2608 is chosen; until then the
// front end hears once per file which chips held key-ons, VGM files included.
TEST(LogRun, ChipsNotChosenAreReportedPerFile) {
  TempDir dir;
  const std::string opna = dir.write("opna.s98", s98Song(1, dev::kOpna));
  const std::string twoOpn2 = dir.write(
      "two.s98", S98Builder(2).device(dev::kOpn2, 1).device(dev::kOpn2, 1).patch(1, 0, samplePatch(2)).keyOn(1, 0).build());
  auto vgm = VgmBuilder().raw({0x56, 0x28, 0xF0}).end().build();
  const std::string vgm2608 = dir.write("opna.vgm", vgm);
  const ChipId ym2608{ChipType::YM2608, 0}, second2612{ChipType::YM2612, 1};

  Runner byDefault;
  byDefault({opna, twoOpn2, vgm2608});
  EXPECT_TRUE(byDefault.processor.instruments.items().empty());
  using LeftOut = std::vector<std::pair<size_t, std::vector<ChipId>>>;
  EXPECT_EQ(byDefault.frontend.leftOut, (LeftOut{{0, {ym2608}}, {1, {second2612}}, {2, {ym2608}}}));
  EXPECT_EQ(byDefault.log.text, "OK: Processing '" + opna + "' (S98 v3)\n" + "OK: Processing '" + twoOpn2 +
                                    "' (S98 v2)\n" + "OK: Processing '" + vgm2608 + "' (VGM v1.71)\n");

  ChipSelection all;
  all.setAll();
  all.dual = true;
  Runner chosen;
  chosen({opna, twoOpn2}, all);
  EXPECT_EQ(chosen.capturedChips(), (std::vector<ChipId>{ym2608, second2612}));
  EXPECT_TRUE(chosen.frontend.leftOut.empty());
}

TEST(LogRun, DamagedLogsAreRejectedWithTheirReason) {
  TempDir dir;
  const std::string s98 = dir.write("bad.s98", S98Builder(4).end().build());
  auto gymx = gen::gymx(gymSong(1), {"", "", true});
  gymx[0x1A8] ^= 1;
  const std::string gym = dir.write("bad.gym", gymx);
  Runner run;
  run({s98, gym});
  EXPECT_EQ(run.log.text, "OK: Processing '" + s98 + "' (S98 check failed: unsupported version 4)\n" +
                              "OK: Processing '" + gym +
                              "' (GYMX check failed: body: packed data unpacks to more bytes than announced)\n");
  EXPECT_EQ(run.report.rejectedFiles, 2u);
  EXPECT_EQ(run.processor.files.size(), 2u);
}

}  // namespace
}  // namespace tonecap::test
