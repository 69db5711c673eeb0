// install_package's outcome inside this test process, in folders of this process's own under
// Local AppData: each failure comes back as its reason and its line, with what was found of
// the folder, and the installer prints none of them itself.
#include <gtest/gtest.h>
#include <windows.h>

#include <functional>
#include <string>

#include "common/handle_win.h"
#include "common/printable.h"
#include "common/text_win.h"
#include "installer/app_folder.h"
#include "installer/files_win.h"
#include "installer/install_win.h"
#include "installer/meta.h"
#include "std_handles.h"

namespace korvalin {
namespace {

// An app id, and so an install folder, that no other test or process uses.
std::string unique_app_id(int n) {
  // The process id separates test processes that run at once, and n separates the installs within
  // one process.
  return "korvalin-outcome-test-" + std::to_string(::GetCurrentProcessId()) + "-" + std::to_string(n);
}

// Returns void because the ASSERT macros need it. A failed one leaves only this helper, and the
// calling test goes on.
void write_file(const std::wstring& path, std::string_view content) {
  // Share mode 0 shuts out other opens while the handle lives, so it has to be closed on return
  // for the installer, or a case below, to open the file.
  const UniqueFile file(::CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL,
                                      nullptr));
  ASSERT_TRUE(file) << from_wide(path);
  DWORD written = 0;
  ASSERT_TRUE(::WriteFile(file.get(), content.data(), static_cast<DWORD>(content.size()), &written, nullptr));
}

bool exists(const std::wstring& path) { return ::GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

TEST(InstallPackage, EachFailureIsItsReasonAndLineAndNothingIsPrinted) {
  const Result<std::wstring> data = local_app_data();
  ASSERT_TRUE(data.has_value()) << data.error().text;

  // One row per way to fail: how the folder is prepared and what the outcome must then say.
  struct Case {
    const char* what;
    std::string executable;
    // Prepares the folder; what it returns is held (an open file) until the install is done.
    std::function<UniqueFile(const std::wstring& folder)> prepare;
    InstallFailure failure;
    // A function rather than a string, because the expected line quotes the folder, whose path is
    // only worked out in the loop.
    std::function<std::string(const std::wstring& folder)> line;
    bool folder_is_own;
  };
  const std::string unsafe = "..\\outside.exe";
  const Case cases[] = {
      {"another program's files", "app.exe",
       [](const std::wstring& folder) {
         EXPECT_TRUE(create_folder_chain(folder));
         write_file(join_path(folder, L"theirs.txt"), "not the launcher's");
         return UniqueFile();
       },
       InstallFailure::foreign_folder,
       [](const std::wstring& folder) {
         return "not installing into " + printable(from_wide(folder)) +
                ": it holds files and no meta.toml of the launcher";
       },
       false},
      {"another application's meta.toml", "app.exe",
       [](const std::wstring& folder) {
         EXPECT_TRUE(create_folder_chain(folder));
         // This is a well-formed meta.toml, so the refusal rests on its app id and not on a file
         // that cannot be read.
         write_file(join_path(folder, L"meta.toml"), write_meta(1, {}, "someone-else"));
         return UniqueFile();
       },
       InstallFailure::foreign_folder,
       [](const std::wstring& folder) {
         return "not installing into " + printable(from_wide(folder)) +
                ": it belongs to another application (app id \"someone-else\")";
       },
       false},
      {"meta.toml held open", "app.exe",
       [](const std::wstring& folder) {
         EXPECT_TRUE(create_folder_chain(folder));
         const std::wstring meta = join_path(folder, L"meta.toml");
         write_file(meta, "timestamp = 1\n");
         // Opened with share mode 0, so any other open of meta.toml fails while this handle is
         // held. Returning it keeps the file locked through the install.
         return UniqueFile(::CreateFileW(meta.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING,
                                         FILE_ATTRIBUTE_NORMAL, nullptr));
       },
       InstallFailure::meta_in_use,
       [](const std::wstring& folder) {
         return "not installing into " + printable(from_wide(folder)) + ": its meta.toml is in use by another program";
       },
       false},
      {"a program path that leaves the folder", unsafe, [](const std::wstring&) { return UniqueFile(); },
       InstallFailure::unsafe_program_path,
       [&](const std::wstring&) { return "not starting unsafe program path " + printable(unsafe); }, true},
  };

  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string app_id = unique_app_id(++n);
    // The folder name is built from the executable and the app id, as the installer is expected to
    // build it; outcome.folder is compared with this path below.
    const std::wstring folder = join_path(*data, to_wide(install_folder_name(c.executable, app_id)));
    // Must outlive the call to install_package, or the case with the locked meta.toml would find
    // the file free.
    UniqueFile held = c.prepare(folder);
    // A prefix for the redirected streams' files. They lie beside the install folder and not in
    // it, so they cannot be taken for another program's files.
    const std::wstring streams = join_path(*data, to_wide(app_id + "-"));
    InstallOutcome outcome;
    {
      const testing_support::RedirectedStdHandles redirect(streams);
      Package package;
      package.executable = c.executable;
      outcome = install_package(std::move(package), InstallPlan{}, "", app_id);
      // The failure must come back in the outcome only, so nothing may have reached standard
      // error.
      EXPECT_EQ(redirect.err(), "");
    }
    // Done after the block above, when the redirection that used these files has ended.
    for (const wchar_t* name : {L"in.txt", L"out.txt", L"err.txt"}) ::DeleteFileW((streams + name).c_str());
    EXPECT_EQ(outcome.failure, c.failure);
    EXPECT_EQ(outcome.failure_text, c.line(folder));
    EXPECT_TRUE(outcome.program.empty());
    EXPECT_EQ(outcome.folder, folder);
    EXPECT_EQ(outcome.folder_is_own, c.folder_is_own);
    EXPECT_FALSE(outcome.splash_shown);
    // A folder that is not the launcher's keeps what it held.
    if (!c.folder_is_own) {
      // Each case with a foreign folder planted one of these two files, so finding either shows
      // that the refusal left it in place.
      EXPECT_TRUE(exists(join_path(folder, L"meta.toml")) || exists(join_path(folder, L"theirs.txt")));
    }
    // The lock has to go first, since a file opened without sharing cannot be deleted and the tree
    // would stay behind.
    held.reset();
    (void)delete_tree(folder);
  }
}

TEST(InstallPackage, AnInstallGivesTheProgramAndNoFailure) {
  const Result<std::wstring> data = local_app_data();
  ASSERT_TRUE(data.has_value()) << data.error().text;
  // 100 lies clear of the small numbers the cases above count up from 1, so the two tests never
  // share a folder.
  const std::string app_id = unique_app_id(100);
  const std::wstring folder = join_path(*data, to_wide(install_folder_name("app.exe", app_id)));
  Package package;
  package.executable = "app.exe";
  const InstallOutcome outcome = install_package(std::move(package), InstallPlan{true, false}, "", app_id);
  EXPECT_EQ(outcome.failure, InstallFailure::none);
  EXPECT_EQ(outcome.failure_text, "");
  // The test adds no files to the package, so this checks how the program's path is formed, not
  // that a file is there.
  EXPECT_EQ(outcome.program, join_path(folder, L"app.exe"));
  EXPECT_EQ(outcome.folder, folder);
  EXPECT_TRUE(outcome.folder_is_own);
  EXPECT_FALSE(outcome.splash_shown);
  // The install leaves its own meta.toml, the file whose absence made a folder with files count as
  // foreign in the test above.
  EXPECT_TRUE(exists(join_path(folder, L"meta.toml")));
  (void)delete_tree(folder);
}

}  // namespace
}  // namespace korvalin
