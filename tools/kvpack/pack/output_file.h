// Writing a tool's output file so that a failure leaves nothing behind: the bytes go to a
// temporary file in the same folder, which is renamed over the target only by commit().
#pragma once

#include <cstddef>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "common/result.h"
#include "package/package.h"

namespace korvalin {

// Owns one temporary file until commit() renames it into place; destroying it before
// that removes the temporary. Move-only; several may be open at once, from any threads.
// An interrupt (Ctrl-C, SIGTERM) while one is open removes the temporary too. A target that is a symbolic link is written through (the
// link stays); a target that exists but is not a regular file (a device, a pipe) or is a
// folder is refused.
class OutputFile {
 public:
  // Creates the temporary beside `target`. Error: a one-line text naming the target.
  static Result<OutputFile> create(const std::filesystem::path& target);

  OutputFile(OutputFile&& other) noexcept;
  OutputFile& operator=(OutputFile&&) = delete;
  OutputFile(const OutputFile&) = delete;
  ~OutputFile();

  // Appends bytes. False after any write error; the error is reported by commit().
  bool write(const void* data, std::size_t size);
  bool write(ByteView bytes) { return write(bytes.data(), bytes.size()); }

  // Writes `bytes` over what was written at `offset` (before the end, at most 2 GiB in);
  // later writes append again. False after any write error, as for write().
  bool write_at(std::size_t offset, ByteView bytes);

  // Flushes, closes and renames the temporary over the target (replacing an existing
  // file). Nothing on success, else the error text; the temporary is gone either way.
  std::optional<std::string> commit();

  // The file it replaces: the target, or what a symbolic link named as the target leads to.
  const std::filesystem::path& target() const { return target_; }

 private:
  OutputFile(std::filesystem::path target, std::filesystem::path temporary, std::FILE* file,
             std::filesystem::path requested);
  void discard();

  std::filesystem::path target_;
  std::filesystem::path temporary_;
  std::filesystem::path requested_;  // as given, for messages
  std::FILE* file_ = nullptr;
  int write_error_ = 0;  // errno of the first failed write, or -1 when errno said nothing
  int pending_slot_ = -1;  // where an interrupt finds the temporary
};

// The longest file name a temporary gets, in bytes of UTF-8: what Linux file systems hold
// (and no more UTF-16 units than Windows holds).
inline constexpr std::size_t TEMPORARY_NAME_MAX = 255;

// The temporary's file name beside a target named `name`: "." + name + `suffix` (ASCII),
// with `name` cut on a character boundary so that the whole takes at most
// TEMPORARY_NAME_MAX bytes of UTF-8; so any name that can be written can be the target.
std::filesystem::path::string_type temporary_file_name(const std::filesystem::path::string_type& name,
                                                       std::string_view suffix);

// The id of the process that made `file_name` when it is the name of a temporary that
// OutputFile::create gives a target named `target_name` (temporary_file_name with the
// suffix ".kvpack-<process id>-<number>.tmp"), else nothing.
std::optional<unsigned long> temporary_owner(const std::filesystem::path::string_type& file_name,
                                             const std::filesystem::path::string_type& target_name);

// Removes the temporaries beside `target` that writes of it left when their kvpack was
// killed: regular files (no links) named as temporary_owner says for the target's name
// whose process is no longer running. A temporary of a running kvpack and every other
// file stay. Returns how many were removed.
std::size_t remove_stale_temporaries(const std::filesystem::path& target);

// Why `target` cannot be written, as OutputFile::create would say (a one-line text naming
// the target and the fix: a folder that does not exist, a target that is a folder, a
// folder that cannot be written to), or nothing when a temporary can be made beside it.
// The probe's temporary is removed before it returns. Every command that writes an output
// checks it so before any other work, so a mistake in -o costs no compression. When the
// target can be written, the temporaries an interrupted earlier write of it left are
// removed (remove_stale_temporaries).
std::optional<std::string> output_problem(const std::filesystem::path& target);

// Writes `bytes` to `target` through an OutputFile. Nothing on success, else the error text.
std::optional<std::string> write_output_file(const std::filesystem::path& target, ByteView bytes);

}  // namespace korvalin
