// bench_runner.exe <plan file> <rounds> [<warm-up rounds>]
//
// Times programs from inside Windows, so the figures leave out the Linux-side start of the
// runner itself. The plan file holds one case per line (UTF-8, fields separated by tabs;
// empty lines and lines starting with '#' are skipped):
//
//   <name> TAB <until> TAB <clean folder or -> TAB <command line>
//
// <until> says where the clock stops, counted from just before CreateProcessW:
//   exit   the started process has ended;
//   child  the started process has created its first child process;
//   tree   the started process and everything it started have ended.
// Each round runs every case once, in plan order rotated by the round number, so no case
// always follows the same one. Before each run the clean folder (when given) is deleted
// with everything in it, untimed; after each run the runner waits, untimed, until every
// process of the run has ended. Every process of a run sits in a job object of its own.
//
// Output, one line per case, tab-separated, times in milliseconds:
//   case <name> <median> <min> <max> <every run's time, comma-separated>
// Memory and CPU-time counters are left out on purpose: Wine 8 fills them from /proc of the
// process's Linux side, which is gone once the process has ended, so GetProcessMemoryInfo
// gives zeros and GetProcessTimes unrelated figures; bench/peakmem.py samples from Linux.
// Exit status 0; 1 when a run's process exits with a non-zero status or cannot be
// started, 2 for a bad plan.
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "common/handle_win.h"
#include "common/text_win.h"
#include "launcher/command_line.h"

using namespace korvalin;

namespace {

enum class Until { exit, child, tree };

struct Case {
  std::string name;
  Until until = Until::exit;
  std::wstring clean;
  std::wstring command_line;
  std::vector<double> times;
};

std::vector<std::string> split_tabs(const std::string& line) {
  std::vector<std::string> out;
  std::size_t start = 0;
  for (int field = 0; field < 3; ++field) {
    const std::size_t tab = line.find('\t', start);
    if (tab == std::string::npos) return {};
    out.push_back(line.substr(start, tab - start));
    start = tab + 1;
  }
  out.push_back(line.substr(start));
  return out;
}

bool read_plan(const std::wstring& path, std::vector<Case>& cases) {
  std::ifstream in{std::filesystem::path(path)};
  if (!in) return false;
  std::string line;
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty() || line[0] == '#') continue;
    const std::vector<std::string> f = split_tabs(line);
    if (f.size() != 4 || f[0].empty() || f[3].empty()) return false;
    Case c;
    c.name = f[0];
    if (f[1] == "exit") c.until = Until::exit;
    else if (f[1] == "child") c.until = Until::child;
    else if (f[1] == "tree") c.until = Until::tree;
    else return false;
    if (f[2] != "-") c.clean = to_wide(f[2]);
    c.command_line = to_wide(f[3]);
    cases.push_back(std::move(c));
  }
  return !cases.empty();
}

double now_ms() {
  static const double ticks_per_ms = [] {
    LARGE_INTEGER f;
    ::QueryPerformanceFrequency(&f);
    return static_cast<double>(f.QuadPart) / 1000.0;
  }();
  LARGE_INTEGER t;
  ::QueryPerformanceCounter(&t);
  return static_cast<double>(t.QuadPart) / ticks_per_ms;
}

// Waits for the next job message; false on timeout.
bool next_message(HANDLE port, DWORD& message, DWORD_PTR& detail, DWORD timeout_ms) {
  ULONG_PTR key = 0;
  LPOVERLAPPED overlapped = nullptr;
  if (!::GetQueuedCompletionStatus(port, &message, &key, &overlapped, timeout_ms)) return false;
  detail = reinterpret_cast<DWORD_PTR>(overlapped);
  return true;
}

// One timed run of `c`; false (with a line on standard error) when it fails.
bool run_once(Case& c, bool record, HANDLE null_in, HANDLE null_out) {
  if (!c.clean.empty()) {
    std::error_code ignored;
    std::filesystem::remove_all(std::filesystem::path(c.clean), ignored);
  }
  UniqueHandle job(::CreateJobObjectW(nullptr, nullptr));
  UniqueHandle port(::CreateIoCompletionPort(INVALID_HANDLE_VALUE, nullptr, 0, 1));
  JOBOBJECT_ASSOCIATE_COMPLETION_PORT assoc{};
  assoc.CompletionKey = job.get();
  assoc.CompletionPort = port.get();
  if (!job || !port ||
      !::SetInformationJobObject(job.get(), JobObjectAssociateCompletionPortInformation, &assoc, sizeof(assoc))) {
    std::fprintf(stderr, "bench_runner: cannot set up a job object (error %lu)\n", ::GetLastError());
    return false;
  }

  STARTUPINFOW startup{};
  startup.cb = sizeof(startup);
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = null_in;
  startup.hStdOutput = null_out;
  startup.hStdError = null_out;
  PROCESS_INFORMATION pi{};
  std::wstring line = c.command_line;
  const double start = now_ms();
  if (!::CreateProcessW(nullptr, line.data(), nullptr, nullptr, TRUE, CREATE_SUSPENDED, nullptr, nullptr, &startup,
                        &pi)) {
    std::fprintf(stderr, "bench_runner: %s: cannot start (error %lu)\n", c.name.c_str(), ::GetLastError());
    return false;
  }
  UniqueHandle process(pi.hProcess);
  UniqueHandle thread(pi.hThread);
  if (!::AssignProcessToJobObject(job.get(), process.get())) {
    std::fprintf(stderr, "bench_runner: cannot assign to the job (error %lu)\n", ::GetLastError());
    ::TerminateProcess(process.get(), 1);
    return false;
  }
  ::ResumeThread(thread.get());

  constexpr DWORD TIMEOUT_MS = 120000;
  double stop = 0;
  bool tree_done = false;
  if (c.until == Until::exit) {
    ::WaitForSingleObject(process.get(), TIMEOUT_MS);
    stop = now_ms();
  } else {
    DWORD message = 0;
    DWORD_PTR detail = 0;
    while (next_message(port.get(), message, detail, TIMEOUT_MS)) {
      if (c.until == Until::child && message == JOB_OBJECT_MSG_NEW_PROCESS && detail != pi.dwProcessId) break;
      if (message == JOB_OBJECT_MSG_ACTIVE_PROCESS_ZERO) {
        tree_done = true;
        break;
      }
    }
    stop = now_ms();
    if (c.until == Until::child && tree_done) {
      std::fprintf(stderr, "bench_runner: %s: ended without starting a child\n", c.name.c_str());
      return false;
    }
  }
  // Untimed: let every process of the run end before the next run starts.
  if (!tree_done) {
    DWORD message = 0;
    DWORD_PTR detail = 0;
    while (next_message(port.get(), message, detail, TIMEOUT_MS))
      if (message == JOB_OBJECT_MSG_ACTIVE_PROCESS_ZERO) break;
  }
  if (::WaitForSingleObject(process.get(), 0) != WAIT_OBJECT_0) {
    std::fprintf(stderr, "bench_runner: %s: still running after %lu ms\n", c.name.c_str(), TIMEOUT_MS);
    ::TerminateJobObject(job.get(), 1);
    return false;
  }
  DWORD status = 0;
  ::GetExitCodeProcess(process.get(), &status);
  if (status != 0) {
    std::fprintf(stderr, "bench_runner: %s: exit status %lu\n", c.name.c_str(), status);
    return false;
  }
  if (record) {
    c.times.push_back(stop - start);
  }
  return true;
}

double median(std::vector<double> v) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  const std::size_t n = v.size();
  return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

}  // namespace

int wmain() {
  const ArgumentVector args = split_command_line(reinterpret_cast<const char16_t*>(::GetCommandLineW()), u"");
  const auto& a = args.user_arguments;
  if (a.size() < 2 || a.size() > 3) {
    std::fprintf(stderr, "usage: bench_runner <plan file> <rounds> [<warm-up rounds>]\n");
    return 2;
  }
  const int rounds = std::atoi(a[1].c_str());
  const int warmup = a.size() > 2 ? std::atoi(a[2].c_str()) : 0;
  std::vector<Case> cases;
  if (rounds < 1 || warmup < 0 || !read_plan(to_wide(a[0]), cases)) {
    std::fprintf(stderr, "bench_runner: bad plan or round count\n");
    return 2;
  }

  SECURITY_ATTRIBUTES inherit{sizeof(inherit), nullptr, TRUE};
  UniqueFile null_in(::CreateFileW(L"NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit, OPEN_EXISTING,
                                   0, nullptr));
  UniqueFile null_out(::CreateFileW(L"NUL", GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit,
                                    OPEN_EXISTING, 0, nullptr));

  for (int round = 0; round < warmup + rounds; ++round) {
    for (std::size_t i = 0; i < cases.size(); ++i) {
      Case& c = cases[(i + static_cast<std::size_t>(round)) % cases.size()];
      if (!run_once(c, round >= warmup, null_in.get(), null_out.get())) return 1;
    }
  }

  for (const Case& c : cases) {
    std::ostringstream all;
    for (std::size_t i = 0; i < c.times.size(); ++i) all << (i ? "," : "") << c.times[i];
    std::printf("case\t%s\t%.2f\t%.2f\t%.2f\t%s\n", c.name.c_str(), median(c.times),
                *std::min_element(c.times.begin(), c.times.end()), *std::max_element(c.times.begin(), c.times.end()),
                all.str().c_str());
  }
  return 0;
}
