/*
 * Turns a user's template into a TextDialect that writes voices like a built-in one. Parsing reads
 * the settings, then splits each section line into literal and field pieces, narrowing the set of
 * families to those that have every field named. The resulting write function shares ownership of
 * the parsed pieces and renders the voice section once, the operator section four times and the
 * end section once. Loading a folder does this for each dialect file, and a bad file adds an error
 * without stopping the others.
 */
#include "presets/text_template.hpp"

#include <algorithm>
#include <map>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <sstream>

#include "util/fileio.hpp"

namespace tonecap {
namespace {

// The order of the values is the order the sections must have in a template: the parser compares
// them with <=.
enum class Section { Settings, Voice, Operator, End };

// A piece of a section: literal text, or a field with its format (width, hex).
struct Piece {
  std::string text;  // the literal, or the field's name
  bool field = false;
  unsigned width = 0;
  bool zero = false;
  char hex = 0;  // 'x', 'X' or 0
};

// A parsed template. The order holds the chip's operator numbers 1-4, not slots; the write
// function maps them through kOperatorSlots.
struct Template {
  std::vector<Piece> voice, op, end;
  std::array<unsigned, 4> order = {1, 2, 3, 4};
};

// Fields accepted in each section and for every family, so they do not narrow the families of a
// dialect.
constexpr std::string_view kCommon[] = {"number", "name", "plain_name"};

// Only fields with a number function count, since a template can print no others; channelField()
// applies the same test.
bool isHeadOrTail(const FamilyTraits& t, std::string_view name) {
  for (const PatchField& f : t.headFields)
    if (f.name == name && f.number) return true;
  for (const PatchField& f : t.tailFields)
    if (f.name == name && f.number) return true;
  return false;
}
bool isOperatorField(const FamilyTraits& t, std::string_view name) {
  for (const OperatorField& f : t.operatorFields)
    if (f.name == name) return true;
  return false;
}

// Splits one line of a section into pieces; an error names what is wrong.
std::string splitLine(std::string_view line, std::vector<Piece>& out) {
  std::string literal;
  for (size_t i = 0; i < line.size(); ++i) {
    const char c = line[i];
    // Doubled braces are taken before a field can open, left to right: "{{{ar:03}}}" is a literal
    // brace, the field ar with width 3, and a literal brace, so 31 prints as "{031}".
    if ((c == '{' || c == '}') && i + 1 < line.size() && line[i + 1] == c) {
      literal += c;
      ++i;
      continue;
    }
    if (c == '}') return "a lone '}' (write }} for a brace)";
    if (c != '{') {
      literal += c;
      continue;
    }
    const size_t close = line.find('}', i);
    if (close == std::string_view::npos) return "a '{' without its '}'";
    std::string_view inside = line.substr(i + 1, close - i - 1);
    Piece p;
    p.field = true;
    const size_t colon = inside.find(':');
    p.text = std::string(inside.substr(0, colon));
    if (colon != std::string_view::npos) {
      std::string_view fmt = inside.substr(colon + 1);
      // The hex letter comes off first, so that only digits are left for the width: "02X" gives
      // hex 'X', zero padding and width 2.
      if (!fmt.empty() && (fmt.back() == 'x' || fmt.back() == 'X')) {
        p.hex = fmt.back();
        fmt.remove_suffix(1);
      }
      if (!fmt.empty() && fmt[0] == '0') p.zero = true;
      for (char d : fmt) {
        if (d < '0' || d > '9') return "'" + std::string(inside) + "': a format is a width (3, 03) and x or X for hex";
        p.width = p.width * 10 + static_cast<unsigned>(d - '0');
        // Checked after each digit, so a long run of digits cannot overflow the width, and the
        // result fits the buffer in formatNumber().
        if (p.width > 32) return "'" + std::string(inside) + "': the width is at most 32";
      }
    }
    if (p.text.empty()) return "an empty field {}";
    if (!literal.empty()) out.push_back({std::move(literal)});
    // A moved-from string has unspecified contents, so it is cleared before it collects the next
    // literal.
    literal.clear();
    out.push_back(std::move(p));
    i = close;
  }
  // std::getline() took the line break off, so it is put back here; a blank line inside a section
  // thus becomes a blank line of the output.
  literal += '\n';
  out.push_back({std::move(literal)});
  return {};
}

std::string trim(std::string_view s) {
  const size_t a = s.find_first_not_of(" \t\r");
  if (a == std::string_view::npos) return {};
  const size_t b = s.find_last_not_of(" \t\r");
  return std::string(s.substr(a, b - a + 1));
}

std::string fieldList(const FamilyTraits& t, bool operatorFields) {
  std::string list;
  auto add = [&](std::string_view n) { list += (list.empty() ? "" : ", ") + std::string(n); };
  if (operatorFields) {
    for (const OperatorField& f : t.operatorFields) add(f.name);
  } else {
    for (const PatchField& f : t.headFields)
      if (f.number) add(f.name);
    for (const PatchField& f : t.tailFields)
      if (f.number) add(f.name);
  }
  return list;
}

// Builds a printf format from the piece, then applies it: width 3 with zero padding gives "%03d",
// and 5 prints as "005". The width is a minimum, so longer numbers are not cut.
std::string formatNumber(const Piece& p, int value) {
  char fmt[16], out[48];
  std::snprintf(fmt, sizeof fmt, "%%%s%u%c", p.zero ? "0" : "", p.width, p.hex ? p.hex : 'd');
  if (p.hex)
    std::snprintf(out, sizeof out, fmt, static_cast<unsigned>(value));
  else
    std::snprintf(out, sizeof out, fmt, value);
  return out;
}

// Ends in 0 only for a family without the field. The parser leaves such families out of the
// dialect, and dialectText() does not call write for them.
int channelField(const FamilyTraits& t, std::string_view name, const CapturedPatch& c) {
  for (const PatchField& f : t.headFields)
    if (f.name == name && f.number) return f.number(c);
  for (const PatchField& f : t.tailFields)
    if (f.name == name && f.number) return f.number(c);
  return 0;
}
int operatorField(const FamilyTraits& t, std::string_view name, const FmOperator& o) {
  for (const OperatorField& f : t.operatorFields)
    if (f.name == name) return f.number(o);
  return 0;
}

// Writes one section for one voice. `op` is null outside the operator section; inside it, a name
// that is both an operator and a channel field gives the operator's value.
std::string render(const std::vector<Piece>& pieces, const CapturedPatch& c, const TextVoice& v,
                   const FmOperator* op, unsigned opNumber) {
  const FamilyTraits& t = traits(c.patch.family);
  std::string out;
  for (const Piece& p : pieces) {
    if (!p.field) {
      out += p.text;
    } else if (p.text == "name" || p.text == "plain_name") {
      // Both kinds of name come without line breaks, so a name cannot split the line it stands on.
      std::string name = p.text == "name" ? withoutChars(fullName(v), "") : plainName(v);
      // Names are padded with spaces on the left, counted in bytes; the zero and hex parts of the
      // format have no effect on them.
      if (name.size() < p.width) name.insert(0, p.width - name.size(), ' ');
      out += name;
    } else if (p.text == "number") {
      out += formatNumber(p, static_cast<int>(v.number));
    } else if (p.text == "op") {
      out += formatNumber(p, static_cast<int>(opNumber));
    } else if (op && isOperatorField(t, p.text)) {
      out += formatNumber(p, operatorField(t, p.text, *op));
    } else {
      out += formatNumber(p, channelField(t, p.text, c));
    }
  }
  return out;
}

}  // namespace

// Parses a whole template and stops at the first error. The dialect in the result is filled in
// only when all checks have passed, so callers must look at `error` first.
TemplateResult parseTextTemplate(std::string_view text, std::string_view key) {
  TemplateResult r;
  auto tpl = std::make_shared<Template>();
  std::string label(key);
  uint16_t first = 1, last = 255;
  Section section = Section::Settings;
  bool sawOperator = false;
  FamilySet families = 0;
  // Starts with every family; each field named below removes those that lack it.
  for (Family f : kFamilies) families |= familyBit(f);
  FieldSet stores = 0;
  std::vector<std::string> names;  // fields named, with the section they stand in

  size_t lineNo = 0;
  std::istringstream in{std::string(text)};
  for (std::string line; std::getline(in, line);) {
    ++lineNo;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    auto fail = [&](const std::string& why) {
      r.error = "line " + std::to_string(lineNo) + ": " + why;
      return r;
    };
    const std::string trimmed = trim(line);
    if (trimmed == "[voice]" || trimmed == "[operator]" || trimmed == "[end]") {
      const Section next = trimmed == "[voice]" ? Section::Voice : trimmed == "[operator]" ? Section::Operator : Section::End;
      // Refuses a section that repeats or goes back, such as [voice] after [operator]. Skipping
      // one forward is accepted, so [voice] and [end] are optional.
      if (next <= section) return fail(trimmed + " comes after the sections before it, once: [voice], [operator], [end]");
      section = next;
      sawOperator = sawOperator || next == Section::Operator;
      continue;
    }
    if (section == Section::Settings) {
      // Only the settings have comments and ignored blank lines: after the first section header, a
      // line starting with '#' is output text.
      if (trimmed.empty() || trimmed[0] == '#') continue;
      const size_t eq = trimmed.find('=');
      if (eq == std::string::npos) return fail("expected 'setting = value' or [voice] (got '" + trimmed + "')");
      const std::string name = trim(trimmed.substr(0, eq)), value = trim(trimmed.substr(eq + 1));
      if (name == "label") {
        if (value.empty()) return fail("the label is empty");
        label = value;
      } else if (name == "order") {
        std::istringstream ops(value);
        std::array<unsigned, 4> order{};
        unsigned seen = 0, n = 0;
        for (unsigned k = 0; k < 4; ++k) {
          // Bit n of `seen` marks operator n as used. For "1 3 3", `seen` is 2, then 10, and bit 3
          // of 10 is set, so the second 3 is refused.
          if (!(ops >> n) || n < 1 || n > 4 || (seen >> n & 1))
            return fail("order lists the operators 1, 2, 3, 4 once each, e.g. 'order = 1 3 2 4'");
          seen |= 1u << n;
          order[k] = n;
        }
        std::string rest;
        if (ops >> rest) return fail("order lists four operators");
        tpl->order = order;
      } else if (name == "voices") {
        std::istringstream nums(value);
        long a = -1, b = -1;
        // The upper limit keeps both numbers within the 16 bits they are cast to below.
        if (!(nums >> a >> b) || a < 0 || b < a || b > 65535)
          return fail("voices gives the first and last voice number, e.g. 'voices = 1 255'");
        first = static_cast<uint16_t>(a);
        last = static_cast<uint16_t>(b);
      } else {
        return fail("unknown setting '" + name + "' (label, order, voices)");
      }
      continue;
    }
    std::vector<Piece>& pieces = section == Section::Voice ? tpl->voice : section == Section::Operator ? tpl->op : tpl->end;
    // The vector collects the pieces of all lines in the section; only those added by this line
    // are checked, so that an error names the right line.
    const size_t before = pieces.size();
    if (std::string why = splitLine(line, pieces); !why.empty()) return fail(why);
    for (size_t i = before; i < pieces.size(); ++i) {
      const Piece& p = pieces[i];
      if (!p.field) continue;
      const bool inOperator = section == Section::Operator;
      if (std::find(std::begin(kCommon), std::end(kCommon), p.text) != std::end(kCommon)) continue;
      if (p.text == "op") {
        if (!inOperator) return fail("{op} stands in [operator] only");
        continue;
      }
      FamilySet having = 0;
      bool elsewhere = false;
      for (Family f : kFamilies) {
        const FamilyTraits& t = traits(f);
        // Channel fields may also stand in [operator], where they repeat with each operator;
        // operator fields may stand nowhere else.
        if (isHeadOrTail(t, p.text) || (inOperator && isOperatorField(t, p.text))) having |= familyBit(f);
        if (!inOperator && isOperatorField(t, p.text)) elsewhere = true;
      }
      if (!having) {
        if (elsewhere) return fail("'" + p.text + "' is an operator field: it stands in [operator]");
        std::string known;
        for (Family f : kFamilies)
          known += "; " + std::string(familyName(f)) + ": " + fieldList(traits(f), false) + " / operators: " +
                   fieldList(traits(f), true);
        return fail("no family has a field '" + p.text + "' (number, name, plain_name, op" + known + ")");
      }
      // Each field alone may be known and the set still end up empty, when no one family has them
      // all. That is reported after the last line, as no single line is at fault.
      families &= having;
      // Naming the field is what declares it stored: without its bit in `stores`, leftOutReason()
      // turns away patches that use it.
      if (p.text == "ssg_eg") stores |= kSsgEg;
      if (p.text == "dt2") stores |= kDt2;
      names.push_back(p.text);
    }
  }
  if (!sawOperator) {
    r.error = "no [operator] section: a template writes the operators";
    return r;
  }
  if (!families) {
    r.error = "no family has every field it names (fields of one family only: OPN's alg or OPM's con, say)";
    return r;
  }
  TextDialect& d = r.dialect;
  d.key = key;
  d.label = label;
  d.families = families;
  d.stores = stores;
  d.firstVoice = first;
  d.lastVoice = last;
  // The closure holds the shared pointer by value, so the template lives as long as any copy of
  // the dialect.
  d.write = [tpl](const CapturedPatch& c, const TextVoice& v) {
    std::string out = render(tpl->voice, c, v, nullptr, 0);
    // With "order = 1 3 2 4" the slots come out as 0, 1, 2, 3, the patch's own order; the default
    // 1 2 3 4 reads slots 0, 2, 1, 3. {op} prints the chip's number n, not the slot.
    for (unsigned n : tpl->order) out += render(tpl->op, c, v, &c.patch.op[kOperatorSlots[n - 1]], n);
    return out + render(tpl->end, c, v, nullptr, 0);
  };
  return r;
}

// Loads the folder's templates, the lowercased file stem serving as key. A file claims its key
// before it is read, so it blocks a later file of the same key even if its own text fails to
// parse.
DialectFolder loadDialectFolder(const std::string& folder) {
  DialectFolder out;
  namespace fs = std::filesystem;
  std::error_code ec;
  std::vector<fs::path> files;
  // A folder that is missing or cannot be opened sets `ec`, and the loop does not run: the result
  // is empty, with no error reported.
  for (fs::directory_iterator it(fsPath(folder), ec), end; !ec && it != end; it.increment(ec))
    if (it->path().extension() == ".dialect") files.push_back(it->path());
  // Directory order is unspecified; sorting fixes the order of the dialects and which of two files
  // with one key wins.
  std::sort(files.begin(), files.end());
  std::map<std::string, std::string> keys;  // key -> the file that took it
  for (const fs::path& file : files) {
    const std::string path = file.string();
    std::string key = file.stem().string();
    for (char& c : key) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (findTextFormat(key)) {
      out.errors.push_back(path + ": '" + key + "' is a built-in dialect's name: rename the file");
      continue;
    }
    // Keys are taken in any letter case: "PMD2.dialect" and "pmd2.dialect"
    // would be one dialect, the second never chosen.
    if (const auto [at, fresh] = keys.emplace(key, path); !fresh) {
      out.errors.push_back(path + ": '" + key + "' is already the key of " + at->second + ": rename one of them");
      continue;
    }
    std::error_code sizeEc;
    // The size is tested before the file is loaded into memory; exactly 65536 bytes still pass.
    if (fs::file_size(file, sizeEc) > (1u << 16) || sizeEc) {
      out.errors.push_back(path + ": cannot be read, or is over 64 KiB");
      continue;
    }
    const std::vector<uint8_t> bytes = readWholeFile(path);
    TemplateResult t = parseTextTemplate(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()), key);
    if (!t.error.empty())
      out.errors.push_back(path + ": " + t.error);
    else
      out.dialects.push_back(std::move(t.dialect));
  }
  return out;
}

// An empty XDG_CONFIG_HOME counts as unset. Without HOME too, the path is relative to the working
// directory.
std::string defaultDialectFolder() {
  if (const char* xdg = std::getenv("XDG_CONFIG_HOME"); xdg && *xdg) return std::string(xdg) + "/Tonecap/dialects";
  const char* home = std::getenv("HOME");
  return std::string(home ? home : ".") + "/.config/Tonecap/dialects";
}

}  // namespace tonecap
