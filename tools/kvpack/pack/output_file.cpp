#include "pack/output_file.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <system_error>
#include <utility>

#include "platform/platform.h"

namespace fs = std::filesystem;

namespace korvalin {
namespace {

// The temporaries that an interrupt must remove: the package being written and the
// stream cache's entries that pack workers write meanwhile. Plain arrays, because a signal
// handler may read them; a slot's path is complete before its flag is set.
using NativeChar = fs::path::value_type;
constexpr int kPendingSlots = 64;
struct PendingSlot {
  NativeChar path[4096];
  std::atomic<bool> set{false};
  std::atomic<bool> taken{false};
};
PendingSlot g_pending[kPendingSlots];

extern "C" void remove_pending_and_reraise(int signal_number) {
  for (PendingSlot& slot : g_pending)
    if (slot.set.exchange(false)) remove_native_path(slot.path);
  std::signal(signal_number, SIG_DFL);
  std::raise(signal_number);
}

// The slot that now holds `temporary`, or -1 when none is free or the path is too long
// (the temporary is then only left behind by an interrupt: not worth failing for).
int remember_pending(const fs::path& temporary) {
  static const bool installed = [] {
    std::signal(SIGINT, remove_pending_and_reraise);
    std::signal(SIGTERM, remove_pending_and_reraise);
    return true;
  }();
  (void)installed;
  const auto& native = temporary.native();
  if (native.size() >= std::size(g_pending[0].path)) return -1;
  for (int i = 0; i < kPendingSlots; ++i) {
    PendingSlot& slot = g_pending[i];
    if (slot.taken.exchange(true)) continue;
    std::copy(native.begin(), native.end(), slot.path);
    slot.path[native.size()] = 0;
    slot.set = true;
    return i;
  }
  return -1;
}

void forget_pending(int& slot) {
  if (slot < 0) return;
  g_pending[slot].set = false;
  g_pending[slot].taken = false;
  slot = -1;
}

// Numbers the temporaries of this process, so that threads writing at once never pick
// the same name.
std::atomic<unsigned long> g_temporary_number{0};

std::string cannot_write(const fs::path& target, const std::string& reason) {
  return "cannot write " + path_for_message(target) + ": " + reason;
}

// Why no file could be made in `folder` (open failed with `error`), with the fix when
// there is one: the folder or one above it is missing or no folder, or writing is denied.
std::string why_not_created(const fs::path& folder, int error) {
  std::error_code ec;
  const std::string name = path_for_message(folder);
  fs::path at = folder;  // the nearest part of it that exists
  while (!fs::exists(fs::status(at, ec)) && at.has_parent_path() && at.parent_path() != at) at = at.parent_path();
  const fs::file_status status = fs::status(at, ec);
  if (fs::exists(status) && !fs::is_directory(status)) return path_for_message(at) + " is not a folder";
  if (!fs::is_directory(fs::status(folder, ec))) return "the folder " + name + " does not exist (make it first)";
  if (error == EACCES || error == EPERM)
    return "the folder " + name + " cannot be written to (write the output elsewhere, or allow writing there)";
  if (error == EROFS) return "the folder " + name + " is on a read-only file system (write the output elsewhere)";
  return error ? error_text(error) : "the file cannot be created";
}

}  // namespace

fs::path::string_type temporary_file_name(const fs::path::string_type& name, std::string_view suffix) {
  // The part of `name` kept: at most `budget` bytes once written as UTF-8, ending on a
  // character boundary (a cut inside a character would make a name that is not text).
  const std::size_t budget = TEMPORARY_NAME_MAX - std::min(TEMPORARY_NAME_MAX, 1 + suffix.size());
  std::size_t keep = 0;
  if constexpr (sizeof(NativeChar) == 1) {
    keep = std::min(name.size(), budget);
    while (keep > 0 && keep < name.size() && (static_cast<unsigned char>(name[keep]) & 0xC0) == 0x80) --keep;
  } else {
    // UTF-16: a pair of surrogates is one character of 4 bytes, any other unit 1 to 3.
    std::size_t bytes = 0;
    while (keep < name.size()) {
      const auto unit = static_cast<std::uint32_t>(name[keep]);
      const bool pair = unit >= 0xD800 && unit < 0xDC00 && keep + 1 < name.size() &&
                        static_cast<std::uint32_t>(name[keep + 1]) >= 0xDC00 &&
                        static_cast<std::uint32_t>(name[keep + 1]) < 0xE000;
      const std::size_t length = pair ? 4 : unit < 0x80 ? 1 : unit < 0x800 ? 2 : 3;
      if (bytes + length > budget) break;
      bytes += length;
      keep += pair ? 2 : 1;
    }
  }
  fs::path::string_type out;
  out.push_back('.');
  out.append(name, 0, keep);
  out.append(suffix.begin(), suffix.end());
  return out;
}

OutputFile::OutputFile(fs::path target, fs::path temporary, std::FILE* file, fs::path requested)
    : target_(std::move(target)), temporary_(std::move(temporary)), requested_(std::move(requested)), file_(file) {}

OutputFile::OutputFile(OutputFile&& other) noexcept
    : target_(std::move(other.target_)),
      temporary_(std::move(other.temporary_)),
      requested_(std::move(other.requested_)),
      file_(std::exchange(other.file_, nullptr)),
      write_error_(other.write_error_),
      pending_slot_(std::exchange(other.pending_slot_, -1)) {}

OutputFile::~OutputFile() { discard(); }

Result<OutputFile> OutputFile::create(const fs::path& requested) {
  std::error_code ec;
  if (requested.empty()) return make_error("no output file given");
  // A link is written through: the temporary goes beside the file it points to, and the
  // link itself stays.
  fs::path target = requested;
  for (int hops = 0; fs::is_symlink(fs::symlink_status(target, ec)); ++hops) {
    if (hops == 40) return make_error(cannot_write(requested, "too many levels of symbolic links"));
    const fs::path to = fs::read_symlink(target, ec);
    if (ec) return make_error(cannot_write(requested, ec.message()));
    target = to.is_absolute() ? to : target.parent_path() / to;
  }
  const fs::file_status status = fs::status(target, ec);
  if (fs::is_directory(status)) return make_error(cannot_write(requested, "it is a folder (name a file inside it)"));
  // Renaming over a device or a pipe would replace it with a plain file.
  if (fs::exists(status) && !fs::is_regular_file(status))
    return make_error(cannot_write(requested, "it is not a regular file"));
  const fs::path folder = target.has_parent_path() ? target.parent_path() : fs::path(".");
  for (unsigned attempt = 0; attempt < 100; ++attempt) {
    const std::string suffix =
        ".kvpack-" + std::to_string(process_id()) + "-" + std::to_string(g_temporary_number++) + ".tmp";
    const fs::path temporary = folder / temporary_file_name(target.filename().native(), suffix);
    if (fs::exists(fs::symlink_status(temporary, ec))) continue;
    errno = 0;
    std::FILE* file = open_file(temporary, "wb");
    if (!file) {
      const int error = errno;
      return make_error(cannot_write(requested, why_not_created(folder, error)));
    }
    OutputFile output(target, temporary, file, requested);
    output.pending_slot_ = remember_pending(temporary);
    return output;
  }
  return make_error(cannot_write(requested, "no free name for a temporary file beside it"));
}

bool OutputFile::write(const void* data, std::size_t size) {
  if (!file_ || write_error_ != 0) return false;
  if (size == 0) return true;
  errno = 0;
  if (std::fwrite(data, 1, size, file_) != size) {
    write_error_ = errno ? errno : -1;
    return false;
  }
  return true;
}

bool OutputFile::write_at(std::size_t offset, ByteView bytes) {
  if (!file_ || write_error_ != 0) return false;
  // std::fseek takes a long, which is 32 bits on Windows: the offsets patched are small.
  if (offset > 0x7FFFFFFF) {
    write_error_ = -1;
    return false;
  }
  errno = 0;
  if (std::fseek(file_, static_cast<long>(offset), SEEK_SET) != 0 ||
      std::fwrite(bytes.data(), 1, bytes.size(), file_) != bytes.size() || std::fseek(file_, 0, SEEK_END) != 0) {
    write_error_ = errno ? errno : -1;
    return false;
  }
  return true;
}

std::optional<std::string> OutputFile::commit() {
  if (!file_) return cannot_write(requested_, "already closed");
  errno = 0;
  if (write_error_ == 0 && std::fflush(file_) != 0) write_error_ = errno ? errno : -1;
  std::FILE* file = std::exchange(file_, nullptr);
  errno = 0;
  if (std::fclose(file) != 0 && write_error_ == 0) write_error_ = errno ? errno : -1;
  std::error_code ec;
  if (write_error_ != 0) {
    fs::remove(temporary_, ec);
    forget_pending(pending_slot_);
    return cannot_write(requested_, write_error_ > 0 ? error_text(write_error_) : "write failed");
  }
  fs::rename(temporary_, target_, ec);
  if (ec) {
    std::error_code ignored;
    fs::remove(temporary_, ignored);
    forget_pending(pending_slot_);
    return cannot_write(requested_, ec.message());
  }
  forget_pending(pending_slot_);
  return std::nullopt;
}

void OutputFile::discard() {
  if (!file_) return;
  std::fclose(std::exchange(file_, nullptr));
  std::error_code ignored;
  fs::remove(temporary_, ignored);
  forget_pending(pending_slot_);
}

std::optional<unsigned long> temporary_owner(const fs::path::string_type& file_name,
                                             const fs::path::string_type& target_name) {
  // The suffix is ASCII; it is read from the end: "." then digits, "-", digits, ".tmp".
  constexpr std::string_view kStart = ".kvpack-", kEnd = ".tmp";
  const auto ascii = [&](std::size_t at, std::string_view text) {
    if (at > file_name.size() || file_name.size() - at < text.size()) return false;
    for (std::size_t i = 0; i < text.size(); ++i)
      if (file_name[at + i] != static_cast<NativeChar>(text[i])) return false;
    return true;
  };
  const auto digit = [](NativeChar c) { return c >= '0' && c <= '9'; };
  if (file_name.size() < kEnd.size() || !ascii(file_name.size() - kEnd.size(), kEnd)) return std::nullopt;
  std::size_t at = file_name.size() - kEnd.size();
  const std::size_t number_end = at;
  while (at > 0 && digit(file_name[at - 1])) --at;
  if (at == number_end || at == 0 || file_name[at - 1] != '-') return std::nullopt;
  const std::size_t pid_end = --at;
  while (at > 0 && digit(file_name[at - 1])) --at;
  if (at == pid_end || pid_end - at > 10 || at < kStart.size() || !ascii(at - kStart.size(), kStart)) return std::nullopt;
  const std::size_t suffix_at = at - kStart.size();
  const std::string suffix(file_name.begin() + static_cast<std::ptrdiff_t>(suffix_at), file_name.end());
  if (temporary_file_name(target_name, suffix) != file_name) return std::nullopt;
  unsigned long pid = 0;
  for (std::size_t i = at; i < pid_end; ++i) pid = pid * 10 + static_cast<unsigned long>(file_name[i] - '0');
  return pid;
}

std::size_t remove_stale_temporaries(const fs::path& target) {
  std::error_code ec;
  const fs::path folder = target.has_parent_path() ? target.parent_path() : fs::path(".");
  const fs::path::string_type name = target.filename().native();
  std::size_t removed = 0;
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    const std::optional<unsigned long> owner = temporary_owner(it->path().filename().native(), name);
    if (!owner || process_running(*owner)) continue;
    std::error_code file_ec;
    if (!fs::is_regular_file(fs::symlink_status(it->path(), file_ec))) continue;
    if (fs::remove(it->path(), file_ec)) ++removed;
  }
  return removed;
}

std::optional<std::string> output_problem(const fs::path& target) {
  // The same steps as the real write, so the check and the write cannot disagree; the
  // probe's temporary goes with `probe` on every path.
  const Result<OutputFile> probe = OutputFile::create(target);
  if (!probe) return probe.error().text;
  // How many there were is of no concern to the check.
  static_cast<void>(remove_stale_temporaries(probe->target()));
  return std::nullopt;
}

std::optional<std::string> write_output_file(const fs::path& target, ByteView bytes) {
  Result<OutputFile> out = OutputFile::create(target);
  if (!out) return out.error().text;
  out->write(bytes);
  return out->commit();
}

}  // namespace korvalin
