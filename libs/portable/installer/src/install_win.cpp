#include "installer/install_win.h"

#include <windows.h>
#include <knownfolders.h>
#include <shlobj.h>

#include "common/console_win.h"
#include "common/dll_search_win.h"
#include "common/handle_win.h"
#include "common/os_error_win.h"
#include "common/printable.h"
#include "common/text_win.h"
#include "installer/app_folder.h"
#include "installer/dropped_win.h"
#include "installer/extract_win.h"
#include "installer/files_win.h"
#include "installer/meta.h"
#include "installer/refresh_win.h"
#include "package/safe_path.h"
#include "ui/splash_win.h"

namespace korvalin {
namespace {

DWORD WINAPI splash_thread(void*) {
  run_splash_window();
  return 0;
}

// Starts the splash window on a detached thread of its own. Fails with the system's error
// when the thread cannot be created.
Result<void> start_splash_thread() {
  const UniqueHandle thread(::CreateThread(nullptr, 0, splash_thread, nullptr, 0, nullptr));
  if (!thread) {
    const DWORD error = ::GetLastError();
    return system_error(error, "failed to spawn thread: " + os_error_text(error));
  }
  return {};
}

// Ends `outcome` with `failure`, told by `text`.
InstallOutcome& fail(InstallOutcome& outcome, InstallFailure failure, std::string text) {
  outcome.failure = failure;
  outcome.failure_text = std::move(text);
  return outcome;
}

// Whose the install folder is: nobody's (missing, or empty but for a partial meta.toml a
// killed run left and the runs' log), the launcher's (it holds a meta.toml that the launcher could have
// written, recording the launcher's app id or, like the launcher, none), another
// application's (a launcher's meta.toml that records another app id, which goes to
// `other_app_id`), another program's, or not to be told while another program holds its
// meta.toml.
enum class FolderOwner { nobody, launcher, other_application, other, meta_in_use };

FolderOwner install_folder_owner(const std::wstring& folder, const std::wstring& meta_path, std::string_view app_id,
                                 std::string& other_app_id) {
  const DWORD attributes = ::GetFileAttributesW(long_path(folder).c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) {
    const DWORD error = ::GetLastError();
    return (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND) ? FolderOwner::nobody : FolderOwner::other;
  }
  if (!(attributes & FILE_ATTRIBUTE_DIRECTORY)) return FolderOwner::other;
  const MetaFile meta = open_meta_file(meta_path);
  switch (meta.how) {
    case MetaOpen::plain: {
      const std::optional<std::string> head = read_up_to(meta.file.get(), META_HEAD_BYTES);
      if (!head || !looks_like_own_meta(*head)) return FolderOwner::other;
      other_app_id = recorded_app_id(*head);
      return same_app_id(other_app_id, app_id) ? FolderOwner::launcher : FolderOwner::other_application;
    }
    case MetaOpen::in_use:
      return FolderOwner::meta_in_use;
    case MetaOpen::missing:
      // A run that could write nothing but its log (a full disk) leaves a folder the next run
      // may still take: the log is kept across a full install, so nothing of it is lost.
      return folder_has_entries(folder, {to_wide(META_PARTIAL_FILE_NAME), to_wide(LOG_FILE_NAME)})
                 ? FolderOwner::other
                 : FolderOwner::nobody;
    case MetaOpen::not_plain:
    case MetaOpen::failed:
      break;
  }
  return FolderOwner::other;
}

// The program to start: `executable` exactly as stored, `.` component included, below
// `folder`, set in `outcome`. It must lie inside the folder like every entry: a path that
// climbs out, or names a drive or a device, would start a program the package does not own.
InstallOutcome program_path(InstallOutcome outcome, const std::string& executable) {
  if (!program_path_inside(executable))
    return fail(outcome, InstallFailure::unsafe_program_path, "not starting unsafe program path " + printable(executable));
  outcome.program = join_path(outcome.folder, to_wide(executable));
  return outcome;
}

}  // namespace

// SHGetKnownFolderPath hands out its buffer on failure too, so it is released on both
// paths. shell32 is loaded from System32 at run time rather than imported: its own
// dependencies are then found only there as well.
Result<std::wstring> local_app_data() {
  using GetKnownFolderPathFn = HRESULT(WINAPI*)(REFKNOWNFOLDERID, DWORD, HANDLE, PWSTR*);
  const auto get_known_folder_path = system_function<GetKnownFolderPathFn>(L"shell32.dll", "SHGetKnownFolderPath");
  const char* const not_found = "not found data local dir";
  if (get_known_folder_path == nullptr) return make_error(ErrorKind::not_found, not_found);
  PWSTR buffer = nullptr;
  const HRESULT hr = get_known_folder_path(FOLDERID_LocalAppData, 0, nullptr, &buffer);
  const bool found = SUCCEEDED(hr) && buffer != nullptr;
  std::wstring folder = found ? std::wstring(buffer) : std::wstring();
  ::CoTaskMemFree(buffer);
  if (!found) return Error{ErrorKind::not_found, static_cast<std::uint32_t>(hr), not_found};
  return folder;
}

InstallOutcome install_package(Package package, const InstallPlan& plan, std::string_view builtin_meta,
                               std::string_view app_id) {
  InstallOutcome outcome;
  const Result<std::wstring> data_dir = local_app_data();
  if (!data_dir) return fail(outcome, InstallFailure::no_local_app_data, data_dir.error().text);
  const std::wstring folder = join_path(*data_dir, to_wide(install_folder_name(package.executable, app_id)));
  outcome.folder = folder;
  const std::wstring meta_path = join_path(folder, to_wide(META_FILE_NAME));

  // A folder of another program that happens to have this name is never touched.
  std::string other_app_id;
  const FolderOwner owner = install_folder_owner(folder, meta_path, app_id, other_app_id);
  if (owner == FolderOwner::other_application) {
    std::string line = "not installing into " + printable(from_wide(folder));
    line.append(": it belongs to another application (");
    if (other_app_id.empty())
      line.append("no app id");
    else
      line.append("app id \"").append(printable(other_app_id)).append("\"");
    return fail(outcome, InstallFailure::foreign_folder, line.append(")"));
  }
  if (owner == FolderOwner::other)
    return fail(outcome, InstallFailure::foreign_folder,
                "not installing into " + printable(from_wide(folder)) +
                    ": it holds files and no meta.toml of the launcher");
  if (owner == FolderOwner::meta_in_use)
    return fail(outcome, InstallFailure::meta_in_use,
                "not installing into " + printable(from_wide(folder)) + ": its meta.toml is in use by another program");
  outcome.folder_is_own = true;

  // meta.toml decides only when the built-in meta text carries a stamp and nothing forces
  // a full install; otherwise it is not read.
  const std::optional<std::uint64_t> builtin = plan.force_full ? std::nullopt : builtin_stamp(builtin_meta);
  std::optional<std::string> meta_toml =
      (!plan.force_full && builtin) ? read_meta_text(meta_path, META_SIZE_LIMIT) : std::nullopt;
  const InstallDecision decision = decide_install(plan.force_full, builtin, meta_toml);

  // Only names that extraction may write are recorded: a name with a line break would
  // otherwise add a record of its own to meta.toml.
  std::vector<std::string> recorded;
  for (const std::string& name : package.overlay_names)
    if (names_file_inside(name)) recorded.push_back(name);

  if (decision.full) {
    if (plan.splash_allowed) {
      outcome.splash_shown = true;
      Result<void> started = start_splash_thread();
      if (!started) {
        outcome.system_code = started.error().code;
        return fail(outcome, InstallFailure::no_splash_thread, std::move(started).error().text);
      }
    }
    // Test-only: with KORVALIN_TEST_HOLD_FULL_INSTALL=<file> set, a full install waits here,
    // its splash up and no file touched yet, until <file> exists (polled every 50 ms, ten
    // minutes at most), so a test sees the splash while the install provably waits. No user
    // sets it; unset, it costs one lookup of the environment.
    wchar_t hold[MAX_PATH];
    const DWORD n = ::GetEnvironmentVariableW(L"KORVALIN_TEST_HOLD_FULL_INSTALL", hold, MAX_PATH);
    if (n && n < MAX_PATH)
      for (int i = 0; i < 12000 && ::GetFileAttributesW(hold) == INVALID_FILE_ATTRIBUTES; ++i) ::Sleep(50);
    // Its own meta.toml stays until the early one below replaces it, so that a run killed
    // while the folder is emptied leaves a folder that the next run still knows as its own.
    // The log of earlier runs stays for good.
    // What cannot be removed stays; the extraction writes over the package's own files.
    (void)empty_folder(folder, {to_wide(META_FILE_NAME), to_wide(LOG_FILE_NAME)});
  }
  // A folder that is new, or was just emptied, gets a meta.toml before its first file, with
  // stamp 0, which no launcher's stamp equals: a run killed from here on leaves a folder
  // that the next run recognises and installs afresh.
  const bool fresh = decision.full || owner == FolderOwner::nobody;
  // What meta.toml holds now, so that a refresh that changes nothing of it does not write it
  // (its write is flushed to the disk, which an unchanged refresh need not wait for).
  if (fresh)
    meta_toml.reset();
  else if (!meta_toml)
    meta_toml = read_meta_text(meta_path, META_SIZE_LIMIT);
  const auto record = [&](std::uint64_t stamp) {
    std::string text = write_meta(stamp, recorded, app_id);
    if (meta_toml == text) return;
    // A failed write leaves the old file or none; the next run decides from that.
    if (replace_meta_file(meta_path, text))
      meta_toml = std::move(text);
    else
      meta_toml.reset();
  };
  if (fresh) {
    (void)create_folder_chain(folder);  // a folder that cannot be made fails each write into it
    record(0);
  }

  // A refresh first finds out whether it can replace every file it would, and otherwise
  // changes nothing: a running program is never started against files of another release.
  std::optional<RefreshSurvey> survey;
  if (!fresh) {
    survey = survey_refresh(folder, package.entries, package.executable);
    if (survey->in_use) {
      write_stdout("update waits for the next start: " + package.entries[*survey->in_use].name + " is in use\n");
      return program_path(std::move(outcome), package.executable);
    }
  }

  bool dropped_tried = false;
  const std::vector<std::string> retained = remove_dropped_files(folder, package.overlay_names, &dropped_tried);
  recorded.insert(recorded.end(), retained.begin(), retained.end());

  // A refresh that brings files of a package resource records them before it writes them:
  // a run killed half-way then leaves no resource file off the record, and a later run
  // whose resource no longer provides it removes it.
  if (!fresh && !package.overlay_names.empty()) record(decision.stamp);

  // A removed file may have been a second name of an entry's target: its digest is stale.
  extract_entries(folder, package.entries, fresh ? FolderState::fresh : FolderState::installed,
                  (survey && !dropped_tried) ? &survey->found : nullptr);

  record(decision.stamp);

  return program_path(std::move(outcome), package.executable);
}

}  // namespace korvalin
