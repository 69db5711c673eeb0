// launch_installed_program on the recorder program, inside this test process: what the
// child receives (command line, arguments, variables, standard handles) and what the
// launcher writes. The Windows version branch taken is the one this system reports.
#include "launcher/launch_win.h"

#include <gtest/gtest.h>
#include <windows.h>

#include "common/module_win.h"
#include "common/os_error_win.h"
#include "common/text_win.h"
#include "launcher/child_process.h"
#include "launcher/command_line.h"
#include "recorder_record.h"
#include "std_handles.h"
#include "../unit/nasty_arguments.h"

namespace korvalin {
namespace {

using testing_support::read_file;
using testing_support::RecorderFolder;
using testing_support::RecorderRecord;
using testing_support::RedirectedStdHandles;
using testing_support::wait_for_record;
using Args = std::vector<std::string>;

// Sets or removes a variable of this process for the lifetime of the object.
class ScopedVariable {
 public:
  // Passing nullptr as the value removes the variable, so a test can rule out whatever its own
  // environment happens to hold.
  ScopedVariable(const wchar_t* name, const wchar_t* value) : name_(name) {
    wchar_t buf[32768];
    // The result is 0 when the variable is absent or empty, and on success it is the length
    // without the terminator. In the 0 case old_ stays unset and the destructor removes the
    // variable.
    const DWORD n = ::GetEnvironmentVariableW(name, buf, 32768);
    if (n > 0 && n < 32768) old_ = std::wstring(buf, n);
    ::SetEnvironmentVariableW(name, value);
  }
  ~ScopedVariable() { ::SetEnvironmentVariableW(name_, old_ ? old_->c_str() : nullptr); }

 private:
  // Only the pointer is kept and the destructor reads it again, so the name must outlive the
  // object. The tests pass string literals.
  const wchar_t* name_;
  std::optional<std::wstring> old_;
};

std::wstring own_file_name() { return last_path_component(own_module_path().value_or(L"")); }

// The plan of a run of this test program started as `program_name` with no arguments, as
// the launcher makes it: KORVALIN_APPNAME is then this program's own file name.
LaunchPlan plan_for(const std::string& program_name) {
  // The plan depends on two names: program_name selects the mode argument, while this module's
  // real file name is passed separately. One test binary can therefore play every named variant.
  return decide_run_plan({program_name, {}}, as_u16(own_file_name())).launch;
}
// The plan without a mode argument, built on first use and then shared. The reference stays valid
// for all later tests.
const LaunchPlan& plain_plan() {
  static const LaunchPlan plan = plan_for("app.exe");
  return plan;
}

// While known is false, the zeros in major and minor mean nothing.
struct Version {
  bool known = false;
  unsigned long major = 0, minor = 0;
};
Version system_version() {
  using Fn = LONG(WINAPI*)(OSVERSIONINFOW*);
  // RtlGetVersion is looked up at run time in ntdll.dll, which is loaded in every Windows process.
  // Unlike GetVersionEx, its answer does not depend on the program's manifest.
  const auto fn = reinterpret_cast<Fn>(
      reinterpret_cast<void*>(::GetProcAddress(::GetModuleHandleW(L"ntdll.dll"), "RtlGetVersion")));
  OSVERSIONINFOW info{};
  // The size must be filled in before the call, because the function uses it to tell which
  // structure it was given.
  info.dwOSVersionInfoSize = sizeof info;
  // A negative NTSTATUS means failure. The default Version then has known false, which stops the
  // version test at its ASSERT.
  if (fn == nullptr || fn(&info) < 0) return {};
  return {true, info.dwMajorVersion, info.dwMinorVersion};
}

// Launches the recorder and waits for its record. ASSERT macros need a void function, so failures
// are noted with EXPECT and an empty record is returned, letting the caller's own checks still
// run.
RecorderRecord launch_and_record(const RecorderFolder& folder, const Args& args, const LaunchPlan& plan,
                                 bool splash_shown) {
  EXPECT_TRUE(launch_installed_program(folder.recorder(), args, plan, splash_shown).has_value());
  std::optional<RecorderRecord> record = wait_for_record(folder.record());
  EXPECT_TRUE(record.has_value()) << "the recorder wrote no complete record";
  return record.value_or(RecorderRecord{});
}

TEST(LaunchInstalledProgram, PassesNastyArgumentsUnchanged) {
  const RecorderFolder folder;
  // Declared after folder, so it is destroyed first, while the folder its files are in still
  // exists.
  const RedirectedStdHandles redirect(folder.path() + L"launcher-");
  const ScopedVariable no_foreground(L"SET_FOREGROUND_WINDOW", nullptr);
  const RecorderRecord r = launch_and_record(folder, nasty_arguments(), plain_plan(), false);

  const std::string path = from_wide(folder.recorder());
  // Compares the raw command line as the child saw it, before any splitting. The argv check below
  // then shows that this text splits back into the same arguments.
  EXPECT_EQ(r.command_line, from_wide(std::wstring(as_wide(child_command_line(as_u16(folder.recorder()),
                                                                               nasty_arguments())))));
  Args expected = {path};
  expected.insert(expected.end(), nasty_arguments().begin(), nasty_arguments().end());
  EXPECT_EQ(r.argv, expected);
  // KORVALIN_APPNAME is the plan's file name: the running module's (this test program).
  EXPECT_EQ(r.app_name, from_wide(own_file_name()));
  EXPECT_EQ(r.set_foreground_window, std::nullopt);
  EXPECT_EQ(redirect.err(), "");
}

TEST(LaunchInstalledProgram, NamedVariantsGetTheirModeArgument) {
  struct Case {
    std::string program_name;  // install-named, quick-support-named, both, neither
    Args expected;
  };
  // The third name carries both markers and expects only --install, so install takes precedence
  // over quick support. The last expects argv to hold the program path alone.
  const Case cases[] = {
      {"AppInstall.exe", {"--install"}},
      {"app-qs.exe", {"--quick_support"}},
      {"x-qs-AppInstall.exe", {"--install"}},
      {"app.exe", {}},
  };
  for (const Case& c : cases) {
    // A new folder for each case, so that the record of an earlier case cannot be taken for this
    // one's.
    const RecorderFolder folder;
    const RedirectedStdHandles redirect(folder.path() + L"launcher-");
    const RecorderRecord r = launch_and_record(folder, {}, plan_for(c.program_name), false);
    Args expected = {from_wide(folder.recorder())};
    expected.insert(expected.end(), c.expected.begin(), c.expected.end());
    EXPECT_EQ(r.argv, expected) << c.program_name;
  }
}

TEST(LaunchInstalledProgram, ForegroundVariableOnlyWhenTheSplashWasShown) {
  {
    const RecorderFolder folder;
    const RedirectedStdHandles redirect(folder.path() + L"launcher-");
    const ScopedVariable unset(L"SET_FOREGROUND_WINDOW", nullptr);
    EXPECT_EQ(launch_and_record(folder, {"a"}, plain_plan(), true).set_foreground_window, "1");
    EXPECT_EQ(redirect.err(), "");
  }
  {
    // Without the splash an inherited value passes through untouched...
    const RecorderFolder folder;
    const RedirectedStdHandles redirect(folder.path() + L"launcher-");
    // Windows ignores letter case in variable names, so this sets the same variable that the
    // launcher spells in capitals.
    const ScopedVariable inherited(L"set_Foreground_Window", L"inherited");
    EXPECT_EQ(launch_and_record(folder, {"a"}, plain_plan(), false).set_foreground_window, "inherited");
  }
  {
    // ...and with it the value is replaced, whatever the letter case of the inherited name.
    const RecorderFolder folder;
    const RedirectedStdHandles redirect(folder.path() + L"launcher-");
    const ScopedVariable inherited(L"set_Foreground_Window", L"inherited");
    // Simply adding an entry would leave two names differing only in case, and the child might
    // then read the old value. Getting "1" shows that the inherited one did not win.
    EXPECT_EQ(launch_and_record(folder, {}, plain_plan(), true).set_foreground_window, "1");
  }
  {
    const RecorderFolder folder;
    const RedirectedStdHandles redirect(folder.path() + L"launcher-");
    const ScopedVariable unset(L"SET_FOREGROUND_WINDOW", nullptr);
    // Unlike the foreground variable, this one is replaced even without the splash: the child must
    // see the plan's name, not inherited.exe.
    const ScopedVariable app_name(L"KORVALIN_APPNAME", L"inherited.exe");
    const RecorderRecord r = launch_and_record(folder, {}, plain_plan(), false);
    EXPECT_EQ(r.set_foreground_window, std::nullopt);
    EXPECT_EQ(r.app_name, from_wide(own_file_name()));
  }
}

TEST(LaunchInstalledProgram, VersionLinesAndStandardHandles) {
  const RecorderFolder folder;
  const RedirectedStdHandles redirect(folder.path() + L"launcher-");
  const RecorderRecord r = launch_and_record(folder, {}, plain_plan(), false);
  const Version v = system_version();
  ASSERT_TRUE(v.known);
  // Windows 7 reports itself as 6.1. On a 10.0 system the expected lines end with "Windows
  // version: 10.0" and "is windows7: false".
  const bool windows7 = v.major == 6 && v.minor == 1;
  const std::string lines = "executing " + from_wide(folder.recorder()) + "\nWindows version: " +
                            std::to_string(v.major) + "." + std::to_string(v.minor) + "\nis windows7: " +
                            (windows7 ? "true" : "false") + "\n";
  if (windows7) {
    // The null device for all three, although this process's own streams are files.
    EXPECT_EQ(r.stdin_kind, "nul");
    EXPECT_EQ(r.stdout_kind, "nul");
    EXPECT_EQ(r.stderr_kind, "nul");
    // The child's write succeeds, yet the exact comparison below finds only the launcher's lines,
    // so the text went to the null device.
    EXPECT_EQ(r.stdout_write, "ok");
    EXPECT_EQ(redirect.out(), lines);
    EXPECT_EQ(redirect.err(), "");
  } else {
    // Duplicates of this process's files: the child writes into them.
    EXPECT_EQ(r.stdin_kind, "file");
    EXPECT_EQ(r.stdout_kind, "file");
    EXPECT_EQ(r.stderr_kind, "file");
    // Duplicated handles share one file position, so the child's line lands after the launcher's.
    // The launcher's lines must already be written when the child starts.
    EXPECT_EQ(redirect.out(), lines + "recorder stdout\n");
    EXPECT_EQ(redirect.err(), "recorder stderr\n");
  }
}

TEST(LaunchInstalledProgram, MissingProgramIsReportedOnlyAfterTheSplash) {
  const RecorderFolder folder;
  const std::wstring missing = folder.path() + L"missing.exe";
  {
    const RedirectedStdHandles redirect(folder.path() + L"launcher-");
    // Told to the caller in both cases, which shows it to a person without standard error.
    const Result<void> started = launch_installed_program(missing, {"a"}, plain_plan(), false);
    ASSERT_FALSE(started.has_value());
    EXPECT_EQ(started.error().kind, ErrorKind::system);
    // Code 2 is ERROR_FILE_NOT_FOUND: the folder exists but the program does not.
    EXPECT_EQ(started.error().code, 2u);
    EXPECT_EQ(started.error().text, os_error_text(2));
    // rfind with position 0 tests only for a prefix. The "executing" line is thus written even
    // when the start then fails.
    EXPECT_EQ(redirect.out().rfind("executing " + from_wide(missing) + "\n", 0), 0u) << redirect.out();
    EXPECT_EQ(redirect.err(), "");
  }
  {
    const RedirectedStdHandles redirect(folder.path() + L"launcher-");
    const Result<void> started = launch_installed_program(missing, {}, plain_plan(), true);
    ASSERT_FALSE(started.has_value());
    EXPECT_EQ(started.error().code, 2u);
    const std::string err = redirect.err();
    EXPECT_EQ(err.rfind("Os { code: 2, kind: NotFound, message: \"", 0), 0u) << err;
    // Being longer than the same line with an empty message proves that some system text was
    // filled in, without depending on the system's language.
    EXPECT_GT(err.size(), std::string("Os { code: 2, kind: NotFound, message: \"\" }\n").size()) << err;
    EXPECT_EQ(err.substr(err.size() > 4 ? err.size() - 4 : 0), "\" }\n") << err;
    // The first line break is also the last character, so the whole report takes one line.
    EXPECT_EQ(err.find('\n'), err.size() - 1) << err;
  }
  {
    // Here the folder itself is missing, which gives code 3, ERROR_PATH_NOT_FOUND. The report
    // still names the kind NotFound.
    const RedirectedStdHandles redirect(folder.path() + L"launcher-");
    EXPECT_EQ(
        launch_installed_program(folder.path() + L"no such folder\\app.exe", {}, plan_for("AppInstall.exe"), true)
            .error()
            .code,
        3u);
    EXPECT_EQ(redirect.err().rfind("Os { code: 3, kind: NotFound, message: \"", 0), 0u) << redirect.err();
  }
}

TEST(LaunchInstalledProgram, ReturnsWhileTheChildKeepsRunning) {
  const RecorderFolder folder;
  const RedirectedStdHandles redirect(folder.path() + L"launcher-");
  const ScopedVariable sleep(L"RECORDER_SLEEP_MS", L"4000");
  EXPECT_TRUE(launch_installed_program(folder.recorder(), {}, plain_plan(), false).has_value());
  // The child sleeps for four seconds before it finishes, so a launcher that waited for its exit
  // would find this file already present.
  EXPECT_FALSE(testing_support::file_exists(folder.finished()));
  EXPECT_TRUE(wait_for_record(folder.record()).has_value());
  EXPECT_FALSE(testing_support::file_exists(folder.finished()));
  bool finished = false;
  // Polls every 50 ms, at most 600 times, which allows about 30 seconds. Waiting also keeps folder
  // alive until the child is done with it.
  for (int i = 0; i < 600 && !finished; ++i, ::Sleep(50)) finished = testing_support::file_exists(folder.finished());
  EXPECT_TRUE(finished) << "the recorder did not finish its sleep";
}

// The handles open in this process, found by probing every handle value (GetProcessHandleCount
// is not implemented everywhere; handle values are multiples of 4).
std::size_t open_handle_count() {
  std::size_t n = 0;
  // Probes 4 to 0x7FFC, 8191 values in all. The call fails for a value that is not an open handle,
  // so only open ones are counted.
  for (std::uintptr_t v = 4; v < 0x8000; v += 4) {
    DWORD flags = 0;
    if (::GetHandleInformation(reinterpret_cast<HANDLE>(v), &flags)) ++n;
  }
  return n;
}

TEST(LaunchInstalledProgram, ClosesEveryHandleItOpens) {
  const RecorderFolder folder;
  const RedirectedStdHandles redirect(folder.path() + L"launcher-");
  // A first start lets the system set up whatever it keeps for later process creations.
  ASSERT_TRUE(launch_installed_program(folder.recorder(), {}, plain_plan(), true).has_value());
  // The first record is deleted next, so that the last wait in this test can only be met by the
  // second child.
  ASSERT_TRUE(wait_for_record(folder.record()).has_value());
  ::DeleteFileW(folder.record().c_str());

  const std::size_t before = open_handle_count();
  // If probing did not work at all, both counts would be 0 and the comparison would pass without
  // proving anything.
  ASSERT_GT(before, 0u);
  EXPECT_TRUE(launch_installed_program(folder.recorder(), {"x"}, plain_plan(), true).has_value());
  EXPECT_FALSE(launch_installed_program(folder.path() + L"missing.exe", {}, plain_plan(), true).has_value());
  EXPECT_FALSE(launch_installed_program(folder.path() + L"missing.exe", {}, plain_plan(), false).has_value());
  // One count covers a successful start and failures with and without the splash. It is taken
  // before waiting for the record, so that only the launcher's own handles can change it.
  EXPECT_EQ(open_handle_count(), before);
  EXPECT_TRUE(wait_for_record(folder.record()).has_value());
}

}  // namespace
}  // namespace korvalin
