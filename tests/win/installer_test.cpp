// The installer's Win32 steps inside this test process, on a scratch folder: extraction
// lines and digest texts, streams that do not decode, unsafe names, deletion of a tree
// with read-only parts, and dropped files matched by entry key against overlay names.
#include <gtest/gtest.h>
#include <windows.h>

#include <optional>
#include <utility>
#include <vector>

#include "common/md5.h"
#include "common/md5_lanes.h"
#include "common/text_win.h"
#include "installer/dropped_win.h"
#include "installer/extract_win.h"
#include "installer/files_win.h"
#include "installer/refresh_win.h"
#include "std_handles.h"

namespace korvalin {
namespace {

// A Brotli stream of uncompressed meta-blocks: enough to carry any content without an
// encoder.
std::vector<std::uint8_t> stored_stream(std::string_view content) {
  std::vector<std::uint8_t> out;
  std::uint32_t acc = 0;
  int bits = 0;
  auto put = [&](std::uint32_t value, int count) {
    for (int i = 0; i < count; ++i) {
      acc |= ((value >> i) & 1u) << bits;
      if (++bits == 8) {
        out.push_back(static_cast<std::uint8_t>(acc));
        acc = 0;
        bits = 0;
      }
    }
  };
  auto align = [&] {
    if (bits > 0) put(0, 8 - bits);
  };
  put(0, 1);  // window 2^16 - 16
  for (std::size_t start = 0; start < content.size(); start += 65536) {
    const std::string_view chunk = content.substr(start, 65536);
    put(0, 1);                                             // ISLAST
    put(0, 2);                                             // MNIBBLES: 4
    put(static_cast<std::uint32_t>(chunk.size() - 1), 16);  // MLEN - 1
    put(1, 1);                                             // ISUNCOMPRESSED
    align();
    out.insert(out.end(), chunk.begin(), chunk.end());
  }
  put(1, 1);  // ISLAST
  put(1, 1);  // ISLASTEMPTY
  align();
  return out;
}

// Entries that own their bytes: PackageEntry only views them.
struct TestPackage {
  struct Item {
    std::string name;
    std::vector<std::uint8_t> data;
    std::string md5;
  };
  std::vector<Item> items;
  void add(std::string name, std::string_view content) {
    items.push_back({std::move(name), stored_stream(content), md5_hex(content.data(), content.size())});
  }
  void add_raw(std::string name, std::vector<std::uint8_t> data, std::string md5) {
    items.push_back({std::move(name), std::move(data), std::move(md5)});
  }
  std::vector<PackageEntry> entries() const {
    std::vector<PackageEntry> list;
    for (const Item& i : items) list.push_back({i.name, ByteView(i.data.data(), i.data.size()), i.md5});
    return list;
  }
};

// A fresh folder under the temporary folder, deleted at the end.
class ScratchFolder {
 public:
  ScratchFolder() {
    wchar_t temp[MAX_PATH + 1];
    const DWORD n = ::GetTempPathW(MAX_PATH + 1, temp);
    static int counter = 0;
    path_ = std::wstring(temp, n) + L"kv-installer-test-" + std::to_wstring(::GetCurrentProcessId()) + L"-" +
            std::to_wstring(++counter);
    (void)delete_tree(path_);
    ::CreateDirectoryW(path_.c_str(), nullptr);
  }
  ~ScratchFolder() { (void)delete_tree(path_); }
  const std::wstring& path() const { return path_; }
  std::wstring operator/(std::wstring_view relative) const { return join_path(path_, relative); }

 private:
  std::wstring path_;
};

using testing_support::RedirectedStdHandles;

std::string content_of(const std::wstring& path) { return read_whole_text(path, UINT64_MAX).value_or("<missing>"); }

TEST(ExtractEntries, WritesMissingFilesSilentlyThenSkipsOrRewritesByDigestText) {
  const ScratchFolder scratch;
  RedirectedStdHandles output(scratch / L"captured-");
  const std::wstring folder = scratch / L"app";
  const std::string folder_text = from_wide(folder);
  const std::string upper_md5 = "8D777F385D3DFEC8815D20F7496026DC";  // MD5 of "data", upper case
  TestPackage package;
  package.add(".\\a.txt", "alpha");
  package.add_raw(".\\upper.txt", stored_stream("data"), upper_md5);
  package.add("nested/deeper\\c.txt", "gamma");
  package.add(".\\big.bin", std::string(200'000, 'z'));
  package.add(".", "the folder itself");

  extract_entries(folder, package.entries());
  const std::string folder_digest = md5_hex("", 0);
  // Only "." names an existing target on the first run: the folder, read as empty.
  EXPECT_EQ(output.take_out(), "writing " + folder_text + "\\.\n" + md5_hex("the folder itself", 17) + " -> " +
                                   folder_digest + "\n");
  EXPECT_EQ(content_of(folder + L"\\a.txt"), "alpha");
  EXPECT_EQ(content_of(folder + L"\\upper.txt"), "data");
  EXPECT_EQ(content_of(folder + L"\\nested\\deeper\\c.txt"), "gamma");
  EXPECT_EQ(content_of(folder + L"\\big.bin"), std::string(200'000, 'z'));
  // The folder cannot be replaced by a file: the failure is reported, the folder stays.
  EXPECT_TRUE(output.take_err().starts_with("failed to write .: "));
  EXPECT_EQ(query_path(folder), PathKind::folder);

  ASSERT_TRUE(write_whole_file(folder + L"\\a.txt", std::string_view("changed")));
  extract_entries(folder, package.entries());
  EXPECT_EQ(output.take_out(),
            "writing " + folder_text + "\\.\\a.txt\n" + md5_hex("alpha", 5) + " -> " + md5_hex("changed", 7) + "\n" +
                // An upper-case digest text never matches: rewritten on every run.
                "writing " + folder_text + "\\.\\upper.txt\n" + upper_md5 + " -> " + md5_hex("data", 4) + "\n" +
                "skip nested/deeper\\c.txt\n"
                "skip .\\big.bin\n"
                "writing " + folder_text + "\\.\n" + md5_hex("the folder itself", 17) + " -> " + folder_digest + "\n");
  EXPECT_EQ(content_of(folder + L"\\a.txt"), "alpha");
  EXPECT_TRUE(output.take_err().starts_with("failed to write .: "));
}

// Content whose digest differs from the entry's MD5 text is never installed: not over an
// older file, not where none was. The check ignores letter case; the line shows both.
TEST(ExtractEntries, DamagedContentLeavesTargetsAsTheyWere) {
  const ScratchFolder scratch;
  RedirectedStdHandles output(scratch / L"captured-");
  const std::wstring folder = scratch / L"app";
  TestPackage good;
  good.add(".\\kept.txt", "good");
  extract_entries(folder, good.entries());
  ASSERT_EQ(content_of(folder + L"\\kept.txt"), "good");

  const std::string new_md5 = md5_hex("new", 3);
  TestPackage damaged;
  damaged.add_raw(".\\kept.txt", stored_stream("nex"), new_md5);
  damaged.add_raw(".\\missing.txt", stored_stream("nex"), new_md5);
  damaged.add_raw("bad md5.txt", stored_stream("bad"), "\xFF" + std::string(31, '0'));
  damaged.add_raw(".\\upper.txt", stored_stream("data"), "8D777F385D3DFEC8815D20F7496026DC");
  for (int run = 0; run < 2; ++run) {  // the next run tries again
    (void)output.take_out();
    extract_entries(folder, damaged.entries());
    const std::string nex = md5_hex("nex", 3);
    EXPECT_EQ(output.take_err(), "damaged entry .\\kept.txt: expected " + new_md5 + ", decoded " + nex + "\n" +
                                     "damaged entry .\\missing.txt: expected " + new_md5 + ", decoded " + nex + "\n" +
                                     // The invalid byte is shown as U+FFFD.
                                     "damaged entry bad md5.txt: expected \xEF\xBF\xBD" + std::string(31, '0') +
                                     ", decoded " + md5_hex("bad", 3) + "\n");
    EXPECT_EQ(content_of(folder + L"\\kept.txt"), "good");
    EXPECT_EQ(query_path(folder + L"\\missing.txt"), PathKind::missing);
    EXPECT_EQ(query_path(folder + L"\\bad md5.txt"), PathKind::missing);
    EXPECT_EQ(content_of(folder + L"\\upper.txt"), "data");
    EXPECT_EQ(query_path(folder + L"\\~korvalin-partial.tmp"), PathKind::missing);
  }
}

TEST(ExtractEntries, UndecodableStreamsLeaveTargetsAndUnsafeNamesAreSkipped) {
  const ScratchFolder scratch;
  RedirectedStdHandles output(scratch / L"captured-");
  const std::wstring folder = scratch / L"app";
  ASSERT_TRUE(write_whole_file(scratch / L"sentinel.txt", std::string_view("sentinel")));
  std::vector<std::uint8_t> truncated = stored_stream(std::string(100'000, 't'));
  truncated.resize(truncated.size() / 2);
  TestPackage package;
  package.add_raw(".\\empty-stream.txt", {}, md5_hex("", 0));
  package.add_raw(".\\truncated.txt", truncated, md5_hex("x", 1));
  package.add_raw(".\\garbage.txt", {0xFF, 0xFF, 0xFF, 0xFF}, md5_hex("x", 1));
  package.add("..\\sentinel.txt", "overwritten");
  package.add(".\\sub\\..\\..\\sentinel.txt", "overwritten");
  package.add(".\\ok.txt", "ok");

  extract_entries(folder, package.entries());
  EXPECT_EQ(output.take_out(), "");
  EXPECT_EQ(output.take_err(),
            "skipping unsafe path ..\\sentinel.txt\n"
            "skipping unsafe path .\\sub\\..\\..\\sentinel.txt\n");
  EXPECT_EQ(query_path(folder + L"\\empty-stream.txt"), PathKind::missing);
  EXPECT_EQ(query_path(folder + L"\\truncated.txt"), PathKind::missing);
  EXPECT_EQ(query_path(folder + L"\\garbage.txt"), PathKind::missing);
  EXPECT_EQ(content_of(folder + L"\\ok.txt"), "ok");
  EXPECT_EQ(content_of(scratch / L"sentinel.txt"), "sentinel");

  ASSERT_TRUE(write_whole_file(folder + L"\\truncated.txt", std::string_view("old")));
  extract_entries(folder, package.entries());
  EXPECT_EQ(content_of(folder + L"\\truncated.txt"), "old");
}

// Every kernel this machine has digests a set of files larger than its lanes, each as the
// scalar code would, with missing paths, a folder and a file held without read sharing
// among them, and files that take many reads.
TEST(ExistingFileDigestTexts, EachFileAsAloneWhateverTheLanes) {
  const ScratchFolder scratch;
  struct File {
    std::wstring name;
    std::optional<std::string> content;  // nothing: not created
  };
  std::vector<File> files;
  for (std::size_t size : {0u, 1u, 55u, 56u, 63u, 64u, 65u, 1000u})
    files.push_back({L"s" + std::to_wstring(size), std::string(size, static_cast<char>('a' + size % 26))});
  std::string long_content(3 * DIGEST_PIECE + 17, '\0');
  for (std::size_t i = 0; i < long_content.size(); ++i) long_content[i] = static_cast<char>(i * 131 % 251);
  files.push_back({L"long", long_content});
  files.push_back({L"missing", std::nullopt});
  files.push_back({L"no such folder\\missing", std::nullopt});
  files.push_back({L"piece", std::string(DIGEST_PIECE, 'p')});
  files.push_back({L"folder", std::nullopt});
  files.push_back({L"locked", std::string("held without read sharing")});
  for (int i = 0; i < 12; ++i) files.push_back({L"more" + std::to_wstring(i), std::string(i * 7919, 'm')});
  for (const File& f : files) {
    if (f.content) {
      ASSERT_TRUE(write_whole_file(scratch / f.name, *f.content));
    }
  }
  ASSERT_TRUE(::CreateDirectoryW((scratch / L"folder").c_str(), nullptr));
  const UniqueFile held(::CreateFileW((scratch / L"locked").c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING,
                                      FILE_ATTRIBUTE_NORMAL, nullptr));
  ASSERT_TRUE(held);

  std::vector<std::wstring> paths;
  std::vector<std::optional<std::string>> expected;
  const std::string empty = md5_hex("", 0);
  for (const File& f : files) {
    paths.push_back(scratch / f.name);
    if (f.name == L"folder" || f.name == L"locked")
      expected.push_back(empty);  // cannot be read: counts as empty
    else if (f.content)
      expected.push_back(md5_hex(f.content->data(), f.content->size()));
    else
      expected.push_back(std::nullopt);
  }
  for (Md5Kernel kernel : {Md5Kernel::scalar, Md5Kernel::sse2, Md5Kernel::avx2}) {
    if (!md5_kernel_available(kernel)) continue;
    DigestReader reader{Md5Lanes(kernel)};
    ASSERT_LT(reader.lanes.lane_count(), paths.size());
    EXPECT_EQ(existing_file_digest_texts(reader, paths), expected) << md5_kernel_name(kernel);
    // The reader serves the next set too, and an empty one.
    EXPECT_EQ(existing_file_digest_texts(reader, {paths[8]}), std::vector{expected[8]}) << md5_kernel_name(kernel);
    EXPECT_TRUE(existing_file_digest_texts(reader, {}).empty());
  }
  // Every file is closed again: each opens without sharing.
  for (const File& f : files) {
    if (!f.content || f.name == L"locked") continue;
    const UniqueFile alone(::CreateFileW((scratch / f.name).c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING,
                                         FILE_ATTRIBUTE_NORMAL, nullptr));
    EXPECT_TRUE(alone) << from_wide(f.name);
  }
}

// A refresh whose targets are digested together decides every entry on its target as it is
// when its turn comes: after an earlier entry wrote a file, the entries after it that name
// the same file (another letter case, a name given twice) see the new content.
struct RefreshCase {
  const char* what;
  std::vector<std::pair<std::wstring, std::string>> before;  // files in the folder before the run
  std::vector<std::pair<std::string, std::string>> package;  // entry names and contents
  // Per entry, the content its decision must see: the entry's own gives "skip", another a
  // "writing" line, nothing (missing) no line at all.
  std::vector<std::optional<std::string>> seen;
  std::vector<std::pair<std::wstring, std::string>> after;  // files in the folder after the run
};

std::vector<RefreshCase> refresh_cases() {
  std::vector<RefreshCase> cases = {
      {"two names of one file, the first rewritten: the second sees the new content and skips",
       {{L"a.txt", "old"}},
       {{".\\a.txt", "alpha"}, {".\\A.TXT", "alpha"}},
       {"old", "alpha"},
       {{L"a.txt", "alpha"}}},
      {"two names of one file, the second differing from what the first wrote",
       {{L"b.txt", "old"}, {L"c.txt", "gamma"}},
       {{".\\b.txt", "alpha"}, {".\\c.txt", "gamma"}, {".\\B.Txt", "beta"}, {".\\C.TXT", "gamma"}},
       {"old", "gamma", "alpha", "gamma"},
       {{L"b.txt", "beta"}, {L"c.txt", "gamma"}}},
      {"a name given twice, missing at first: the second sees what the first wrote",
       {{L"e.txt", "epsilon"}},
       {{".\\e.txt", "epsilon"}, {".\\d.txt", "one"}, {".\\d.txt", "two"}, {".\\e.txt", "epsilon"}},
       {"epsilon", std::nullopt, "one", "epsilon"},
       {{L"d.txt", "two"}, {L"e.txt", "epsilon"}}},
      {"a name given twice with the same content: written once, then skipped",
       {},
       {{"sub\\same.txt", "same"}, {"sub/same.txt", "same"}, {".\\SUB\\Same.txt", "same"}},
       {std::nullopt, "same", "same"},
       {{L"sub\\same.txt", "same"}}},
      {"a missing file in the middle of a batch",
       {{L"m0", "0"}, {L"m1", "1"}, {L"m3", "3"}, {L"m4", "changed"}},
       {{".\\m0", "0"}, {".\\m1", "1"}, {".\\m2", "2"}, {".\\m3", "3"}, {".\\m4", "4"}, {".\\m5", "5"}},
       {"0", "1", std::nullopt, "3", "changed", std::nullopt},
       {{L"m0", "0"}, {L"m1", "1"}, {L"m2", "2"}, {L"m3", "3"}, {L"m4", "4"}, {L"m5", "5"}}},
  };
  // More entries than the widest batch holds (512 with eight lanes), of many sizes, some
  // changed, some missing, one name of a rewritten file a few entries later in the same
  // batch.
  RefreshCase many{"more entries than lanes and batches", {}, {}, {}, {}};
  for (int i = 0; i < 600; ++i) {
    std::string content(static_cast<std::size_t>(i * i * 37 % 3'000), static_cast<char>('A' + i % 26));
    if (i % 20 == 9) content += std::string(DIGEST_PIECE + i, 'x');
    const std::wstring name = L"f" + std::to_wstring(1000 + i).substr(1) + L".bin";  // f000.bin ... f599.bin
    many.package.push_back({".\\" + from_wide(name), content});
    many.after.push_back({name, content});
    if (i % 17 == 11) {
      many.seen.push_back(std::nullopt);  // missing
    } else if (i % 13 == 5) {
      many.before.push_back({name, content + "?"});
      many.seen.push_back(content + "?");
    } else {
      many.before.push_back({name, content});
      many.seen.push_back(content);
    }
  }
  // Entry 5 is the first to be written (5 % 13 == 5); a second name of it comes three entries
  // later, in the same batch.
  many.package.insert(many.package.begin() + 8, {".\\F005.BIN", many.package[5].second});
  many.seen.insert(many.seen.begin() + 8, many.package[5].second);
  cases.push_back(std::move(many));
  return cases;
}

// What the folder is expected to hold changes only the batches' widths, never a decision.
TEST(ExtractEntries, DecidesEachEntryOnItsTargetAsEarlierEntriesLeftIt) {
  for (const FolderState state : {FolderState::installed, FolderState::fresh}) {
    for (const RefreshCase& c : refresh_cases()) {
      SCOPED_TRACE(state == FolderState::fresh ? "fresh" : "installed");
      const ScratchFolder scratch;
      RedirectedStdHandles output(scratch / L"captured-");
      const std::wstring folder = scratch / L"app";
      ASSERT_TRUE(create_folder_chain(folder + L"\\sub"));
      for (const auto& [name, content] : c.before) ASSERT_TRUE(write_whole_file(folder + L"\\" + name, content)) << c.what;
      TestPackage package;
      for (const auto& [name, content] : c.package) package.add(name, content);
      ASSERT_EQ(c.seen.size(), c.package.size()) << c.what;
      std::string expected;
      for (std::size_t i = 0; i < c.package.size(); ++i) {
        const auto& [name, content] = c.package[i];
        if (!c.seen[i]) continue;
        if (*c.seen[i] == content)
          expected += "skip " + name + "\n";
        else
          expected += "writing " + from_wide(folder) + "\\" + name + "\n" + md5_hex(content.data(), content.size()) +
                      " -> " + md5_hex(c.seen[i]->data(), c.seen[i]->size()) + "\n";
      }
      extract_entries(folder, package.entries(), state);
      EXPECT_EQ(output.take_out(), expected) << c.what;
      EXPECT_EQ(output.take_err(), "") << c.what;
      for (const auto& [name, content] : c.after) EXPECT_EQ(content_of(folder + L"\\" + name), content) << c.what;
      EXPECT_EQ(query_path(folder + L"\\~korvalin-partial.tmp"), PathKind::missing) << c.what;
    }
  }
}

// A short (8.3) name and the long name of one file: the second sees what the first wrote.
TEST(ExtractEntries, AShortNameSeesWhatTheLongNameWrote) {
  const ScratchFolder scratch;
  RedirectedStdHandles output(scratch / L"captured-");
  const std::wstring folder = scratch / L"app";
  ASSERT_TRUE(create_folder_chain(folder));
  const std::wstring long_path = folder + L"\\a rather long file name.text";
  ASSERT_TRUE(write_whole_file(long_path, std::string_view("old")));
  wchar_t short_path[MAX_PATH];
  const DWORD n = ::GetShortPathNameW(long_path.c_str(), short_path, MAX_PATH);
  ASSERT_GT(n, 0u);
  ASSERT_LT(n, static_cast<DWORD>(MAX_PATH));
  const std::wstring short_name = std::wstring(short_path, n).substr(std::wstring(short_path, n).find_last_of(L'\\') + 1);
  ASSERT_NE(short_name, L"a rather long file name.text");  // the system made a short name
  TestPackage package;
  package.add(".\\a rather long file name.text", "new");
  package.add(".\\" + from_wide(short_name), "new");
  extract_entries(folder, package.entries());
  EXPECT_EQ(output.take_out(), "writing " + from_wide(folder) + "\\.\\a rather long file name.text\n" + md5_hex("new", 3) + " -> " +
                                   md5_hex("old", 3) + "\nskip .\\" + from_wide(short_name) + "\n");
  EXPECT_EQ(content_of(long_path), "new");
}

// With the digests of a survey taken before the run, a refresh decides and prints exactly as
// without one: the survey stands in only until the run's first write, after which a second
// name of a written file sees the new content.
TEST(ExtractEntries, ASurveyChangesNoDecision) {
  for (const RefreshCase& c : refresh_cases()) {
    const ScratchFolder scratch;
    RedirectedStdHandles output(scratch / L"captured-");
    const std::wstring folder = scratch / L"app";
    ASSERT_TRUE(create_folder_chain(folder + L"\\sub"));
    for (const auto& [name, content] : c.before) ASSERT_TRUE(write_whole_file(folder + L"\\" + name, content)) << c.what;
    TestPackage package;
    for (const auto& [name, content] : c.package) package.add(name, content);
    std::string expected;
    for (std::size_t i = 0; i < c.package.size(); ++i) {
      const auto& [name, content] = c.package[i];
      if (!c.seen[i]) continue;
      if (*c.seen[i] == content)
        expected += "skip " + name + "\n";
      else
        expected += "writing " + from_wide(folder) + "\\" + name + "\n" + md5_hex(content.data(), content.size()) +
                    " -> " + md5_hex(c.seen[i]->data(), c.seen[i]->size()) + "\n";
    }
    const std::vector<PackageEntry> entries = package.entries();
    const RefreshSurvey survey = survey_refresh(folder, entries, ".\\App.exe");
    EXPECT_EQ(survey.in_use, std::nullopt) << c.what;
    extract_entries(folder, entries, FolderState::installed, &survey.found);
    EXPECT_EQ(output.take_out(), expected) << c.what;
    EXPECT_EQ(output.take_err(), "") << c.what;
    for (const auto& [name, content] : c.after) EXPECT_EQ(content_of(folder + L"\\" + name), content) << c.what;
  }
}

// In use is what another holder's sharing refuses to a replacement: writing or deletion.
TEST(FileInUse, OnlyWhatAHolderRefusesToShare) {
  const ScratchFolder scratch;
  const std::wstring file = scratch / L"file.txt";
  ASSERT_TRUE(write_whole_file(file, std::string_view("content")));
  struct Case {
    const char* what;
    std::optional<DWORD> held_sharing;  // a handle of this process, for reading
    bool in_use;
  };
  const Case cases[] = {
      {"not held", std::nullopt, false},
      {"held sharing everything", FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, false},
      {"held sharing reading and writing, not deletion", FILE_SHARE_READ | FILE_SHARE_WRITE, true},
      {"held sharing reading and deletion, not writing", FILE_SHARE_READ | FILE_SHARE_DELETE, true},
      {"held sharing reading only", FILE_SHARE_READ, true},
      {"held sharing nothing", 0, true},
  };
  for (const Case& c : cases) {
    UniqueFile held;
    if (c.held_sharing) {
      held.reset(::CreateFileW(file.c_str(), GENERIC_READ, *c.held_sharing, nullptr, OPEN_EXISTING,
                               FILE_ATTRIBUTE_NORMAL, nullptr));
      ASSERT_TRUE(held) << c.what;
    }
    EXPECT_EQ(file_in_use(file), c.in_use) << c.what;
  }
  EXPECT_EQ(content_of(file), "content");
  EXPECT_FALSE(file_in_use(scratch / L"missing.txt"));
  ASSERT_TRUE(::CreateDirectoryW((scratch / L"folder").c_str(), nullptr));
  EXPECT_FALSE(file_in_use(scratch / L"folder"));
  const std::wstring read_only = scratch / L"read-only.txt";
  ASSERT_TRUE(write_whole_file(read_only, std::string_view("kept")));
  ASSERT_TRUE(::SetFileAttributesW(read_only.c_str(), FILE_ATTRIBUTE_READONLY));
  EXPECT_FALSE(file_in_use(read_only));
  ::SetFileAttributesW(read_only.c_str(), FILE_ATTRIBUTE_NORMAL);
}

// The survey asks only about files it would replace, the program's first, and names the
// first that is in use; a held file that is current or missing is no reason to wait.
TEST(SurveyRefresh, NamesTheFirstFileInUseProgramFirst) {
  const ScratchFolder scratch;
  const std::wstring folder = scratch / L"app";
  ASSERT_TRUE(create_folder_chain(folder + L"\\data"));
  TestPackage package;
  package.add(".\\data\\current.txt", "current");
  package.add(".\\data\\changed.txt", "new");
  package.add(".\\bin\\App.exe", "program 2");
  package.add(".\\data\\new.txt", "new file");
  const std::vector<PackageEntry> entries = package.entries();
  ASSERT_TRUE(create_folder_chain(folder + L"\\bin"));
  ASSERT_TRUE(write_whole_file(folder + L"\\data\\current.txt", std::string_view("current")));
  ASSERT_TRUE(write_whole_file(folder + L"\\data\\changed.txt", std::string_view("old")));
  ASSERT_TRUE(write_whole_file(folder + L"\\bin\\App.exe", std::string_view("program 1")));
  const auto hold = [&](const wchar_t* name) {
    return UniqueFile(::CreateFileW((folder + L"\\" + name).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                    OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  };
  {
    const RefreshSurvey survey = survey_refresh(folder, entries, "bin/app.exe");
    EXPECT_EQ(survey.in_use, std::nullopt);
    ASSERT_EQ(survey.found.size(), 4u);
    EXPECT_EQ(survey.found[0], md5_hex("current", 7));
    EXPECT_EQ(survey.found[1], md5_hex("old", 3));
    EXPECT_EQ(survey.found[2], md5_hex("program 1", 9));
    EXPECT_EQ(survey.found[3], std::nullopt);
  }
  {
    const UniqueFile current = hold(L"data\\current.txt");
    ASSERT_TRUE(current);
    EXPECT_EQ(survey_refresh(folder, entries, "bin/app.exe").in_use, std::nullopt) << "a current file held";
  }
  {
    const UniqueFile changed = hold(L"data\\changed.txt");
    ASSERT_TRUE(changed);
    EXPECT_EQ(survey_refresh(folder, entries, "bin/app.exe").in_use, std::optional<std::size_t>(1));
    const UniqueFile program = hold(L"bin\\App.exe");
    ASSERT_TRUE(program);
    EXPECT_EQ(survey_refresh(folder, entries, "bin/app.exe").in_use, std::optional<std::size_t>(2))
        << "the program first";
  }
  EXPECT_EQ(content_of(folder + L"\\data\\changed.txt"), "old");
  EXPECT_EQ(content_of(folder + L"\\bin\\App.exe"), "program 1");
}

// A file held without read sharing counts as empty: it is announced for rewriting, the
// write fails and it stays as it was; the entries around it are decided as usual.
TEST(ExtractEntries, ALockedFileInABatchCountsAsEmptyAndStays) {
  const ScratchFolder scratch;
  RedirectedStdHandles output(scratch / L"captured-");
  const std::wstring folder = scratch / L"app";
  TestPackage package;
  package.add(".\\before.txt", "before");
  package.add(".\\locked.txt", "locked");
  package.add(".\\after.txt", "after");
  package.add(".\\LOCKED.TXT", "locked");
  extract_entries(folder, package.entries());
  (void)output.take_out();
  ASSERT_EQ(output.take_err(), "");

  {
    const UniqueFile held(::CreateFileW((folder + L"\\locked.txt").c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING,
                                        FILE_ATTRIBUTE_NORMAL, nullptr));
    ASSERT_TRUE(held);
    extract_entries(folder, package.entries());
  }
  const std::string announced = md5_hex("locked", 6) + " -> " + md5_hex("", 0) + "\n";
  EXPECT_EQ(output.take_out(), "skip .\\before.txt\n"
                               "writing " + from_wide(folder) + "\\.\\locked.txt\n" + announced +
                               "skip .\\after.txt\n"
                               "writing " + from_wide(folder) + "\\.\\LOCKED.TXT\n" + announced);
  const std::string err = output.take_err();
  EXPECT_TRUE(err.starts_with("failed to write .\\locked.txt: ")) << err;
  EXPECT_NE(err.find("failed to write .\\LOCKED.TXT: "), std::string::npos) << err;
  EXPECT_EQ(content_of(folder + L"\\locked.txt"), "locked");
  EXPECT_EQ(query_path(folder + L"\\~korvalin-partial.tmp"), PathKind::missing);
}

TEST(DeleteTree, RemovesReadOnlyFilesAndFoldersAndLeavesNonFolders) {
  const ScratchFolder scratch;
  const std::wstring tree = scratch / L"tree";
  ASSERT_TRUE(create_folder_chain(tree + L"\\a\\b\\c"));
  ASSERT_EQ(query_path(tree + L"\\a\\b\\c"), PathKind::folder);
  for (const wchar_t* f : {L"\\top.txt", L"\\a\\one.txt", L"\\a\\b\\c\\deep.txt"}) {
    ASSERT_TRUE(write_whole_file(tree + f, std::string_view("x")));
    ::SetFileAttributesW((tree + f).c_str(), FILE_ATTRIBUTE_READONLY);
  }
  ::SetFileAttributesW((tree + L"\\a\\b").c_str(), FILE_ATTRIBUTE_READONLY);
  ASSERT_TRUE(delete_tree(tree));
  EXPECT_EQ(query_path(tree), PathKind::missing);

  // A file where the folder should be, and a missing folder: nothing happens.
  ASSERT_TRUE(write_whole_file(scratch / L"file", std::string_view("x")));
  ASSERT_TRUE(delete_tree(scratch / L"file"));
  EXPECT_EQ(content_of(scratch / L"file"), "x");
  ASSERT_TRUE(delete_tree(scratch / L"missing"));
  EXPECT_EQ(query_path(scratch / L"missing"), PathKind::missing);
}

// A full install empties its folder but keeps its meta.toml, so that a run killed on the
// way leaves a folder that is still known as the launcher's.
TEST(EmptyFolder, EverythingGoesButTheFileToKeep) {
  const ScratchFolder scratch;
  const std::wstring folder = scratch / L"app";
  ASSERT_TRUE(create_folder_chain(folder + L"\\a\\b"));
  ASSERT_TRUE(create_folder_chain(folder + L"\\sub\\meta.toml"));  // a folder of that name deeper down goes
  for (const wchar_t* f : {L"\\meta.toml", L"\\top.txt", L"\\a\\meta.toml", L"\\a\\b\\deep.txt"}) {
    ASSERT_TRUE(write_whole_file(folder + f, std::string_view("x")));
    ::SetFileAttributesW((folder + f).c_str(), FILE_ATTRIBUTE_READONLY);
  }
  ASSERT_TRUE(empty_folder(folder, L"meta.toml"));
  EXPECT_EQ(query_path(folder + L"\\meta.toml"), PathKind::file);
  for (const wchar_t* gone : {L"\\top.txt", L"\\a", L"\\sub"}) EXPECT_EQ(query_path(folder + gone), PathKind::missing);
  // Left writable, so that the run can replace it.
  EXPECT_TRUE(write_whole_file(folder + L"\\meta.toml", std::string_view("timestamp = 0\n")));
  EXPECT_FALSE(folder_has_entries(scratch / L"missing"));
  EXPECT_TRUE(folder_has_entries(folder));
  ASSERT_TRUE(empty_folder(folder, L""));
  EXPECT_FALSE(folder_has_entries(folder));
  EXPECT_EQ(query_path(folder), PathKind::folder);
  // Files of the names passed over do not count; a folder of such a name does.
  ASSERT_TRUE(write_whole_file(folder + L"\\korvalin.log", std::string_view("x")));
  ASSERT_TRUE(write_whole_file(folder + L"\\~korvalin-meta.tmp", std::string_view("x")));
  EXPECT_FALSE(folder_has_entries(folder, {L"~korvalin-meta.tmp", L"korvalin.log"}));
  EXPECT_TRUE(folder_has_entries(folder, {L"korvalin.log"}));
  ASSERT_TRUE(create_folder_chain(folder + L"\\meta.toml"));
  EXPECT_TRUE(folder_has_entries(folder, {L"~korvalin-meta.tmp", L"korvalin.log", L"meta.toml"}));
}

// The full install keeps the log of earlier runs beside meta.toml, at the top only.
TEST(EmptyFolder, KeepsEveryFileNamed) {
  const ScratchFolder scratch;
  const std::wstring folder = scratch / L"app";
  ASSERT_TRUE(create_folder_chain(folder + L"\\a"));
  for (const wchar_t* f : {L"\\meta.toml", L"\\korvalin.log", L"\\top.txt", L"\\a\\korvalin.log"})
    ASSERT_TRUE(write_whole_file(folder + f, std::string_view("x")));
  ASSERT_TRUE(empty_folder(folder, {L"meta.toml", L"korvalin.log"}));
  EXPECT_EQ(query_path(folder + L"\\meta.toml"), PathKind::file);
  EXPECT_EQ(query_path(folder + L"\\korvalin.log"), PathKind::file);
  for (const wchar_t* gone : {L"\\top.txt", L"\\a"}) EXPECT_EQ(query_path(folder + gone), PathKind::missing);
}

// Folders below a base are made from the top down, as many as asked for; a file in the way
// ends the chain.
TEST(CreateFolders, FromTheTopDownUntilSomethingIsInTheWay) {
  const ScratchFolder scratch;
  const std::wstring base = scratch / L"base";
  ASSERT_TRUE(create_folder_chain(base + L"\\x\\y"));
  ASSERT_EQ(query_path(base + L"\\x\\y"), PathKind::folder);
  const std::vector<std::string> parts = {"a", "b", "c", "d"};
  ASSERT_TRUE(create_folders_below(base, parts, 3));
  EXPECT_EQ(query_path(base + L"\\a\\b\\c"), PathKind::folder);
  EXPECT_EQ(query_path(base + L"\\a\\b\\c\\d"), PathKind::missing);
  ASSERT_TRUE(write_whole_file(base + L"\\f", std::string_view("x")));
  const Result<void> blocked = create_folders_below(base, {"f", "g"}, 2);
  ASSERT_FALSE(blocked);
  EXPECT_EQ(blocked.error().kind, ErrorKind::system);
  EXPECT_NE(blocked.error().code, 0u);
  EXPECT_NE(blocked.error().text.find("f\\g"), std::string::npos) << blocked.error().text;
  EXPECT_EQ(query_path(base + L"\\f"), PathKind::file);
  EXPECT_EQ(query_path(base + L"\\f\\g"), PathKind::missing);
}

// A chain fails when its folder neither exists nor can be made, and names the folder.
TEST(CreateFolders, AChainFailsWhenAFileIsInTheWay) {
  const ScratchFolder scratch;
  ASSERT_TRUE(write_whole_file(scratch / L"f", std::string_view("x")));
  struct Case {
    const wchar_t* folder;
    bool made;
  };
  const Case cases[] = {
      {L"new\\a\\b", true},  // missing folders above it
      {L"new\\a", true},       // exists already
      {L"f", false},           // a file of that name
      {L"f\\g\\h", false},     // a file above it
  };
  for (const Case& c : cases) {
    const Result<void> made = create_folder_chain(scratch / c.folder);
    EXPECT_EQ(made.has_value(), c.made) << from_wide(c.folder);
    if (c.made) {
      EXPECT_EQ(query_path(scratch / c.folder), PathKind::folder) << from_wide(c.folder);
    }
    if (!made) {
      EXPECT_EQ(made.error().kind, ErrorKind::system) << from_wide(c.folder);
      EXPECT_NE(made.error().text.find("cannot create the folder"), std::string::npos) << made.error().text;
    }
  }
  EXPECT_EQ(content_of(scratch / L"f"), "x");
}

// What cannot be deleted stays, the walk goes on, and the result names the first such item.
TEST(EmptyFolder, ReportsWhatStays) {
  const ScratchFolder scratch;
  const std::wstring folder = scratch / L"app";
  ASSERT_TRUE(create_folder_chain(folder + L"\\a"));
  for (const wchar_t* f : {L"\\held.txt", L"\\top.txt", L"\\a\\deep.txt"})
    ASSERT_TRUE(write_whole_file(folder + f, std::string_view("x")));
  {
    // Held without delete sharing, as another program may hold a file.
    const UniqueFile held(::CreateFileW((folder + L"\\held.txt").c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                        OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    ASSERT_TRUE(held);
    const Result<void> emptied = empty_folder(folder, L"");
    ASSERT_FALSE(emptied);
    EXPECT_EQ(emptied.error().kind, ErrorKind::system);
    EXPECT_NE(emptied.error().text.find("held.txt"), std::string::npos) << emptied.error().text;
    EXPECT_EQ(query_path(folder + L"\\held.txt"), PathKind::file);
    for (const wchar_t* gone : {L"\\top.txt", L"\\a"}) EXPECT_EQ(query_path(folder + gone), PathKind::missing);
    EXPECT_FALSE(delete_tree(folder));
    EXPECT_EQ(query_path(folder + L"\\held.txt"), PathKind::file);
  }
  EXPECT_TRUE(delete_tree(folder));
  EXPECT_EQ(query_path(folder), PathKind::missing);
}

TEST(ReadWholeText, LargerThanTheLimitIsUnreadable) {
  const ScratchFolder scratch;
  ASSERT_TRUE(write_whole_file(scratch / L"f", std::string_view("0123456789")));
  EXPECT_EQ(read_whole_text(scratch / L"f", 10), std::optional<std::string>("0123456789"));
  EXPECT_EQ(read_whole_text(scratch / L"f", 9), std::nullopt);
  EXPECT_EQ(read_file_head(scratch / L"f", 4), std::optional<std::string>("0123"));
  EXPECT_EQ(read_file_head(scratch / L"missing", 4), std::nullopt);
}

// meta.toml is opened without following links and only as a plain file of one name; one
// that another program holds without sharing is told apart from a missing one.
TEST(OpenMetaFile, OnlyAPlainFileOfOneNameOpens) {
  const ScratchFolder scratch;
  const std::wstring meta = scratch / L"meta.toml";
  EXPECT_EQ(open_meta_file(meta).how, MetaOpen::missing);
  EXPECT_EQ(open_meta_file(scratch / L"no folder\\meta.toml").how, MetaOpen::missing);
  ASSERT_TRUE(write_whole_file(meta, std::string_view("timestamp = 7\nfile = a\n")));
  MetaFile opened = open_meta_file(meta);
  ASSERT_EQ(opened.how, MetaOpen::plain);
  EXPECT_EQ(read_up_to(opened.file.get(), 12), std::optional<std::string>("timestamp = "));
  EXPECT_EQ(read_up_to(opened.file.get(), 100), std::optional<std::string>("7\nfile = a\n"));
  opened.file.reset();
  EXPECT_EQ(read_meta_text(meta, 23), std::optional<std::string>("timestamp = 7\nfile = a\n"));
  EXPECT_EQ(read_meta_text(meta, 22), std::nullopt);

  // A second name of the file: neither name opens as meta.toml.
  ASSERT_TRUE(::CreateHardLinkW((scratch / L"other name").c_str(), meta.c_str(), nullptr));
  EXPECT_EQ(open_meta_file(meta).how, MetaOpen::not_plain);
  EXPECT_EQ(read_meta_text(meta, 100), std::nullopt);
  ASSERT_TRUE(::DeleteFileW((scratch / L"other name").c_str()));
  EXPECT_EQ(open_meta_file(meta).how, MetaOpen::plain);

  const HANDLE held = ::CreateFileW(meta.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(held, INVALID_HANDLE_VALUE);
  EXPECT_EQ(open_meta_file(meta).how, MetaOpen::in_use);
  EXPECT_EQ(read_meta_text(meta, 100), std::nullopt);
  ::CloseHandle(held);

  ASSERT_TRUE(create_folder_chain(scratch / L"folder\\meta.toml"));
  EXPECT_EQ(open_meta_file(scratch / L"folder\\meta.toml").how, MetaOpen::failed);
}

// The launcher's other files open the same way, for writing too: OPEN_ALWAYS makes a missing
// one (never its folder), and a second name of another file is refused.
TEST(OpenPlainFile, CreatesAPlainFileAndRefusesASecondName) {
  const ScratchFolder scratch;
  const std::wstring log = scratch / L"korvalin.log";
  const DWORD access = GENERIC_READ | GENERIC_WRITE;
  EXPECT_EQ(open_plain_file(scratch / L"no folder\\korvalin.log", access, FILE_SHARE_READ, OPEN_ALWAYS).how,
            MetaOpen::missing);
  EXPECT_EQ(query_path(scratch / L"no folder"), PathKind::missing);
  {
    const MetaFile made = open_plain_file(log, access, FILE_SHARE_READ, OPEN_ALWAYS);
    ASSERT_EQ(made.how, MetaOpen::plain);
    EXPECT_EQ(made.size, 0u);
  }
  ASSERT_TRUE(write_whole_file(log, std::string_view("12345")));
  EXPECT_EQ(open_plain_file(log, access, FILE_SHARE_READ, OPEN_ALWAYS).size, 5u);
  ASSERT_TRUE(::CreateHardLinkW((scratch / L"other name").c_str(), log.c_str(), nullptr));
  EXPECT_EQ(open_plain_file(log, access, FILE_SHARE_READ, OPEN_ALWAYS).how, MetaOpen::not_plain);
}

// meta.toml is replaced whole through its partial file, which is never left behind; a
// replacement that cannot happen leaves the old meta.toml as it was.
TEST(ReplaceMetaFile, WholeOrNotAtAllAndNoPartialFileLeft) {
  const ScratchFolder scratch;
  const std::wstring meta = scratch / L"meta.toml";
  const std::wstring partial = scratch / L"~korvalin-meta.tmp";
  EXPECT_TRUE(replace_meta_file(meta, "timestamp = 1\n"));
  EXPECT_EQ(content_of(meta), "timestamp = 1\n");
  EXPECT_EQ(query_path(partial), PathKind::missing);

  // A partial file a killed run left, longer than the new content.
  ASSERT_TRUE(write_whole_file(partial, std::string_view("timestamp = 1\nfile = a much longer name\n")));
  EXPECT_TRUE(replace_meta_file(meta, "timestamp = 2\n"));
  EXPECT_EQ(content_of(meta), "timestamp = 2\n");
  EXPECT_EQ(query_path(partial), PathKind::missing);

  // meta.toml and another name of one file: the other name keeps its content.
  ASSERT_TRUE(::CreateHardLinkW((scratch / L"other name").c_str(), meta.c_str(), nullptr));
  EXPECT_TRUE(replace_meta_file(meta, "timestamp = 3\n"));
  EXPECT_EQ(content_of(meta), "timestamp = 3\n");
  EXPECT_EQ(content_of(scratch / L"other name"), "timestamp = 2\n");

  // Held by a program that does not share deletion: it cannot be replaced and stays.
  const HANDLE held = ::CreateFileW(meta.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                    OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(held, INVALID_HANDLE_VALUE);
  EXPECT_FALSE(replace_meta_file(meta, "timestamp = 4\n"));
  ::CloseHandle(held);
  EXPECT_EQ(content_of(meta), "timestamp = 3\n");
  EXPECT_EQ(query_path(partial), PathKind::missing);

  // The folder is gone: nothing to write into.
  EXPECT_FALSE(replace_meta_file(scratch / L"gone\\meta.toml", "timestamp = 5\n"));
}

TEST(RemoveDroppedFiles, NamesStillProvidedUnderAnyKeyStayAndOthersGo) {
  const ScratchFolder scratch;
  RedirectedStdHandles output(scratch / L"captured-");
  const std::wstring folder = scratch / L"app";
  ASSERT_TRUE(create_folder_chain(folder + L"\\Sub"));
  for (const wchar_t* f : {L"\\Keep.txt", L"\\Sub\\Other.txt", L"\\gone.txt", L"\\Sub\\also gone.txt"})
    ASSERT_TRUE(write_whole_file(folder + f, std::string_view("x")));
  ASSERT_TRUE(write_whole_file(folder + L"\\meta.toml",
                               std::string_view("timestamp = 3\r\n"
                                                "file = keep.txt\r\n"
                                                "file = .\\sub\\other.txt\r\n"
                                                "file = ./gone.txt\r\n"
                                                "file = \t.\\Sub\\also gone.txt \r\n")));
  // The overlay writes the same paths with capitals, slashes and a leading ".\" or "./".
  const std::vector<std::string> overlay = {".\\KEEP.TXT", "./Sub/Other.txt", ".\\new.txt"};
  EXPECT_TRUE(remove_dropped_files(folder, overlay).empty());
  EXPECT_EQ(output.take_out(), "removing dropped ./gone.txt\nremoving dropped .\\Sub\\also gone.txt\n");
  EXPECT_EQ(query_path(folder + L"\\Keep.txt"), PathKind::file);
  EXPECT_EQ(query_path(folder + L"\\Sub\\Other.txt"), PathKind::file);
  EXPECT_EQ(query_path(folder + L"\\gone.txt"), PathKind::missing);
  EXPECT_EQ(query_path(folder + L"\\Sub\\also gone.txt"), PathKind::missing);
  EXPECT_EQ(output.take_err(), "");
}

TEST(RemoveDroppedFiles, AFileThatCannotBeDeletedIsRetainedOncePerRecording) {
  const ScratchFolder scratch;
  RedirectedStdHandles output(scratch / L"captured-");
  const std::wstring folder = scratch / L"app";
  ASSERT_TRUE(create_folder_chain(folder));
  ASSERT_TRUE(write_whole_file(folder + L"\\held.txt", std::string_view("x")));
  ASSERT_TRUE(write_whole_file(folder + L"\\meta.toml",
                               std::string_view("timestamp = 3\nfile = held.txt\nfile = .\\held.txt\nfile = held.txt\n")));
  const HANDLE held = ::CreateFileW((folder + L"\\held.txt").c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                    OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(held, INVALID_HANDLE_VALUE);
  const std::vector<std::string> retained = remove_dropped_files(folder, {});
  ::CloseHandle(held);
  EXPECT_EQ(retained, (std::vector<std::string>{"held.txt", ".\\held.txt", "held.txt"}));
  EXPECT_EQ(output.take_out(),
            "removing dropped held.txt\nremoving dropped .\\held.txt\nremoving dropped held.txt\n");
  const std::string err = output.take_err();
  for (const char* name : {"held.txt: ", ".\\held.txt: "})
    EXPECT_NE(err.find(std::string("failed to remove dropped ") + name), std::string::npos) << err;
  EXPECT_NE(err.find(" (os error 32)\n"), std::string::npos) << err;

  // Not UTF-8: nothing is read from it, nothing removed.
  ASSERT_TRUE(write_whole_file(folder + L"\\meta.toml", std::string_view("file = held.txt\n\xFF\n")));
  EXPECT_TRUE(remove_dropped_files(folder, {}).empty());
  EXPECT_EQ(query_path(folder + L"\\held.txt"), PathKind::file);
  EXPECT_EQ(output.take_out(), "");
}

}  // namespace
}  // namespace korvalin
