// kvpack pack: one package from a folder. Files are compressed in parallel, largest first,
// and written in sorted order as soon as each one's predecessors are done, so the output
// is byte-identical for any number of jobs and only compressed results wait in memory.
#include <brotli/encode.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <mutex>
#include <new>
#include <numeric>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "commands/arguments.h"
#include "commands/attach.h"
#include "commands/commands.h"
#include "common/result.h"
#include "pack/compress.h"
#include "pack/contents.h"
#include "pack/entry_check.h"
#include "pack/output_file.h"
#include "pack/pack.h"
#include "package/package.h"
#include "package/select.h"
#include "pe/pe_image.h"
#include "platform/platform.h"
#include "pack/progress.h"
#include "pack/source_tree.h"
#include "pack/stream_cache.h"

namespace fs = std::filesystem;

namespace korvalin {
namespace {

constexpr std::string_view kPackOperands[] = {"<folder>"};

// Test-only: with KVPACK_TEST_HOLD=<path> (ASCII) in the environment, pack and bundle stop
// once they have handed the package's start and its first entry to the output's temporary
// (the temporary made, that entry's cache entry in place, the workers going on), create the
// empty file <path>.reached, and wait until <path>.release exists (polled every 20 ms, for
// at most ten minutes, then they go on); so a test can kill them at that point or let them
// finish. No user sets it; unset, it costs one getenv per run.
void hold_for_test() {
  const char* hold = std::getenv("KVPACK_TEST_HOLD");
  if (!hold || !*hold) return;
  const std::string reached = std::string(hold) + ".reached";
  const fs::path release = std::string(hold) + ".release";
  if (std::FILE* f = std::fopen(reached.c_str(), "wb")) std::fclose(f);
  std::error_code ec;
  for (int i = 0; i < 30000 && !fs::exists(release, ec); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
}

// The options of kvpack pack. Adding one is a line here (its help text and any default
// included), read in read_pack_settings with args.value(name) or args.flag(name); the
// options of kPackBuildOptions are bundle's too.
constexpr OptionSpec kPackOptions[] = {
    {"--exe", "", "<relative path>", "the program the launcher starts: a Windows executable (no DLL) inside <folder>", "", true},
    {"--output", "-o", "<file>", "the package file to write; replaced only once it is complete", "", true},
    {"--cache", "", "<folder>", "keep every stream in <folder> and take unchanged files from there (default: none)"},
    {"--base", "", "<launcher.exe or package>",
     "the package this one goes over (a launcher's: what it installs, its KVPKG resource merged over its built-in "
     "package): --exe may then name its program, which <folder> need not hold"},
};
constexpr OptionSpec kPackBuildOptions[] = {
    {"--quality", "", "0-11", "Brotli quality: higher packs smaller and takes longer", "11"},
    {"--window", "", "10-24", "Brotli window of 2^N bytes (16 MiB at 24), the most the launcher decodes with", "24"},
    {"--jobs", "", "N", "files compressed at the same time (default: one per core)"},
    {"--follow-links", "", "", "also pack what symbolic links leading outside <folder> point to (default: refused)"},
    {"--no-cache", "", "", "no stream cache, whatever --cache says"},
    {"--cache-limit", "", "<size>",
     "the most the stream cache's entries take, least recently used removed first: bytes, or with K, M, G or T "
     "(500M); 0: no cache",
     "2G"},
    {"--quiet", "", "", "no progress line on a terminal and no summary line"},
};
constexpr std::span<const OptionSpec> kPackShared[] = {kPackBuildOptions};

// Why the launcher could not start `path`, the --exe file, as a program (one line naming
// it), or nothing when the file starts as a Windows program does (pe_image_kind): not a PE
// image, a DLL, or an image not marked executable. The DOS header's e_lfanew points into
// the first kilobytes of any real image, so the first MiB is all that is read.
std::optional<std::string> not_a_program(const fs::path& path) {
  constexpr std::size_t kHeadBytes = 1 << 20;
  errno = 0;
  std::unique_ptr<std::FILE, int (*)(std::FILE*)> in(open_file(path, "rb"), &std::fclose);
  if (!in) return "cannot read " + path_for_message(path) + ": " + error_text(errno);
  std::vector<std::uint8_t> head(kHeadBytes);
  head.resize(std::fread(head.data(), 1, head.size(), in.get()));
  if (std::ferror(in.get())) return "cannot read " + path_for_message(path) + ": " + error_text(errno);
  const Result<PeImageKind> kind = pe_image_kind(head);
  const std::string name = "--exe " + printable(path_for_message(path));
  if (!kind) return name + " is not a Windows executable: " + kind.error().text + "; the launcher can only start a PE image";
  switch (*kind) {
    case PeImageKind::program:
      return std::nullopt;
    case PeImageKind::dll:
      return name + " is a DLL, not a program: the launcher can only start a program (an .exe image)";
    case PeImageKind::not_executable:
      break;
  }
  return name + " is not a Windows executable: its COFF header does not mark it an executable image (a failed "
                "link); the launcher can only start a program";
}

// True when the file starts with the package magic: an earlier output of kvpack pack.
bool is_package_file(const fs::path& path) {
  std::unique_ptr<std::FILE, int (*)(std::FILE*)> in(open_file(path, "rb"), &std::fclose);
  char head[PACKAGE_MAGIC.size()];
  return in && std::fread(head, 1, sizeof head, in.get()) == sizeof head &&
         std::string_view(head, sizeof head) == PACKAGE_MAGIC;
}

}  // namespace

bool base_provides_program(const Package& base, std::string_view exe) {
  const std::string key = entry_key(exe);
  if (entry_key(base.executable) != key) return false;
  return std::any_of(base.entries.begin(), base.entries.end(),
                     [&](const PackageEntry& entry) { return entry_key(entry.name) == key; });
}

const CommandSpec kPackCommand{
    "pack", kPackOperands,
    "Writes one package of every file below <folder>, each compressed on its own with Brotli,\n"
    "and the program path the launcher starts. Symbolic links inside <folder> are packed as\n"
    "what they point to. Refused with one line and nothing written: a name the launcher would\n"
    "not install, a link leading outside <folder> (unless --follow-links), a loop of links, a\n"
    "FIFO, socket or device file, and an --exe that is not a Windows executable or is a DLL.\n"
    "An output that cannot be written is refused before any work. An empty folder is left out\n"
    "with a note: a package holds only files. A file Brotli cannot shrink is stored as it is.\n"
    "With --base, a package of configuration files alone: --exe names the base's program,\n"
    "which the launcher then starts. Ends with one summary line on standard output; on a\n"
    "terminal, a progress line on standard error.\n",
    kPackOptions, kPackShared};

std::span<const OptionSpec> pack_build_options() { return kPackBuildOptions; }

Result<PackSettings> read_pack_settings(const Arguments& args) {
  PackSettings o;
  o.folder = path_from_argument(args.operands[0]);
  o.exe = *args.value("--exe");
  const std::string_view output = *args.value("--output");
  if (output.empty()) return make_error("the output file name is empty");
  o.output = path_from_argument(output);
  const Result<long> quality =
      whole_number("--quality", *args.value("--quality"), BROTLI_MIN_QUALITY, BROTLI_MAX_QUALITY);
  if (!quality) return quality.error();
  o.compression.quality = static_cast<int>(*quality);
  const Result<long> window =
      whole_number("--window", *args.value("--window"), BROTLI_MIN_WINDOW_BITS, BROTLI_MAX_WINDOW_BITS);
  if (!window) return window.error();
  o.compression.window = static_cast<int>(*window);
  if (const std::optional<std::string_view> jobs = args.value("--jobs")) {
    const Result<long> n = whole_number("--jobs", *jobs, 1, 4096);
    if (!n) return n.error();
    o.jobs = static_cast<unsigned>(*n);
  }
  o.walk.follow_links = args.flag("--follow-links");
  o.no_cache = args.flag("--no-cache");
  const Result<std::uint64_t> limit = parse_size("--cache-limit", *args.value("--cache-limit"));
  if (!limit) return limit.error();
  o.cache_limit = *limit;
  if (o.cache_limit == 0) o.no_cache = true;
  if (const std::optional<std::string_view> cache = args.value("--cache"); cache && !o.no_cache) {
    if (cache->empty()) return make_error("the cache folder name is empty");
    o.cache = path_from_argument(*cache);
  }
  o.quiet = args.flag("--quiet");
  return o;
}

Result<PackPlan> plan_pack(const PackSettings& o) {
  std::error_code ec;
  const fs::file_status folder_status = fs::status(o.folder, ec);
  if (!fs::exists(folder_status)) return make_error("folder " + path_for_message(o.folder) + " does not exist");
  if (!fs::is_directory(folder_status)) return make_error(path_for_message(o.folder) + " is not a folder");

  Result<SourceTree> tree = walk(o.folder, o.walk);
  if (!tree) return tree.error();
  PackPlan plan;
  plan.files = std::move(tree->files);
  plan.empty_folders = std::move(tree->empty_folders);
  std::vector<SourceFile>& files = plan.files;
  // The output may be a file inside the folder (the same file, however it is named). An
  // earlier package written there is not packed again and is replaced; any other file
  // would be packed and then overwritten, so it is refused.
  const auto is_output = [&](const SourceFile& f) {
    std::error_code same_ec;
    return fs::equivalent(f.path, o.output, same_ec);
  };
  for (const SourceFile& f : files)
    if (is_output(f) && !is_package_file(f.path)) {
      const std::string output = printable(path_for_message(o.output));
      const std::string input = printable(path_for_message(f.path));
      return make_error("the output " + output + (input == output ? "" : " is " + input + ", which") +
                        " is one of the files being packed");
    }
  files.erase(std::remove_if(files.begin(), files.end(), is_output), files.end());
  std::sort(files.begin(), files.end(),
            [](const SourceFile& a, const SourceFile& b) { return a.relative < b.relative; });

  // The executable: the named file exactly, or else the one file whose entry key matches
  // (a name typed in another letter case on a case-insensitive file system).
  const std::optional<std::string> exe = normalise_exe(o.exe);
  if (!exe) return make_error("--exe '" + printable(o.exe) + "' is not a relative path inside the folder");
  const SourceFile* exe_file = nullptr;
  {
    const auto at = std::lower_bound(files.begin(), files.end(), *exe,
                                     [](const SourceFile& f, const std::string& r) { return f.relative < r; });
    if (at != files.end() && at->relative == *exe) {
      exe_file = &*at;
    } else {
      const std::string key = entry_key(*exe);
      for (const SourceFile& f : files) {
        if (entry_key(f.relative) != key) continue;
        if (exe_file) {
          exe_file = nullptr;
          break;
        }
        exe_file = &f;
      }
    }
  }
  if (exe_file) {
    plan.executable = entry_name(exe_file->relative);
  } else if (o.base && base_provides_program(*o.base, *exe)) {
    // A configuration-only package: the program is the base's, under the base's name.
    plan.executable = o.base->executable;
  } else {
    std::string text = "--exe '" + printable(o.exe) + "' is not a regular file inside " + printable(path_for_message(o.folder));
    if (o.base)
      text += ", nor the program of the base package (" +
              (o.base->executable.empty() ? std::string("it has none") : printable(o.base->executable)) + ")";
    return make_error(text);
  }
  if (const std::optional<std::string> problem = program_path_problem(plan.executable)) return make_error(*problem);
  if (exe_file)
    if (const std::optional<std::string> problem = not_a_program(exe_file->path)) return make_error(*problem);

  // Every entry name must be one the launcher writes: it skips the others.
  for (const SourceFile& f : files) {
    const std::string name = entry_name(f.relative);
    if (const std::optional<std::string> problem = entry_name_problem(name))
      return make_error(printable(path_for_message(f.path)) + ": its entry name " + printable(name) + " is " + *problem +
                        " (" + std::string(UNSAFE_NAME_KINDS) + ")");
  }
  // Nor may two files be one file on Windows, whose names ignore letter case.
  {
    std::vector<std::string> names;
    names.reserve(files.size());
    for (const SourceFile& f : files) names.push_back(entry_name(f.relative));
    const std::vector<WindowsNameClash> clashes = windows_name_clashes(names);
    if (!clashes.empty())
      return make_error(clash_text(clashes.front(), printable(path_for_message(files[clashes.front().first].path)),
                                   printable(path_for_message(files[clashes.front().second].path))));
  }

  // Every file must open before any work is spent; a failure later is still caught.
  for (const SourceFile& f : files) {
    errno = 0;
    std::FILE* probe = open_file(f.path, "rb");
    if (!probe) return make_error("cannot read " + path_for_message(f.path) + ": " + error_text(errno));
    std::fclose(probe);
  }
  return plan;
}

std::unique_ptr<StreamCache> open_stream_cache(const PackSettings& o) {
  if (o.cache.empty() || o.no_cache) return nullptr;
  return std::make_unique<StreamCache>(o.cache, o.command, o.cache_limit);
}

Result<PackTotals> pack_files(const PackPlan& plan, const PackSettings& o, const PackageSink& sink, StreamCache* cache) {
  const std::vector<SourceFile>& files = plan.files;
  const std::size_t count = files.size();
  std::uint64_t total_bytes = 0;
  for (const SourceFile& f : files) total_bytes += f.size;

  // Largest first, so that a big file is not the last one left on a single core.
  std::vector<std::size_t> order(count);
  std::iota(order.begin(), order.end(), std::size_t{0});
  std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) { return files[a].size > files[b].size; });

  unsigned jobs = o.jobs ? o.jobs : std::max(1u, std::thread::hardware_concurrency());
  jobs = static_cast<unsigned>(std::min<std::size_t>(jobs, std::max<std::size_t>(count, 1)));

  std::vector<Compressed> results(count);
  std::mutex mutex;
  std::condition_variable changed;
  std::atomic<std::size_t> next{0};
  std::atomic<bool> cancel{false};
  // What each worker is compressing, for the time left: the file's size, its content taken
  // in so far (compress_file adds to it) and when it started. All but `done` change under
  // `mutex`; `done` moves to `bytes_finished` there when the file is done.
  struct Slot {
    std::atomic<std::uint64_t> done{0};
    std::uint64_t size = 0;
    std::chrono::steady_clock::time_point start;
    bool busy = false;
  };
  const std::unique_ptr<Slot[]> slots(new Slot[jobs]);
  std::uint64_t bytes_finished = 0;  // content of the files done
  std::size_t files_done = 0;
  std::uint64_t streams_done = 0;  // bytes of the finished streams
  PackTotals totals;
  std::optional<std::string> worker_error;

  auto worker = [&](Slot& slot) {
    for (;;) {
      if (cancel) return;
      const std::size_t k = next++;
      if (k >= count) return;
      const std::size_t i = order[k];
      {
        std::lock_guard<std::mutex> lock(mutex);
        slot.size = files[i].size;
        slot.start = std::chrono::steady_clock::now();
        slot.busy = true;
      }
      Compressed c;
      try {
        c = compress_file(files[i], o.compression, cache, slot.done, cancel);
      } catch (const std::bad_alloc&) {
        // The partial stream is gone with the unwound frame, so the message can be built.
        c.error = "out of memory compressing " + printable(path_for_message(files[i].path));
      }
      {
        std::lock_guard<std::mutex> lock(mutex);
        if (!c.done && !worker_error && !cancel) worker_error = c.error;
        streams_done += c.stream.size;
        totals.from_cache += c.from_cache ? 1 : 0;
        bytes_finished += slot.done.exchange(0);
        slot.busy = false;
        results[i] = std::move(c);
        results[i].done = true;
        ++files_done;
      }
      changed.notify_all();
    }
  };
  std::vector<std::thread> threads;
  auto stop_workers = [&] {
    cancel = true;
    for (std::thread& t : threads) t.join();
    threads.clear();
  };
  // Joins the workers on every way out, an exception included (a joinable thread that is
  // destroyed ends the process).
  struct JoinOnExit {
    decltype(stop_workers)& stop;
    ~JoinOnExit() { stop(); }
  } join_on_exit{stop_workers};
  threads.reserve(jobs);
  for (unsigned t = 0; t < jobs; ++t) threads.emplace_back(worker, std::ref(slots[t]));

  Progress progress(!o.quiet && stderr_is_terminal(), count, total_bytes);
  std::vector<RunningStream> running;
  // The content done and, in `running`, the streams still being made; under `mutex`.
  const auto measure = [&] {
    running.clear();
    std::uint64_t done = bytes_finished;
    const auto now = std::chrono::steady_clock::now();
    for (unsigned t = 0; t < jobs; ++t) {
      if (!slots[t].busy) continue;
      const std::uint64_t slot_done = slots[t].done;
      done += slot_done;
      running.push_back({slots[t].size, slot_done, std::chrono::duration<double>(now - slots[t].start).count()});
    }
    return done;
  };
  auto write = [&](const void* data, std::size_t size) {
    sink(static_cast<const std::uint8_t*>(data), size);
    totals.written += size;
  };
  std::vector<std::uint8_t> head;
  append_package_start(head);
  write(head.data(), head.size());
  std::optional<std::string> error;
  for (std::size_t i = 0; i < count && !error; ++i) {
    Compressed c;
    {
      std::unique_lock<std::mutex> lock(mutex);
      for (;;) {
        if (worker_error) {
          error = worker_error;
          break;
        }
        if (results[i].done) break;
        const std::uint64_t bytes_done = measure();
        progress.draw(files_done, bytes_done, streams_done, running);
        changed.wait_for(lock, std::chrono::milliseconds(100));
      }
      if (error) break;
      c = std::move(results[i]);
      const std::uint64_t bytes_done = measure();
      progress.draw(files_done, bytes_done, streams_done, running, i + 1 == count);
    }
    head.clear();
    if (!append_entry_record_head(head, entry_name(files[i].relative), c.stream.size)) {
      error = path_for_message(files[i].path) + " compresses to more than 4 GiB, the limit of a package entry";
      break;
    }
    write(head.data(), head.size());
    for (std::vector<std::uint8_t>& block : c.stream.blocks) {
      write(block.data(), block.size());
      block = {};
    }
    write(c.md5_hex.data(), c.md5_hex.size());
    totals.content += c.content_size;
    if (i == 0) hold_for_test();
  }
  stop_workers();
  progress.finish();
  if (error) return make_error(*error);

  std::vector<std::uint8_t> tail;
  append_package_end(tail, plan.executable);
  write(tail.data(), tail.size());
  return totals;
}

int run_pack(int argc, char** argv) {
  const auto started = std::chrono::steady_clock::now();
  const CommandLine line = read_command_line(kPackCommand, argc, argv);
  if (line.exit_now) return *line.exit_now;
  Result<PackSettings> settings = read_pack_settings(line.arguments);
  if (!settings) return usage_error(kPackCommand, settings.error().text);
  if (const std::optional<std::string> problem = output_problem(settings->output)) return fail("pack", *problem);
  // The base: a package file, or the package a launcher installs: its built-in package
  // with its KVPKG resource merged over it (a bundle's application lives in the resource).
  std::unique_ptr<FileContents> base_file;
  Package base_merged;
  if (const std::optional<std::string_view> base = line.arguments.value("--base")) {
    if (auto same = output_is_input(std::string(*line.arguments.value("--output")), std::string(*base), "base"))
      return fail("pack", *same);
    const std::string name = path_for_message(path_from_argument(*base));
    Result<std::unique_ptr<FileContents>> read = read_packages(path_from_argument(*base));
    if (!read) return fail("pack", "--base: " + read.error().text);
    base_file = std::move(*read);
    const ContainedPackage* chosen = base_file->launcher ? base_file->builtin() : &base_file->packages.front();
    if (!chosen) return fail("pack", "--base: " + name + " carries no built-in package");
    if (!chosen->package) return fail("pack", "--base: " + name + ": its built-in package is not valid");
    settings->base = &*chosen->package;
    if (const ContainedPackage* overlay = base_file->overlay(); overlay && base_file->launcher) {
      Result<Package> merged = merge_packages(overlay->block, chosen->block);
      if (!merged) return fail("pack", "--base: " + name + ": the launcher stops with Error: \"" + merged.error().text + "\"");
      base_merged = std::move(*merged);
      settings->base = &base_merged;
    }
  }
  Result<PackPlan> plan = plan_pack(*settings);
  if (!plan) return fail("pack", plan.error().text);

  Result<OutputFile> out = OutputFile::create(settings->output);
  if (!out) return fail("pack", out.error().text);
  // Only once the input and the output are accepted, so that a refusal stays one line.
  note_empty_folders("kvpack pack", *plan);
  // The run's cache entries go with `cache` on every way out but the one that keeps them.
  const std::unique_ptr<StreamCache> cache = open_stream_cache(*settings);
  const Result<PackTotals> totals = pack_files(
      *plan, *settings, [&](const std::uint8_t* data, std::size_t size) { out->write(data, size); }, cache.get());
  if (!totals) return fail("pack", totals.error().text);  // the temporary goes with `out`
  if (std::optional<std::string> commit_error = out->commit()) return fail("pack", *commit_error);
  if (cache) cache->keep();
  if (!settings->quiet) {
    const std::size_t count = plan->files.size();
    std::string what = std::to_string(count) + (count == 1 ? " file" : " files") + " packed";
    if (!settings->cache.empty()) what += ", " + std::to_string(totals->from_cache) + " from the cache";
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    std::printf("%s\n", summary_line(what, totals->content, totals->written, seconds).c_str());
  }
  return KVPACK_DONE;
}

void note_empty_folders(const char* command, const PackPlan& plan) {
  for (const fs::path& folder : plan.empty_folders)
    std::fprintf(stderr, "%s: note: empty folder %s is not packed (a package holds only files)\n", command,
                 printable(path_for_message(folder)).c_str());
}

}  // namespace korvalin
