// OPM and the vopm text dialect: the VOPM voice text (VOPM's bank file,
// "MiOPMdrv sound bank"), as VOPM and the trackers that import its banks
// read it. The .opm file is one voice, number 0, under VOPM's header
// comment; the dialect writes the voice block alone, numbered 1-127 (VOPM's
// banks hold 128), since BambooTracker's VOPM paste reads every digit of
// the text (the operator labels' digits included, the header's would be
// too many) and takes an OPN master as readily as an OPM one.
//
//   @:0 <name>
//   LFO: LFRQ AMD PMD WF NFRQ
//   CH: PAN FL CON AMS PMS SLOT NE
//   M1: AR D1R D2R RR D1L TL KS MUL DT1 DT2 AMS-EN
//   C1: ...
//   M2: ...
//   C2: ...
//
// PAN 64 is both outputs; SLOT 120 keys all four operators; AMS-EN is 0 or
// 128. Operator lines go in the format's order M1, C1, M2, C2, which are
// op[0], op[2], op[1], op[3] of the record (slot order M1, M2, C1, C2).
#include <cstdio>
#include <optional>
#include <vector>
#include <string>

#include "presets/presets.hpp"
#include "presets/text.hpp"
#include "presets/read_support.hpp"

namespace tonecap {

std::string vopmVoice(const CapturedPatch& captured, unsigned number, std::string_view name) {
  const FmPatch& p = captured.patch;
  const OpmLfo& lfo = captured.lfo;
  // The name stands to the end of its line: no line break may enter it.
  std::string cleanName(name);
  for (char& c : cleanName)
    if (c == '\n' || c == '\r') c = ' ';
  std::string text = "@:" + std::to_string(number) + " " + cleanName + "\n";
  char line[96];
  std::snprintf(line, sizeof line, "LFO:%4u%4u%4u%4u%4u\n", lfo.lfrq, lfo.amd, lfo.pmd, lfo.wf, lfo.nfrq);
  text += line;
  std::snprintf(line, sizeof line, "CH:%4u%4u%4u%4u%4u%4u%4u\n", 64u, unsigned{p.fb}, unsigned{p.alg}, unsigned{p.ams},
                unsigned{p.fms}, 120u, unsigned{lfo.ne});
  text += line;
  static constexpr struct {
    const char* label;
    unsigned slot;
  } kOrder[] = {{"M1", 0}, {"C1", 2}, {"M2", 1}, {"C2", 3}};
  for (const auto& [label, slot] : kOrder) {
    const FmOperator& o = p.op[slot];
    std::snprintf(line, sizeof line, "%s:%4u%4u%4u%4u%4u%4u%4u%4u%4u%4u%4u\n", label, unsigned{o.ar}, unsigned{o.d1r},
                  unsigned{o.d2r}, unsigned{o.rr}, unsigned{o.d1l}, unsigned{o.tl}, unsigned{o.rs}, unsigned{o.mul},
                  unsigned{o.dt}, unsigned{o.dt2}, o.am ? 128u : 0u);
    text += line;
  }
  return text;
}

std::vector<uint8_t> opmBytes(const CapturedPatch& captured, std::string_view name) {
  const std::string text = "//MiOPMdrv sound bank Paramer Ver2002.04.22\n"
                           "//LFO: LFRQ AMD PMD WF NFRQ\n"
                           "//@:[Num] [Name]\n"
                           "//CH: PAN\tFL CON AMS PMS SLOT NE\n"
                           "//[OPname]: AR D1R D2R RR D1L TL KS MUL DT1 DT2 AMS-EN\n\n" +
                           vopmVoice(captured, 0, name);
  return {text.begin(), text.end()};
}

namespace {
std::string vopmText(const CapturedPatch& c, const TextVoice& v) { return vopmVoice(c, v.number, plainName(v)); }
}  // namespace

const TextStyle kVopmText = {vopmText, 1, 127};

namespace {

// The numbers of a line after its label; false when one is not a number.
bool lineNumbers(std::string_view text, std::vector<unsigned>& out) {
  out.clear();
  size_t i = 0;
  while (i < text.size()) {
    const char c = text[i];
    if (c == ' ' || c == '\t' || c == ',' || c == '\r') {
      ++i;
      continue;
    }
    if (c < '0' || c > '9') return false;
    unsigned v = 0;
    while (i < text.size() && text[i] >= '0' && text[i] <= '9') {
      v = v * 10 + static_cast<unsigned>(text[i] - '0');
      if (v > 100000) return false;
      ++i;
    }
    out.push_back(v);
  }
  return true;
}

}  // namespace

// A VOPM text: every "@:" voice with its LFO:, CH: and four operator lines
// (in any order, each once). Comments ("//" to the end of the line) and
// lines of no voice are passed over; a voice missing a line or holding a
// value out of its field's range is refused with its line.
ReadResult readOpm(std::span<const uint8_t> bytes) {
  const std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  ReadResult r;
  struct Voice {
    ReadEntry e;
    unsigned line = 0;
    unsigned seen = 0;  // bit per line label
  };
  std::optional<Voice> voice;
  std::vector<unsigned> v;
  static constexpr std::string_view kLabels[] = {"LFO:", "CH:", "M1:", "C1:", "M2:", "C2:"};
  static constexpr size_t kSlot[] = {0, 0, 0, 2, 1, 3};
  std::string error;
  auto finish = [&]() {
    if (!voice) return true;
    if (voice->seen != 0x3F) {
      for (size_t k = 0; k < 6; ++k)
        if (!(voice->seen >> k & 1)) {
          error = "line " + std::to_string(voice->line) + ": voice " + std::to_string(voice->e.entry) + " has no " +
                  std::string(kLabels[k].substr(0, kLabels[k].size() - 1)) + " line";
          return false;
        }
    }
    r.entries.push_back(std::move(voice->e));
    voice.reset();
    return true;
  };
  unsigned lineNo = 0;
  size_t pos = 0;
  while (pos <= text.size() && error.empty()) {
    size_t end = text.find('\n', pos);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(pos, end - pos);
    pos = end + 1;
    ++lineNo;
    if (lineNo == 1 && line.starts_with("\xEF\xBB\xBF")) line.remove_prefix(3);
    while (!line.empty() && (line.front() == ' ' || line.front() == '\t')) line.remove_prefix(1);
    if (line.starts_with("//") || line.empty()) continue;
    if (line.starts_with("@:")) {
      if (!finish()) break;
      line.remove_prefix(2);
      size_t digits = 0;
      unsigned number = 0;
      while (digits < line.size() && digits < 6 && line[digits] >= '0' && line[digits] <= '9')
        number = number * 10 + static_cast<unsigned>(line[digits++] - '0');
      if (!digits) {
        error = "line " + std::to_string(lineNo) + ": \"@:\" without a voice number";
        break;
      }
      voice.emplace();
      voice->line = lineNo;
      voice->e.entry = number;
      voice->e.patch.family = Family::OPM;
      std::string_view name = line.substr(digits);
      while (!name.empty() && (name.front() == ' ' || name.front() == '\t')) name.remove_prefix(1);
      voice->e.name = rd::nameText({reinterpret_cast<const uint8_t*>(name.data()), name.size()});
      voice->e.chip = ChipType::YM2151;
      continue;
    }
    size_t k = 0;
    while (k < 6 && !line.starts_with(kLabels[k])) ++k;
    if (k == 6 || !voice) continue;  // a line of no voice
    const std::string where = "line " + std::to_string(lineNo) + ": ";
    const size_t expected = k == 0 ? 5 : k == 1 ? 7 : 11;
    std::string_view values = line.substr(kLabels[k].size());
    if (const size_t c = values.find("//"); c != std::string_view::npos) values = values.substr(0, c);
    if (!lineNumbers(values, v) || v.size() != expected) {
      error = where + std::string(kLabels[k]) + " needs " + std::to_string(expected) + " numbers";
      break;
    }
    if (voice->seen >> k & 1) {
      error = where + std::string(kLabels[k]) + " twice in voice " + std::to_string(voice->e.entry);
      break;
    }
    voice->seen |= 1u << k;
    rd::FieldCheck check;
    auto f = [&](unsigned value, unsigned max, std::string_view name) {
      if (value > 255) value = 255;
      return check(static_cast<uint8_t>(value), max, name, where);
    };
    ReadEntry& e = voice->e;
    if (k == 0) {
      e.lfo.lfrq = f(v[0], 255, "LFRQ");
      e.lfo.amd = f(v[1], 127, "AMD");
      e.lfo.pmd = f(v[2], 127, "PMD");
      e.lfo.wf = f(v[3], 3, "WF");
      e.lfo.nfrq = f(v[4], 31, "NFRQ");
    } else if (k == 1) {
      e.patch.fb = f(v[1], 7, "FL");
      e.patch.alg = f(v[2], 7, "CON");
      e.patch.ams = f(v[3], 3, "AMS");
      e.patch.fms = f(v[4], 7, "PMS");
      e.lfo.ne = v[6] ? 1 : 0;
    } else {
      FmOperator& o = e.patch.op[kSlot[k]];
      o.ar = f(v[0], 31, "AR");
      o.d1r = f(v[1], 31, "D1R");
      o.d2r = f(v[2], 31, "D2R");
      o.rr = f(v[3], 15, "RR");
      o.d1l = f(v[4], 15, "D1L");
      o.tl = f(v[5], 127, "TL");
      o.rs = f(v[6], 3, "KS");
      o.mul = f(v[7], 15, "MUL");
      o.dt = f(v[8], 7, "DT1");
      o.dt2 = f(v[9], 3, "DT2");
      o.am = v[10] ? 1 : 0;
    }
    if (!check.ok()) error = check.error();
  }
  if (error.empty()) finish();
  if (!error.empty()) return rd::refused(error);
  if (r.entries.empty()) return rd::refused("no \"@:\" voice");
  return r;
}

}  // namespace tonecap
