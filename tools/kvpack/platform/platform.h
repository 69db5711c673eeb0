// The few places where kvpack differs between Linux and Windows: how a command-line
// argument becomes a path, how a path becomes UTF-8, opening files, telling and resolving
// links, and whether standard error is a terminal. Arguments reach the commands as UTF-8 on both systems (on Windows
// the entry point converts the UTF-16 command line).
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "common/result.h"
#include "package/package.h"

namespace korvalin {

// A path from a UTF-8 command-line argument. On Linux the bytes are taken as they are.
std::filesystem::path path_from_argument(std::string_view argument);

// The path's text as UTF-8, or nothing when it is not valid UTF-8 (Linux: any bytes are
// possible; Windows: an unpaired surrogate).
std::optional<std::string> path_to_utf8(const std::filesystem::path& path);

// The path's text for a message: invalid sequences shown as U+FFFD.
std::string path_for_message(const std::filesystem::path& path);

// std::fopen with a path that may hold any characters. `mode` is an fopen mode ("rb", "wb").
// Opening for reading never waits: a FIFO that took a file's place opens at once (on
// Linux with O_NONBLOCK), and its reads fail or end instead of waiting for a writer.
std::FILE* open_file(const std::filesystem::path& path, const char* mode);

// True when the directory entry is a symbolic link; on Windows any reparse point (symbolic
// links and junctions, which std::filesystem there reports as the files and folders they
// lead to).
bool is_link(const std::filesystem::directory_entry& entry);

// The fully resolved path of an existing file or folder: every link on the way and at the
// end followed (realpath on Linux; GetFinalPathNameByHandleW on Windows, without its
// "\\?\" prefix), so two names of one thing resolve alike. Error: why it cannot be
// resolved, a phrase such as "it leads round in a loop of links" or "what it points to
// does not exist".
Result<std::filesystem::path> resolved_path(const std::filesystem::path& path);

// The text of the C library's error code `error_number` (errno).
std::string error_text(int error_number);

// The text of a system error code as read_whole_file reports it (errno on Linux,
// GetLastError on Windows).
std::string system_error_text(std::uint32_t code);

// True when standard error is an interactive terminal (progress display allowed).
bool stderr_is_terminal();

// Removes a file given its native path; safe to call from a signal handler on Linux.
void remove_native_path(const std::filesystem::path::value_type* path);

// The running kvpack's own executable, for finding files installed beside it: on Linux
// /proc/self/exe (every link resolved), on Windows GetModuleFileNameW. Nothing when the
// system does not tell.
std::optional<std::filesystem::path> own_executable_path();

// The folder for kvpack's stream cache by default (kvpack bundle): on Linux
// $XDG_CACHE_HOME/korvalin/kvpack, else ~/.cache/korvalin/kvpack; on Windows
// %LOCALAPPDATA%\korvalin\kvpack-cache. Nothing when the variables it needs are unset or
// empty.
std::optional<std::filesystem::path> user_cache_folder();

// The process id, for names of temporary files.
unsigned long process_id();

// False only when no process with id `pid` is running now (so a temporary file named for
// it belongs to nobody); true when one is, or when the system does not say.
bool process_running(unsigned long pid);

// A regular file open for reading, its bytes mapped into memory: the system reads a page
// only when it is first touched, so a few places of a large file cost only those pages.
// read_at reads through the file instead, so a large range copied with it touches none of
// the mapping's pages. Move-only; the file is closed and unmapped by the destructor.
class MappedInput {
 public:
  // Opens and maps `path`. Error: why not, a phrase (the system's text, or "it is not a
  // regular file").
  static Result<MappedInput> open(const std::filesystem::path& path);
  MappedInput(MappedInput&& other) noexcept;
  MappedInput& operator=(MappedInput&&) = delete;
  ~MappedInput();

  ByteView bytes() const { return bytes_; }
  // Reads `size` bytes at `offset` into `out`. False when they cannot all be read.
  bool read_at(std::uint64_t offset, std::uint8_t* out, std::size_t size) const;

 private:
  MappedInput() = default;
  ByteView bytes_;
  std::intptr_t file_ = -1;     // a descriptor, or a HANDLE's value
  std::intptr_t mapping_ = 0;   // a file-mapping HANDLE's value (Windows)
};

}  // namespace korvalin
