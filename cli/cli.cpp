#include "cli/cli.hpp"

#include <CLI/CLI.hpp>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <optional>
#include <cstdio>
#include <cstring>
#include <cerrno>
#include <filesystem>

#include "adlib/adplug_extensions.hpp"
#include "batch/dump.hpp"
#include "batch/paths.hpp"
#include "batch/run.hpp"
#include "cli/render_jobs.hpp"
#include "cli/report.hpp"
#include "presets/format.hpp"
#include "presets/reader.hpp"
#include "presets/text.hpp"
#include "presets/text_template.hpp"
#include "preview/level.hpp"
#include "preview/note.hpp"
#include "util/console.hpp"
#include "util/fileio.hpp"

namespace tonecap::cli {
namespace {

constexpr const char* kAppName = "Tonecap";

// The input run's front end on a terminal: warnings on the error stream and,
// when that is a terminal, a progress line that redraws itself.
class ConsoleFrontend : public SilentFrontend {
public:
  ConsoleFrontend(std::ostream& err, bool progress) : err_(err), progress_(progress) {}

  void setProgress(unsigned percent) override { percent_ = percent; }
  void warnUnsupportedExtension(std::string_view, std::string_view text) override {
    clearProgress();
    err_ << "tonecap-cli: " << text << "\n" << std::flush;
  }
  void itemMissing(std::string_view path) override {
    clearProgress();
    err_ << "tonecap-cli: no such file or folder: " << path << "\n" << std::flush;
  }
  void fileRejected(std::string_view path, std::string_view reason) override {
    clearProgress();
    err_ << "tonecap-cli: " << path << ": " << reason << "\n" << std::flush;
  }
  void passedOver(std::string_view path, std::string_view reason) override {
    clearProgress();
    err_ << "tonecap-cli: " << path << ": " << reason << "\n" << std::flush;
  }
  void logsInSubfolders(std::string_view folder, size_t count) override {
    clearProgress();
    err_ << "tonecap-cli: " << folder << ": no logs here, but " << count << " in its sub-folders; -r (--recursive) "
         << "walks them\n" << std::flush;
  }
  void fileStarted(std::string_view path, size_t walkedBefore) override {
    if (!progress_) return;
    std::string line = "[" + std::to_string(percent_) + "%] " + std::to_string(walkedBefore + 1) + " file(s) " +
                       std::string(path);
    if (line.size() > 78) line = line.substr(0, 75) + "...";
    err_ << "\r\x1b[K" << line << std::flush;
    shown_ = true;
  }
  // "song.s98: YM2608 key-ons not captured (--chips ym2608 captures them)".
  void fileLeftChipsOut(std::string_view path, size_t, const std::vector<ChipId>& chips) override {
    clearProgress();
    std::string line = "tonecap-cli: " + std::string(path) + ":";
    for (size_t i = 0; i < chips.size(); ++i) {
      const ChipId id = chips[i];
      const bool typeChosen = chosen_.chosen(id.type);
      std::string option = typeChosen ? "" : "--chips " + std::string(traits(baseOf(id.type)).choice);
      if (id.index) option += typeChosen ? "--dual" : " --dual";
      line += std::string(i ? ";" : "") + " " + (id.index ? "second " : "") + std::string(chipName(id.type)) +
              " key-ons not captured (" + option + " captures them)";
    }
    err_ << line << "\n" << std::flush;
  }
  void setChips(const ChipSelection& chips) { chosen_ = chips; }

  void clearProgress() {
    if (shown_) err_ << "\r\x1b[K" << std::flush;
    shown_ = false;
  }

private:
  std::ostream& err_;
  bool progress_;
  bool shown_ = false;
  unsigned percent_ = 0;
  ChipSelection chosen_;
};

// Calls `each` with every name of a comma list, trimmed and in lower case;
// false as soon as `each` refuses one, or when the list names nothing.
template <typename Each>
bool forEachListName(std::string_view list, Each each) {
  bool any = false;
  while (!list.empty()) {
    size_t comma = list.find(',');
    std::string name(list.substr(0, comma));
    list = comma == std::string_view::npos ? std::string_view() : list.substr(comma + 1);
    name.erase(0, name.find_first_not_of(" \t"));
    name.erase(name.find_last_not_of(" \t") + 1);
    for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (!each(name)) return false;
    any = true;
  }
  return any;
}

// "vgi,TFI, gyb" -> the flags; empty for an unknown name or an empty list.
std::optional<FormatFlags> parseFormats(std::string_view list) {
  FormatFlags flags{};
  const bool ok = forEachListName(list, [&](const std::string& name) {
    const FormatSpec* desc = findFormat(name);
    if (!desc) return false;
    flags[desc->id] = true;
    return true;
  });
  if (!ok) return std::nullopt;
  return flags;
}

// "vgi,tfi,tyi,eif,dmp,y12,opm,sbi,opli": the formats written unless told.
std::string defaultFormatNames() {
  std::string names;
  for (const FormatSpec& desc : formats())
    if (desc.defaultOn) names += (names.empty() ? "" : ",") + std::string(desc.key);
  return names;
}

// ".a2m, .adl, ...": the AdLib music files a run reads through AdPlug.
std::string adlibExtensionNames() {
  std::string names;
  for (const adlib::AdplugExtension& e : adlib::adplugExtensions())
    if (isAdlibFileName(e.ext)) names += (names.empty() ? "" : " ") + std::string(e.ext);
  return names;
}

// ".vgi .tfi ...": the instrument files and banks the readers take.
std::string instrumentExtensionNames() {
  std::string names;
  for (const InputFormat& f : inputFormats())
    for (std::string_view ext : f.extensions) names += (names.empty() ? "" : " ") + std::string(ext);
  return names;
}

// "ym2612, ym2203, ..., all": the names chips are chosen by.
std::string chipNames() {
  std::string names;
  for (ChipType c : kChoices) names += std::string(traits(c).choice) + ", ";
  return names + "all";
}

// The same, each with the variants it takes: "ym2610 (YM2610B too)".
std::string chipChoicesHelp() {
  std::string help;
  for (ChipType c : kChoices) {
    help += std::string(traits(c).choice);
    std::string variants;
    for (const ChipTraits& t : kChipTable)
      if (t.base == c && t.type != c) variants += (variants.empty() ? "" : ", ") + std::string(t.name);
    if (!variants.empty()) help += " (" + variants + " too)";
    help += ", ";
  }
  return help + "or all";
}

// A validator of whole numbers from `low` to `high` whose message says what
// it takes: "'abc' is not a number of jobs: give a whole number from 1 to
// 1024".
CLI::Validator wholeNumber(uint64_t low, uint64_t high, const std::string& what) {
  const std::string range = "a whole number from " + std::to_string(low) + " to " + std::to_string(high);
  return CLI::Validator(
      [=](std::string& text) -> std::string {
        uint64_t value = 0;
        const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
        if (ec == std::errc() && end == text.data() + text.size() && value >= low && value <= high) return {};
        return "'" + text + "' is not " + what + ": give " + range;
      },
      "INT in [" + std::to_string(low) + " - " + std::to_string(high) + "]");
}

// "ym2612,YM2151" or "all" -> the chosen chips; empty for an unknown name.
std::optional<uint32_t> parseChips(std::string_view list) {
  ChipSelection chosen;
  chosen.choices = 0;
  const bool ok = forEachListName(list, [&](const std::string& name) {
    if (name == "all") {
      chosen.setAll();
      return true;
    }
    ChipType type;
    if (!findChoice(name, type)) return false;
    chosen.set(type, true);
    return true;
  });
  if (!ok) return std::nullopt;
  return chosen.choices;
}

void printMasterTable(const DumpSummary& summary, const std::vector<CapturedPatch>& list) {
  std::string out = "group  chip       alg  loudness  source -> output\n";
  for (const DumpedMaster& m : summary.masters) {
    char head[96];
    std::string chip(chipName(m.chip.type));
    if (m.chip.index) chip += "#2";
    std::snprintf(head, sizeof head, "%5d  %-9s  %3u  %8u  ", m.group, chip.c_str(), unsigned{list[m.index].patch.alg},
                  m.loudness);
    out += head + m.source + " -> " + m.basePath + "\n";
  }
  print(out);
}

// One note of every master the dump handled, as "<instrument
// name>.wav" under `dir`, rendered by the helper beside the tool on
// `threads` threads (the files are the same for any number), at the hearing
// level or as the song set it. On a terminal `err` shows how many are
// done; each file that could not be written is named there with why. With
// `keepLogs` each note's VGM log, the one its WAV is rendered from, is
// written beside it as "<instrument name>.vgm" (for comparing the notes with
// other players of the same log). The number of files that could not be
// written.
unsigned writeWavs(const DumpSummary& summary, const std::vector<CapturedPatch>& list, const std::string& dir,
                   PreviewLevel level, bool keepLogs, unsigned threads, std::ostream& err, bool showProgress) {
  std::vector<RenderJob> jobs;
  for (const DumpedMaster& m : summary.masters) {
    const bool normal = level == PreviewLevel::Normal;
    // At the hearing level the note is the window's: carriers at full level.
    const CapturedPatch note = normal ? atHearingLevel(list[m.index]) : list[m.index];
    jobs.push_back({joinPath(dir, std::string(baseName(m.basePath)) + ".wav"), noteLog(note, {}), normal});
  }
  std::function<void(size_t, size_t)> shown;
  if (showProgress)
    shown = [&](size_t done, size_t) {
      err << "\r\x1b[K[" << done << "/" << jobs.size() << "] WAV files written" << std::flush;
    };
  const std::vector<std::string> answers = runRenderHelper(renderHelperPath(), jobs, threads, shown);
  if (showProgress && !jobs.empty()) err << "\r\x1b[K" << std::flush;
  unsigned failures = 0;
  for (size_t i = 0; i < jobs.size(); ++i) {
    const std::string& path = jobs[i].wavPath;
    if (answers[i].empty()) {
      print("OK: Saved '" + path + "'\n");
    } else {
      print("ERR: Can't save file '" + path + "' (" + answers[i] + ")\n");
      err << "tonecap-cli: " << path << ": WAV file not written: " << answers[i] << "\n" << std::flush;
      ++failures;
    }
    if (!keepLogs) continue;
    const std::string logPath(std::string(withoutExtension(path)) + ".vgm");
    if (replaceWholeFile(logPath, jobs[i].log)) {
      print("OK: Saved '" + logPath + "'\n");
    } else {
      const std::string why = std::strerror(errno);
      print("ERR: Can't save file '" + logPath + "' (" + why + ")\n");
      err << "tonecap-cli: " << logPath << ": note log not written: " << why << "\n" << std::flush;
      ++failures;
    }
  }
  return failures;
}

// The text of every master the dump selected, in its order, in `dialect`.
DialectText runText(const TextDialect& dialect, const DumpSummary& summary, const std::vector<CapturedPatch>& list) {
  std::vector<TextEntry> entries;
  for (const DumpedMaster& m : summary.masters)
    entries.push_back({&list[m.index], std::string(baseName(withoutExtension(m.source))), m.group, m.basePath});
  return dialectText(dialect, entries);
}

// Where a run's text goes: "<stem>.mml" of the run's first source, beside it
// (a pack member's: in its pack's folder, with the presets) or under the
// output folder; when that file exists, "<stem>-2.mml", ... The file is never
// replaced (an MML source of that name is the user's). `error` is the errno
// of a failed write, 0 when it was written.
std::string writeRunText(const std::string& firstSource, std::string_view pack, const std::string& outDir,
                         const std::string& text, int& error) {
  std::string base(withoutExtension(firstSource));
  if (!outDir.empty()) {
    base = joinPath(outDir, baseName(base));
  } else if (!pack.empty()) {
    base = joinPath(packStem(pack), baseName(base));
    std::error_code ec;
    std::filesystem::create_directory(fsPath(packStem(pack)), ec);  // a failure is told by the write
  }
  const std::span<const uint8_t> bytes(reinterpret_cast<const uint8_t*>(text.data()), text.size());
  for (unsigned n = 1; n < 1000; ++n) {
    const std::string path = base + (n == 1 ? "" : "-" + std::to_string(n)) + ".mml";
    const NewFileResult r = writeNewFile(path, bytes);
    if (r == NewFileResult::Exists) continue;
    error = r == NewFileResult::Written ? 0 : (errno ? errno : EIO);
    return path;
  }
  error = EEXIST;
  return base + ".mml";
}

// Makes the folder `dir` with its parents: empty when it stands, else the
// system's reason it could not be made.
std::string makeFolder(const std::string& dir) {
  std::error_code ec;
  std::filesystem::create_directories(fsPath(dir), ec);
  if (isDirectory(dir)) return {};
  return ec ? ec.message() : std::strerror(ENOTDIR);
}

int runTool(int argc, const char* const* argv, std::ostream& err, bool errIsTerminal);

}  // namespace

int run(int argc, const char* const* argv, std::ostream& err, bool errIsTerminal) {
  int status = runTool(argc, argv, err, errIsTerminal);
  // What was printed must have arrived: a log or a table that went nowhere
  // (a full disk, a closed pipe) fails the run.
  if (std::fflush(stdout) != 0 || std::ferror(stdout) || stdoutFailed()) {
    err << "tonecap-cli: cannot write to standard output\n";
    if (status == 0) status = 1;
  }
  return status;
}

namespace {

int runTool(int argc, const char* const* argv, std::ostream& err, bool errIsTerminal) {
  CLI::App app{"Extracts the FM instruments of the chosen FM chips (every FM chip a log uses unless told "
               "otherwise) from VGM, VGZ, S98 and GYM (GYMX too) logs and AdLib music files, and writes one "
               "preset per instrument beside its source.",
               "tonecap-cli"};
  std::vector<std::string> paths;
  std::string formatList, chipList, bankPer = "run";
  std::string outDir, reportPath, wavDir, wavLevel = "normal", textKey, dialectDir = defaultDialectFolder();
  bool extended = false, recursive = false, dryRun = false, quiet = false, dual = false, textToStdout = false,
       wavLogs = false;
  bool merge = false;
  unsigned dmpVersion = 7;
  uint64_t maxImageMiB = LogReader::kDefaultImageLimit >> 20;
  unsigned jobs = defaultJobs();

  app.add_option("PATH", paths,
                 "Log files, named .vgm, .vgz, .vgm.gz, .s98 or .gym in any letter case (the format is told by "
                 "the content), AdLib music files, which the tonecap-adplug helper plays with AdPlug (any letter "
                 "case: " + adlibExtensionNames() + "), instrument files and banks (" + instrumentExtensionNames() +
                     "; told by their signature where they have one), packs of logs (.zip, .7z, .tar, .tar.gz) "
                     "and folders of them")
      ->required();
  app.add_option("--formats", formatList,
                 "Comma list of output formats: " + formatKeyList() + " (default: " + defaultFormatNames() + ")")
      ->check([](const std::string& list) {
        return parseFormats(list) ? std::string()
                                  : "unknown format in '" + list + "'; valid names: " + formatKeyList();
      });
  std::string bankPerKeys;
  for (const BankPerChoice& c : kBankPerChoices) bankPerKeys += (bankPerKeys.empty() ? "" : "|") + std::string(c.key);
  app.add_option("--bank-per", bankPer,
                 "One bank file per run (named by the time), per song (source file) or per game (GD3 game title, "
                 "else folder), the last two named from the GD3 titles: " + bankPerKeys)
      ->check(CLI::Validator(
          [bankPerKeys](std::string& text) -> std::string {
            return findBankPer(text) ? std::string() : "'" + text + "' is not one of " + bankPerKeys;
          },
          bankPerKeys))
      ->capture_default_str();
  app.add_option("--dmp-version", dmpVersion, "DMP layout: 7, or 11 (Genesis system for OPN masters, YM2151 for OPM)")
      ->check(CLI::Validator(
          [](std::string& text) -> std::string {
            return text == "7" || text == "11" ? std::string() : "'" + text + "' is not a DMP version: give 7 or 11";
          },
          "7 or 11"))
      ->capture_default_str();
  app.add_option("--chips", chipList,
                 "Comma list of chips to capture, the first of each pair unless --dual: " + chipChoicesHelp() +
                     " (default: every FM chip a log uses, first and second chips alike; --chips ym2612 captures "
                     "the first YM2612 alone)")
      ->check([](const std::string& list) {
        return parseChips(list) ? std::string() : "unknown chip in '" + list + "'; valid names: " + chipNames();
      });
  app.add_flag("--dual", dual, "With --chips: also capture the second chip of each chosen type");
  app.add_flag("--extended", extended, "Tell apart instruments that differ only in their LFO use");
  app.add_flag("--merge", merge,
               "Run the entries of instrument files and banks through the masters with the logs' instruments "
               "(duplicates collapse, the loudest kept) instead of converting each file as it is");
  app.add_option("--out-dir", outDir, "Write presets and the bank under DIR (created if missing)");
  app.add_flag("-r,--recursive", recursive, "Descend into sub-folders");
  app.add_flag("--dry-run", dryRun, "Capture and select, print the masters, write nothing");
  app.add_option("--report", reportPath, "Write a JSON report of the run to FILE");
  app.add_option("--wav", wavDir,
                 "Also write one note (middle C) of every master as a 16-bit stereo WAV file "
                 "under DIR, named like its presets (created if missing; written in a dry run too), rendered on "
                 "--jobs threads");
  app.add_option("--wav-level", wavLevel,
                 "Level of the WAV notes: normal (the carriers at full level, the note peaking near -6 dBFS) or "
                 "song (as the song set it), any letter case; with --wav only")
      ->check(CLI::IsMember({"normal", "song"}, CLI::ignore_case))
      ->capture_default_str();
  app.add_flag("--wav-logs", wavLogs, "With --wav: also write the VGM log each note is rendered from, beside its WAV")
      ->needs("--wav");
  app.add_option("--text", textKey,
                 "Also write every master as voice definitions in one text file, <first source>.mml (never "
                 "replacing a file: -2, -3, ... otherwise): " + textKeyList() +
                     ", or a dialect of your own in the --dialects folder");
  app.add_flag("--stdout", textToStdout,
               "With --text: print the text on standard output instead, write no file, log on standard error")
      ->needs("--text");
  app.add_option("--dialects", dialectDir, "Folder of your own text dialects (*.dialect templates)")
      ->capture_default_str();
  app.add_flag("-q,--quiet", quiet, "No log on standard output");
  app.add_option("-j,--jobs", jobs,
                 "Files walked, and WAV notes rendered, at once: at most one per core (and one per file or note) "
                 "is used, more are taken as that many (the result is the same for any number)")
      ->check(wholeNumber(1, 1024, "a number of jobs"))
      ->capture_default_str();
  app.add_option("--max-image", maxImageMiB,
                 "Refuse a file longer than this many MiB, or one that unpacks to more, before reading it")
      ->check(wholeNumber(1, kVgmMaxFileBytes >> 20, "a size in MiB"))
      ->capture_default_str();
  app.set_version_flag("--version", std::string("tonecap-cli ") + TONECAP_VERSION);

  try {
    app.parse(argc, argv);
  } catch (const CLI::CallForHelp& e) {
    print(app.help());
    return 0;
  } catch (const CLI::CallForVersion& e) {
    print(std::string(e.what()) + "\n");
    return 0;
  } catch (const CLI::ParseError& e) {
    err << "tonecap-cli: " << e.what() << "\nRun with --help for more information.\n";
    return 2;
  }

  if (app.count("--wav-level") && wavDir.empty())
    err << "tonecap-cli: --wav-level does nothing without --wav\n";
  for (char& c : wavLevel) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));

  Settings settings;
  if (!formatList.empty()) settings.formatFlags = *parseFormats(formatList);
  settings.dmpVersion = dmpVersion;
  settings.extendedComparison = extended;
  settings.bankPer = findBankPer(bankPer)->value;
  // Without --chips every chip a log uses is captured, the second of a pair
  // too; --chips narrows it to the chips named, and --dual adds their second.
  if (!chipList.empty()) {
    settings.chips.choices = *parseChips(chipList);
    settings.chips.dual = dual;
  }

  // The text dialect: a built-in one, or a template of the dialects folder.
  std::vector<TextDialect> dialects = builtinDialects();
  const TextDialect* dialect = nullptr;
  if (!textKey.empty()) {
    DialectFolder own = loadDialectFolder(dialectDir);
    for (const std::string& e : own.errors) err << "tonecap-cli: dialect refused: " << e << "\n";
    std::move(own.dialects.begin(), own.dialects.end(), std::back_inserter(dialects));
    dialect = findDialect(dialects, textKey);
    if (!dialect) {
      std::string keys;
      for (const TextDialect& d : dialects) keys += (keys.empty() ? "" : ", ") + d.key;
      err << "tonecap-cli: unknown text dialect '" << textKey << "'; known: " << keys << "\n";
      return 2;
    }
  }

  std::optional<PrintSinkGuard> mute;
  if (quiet) {
    mute.emplace([](std::string_view) {});
  } else if (textToStdout) {
    // Standard output holds the text alone: the log goes to the error stream.
    mute.emplace([&err](std::string_view m) { err << m << std::flush; });
  }
  // Printing the text leaves the presets unwritten.
  if (textToStdout) dryRun = true;

  bool failed = false;

  if (!outDir.empty() && !dryRun) {
    if (const std::string why = makeFolder(outDir); !why.empty()) {
      err << "tonecap-cli: cannot create the output folder " << outDir << ": " << why << "\n";
      return 1;
    }
  }

  RunState run;
  run.imageLimit = maxImageMiB << 20;
  const bool manyFiles = paths.size() > 1 || std::any_of(paths.begin(), paths.end(), isDirectory);
  ConsoleFrontend frontend(err, errIsTerminal && manyFiles);
  frontend.setChips(settings.chips);
  RunReport runReport = processFiles(run, paths, frontend, kAppName,
                                     RunOptions{.recursive = recursive, .chips = settings.chips, .jobs = jobs});
  frontend.clearProgress();
  failed = failed || runReport.unsupportedItems || runReport.missingItems || runReport.emptyFolders ||
           runReport.rejectedFiles || runReport.unusableFiles;

  std::optional<DumpSummary> summary;
  if (run.files.empty()) {
    err << "tonecap-cli: No supported files found.\n";
    failed = true;
  } else {
    DumpOptions options;
    options.dryRun = dryRun;
    if (!outDir.empty()) options.outDir = outDir;
    options.sources = run.sources;
    // Instrument files: through the masters with the logs, or converted as they are.
    if (merge)
      run.instruments = mergedInstruments(run.instruments, run.instrumentFiles);
    else
      options.instrumentFiles = run.instrumentFiles;
    summary = dump(run.instruments, run.files, settings, options);
    if (dryRun && !quiet && !textToStdout) printMasterTable(*summary, run.instruments.items());
    if (dialect) {
      const DialectText text = runText(*dialect, *summary, run.instruments.items());
      for (const std::string& line : text.skipped) print(line);
      if (!text.voices)
        err << "tonecap-cli: no master of the run fits the " << dialect->label << " dialect: no text written\n";
      if (textToStdout) {
        if (std::fwrite(text.text.data(), 1, text.text.size(), stdout) != text.text.size()) failed = true;
      } else if (!dryRun && text.voices) {
        int error = 0;
        const std::string path =
            writeRunText(run.files.front(), packOf(run.files.front(), run.sources.front()), outDir, text.text, error);
        if (error) {
          print("ERR: Can't save file '" + path + "'\n");
          err << "tonecap-cli: " << path << ": text file not written: " << std::strerror(error) << "\n";
          failed = true;
        } else {
          print("OK: Saved '" + path + "' (" + std::to_string(text.voices) + " " + dialect->label + " voice" +
                (text.voices == 1 ? "" : "s") + ")\n");
        }
      }
    }
    if (!wavDir.empty()) {
      const PreviewLevel level = wavLevel == "song" ? PreviewLevel::Song : PreviewLevel::Normal;
      if (const std::string why = makeFolder(wavDir); !why.empty()) {
        print("ERR: Can't create the WAV folder '" + wavDir + "' (" + why + ")\n");
        err << "tonecap-cli: cannot create the WAV folder " << wavDir << ": " << why << "; no WAV file written\n";
        failed = true;
      } else if (const unsigned wavFailures = writeWavs(*summary, run.instruments.items(), wavDir, level, wavLogs,
                                                         runJobs(jobs), err, errIsTerminal)) {
        err << "tonecap-cli: " << wavFailures << " WAV file(s) could not be written\n";
        failed = true;
      }
    }
    if (!summary->ok()) {
      for (const WriteFailure& f : summary->failures) err << "tonecap-cli: " << writeFailureText(f) << "\n";
      err << "tonecap-cli: " << summary->writeFailures << " write(s) failed, " << summary->mastersSkipped
          << " master(s) skipped\n";
      failed = true;
    }
  }

  if (!reportPath.empty()) {
    std::string json = jsonReport(run, runReport, summary ? &*summary : nullptr, settings, dryRun);
    if (!writeWholeFile(reportPath, {reinterpret_cast<const uint8_t*>(json.data()), json.size()})) {
      err << "tonecap-cli: cannot write the report " << reportPath << ": " << std::strerror(errno) << "\n";
      failed = true;
    }
  }
  return failed ? 1 : 0;
}

}  // namespace
}  // namespace tonecap::cli
