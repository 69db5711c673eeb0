// phase_probe.exe <package file> <meta file> [launcher arguments...]
//
// Runs the launcher's own steps (package selection, install_package, launch) on a package
// mapped from a file, with the built-in meta text read from a file, and writes to standard
// error how long each step took, so a slow launcher run can be split into its phases:
//
//   startup <ms>   process creation until this program's entry (loader, DLL start-up)
//   select <ms>    select_package on the mapped package
//   install <ms>   install_package (full install or refresh, as the stamps decide)
//   launch <ms>    launch_installed_program
//
// phase_probe.exe --refresh <package file> <meta file> <times file>
//
// A refresh of a current install split finer, the steps of run_launcher and install_package
// made one by one through the same library functions, in the same order and with the same
// output (its lines kept for the log, the skip lines on standard output), and appends one
// line to <times file>: "phases" then name=milliseconds pairs, tab-separated:
//
//   entry      process creation until this program's entry: loader, DLLs, C runtime
//   settings   the launcher settings resource, the own path, the command line, the plan
//   select     select_package on the mapped package
//   appdata    local_app_data(): shell32 loaded from System32, SHGetKnownFolderPath
//   owner      the install folder's attributes, meta.toml opened and its head read
//   meta       meta.toml opened and read again for the stamp
//   digests    survey_refresh: every target opened, read and digested, the in-use checks
//   dropped    remove_dropped_files: meta.toml read a third time, its file names checked
//   lines      extract_entries on the survey: a skip line per entry, a look at each parent
//   record     the meta text made and compared (written only when it differs)
//   child      launch_installed_program until the child is created
//   log        the run's kept lines made into a log entry and written to korvalin.log
//   files      the number of entries (a count, not a time)
//
// bench/phases runs it beside the launcher and a bare process start, and reports the
// process's end (after the log) as the runner's time less the sum of these.
//
// phase_probe.exe --steps <package file> <install folder>
//
// Walks the entries the way a refresh and a full install do and sums the time of each
// file-system and decoding step over all entries (query parent, query target, digest,
// decode, write), writing the sums to standard error. The folder must hold a current
// install; files are rewritten with the same content.
//
// phase_probe.exe --primitives <file>
//
// The average cost of single file-system calls on <file> (and its folder), to standard error.
//
// Used by hand when bench/run reports a missed target, and by bench/phases; not part of the
// table.
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <vector>
#include <string>

#include "common/handle_win.h"
#include "common/md5.h"
#include "common/module_win.h"
#include "common/text_win.h"
#include "floor_win.h"
#include "common/console_win.h"
#include "installer/app_folder.h"
#include "installer/dropped_win.h"
#include "installer/extract_win.h"
#include "package/decode.h"
#include "installer/files_win.h"
#include "installer/install_win.h"
#include "installer/meta.h"
#include "installer/refresh_win.h"
#include "package/reserved_names.h"
#include "package/safe_path.h"
#include "launcher/command_line.h"
#include "launcher/launch_win.h"
#include "launcher/run_log.h"
#include "launcher/run_log_win.h"
#include "package/launcher_settings_win.h"
#include "package/select_win.h"

using namespace korvalin;

namespace {

double now_ms() {
  LARGE_INTEGER f, t;
  ::QueryPerformanceFrequency(&f);
  ::QueryPerformanceCounter(&t);
  return static_cast<double>(t.QuadPart) * 1000.0 / static_cast<double>(f.QuadPart);
}

double filetime_ms(const FILETIME& t) {
  return static_cast<double>((static_cast<std::uint64_t>(t.dwHighDateTime) << 32) | t.dwLowDateTime) / 10000.0;
}

// Milliseconds since this process was created, by the system clock.
double since_creation_ms() {
  FILETIME created, ended, kernel, user, now;
  if (!::GetProcessTimes(::GetCurrentProcess(), &created, &ended, &kernel, &user)) return -1;
  ::GetSystemTimeAsFileTime(&now);
  return filetime_ms(now) - filetime_ms(created);
}

struct Mapped {
  UniqueFile file;
  UniqueHandle mapping;
  ByteView bytes;
};

bool map_file(const std::wstring& path, Mapped& m) {
  m.file = UniqueFile(::CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr));
  LARGE_INTEGER size{};
  if (!m.file || !::GetFileSizeEx(m.file.get(), &size) || size.QuadPart == 0) return false;
  m.mapping = UniqueHandle(::CreateFileMappingW(m.file.get(), nullptr, PAGE_READONLY, 0, 0, nullptr));
  const void* view = m.mapping ? ::MapViewOfFile(m.mapping.get(), FILE_MAP_READ, 0, 0, 0) : nullptr;
  if (view == nullptr) return false;
  m.bytes = ByteView(static_cast<const std::uint8_t*>(view), static_cast<std::size_t>(size.QuadPart));
  return true;
}

// Average cost in microseconds of the file-system calls a run makes, on one file.
int primitives(const std::wstring& file) {
  constexpr int N = 300;
  const std::wstring folder = parent_path(file);
  auto each = [&](const char* name, auto&& call) {
    const double t = now_ms();
    for (int i = 0; i < N; ++i) call();
    char text[120];
    std::snprintf(text, sizeof text, "%-40s %8.1f us\n", name, (now_ms() - t) * 1000.0 / N);
    write_stderr(text);
  };
  each("query_path(file)", [&] { (void)query_path(file); });
  each("query_path(folder)", [&] { (void)query_path(folder); });
  each("GetFileAttributesW(file)", [&] { (void)::GetFileAttributesW(file.c_str()); });
  each("GetFileAttributesW(folder)", [&] { (void)::GetFileAttributesW(folder.c_str()); });
  each("CreateFileW(read)+CloseHandle", [&] {
    UniqueFile f(::CreateFileW(file.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr));
  });
  each("CreateFileW(attributes, backup)+Close", [&] {
    UniqueFile f(::CreateFileW(file.c_str(), FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                               nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
  });
  {
    UniqueFile f(::CreateFileW(file.c_str(), FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                               nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    each("GetFileInformationByHandle", [&] {
      BY_HANDLE_FILE_INFORMATION info;
      (void)::GetFileInformationByHandle(f.get(), &info);
    });
    each("GetFileInformationByHandleEx(basic)", [&] {
      FILE_BASIC_INFO info;
      (void)::GetFileInformationByHandleEx(f.get(), FileBasicInfo, &info, sizeof info);
    });
  }
  {
    DigestReader reader;
    const std::vector<std::wstring> one = {file};
    each("existing_file_digest_texts(file)", [&] { (void)existing_file_digest_texts(reader, one); });
  }
  each("CreateFileW(read, share all, sequential)", [&] {
    UniqueFile f(::CreateFileW(file.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                               nullptr, OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN, nullptr));
  });
  {
    std::vector<std::uint8_t> buf(256 * 1024);
    each("open+read whole file (256 KiB reads)", [&] {
      UniqueFile f(::CreateFileW(file.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr));
      DWORD got = 1;
      while (got) ::ReadFile(f.get(), buf.data(), static_cast<DWORD>(buf.size()), &got, nullptr);
    });
    each("open+read+md5 whole file", [&] {
      UniqueFile f(::CreateFileW(file.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr));
      Md5 md5;
      DWORD got = 1;
      while (::ReadFile(f.get(), buf.data(), static_cast<DWORD>(buf.size()), &got, nullptr) && got) md5.update(buf.data(), got);
      (void)md5.finish();
    });
  }
  each("std::vector<uint8_t>(256 KiB)", [&] {
    std::vector<std::uint8_t> v(256 * 1024);
    volatile std::uint8_t x = v[1000];
    (void)x;
  });
  each("std::vector<uint8_t>(64 KiB)", [&] {
    std::vector<std::uint8_t> v(64 * 1024);
    volatile std::uint8_t x = v[1000];
    (void)x;
  });
  each("std::vector<uint8_t>(1 MiB)", [&] {
    std::vector<std::uint8_t> v(1024 * 1024);
    volatile std::uint8_t x = v[1000];
    (void)x;
  });
  {
    std::vector<std::uint8_t> buf(256 * 1024);
    each("open(share all, sequential)+read+md5", [&] {
      UniqueFile f(::CreateFileW(file.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                 nullptr, OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN, nullptr));
      Md5 md5;
      DWORD got = 1;
      while (::ReadFile(f.get(), buf.data(), static_cast<DWORD>(buf.size()), &got, nullptr) && got) md5.update(buf.data(), got);
      (void)md5.finish();
    });
  }
  each("GetStdHandle+WriteFile(line)", [&] {
    DWORD n;
    ::WriteFile(::GetStdHandle(STD_OUTPUT_HANDLE), "skip x\n", 7, &n, nullptr);
  });
  return 0;
}

int step_sums(const std::wstring& package_path, const std::wstring& folder) {
  Mapped package_file;
  if (!map_file(package_path, package_file)) return bench::fail("phase_probe: cannot map the package");
  const std::optional<Package> package = parse_package(package_file.bytes);
  if (!package) return bench::fail("phase_probe: not a package");
  double parent = 0, target = 0, digest = 0, decode = 0, write = 0, output = 0;
  DigestReader reader;
  for (const PackageEntry& entry : package->entries) {
    const std::wstring path = join_path(folder, to_wide(entry.name));
    double t = now_ms();
    (void)query_path(parent_path(path));
    double u = now_ms();
    parent += u - t;
    (void)query_path(path);
    t = now_ms();
    target += t - u;
    (void)existing_file_digest_texts(reader, {path});
    u = now_ms();
    digest += u - t;
    write_stdout("skip " + entry.name + "\n");
    t = now_ms();
    output += t - u;
    const std::optional<std::vector<std::uint8_t>> content = decode_whole(entry.data);
    u = now_ms();
    decode += u - t;
    if (content) (void)write_whole_file(path, std::string_view(reinterpret_cast<const char*>(content->data()), content->size()));
    t = now_ms();
    write += t - u;
  }
  char text[300];
  std::snprintf(text, sizeof text,
                "entries %zu\nquery parent %.1f\nquery target %.1f\ndigest %.1f\nskip line %.1f\ndecode %.1f\n"
                "write %.1f\n",
                package->entries.size(), parent, target, digest, output, decode, write);
  write_stderr(text);
  return 0;
}

// The phases of a refresh, as listed at the top; `at` stamps the end of each.
struct Phases {
  std::string line = "phases";
  double last = now_ms();
  void at(const char* name) {
    const double t = now_ms();
    char text[64];
    std::snprintf(text, sizeof text, "\t%s=%.3f", name, t - last);
    line += text;
    last = t;
  }
};

int refresh_phases(double entry, const std::wstring& package_path, const std::wstring& meta_path_given,
                   const std::wstring& times_path) {
  Phases phases;
  char text[64];
  std::snprintf(text, sizeof text, "\tentry=%.3f", entry);
  phases.line += text;
  Mapped package_file, meta_file;
  if (!map_file(package_path, package_file) || !map_file(meta_path_given, meta_file))
    return bench::fail("phase_probe: cannot map the package or meta file");
  const std::string_view builtin_meta(reinterpret_cast<const char*>(meta_file.bytes.data()), meta_file.bytes.size());
  phases.last = now_ms();  // the probe's own file mapping is none of the launcher's work

  keep_output(LOG_LIMIT);
  const UtcTime start = utc_now();
  const std::optional<std::wstring> own_path = own_module_path();
  const std::wstring own_name = last_path_component(own_path.value_or(L""));
  const ArgumentVector args = split_command_line(reinterpret_cast<const char16_t*>(::GetCommandLineW()),
                                                 as_u16(own_path.value_or(L"")));
  ArgumentVector launcher_args;  // a launcher started without arguments
  launcher_args.program_name = args.program_name;
  const Result<LauncherSettings> settings = read_launcher_settings(find_settings_resource());
  if (!settings) return bench::fail("phase_probe: " + settings.error().text);
  const RunPlan plan = decide_run_plan(launcher_args, as_u16(own_name), settings->name_modes);
  phases.at("settings");

  Result<Package> package = select_package(package_file.bytes);
  if (!package) return bench::fail("phase_probe: " + package.error().text);
  phases.at("select");

  const std::optional<std::wstring> data_dir = local_app_data();
  if (!data_dir) return bench::fail("phase_probe: no Local AppData");
  phases.at("appdata");

  const std::wstring folder =
      join_path(*data_dir, to_wide(install_folder_name(package->executable, settings->app_id)));
  const std::wstring meta_path = join_path(folder, to_wide(META_FILE_NAME));
  const DWORD attributes = ::GetFileAttributesW(long_path(folder).c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES || !(attributes & FILE_ATTRIBUTE_DIRECTORY))
    return bench::fail("phase_probe: no install folder (run the launcher once)");
  {
    const MetaFile meta = open_meta_file(meta_path);
    const std::optional<std::string> head =
        meta.how == MetaOpen::plain ? read_up_to(meta.file.get(), META_HEAD_BYTES) : std::nullopt;
    if (!head || !looks_like_own_meta(*head) || !same_app_id(recorded_app_id(*head), settings->app_id))
      return bench::fail("phase_probe: the install folder is not the launcher's");
  }
  phases.at("owner");

  const std::optional<std::uint64_t> builtin = builtin_stamp(builtin_meta);
  std::optional<std::string> meta_toml = builtin ? read_meta_text(meta_path, META_SIZE_LIMIT) : std::nullopt;
  const InstallDecision decision = decide_install(false, builtin, meta_toml);
  if (decision.full) return bench::fail("phase_probe: a full install is due (the install is not current)");
  if (!meta_toml) meta_toml = read_meta_text(meta_path, META_SIZE_LIMIT);
  phases.at("meta");

  RefreshSurvey survey = survey_refresh(folder, package->entries, package->executable);
  if (survey.in_use) return bench::fail("phase_probe: a file is in use");
  phases.at("digests");

  bool dropped_tried = false;
  std::vector<std::string> recorded;
  for (const std::string& name : package->overlay_names)
    if (names_file_inside(name)) recorded.push_back(name);
  const std::vector<std::string> retained = remove_dropped_files(folder, package->overlay_names, &dropped_tried);
  recorded.insert(recorded.end(), retained.begin(), retained.end());
  phases.at("dropped");

  extract_entries(folder, package->entries, FolderState::installed, dropped_tried ? nullptr : &survey.found);
  phases.at("lines");

  const std::string text_now = write_meta(decision.stamp, recorded, settings->app_id);
  if (meta_toml != text_now) (void)replace_meta_file(meta_path, text_now);
  phases.at("record");

  const std::wstring program = join_path(folder, to_wide(package->executable));
  if (launch_installed_program(program, launcher_args.user_arguments, plan.launch, false))
    return bench::fail("phase_probe: the program did not start");
  phases.at("child");

  const std::string name = from_wide(own_name);
  const std::string log = log_entry(log_header_line(start, name, launcher_args.user_arguments), take_kept_output(), LOG_LIMIT);
  (void)write_run_log(folder, log);
  phases.at("log");

  std::snprintf(text, sizeof text, "\tfiles=%zu\n", package->entries.size());
  phases.line += text;
  const UniqueFile out(::CreateFileW(times_path.c_str(), FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                     OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
  DWORD written = 0;
  if (!out || !::WriteFile(out.get(), phases.line.data(), static_cast<DWORD>(phases.line.size()), &written, nullptr))
    return bench::fail("phase_probe: cannot write the times file");
  return 0;
}

}  // namespace

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
  const double startup = since_creation_ms();
  const ArgumentVector args = split_command_line(reinterpret_cast<const char16_t*>(::GetCommandLineW()), u"");
  if (args.user_arguments.size() == 4 && args.user_arguments[0] == "--refresh")
    return refresh_phases(startup, to_wide(args.user_arguments[1]), to_wide(args.user_arguments[2]),
                          to_wide(args.user_arguments[3]));
  if (args.user_arguments.size() == 2 && args.user_arguments[0] == "--primitives")
    return primitives(to_wide(args.user_arguments[1]));
  if (args.user_arguments.size() == 3 && args.user_arguments[0] == "--steps")
    return step_sums(to_wide(args.user_arguments[1]), to_wide(args.user_arguments[2]));
  if (args.user_arguments.size() < 2) return bench::fail("usage: phase_probe <package file> <meta file> [args...]");
  Mapped package_file, meta_file;
  if (!map_file(to_wide(args.user_arguments[0]), package_file) || !map_file(to_wide(args.user_arguments[1]), meta_file))
    return bench::fail("phase_probe: cannot map the package or meta file");
  const std::string_view meta(reinterpret_cast<const char*>(meta_file.bytes.data()), meta_file.bytes.size());
  ArgumentVector launcher_args;
  launcher_args.program_name = args.program_name;
  launcher_args.user_arguments.assign(args.user_arguments.begin() + 2, args.user_arguments.end());

  // The plan as the launcher makes it, with this program's file name as the launcher's.
  const std::wstring own_name = last_path_component(own_module_path().value_or(L""));
  const RunPlan plan = decide_run_plan(launcher_args, as_u16(own_name));

  const double t0 = now_ms();
  Result<Package> package = select_package(package_file.bytes);
  if (!package) return bench::fail("phase_probe: " + package.error().text);
  const double t1 = now_ms();
  // No app id: the bench launchers are built without one (KORVALIN_APP_ID empty).
  const InstallOutcome install = install_package(std::move(*package), plan.install, meta, "");
  const double t2 = now_ms();
  if (install.failure != InstallFailure::none) write_stderr(install.failure_text + "\n");
  // A failed start is timed like a started one; the launcher goes on the same way.
  if (!install.program.empty())
    static_cast<void>(
        launch_installed_program(install.program, launcher_args.user_arguments, plan.launch, install.splash_shown));
  const double t3 = now_ms();
  char text[200];
  std::snprintf(text, sizeof text, "startup %.1f\nselect %.1f\ninstall %.1f\nlaunch %.1f\n", startup, t1 - t0,
                t2 - t1, t3 - t2);
  write_stderr(text);
  return 0;
}
