// MXDRV song (.mdx; X68000), as far as its voices:
//
//   title      Shift-JIS text, ended by CR LF 0x1A
//   PDX name   zero-terminated (may be empty)
//   base:      2   offset of the voice table from base (big-endian)
//              2n  offsets of the channels' data (not read)
//
// Voice, 27 bytes; the operator rows in register order M1, M2, C1, C2:
//   0 voice number   1 fl << 3 | con   2 slot mask (keys the operators; not kept)
//   3 dt1 << 4 | mul     7 tl     11 ks << 6 | ar     15 ame << 7 | d1r
//   19 dt2 << 6 | d2r    23 d1l << 4 | rr            (each 4 bytes)
// The table runs to the end of the file.
#include <string>

#include "presets/read_bytes.hpp"
#include "presets/readers_songs.hpp"

namespace tonecap {

ReadResult readMdx(std::span<const uint8_t> bytes) {
  const ByteView v{bytes};
  size_t end = 0;
  while (v.has(end, 3) && !(bytes[end] == '\r' && bytes[end + 1] == '\n' && bytes[end + 2] == 0x1A)) ++end;
  if (!v.has(end, 3)) return refused("no end of the title (CR LF 0x1A)");
  // Control bytes become spaces; runs of spaces (the titles pad with them) one.
  std::string title;
  for (char c : fieldName(bytes.subspan(0, end), CodePage::ShiftJis))
    if (c != ' ' || (!title.empty() && title.back() != ' ')) title += c;
  size_t base = end + 3;
  while (base < bytes.size() && bytes[base] != 0) ++base;
  if (base >= bytes.size()) return refused("no end of the PDX name");
  ++base;
  if (!v.has(base, 2)) return refused("ends before the voice table's offset");
  const size_t table = base + v.u16be(base);
  if (!v.has(table, 0)) return refused("the voice table's offset points past the end of the file");
  ReadResult r;
  size_t at = table;
  for (; v.has(at, 27); at += 27) {
    const uint8_t* d = &bytes[at];
    FmPatch p;
    p.family = Family::OPM;
    p.ops = 4;
    p.fb = d[1] >> 3 & 7;
    p.alg = d[1] & 7;
    for (unsigned s = 0; s < 4; ++s)
      p.op[s] = opmOperator(d[3 + s], d[7 + s], d[11 + s], d[15 + s], d[19 + s], d[23 + s]);
    ReadEntry e;
    e.entry = d[0];
    e.name = (title.empty() ? "" : title + " ") + "@" + std::to_string(d[0]);
    e.patch = p;
    r.entries.push_back(std::move(e));
  }
  if (at != bytes.size())
    r.notes.push_back(std::to_string(bytes.size() - at) + " bytes after the last whole voice left out");
  return r;
}

}  // namespace tonecap
