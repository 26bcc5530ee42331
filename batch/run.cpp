#include "batch/run.hpp"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <exception>
#include <new>
#include <filesystem>
#include <mutex>
#include <optional>
#include <set>
#include <system_error>
#include <thread>

#include "batch/paths.hpp"
#include "packs/pack_client.hpp"
#include "util/console.hpp"
#include "util/fileio.hpp"
#include "util/scratch_folder.hpp"
#include "util/worker_thread.hpp"

namespace tonecap {
namespace {

namespace fs = std::filesystem;

std::string utf8Name(const fs::path& p) {
  std::u8string u8 = p.filename().u8string();
  return std::string(reinterpret_cast<const char*>(u8.data()), u8.size());
}

// A run is planned first, then carried out: the plan is everything the run
// does, in order. Only the file walks are shared out among threads; every
// other step, and every file's log and capture, takes effect on the calling
// thread in plan order, so a run's result does not depend on the threads.
struct Step {
  enum class Kind : uint8_t {
    Item,         // a list item begins: progress and status text
    File,         // walk a file
    Pack,         // walk the members of a pack
    Print,        // a log message
    EmptyFolder,  // a folder holds no log and no sub-folder: `text` is its path
    Unsupported,  // a list item without a supported extension
    Missing,      // a list item that names nothing
    Unusable,     // named like a log but not a regular file, or not to be reached: never opened
    LogsBelow,    // a folder without logs of its own, walked alone, has `work` of them in its sub-folders
  };
  Kind kind;
  std::string text;  // the path, message or warning
  unsigned percent = 0;
  uint64_t work = 0;  // File, Pack: how long its walk may take, in bytes to walk (a guess)
  std::string reason = {};  // Unusable: why; empty for "not a regular file"
  // Met in a folder's listing, not named as an item: a pack without logs and
  // a sub-folder without logs are passed over there, not failures of the run.
  bool listed = false;
};
using Plan = std::vector<Step>;

// A path that should name a file to walk: a regular file is walked; a FIFO,
// a device or a socket is told and left out, never opened (a FIFO would wait
// for a writer, /dev/zero never end); so is an entry that cannot be looked
// at (a dangling or looping link, one behind a folder without permission),
// with the reason (`error`: the look's errno); what vanished meanwhile, or a
// folder named like a file, is passed over.
void planEntry(Plan& plan, std::string path, EntryKind kind, uint64_t size, int error = 0, bool listed = false) {
  switch (kind) {
    case EntryKind::Regular: {
      // A packed log, or a pack, unpacks to a few times its size.
      const bool pack = isPackName(path);
      const uint64_t work = pack || isPackedName(path) ? size * 4 : size;
      plan.push_back({pack ? Step::Kind::Pack : Step::Kind::File, std::move(path), 0, work, {}, listed});
      break;
    }
    case EntryKind::Other: plan.push_back({Step::Kind::Unusable, std::move(path)}); break;
    case EntryKind::Missing:
      if (std::string why = unreachableEntryText(path, error); !why.empty())
        plan.push_back({Step::Kind::Unusable, std::move(path), 0, 0, std::move(why)});
      break;
    case EntryKind::Directory: break;
  }
}

// How many entries with a supported name the sub-folders of `folder` hold,
// at any depth (links to folders are not followed: they may lead back).
uint64_t logsBelow(std::string_view folder) {
  uint64_t count = 0;
  std::error_code ec;
  for (fs::recursive_directory_iterator it(fsPath(folder), fs::directory_options::skip_permission_denied, ec), end;
       !ec && it != end; it.increment(ec)) {
    std::error_code typeEc;
    if (it.depth() > 0 && !it->is_directory(typeEc) && isSupportedFolderEntry(utf8Name(it->path()))) ++count;
  }
  return count;
}

void planFolder(Plan& plan, std::string_view folder, const RunOptions& options, std::set<fs::path>& visited,
                bool nested) {
  if (!isDirectory(folder)) {
    plan.push_back({Step::Kind::Print, std::string(folder) + " is not a directory!\n"});
    return;
  }
  if (options.recursive) {
    std::error_code ec;
    fs::path real = fs::canonical(fsPath(folder), ec);
    if (!ec && !visited.insert(real).second) return;  // a link back into a folder already walked
  }

  // One level: sub-folders (with a trailing "/") sorted, then the files
  // with a supported name (.vgm, .vgz, .vgm.gz, .s98, .gym, the packs and
  // the instrument files in any letter case) sorted, both byte-wise. A link counts as what it
  // leads to; one with a supported name that leads nowhere is told with the
  // files.
  std::vector<std::string> folders, files;
  std::error_code ec;
  for (fs::directory_iterator it(fsPath(folder), ec), end; !ec && it != end; it.increment(ec)) {
    std::error_code typeEc;
    std::string name = utf8Name(it->path());
    if (it->is_directory(typeEc)) {
      folders.push_back(name + "/");
    } else if (isSupportedFolderEntry(name)) {
      files.push_back(std::move(name));
    }
  }
  if (ec) {
    // A folder that cannot be listed (no permission) is named with why.
    std::string why = unreachableEntryText(folder, ec.value());
    if (!why.empty()) plan.push_back({Step::Kind::Unusable, std::string(folder), 0, 0, std::move(why)});
  }
  std::sort(folders.begin(), folders.end());
  std::sort(files.begin(), files.end());
  if (!options.recursive && files.empty() && !folders.empty())
    if (const uint64_t below = logsBelow(folder)) plan.push_back({Step::Kind::LogsBelow, std::string(folder), 0, below});
  if (folders.empty() && files.empty()) {
    plan.push_back({Step::Kind::EmptyFolder, std::string(folder), 0, 0, {}, nested});
    return;
  }

  for (const std::string& name : folders) {
    if (!options.recursive) break;
    planFolder(plan, joinPath(folder, std::string_view(name).substr(0, name.size() - 1)), options, visited, true);
  }
  for (const std::string& name : files) {
    std::string path = joinPath(folder, name);
    uint64_t size = 0;
    int error = 0;
    const EntryKind kind = entryKind(path, &size, &error);
    planEntry(plan, std::move(path), kind, size, error, true);
  }
}

Plan planFolder(std::string_view folder, const RunOptions& options) {
  Plan plan;
  std::set<fs::path> visited;
  planFolder(plan, folder, options, visited, false);
  return plan;
}

Plan planItems(const std::vector<std::string>& paths, const RunOptions& options) {
  Plan plan;
  const size_t n = paths.size();
  for (size_t i = 0; i < n; ++i) {
    const std::string& path = paths[i];
    plan.push_back({Step::Kind::Item, path, static_cast<unsigned>((i + 1) * 100 / n)});
    // One look at the entry per item: an archive's thousands of files are
    // named one by one on the command line.
    uint64_t size = 0;
    const EntryKind kind = entryKind(path, &size);
    if (kind == EntryKind::Missing) {
      plan.push_back({Step::Kind::Missing, path});
    } else if (kind == EntryKind::Directory) {
      Plan folder = planFolder(path, options);
      std::move(folder.begin(), folder.end(), std::back_inserter(plan));
    } else if (isSupportedListItem(path)) {
      planEntry(plan, path, kind, size);
    } else {
      plan.push_back(
          {Step::Kind::Unsupported, "File \"" + std::string(baseName(path)) + "\" does not have a supported extension!"});
    }
  }
  return plan;
}

// What walking one file left: its log, the patches it captured on its own
// (against an empty list, in capture order), whether it was walked and the
// chips it held key-ons of that the run does not capture.
struct FileResult {
  PrintCollector::Messages log;
  std::vector<CapturedPatch> captured;
  bool walked = false;
  std::string problem;  // why it was not walked
  std::vector<ChipId> leftOut;
  Gd3Titles titles;
  const InputFormat* format = nullptr;  // an instrument file's reader; what it read
  ReadResult read;
  std::exception_ptr error;
};

// One thing a walk gives the run, in order: a file walked (a file of its
// own or a member of a pack), or what kept a pack (or a pack inside it) from
// being read to its end.
struct WalkEntry {
  std::string path;
  std::optional<FileResult> file;  // none: `problem` is the pack's at `path`
  std::string problem;
  uint32_t packLength = 0;  // a member: the length of its pack's path
  // A pack that holds nothing to walk, met in a folder walk or inside a
  // pack (a zip of cover art beside the logs): passed over, no failure.
  bool passOver = false;
};

// Where the entries of a walk go as they come.
using WalkSink = std::function<void(WalkEntry)>;

// Packs inside packs are opened down to this depth (the pack named being
// the first); one deeper is named and left closed.
constexpr unsigned kPackDepth = 3;
// What one pack may unpack in all: this many times its size, or the
// memory limit of one file, whichever is larger. Logs deflate 3 to 30 times;
// deflate itself reaches 1032. Members that overlap or repeat (a few hundred
// bytes of headers each pointing into one long stream) stop here.
constexpr uint64_t kPackRatio = 128;

// The path a member of a pack is known by: "<pack>/<member>", the member's
// name as the pack stores it less any leading separators, cleaned to be
// printed and to name files (cleanMemberName).
std::string memberPath(const std::string& pack, std::string_view name) {
  while (!name.empty() && isSeparator(name.front())) name.remove_prefix(1);
  return joinPath(pack, cleanMemberName(name));
}

// A message of the unpacking library on one line: its lines trimmed and
// joined by "; " (by a space after a colon), blank ones dropped (some end in
// a newline, some hold an empty line).
std::string oneLine(std::string_view message) {
  std::string out;
  while (!message.empty()) {
    const size_t end = std::min(message.find_first_of("\r\n"), message.size());
    std::string_view line = message.substr(0, end);
    message.remove_prefix(std::min(end + 1, message.size()));
    while (!line.empty() && std::isspace(static_cast<unsigned char>(line.front()))) line.remove_prefix(1);
    while (!line.empty() && std::isspace(static_cast<unsigned char>(line.back()))) line.remove_suffix(1);
    if (!line.empty()) out.append(out.empty() ? "" : out.back() == ':' ? " " : "; ").append(line);
  }
  return out;
}

std::string mibText(uint64_t bytes) { return std::to_string((bytes + (1 << 20) - 1) >> 20) + " MiB"; }

// Why a member of a pack was not unpacked.
std::string memberProblem(const packs::PackMember& m, uint64_t limit, uint64_t total) {
  switch (m.status) {
    case packs::MemberStatus::Damaged: return "damaged in the pack: " + oneLine(m.message);
    case packs::MemberStatus::NoMemory: return "not read: " + oneLine(m.message);
    case packs::MemberStatus::PastTotal: return "not read: the pack unpacks to more than " + mibText(total) + " in all";
    case packs::MemberStatus::Whole:
    case packs::MemberStatus::TooLarge: break;
  }
  if (m.claimed != packs::kPackNoClaim && m.claimed > limit)
    return "too large: unpacks to " + std::to_string(m.claimed) + " bytes, more than " + limitText(limit);
  return "too large: unpacks to more than " + limitText(limit);
}

// Walks one file from reset chips into a list of its own. A walker is used by
// one thread at a time and keeps its read and unpack buffers, and its pack
// helpers, between files; its reader goes back to the run afterwards,
// buffers and all, for the next run.
class FileWalker {
public:
  FileWalker(const RunState& run, std::unique_ptr<LogReader> reader, const std::string& packHelper,
             std::function<bool()> stop)
      : reader_(std::move(reader)), packHelper_(packHelper), stop_(std::move(stop)) {
    reader_->imageLimit = run.imageLimit;
    reader_->adplug = run.adplug;
    reader_->chips = run.chips;
  }
  std::unique_ptr<LogReader> release() { return std::move(reader_); }

  void walk(const Step& step, const WalkSink& sink) {
    if (step.kind == Step::Kind::Pack) {
      const uint64_t limit = std::min(reader_->imageLimit, kVgmMaxFileBytes);
      Pack top{step.text, step.text, 0, static_cast<uint32_t>(step.text.size()),
               std::max(packSize(step.text) * kPackRatio, limit), 0, step.listed};
      walkPack(top, sink);
    } else {
      sink({step.text, walkFile(step.text, [this, &step] { reader_->load(step.text); }), {}, 0});
    }
  }

private:
  // A pack being walked: where its helper reads it, the path its members are
  // known by, how deep it lies, and what it may still unpack in all (shared
  // with the packs inside it).
  struct Pack {
    std::string file, path;
    unsigned depth;
    uint32_t packLength;  // of the pack named in the run
    uint64_t total;       // the limit of the pack named in the run
    uint64_t used = 0;
    bool listed = false;  // found by a folder walk, not named by the user
  };

  static uint64_t packSize(const std::string& path) {
    uint64_t size = 0;
    entryKind(path, &size);
    return size;
  }

  packs::PackHelper& helperAt(unsigned depth) {
    while (helpers_.size() <= depth)
      helpers_.push_back(std::make_unique<packs::PackHelper>(packs::PackClientOptions{
          .helper = packHelper_, .stop = stop_}));
    return *helpers_[depth];
  }

  // Every member the pack helper sends, walked from the bytes it sent; a
  // pack inside it walked in turn. Returns whether anything was found.
  bool walkPack(Pack& pack, const WalkSink& sink) {
    const uint64_t limit = std::min(reader_->imageLimit, kVgmMaxFileBytes);
    const uint64_t left = pack.total > pack.used ? pack.total - pack.used : 0;
    bool any = false;
    std::string problem;
    if (left == 0) {
      problem = "not read: the pack it lies in unpacks to more than " + mibText(pack.total) + " in all";
    } else {
      packs::PackReader reader(helperAt(pack.depth), pack.file, limit, left);
      packs::PackMember m;
      while (!(stop_ && stop_()) && reader.next(m, member_)) {
        any = true;
        pack.used += member_.size();
        std::string path = memberPath(pack.path, m.name);
        if (m.status == packs::MemberStatus::Whole && isPackName(baseName(m.name))) {
          walkInnerPack(pack, std::move(path), sink);
        } else {
          sink({path,
                walkFile(path,
                         [&] {
                           if (m.status == packs::MemberStatus::Whole)
                             reader_->walkMember(member_, m.name);
                           else
                             reader_->reject(memberProblem(m, limit, pack.total));
                         }),
                {}, pack.packLength});
        }
        if (member_.capacity() > (size_t{16} << 20)) ByteBuffer().swap(member_);
        if (pack.used > pack.total) break;  // the packs inside it took the rest
      }
      if (stop_ && stop_()) return any;  // the run is cancelled: nothing more is told
      if (pack.used > pack.total || reader.status() == packs::PackStatus::PastTotal) {
        problem = "unpacks to more than " + mibText(pack.total) + " in all, the most a pack of its size may (" +
                  std::to_string(kPackRatio) +
                  " times its size, at least --max-image): its members overlap, repeat or are too many; the rest is "
                  "not read";
      } else {
        problem = oneLine(reader.problem());
      }
      if (problem == "cancelled") return any;
    }
    if (problem.empty() && !any) {
      sink({pack.path, std::nullopt, "no logs in it", pack.packLength, pack.listed || pack.depth > 0});
      return any;
    }
    if (!problem.empty()) sink({pack.path, std::nullopt, problem, pack.packLength});
    return any;
  }

  // A member that is a pack itself: copied to the scratch folder and walked
  // by a helper of its own, down to kPackDepth.
  void walkInnerPack(Pack& outer, std::string path, const WalkSink& sink) {
    if (outer.depth + 1 >= kPackDepth) {
      sink({std::move(path), std::nullopt,
            "not opened: packs are opened " + std::to_string(kPackDepth) + " deep at most", outer.packLength});
      return;
    }
    std::string error;
    // The helper tells the kind of pack by its content.
    const std::string file = "pack-" + std::to_string(outer.depth + 1);
    const std::string copy = scratch_.write(file, member_, error);
    if (copy.empty()) {
      sink({std::move(path), std::nullopt, error, outer.packLength});
      return;
    }
    Pack inner{copy, std::move(path), outer.depth + 1, outer.packLength, outer.total, outer.used, false};
    walkPack(inner, sink);
    outer.used = inner.used;
    scratch_.remove(file);
  }

  // One file walked by `load`, from reset chips into a list of its own.
  template <typename Load>
  FileResult walkFile(const std::string& path, Load load) {
    FileResult r;
    PrintCollector collect;
    try {
      reader_->instruments.clear();
      print("OK: Processing '" + path + "' (");
      try {
        load();
        r.walked = reader_->walked();
        if (!r.walked) r.problem = reader_->problem();
        r.captured = reader_->instruments.items();
        r.titles = reader_->titles();
        r.format = reader_->instrumentFormat();
        if (r.format && r.walked) r.read = reader_->instrumentRead();
      } catch (const std::bad_alloc&) {
        // No room for this file's image or what it captured: what it added
        // is dropped, and the run goes on with the next file.
        reader_->instruments.clear();
        r.captured.clear();
        r.walked = false;
        r.problem = "out of memory";
        print(": " + r.problem);
      }
      print(")\n");
      // What the walk had to say comes after the file's line, a line each.
      for (const std::string& note : reader_->notes()) print(note);
      const uint32_t left = reader_->unchosenKeyOns();
      for (unsigned slot = 0; slot < kChipSlots; ++slot)
        if (left >> slot & 1) r.leftOut.push_back(reader_->chipInSlot(slot));
    } catch (...) {
      r.error = std::current_exception();
    }
    r.log = collect.take();
    return r;
  }

  std::unique_ptr<LogReader> reader_;
  const std::string& packHelper_;
  std::function<bool()> stop_;
  std::vector<std::unique_ptr<packs::PackHelper>> helpers_;  // one per depth of packs inside packs
  ScratchFolder scratch_;  // packs inside packs, for their helpers to open
  ByteBuffer member_;      // the bytes of the pack member being walked
};

// Carries out a plan: file walks on `jobs` threads, everything else here, in
// plan order. This thread walks files too, whenever the one it is to merge
// next is not ready; packs it leaves to the walking threads, so that their
// members join the run (and their lines are printed) as they are walked.
class Execution {
public:
  Execution(RunState& run, RunFrontend& frontend, RunReport& report, unsigned jobs, std::string_view appName = {},
            std::string packHelper = {})
      : run_(run), frontend_(frontend), report_(report), jobs_(std::max(1u, jobs)), appName_(appName),
        packHelper_(std::move(packHelper)) {}
  // Threads already started when a later one could not be are stopped, not
  // waited for forever.
  ~Execution() { stop(); }
  Execution(const Execution&) = delete;
  Execution& operator=(const Execution&) = delete;

  void run(const Plan& plan) {
    unsigned threads = 0;  // besides this one
    bool packs = false;
    for (const Step& s : plan) {
      if (s.kind == Step::Kind::File || s.kind == Step::Kind::Pack) files_.push_back(&s);
      packs = packs || s.kind == Step::Kind::Pack;
    }
    if (jobs_ > 1 && files_.size() > 1) {
      results_.resize(files_.size());
      // Files are taken block by block, the longest of a block first, so
      // that no long walk is left for the end while the other threads have
      // nothing to do. Walks run at most one block ahead of the block being
      // merged: finished results are small, and the run's memory stays
      // bounded however many files it has.
      block_ = 32 * size_t{jobs_};
      order_.resize(files_.size());
      for (size_t i = 0; i < order_.size(); ++i) order_[i] = i;
      for (size_t b = 0; b < order_.size(); b += block_) {
        const auto first = order_.begin() + static_cast<std::ptrdiff_t>(b);
        const auto last = order_.begin() + static_cast<std::ptrdiff_t>(std::min(b + block_, order_.size()));
        std::sort(first, last, [this](size_t x, size_t y) {
          return files_[x]->work != files_[y]->work ? files_[x]->work > files_[y]->work : x < y;
        });
      }
      // `jobs` threads walk in all: this one among them, but for packs.
      threads = static_cast<unsigned>(std::min<size_t>(jobs_, files_.size()) - (packs ? 0 : 1));
      mergerWalks_ = !packs;
    }
    // One walker per thread, this one's first, made before any thread starts.
    walkers_.reserve(threads + 1);
    for (unsigned t = 0; t <= threads; ++t) {
      std::unique_ptr<LogReader> reader;
      if (!run_.readers.empty()) {
        reader = std::move(run_.readers.back());
        run_.readers.pop_back();
      } else {
        reader = std::make_unique<LogReader>();
      }
      walkers_.emplace_back(run_, std::move(reader), packHelper_, [this] { return cancelled(); });
    }
    workers_.reserve(threads);
    for (unsigned t = 1; t <= threads; ++t)
      workers_.push_back(std::make_unique<WorkerThread>([this, t] { work(walkers_[t]); }));
    try {
      size_t file = 0;
      for (const Step& s : plan) {
        if (cancelled()) break;  // what was walked stays
        apply(s, file);
      }
    } catch (...) {
      finish();
      throw;
    }
    finish();
  }

private:
  // Whether the run is to end now: the front end's Cancel, or this run
  // stopping. Asked by the walking threads too, within packs.
  bool cancelled() const { return abort_ || frontend_.cancelled(); }

  // A walk's entries, as a walking thread hands them to the merge.
  struct Slot {
    std::vector<WalkEntry> entries;
    bool done = false;
  };

  // Walks the file at claim position `i` on this thread's walker `w`, its
  // entries into its slot as they come.
  void walkInto(FileWalker& w, size_t i, std::unique_lock<std::mutex>& lock) {
    lock.unlock();
    w.walk(*files_[i], [this, i](WalkEntry e) {
      std::lock_guard guard(mutex_);
      results_[i].entries.push_back(std::move(e));
      resultReady_.notify_all();
    });
    lock.lock();
    results_[i].done = true;
    resultReady_.notify_all();  // only the merging thread waits for results
  }

  void work(FileWalker& walker) {
    std::unique_lock lock(mutex_);
    while (true) {
      workReady_.wait(lock, [this] { return stopping_ || claimable(); });
      if (stopping_) return;
      walkInto(walker, order_[next_++], lock);
    }
  }

  void stop() {
    {
      std::lock_guard lock(mutex_);
      stopping_ = true;
    }
    abort_ = true;
    workReady_.notify_all();
    workers_.clear();  // joins
  }

  // The threads stopped, the readers go back to the run for the next one.
  void finish() {
    stop();
    for (FileWalker& w : walkers_) run_.readers.push_back(w.release());
    walkers_.clear();
  }

  // Merges the entries of file `i` as they come, until its walk is done or
  // the run is cancelled.
  void mergeResults(size_t i) {
    if (workers_.empty()) {
      walkers_[0].walk(*files_[i], [this](WalkEntry e) {
        if (!cancelled()) merge(std::move(e));
      });
      return;
    }
    std::unique_lock lock(mutex_);
    while (true) {
      if (results_[i].entries.empty() && !results_[i].done) {
        // Not ready: walk the next file nobody has taken (perhaps this one)
        // rather than wait, while the window allows.
        if (mergerWalks_ && claimable()) {
          walkInto(walkers_[0], order_[next_++], lock);
          continue;
        }
        // Cancel is looked at while a long pack is walked.
        resultReady_.wait_for(lock, std::chrono::milliseconds(100));
        if (cancelled()) return;
        continue;
      }
      std::vector<WalkEntry> entries = std::move(results_[i].entries);
      results_[i].entries.clear();
      const bool done = results_[i].done;
      if (done) {
        // Workers wait only for the claim window: it moves on, and they are
        // woken, when the merge enters the next block, not for every file.
        const bool windowMoved = (i + 1) / block_ > merged_ / block_;
        merged_ = i + 1;
        if (windowMoved) workReady_.notify_all();
      }
      lock.unlock();
      for (WalkEntry& e : entries) {
        if (cancelled()) return;
        merge(std::move(e));
      }
      if (done) return;
      lock.lock();
    }
  }

  void apply(const Step& s, size_t& file) {
    switch (s.kind) {
      case Step::Kind::Item:
        frontend_.setProgress(s.percent);
        frontend_.setStatusText("Processed " + s.text);
        break;
      case Step::Kind::File:
      case Step::Kind::Pack: mergeResults(file++); break;
      case Step::Kind::Print: print(s.text); break;
      case Step::Kind::EmptyFolder:
        // A folder of a walk's tree may hold nothing to walk (pictures, an
        // empty leaf); one the run was given is a failure, named.
        if (s.listed) {
          print("No logs in '" + s.text + "'\n");
          break;
        }
        print("ERR: No .vgm files in directory or some other fatal error\n");
        frontend_.fileRejected(s.text, "no logs in it");
        report_.problems.push_back({s.text, "no logs in it"});
        ++report_.emptyFolders;
        break;
      case Step::Kind::Unsupported:
        ++report_.unsupportedItems;
        frontend_.warnUnsupportedExtension(appName_, s.text);
        break;
      case Step::Kind::Missing:
        ++report_.missingItems;
        frontend_.itemMissing(s.text);
        break;
      case Step::Kind::LogsBelow: frontend_.logsInSubfolders(s.text, static_cast<size_t>(s.work)); break;
      case Step::Kind::Unusable: {
        const std::string reason = s.reason.empty() ? std::string(readErrorText(ReadError::NotRegular)) : s.reason;
        print("ERR: Skipping '" + s.text + "': " + reason + "\n");
        frontend_.fileRejected(s.text, reason);
        report_.problems.push_back({s.text, reason});
        ++report_.unusableFiles;
        break;
      }
    }
  }

  // A file, or a member of a pack, joins the run; or what kept a pack from
  // being read to its end is told.
  void merge(WalkEntry e) {
    if (e.file) return merge(e.path, {e.packLength, {}}, std::move(*e.file));
    if (e.passOver) {
      const std::string why = e.problem + ", passed over";
      print("Pack '" + e.path + "': " + why + "\n");
      frontend_.passedOver(e.path, why);
      return;
    }
    print("ERR: Pack '" + e.path + "': " + e.problem + "\n");
    frontend_.fileRejected(e.path, e.problem);
    report_.problems.push_back({e.path, e.problem});
    ++report_.rejectedFiles;
  }

  // The file joins the run as if it had been walked right here: its log, then
  // each patch it captured that the run's list does not hold yet (silent ones
  // every time), tagged with its place in the run.
  void merge(const std::string& path, SourceInfo source, FileResult r) {
    frontend_.fileStarted(path, run_.files.size());
    run_.files.push_back(path);
    source.titles = std::move(r.titles);
    run_.sources.push_back(std::move(source));
    r.log.replay();
    if (r.error) std::rethrow_exception(r.error);
    const auto fileId = static_cast<uint32_t>(run_.files.size() - 1);
    for (CapturedPatch& patch : r.captured) {
      patch.fileId = fileId;
      run_.instruments.capture(patch);
    }
    if (r.format && r.walked) run_.instrumentFiles.push_back(instrumentFile(*r.format, r.read, fileId));
    if (!r.walked) {
      ++report_.rejectedFiles;
      frontend_.fileRejected(path, r.problem);
      report_.problems.push_back({path, r.problem});
    }
    if (!r.leftOut.empty()) frontend_.fileLeftChipsOut(path, run_.files.size() - 1, r.leftOut);
  }

  RunState& run_;
  RunFrontend& frontend_;
  RunReport& report_;
  const unsigned jobs_;
  const std::string_view appName_;
  const std::string packHelper_;
  // Whether the next file in claim order may be walked now: one is left,
  // and it lies in the block being merged or the one after.
  bool claimable() const { return next_ < order_.size() && next_ / block_ <= merged_ / block_ + 1; }

  std::vector<const Step*> files_;
  std::vector<FileWalker> walkers_;  // [0] this thread's, then one per worker
  std::atomic<bool> abort_{false};

  std::mutex mutex_;
  std::condition_variable workReady_, resultReady_;
  std::vector<Slot> results_;
  std::vector<size_t> order_;                // claim order: file indices, by blocks
  size_t next_ = 0, merged_ = 0, block_ = 1;  // next_: position in order_
  bool stopping_ = false;
  bool mergerWalks_ = true;  // this thread walks files while it waits (not with packs in the run)
  std::vector<std::unique_ptr<WorkerThread>> workers_;
};

}  // namespace

unsigned defaultJobs() { return std::max(1u, std::thread::hardware_concurrency()); }

unsigned runJobs(unsigned asked) { return asked ? std::min(asked, defaultJobs()) : defaultJobs(); }

void processFile(RunState& run, const std::string& path, RunFrontend& frontend, RunReport& report) {
  Execution(run, frontend, report, 1).run({{isPackName(path) ? Step::Kind::Pack : Step::Kind::File, path}});
}

void processFolder(RunState& run, std::string_view folder, RunFrontend& frontend, RunReport& report,
                   const RunOptions& options) {
  Execution(run, frontend, report, runJobs(options.jobs), {}, options.packHelper).run(planFolder(folder, options));
}

RunReport processFiles(RunState& run, const std::vector<std::string>& paths, RunFrontend& frontend,
                       std::string_view appName, const RunOptions& options) {
  RunReport report;
  frontend.setTitle(appName);
  frontend.setProgress(0);
  frontend.setDumpEnabled(false);
  if (paths.empty()) return report;

  run.files.clear();
  run.sources.clear();
  run.instruments.clear();
  run.instrumentFiles.clear();
  run.chips = options.chips;

  Execution(run, frontend, report, runJobs(options.jobs), appName, options.packHelper).run(planItems(paths, options));

  const std::vector<std::string>& files = run.files;
  frontend.setTitle("Handling " + std::to_string(files.size()) + " file(s) - " + std::string(appName));
  if (files.empty()) {
    frontend.setStatusText("No supported files found.");
    return report;
  }
  frontend.showReadyFiles(files);
  frontend.clearLog();
  const size_t m = files.size();
  frontend.setStatusText(std::to_string(m) + " file" + (m == 1 ? "" : "s") + " ready for dumping");
  frontend.setDumpEnabled(true);
  return report;
}

}  // namespace tonecap
