/*
 * Writes one entry to the log in an install folder. The file is opened once, and its size then
 * decides between appending in place and rewriting it from the start with what is kept of the old
 * text. Failures come back as a Result naming the log.
 */
#include "launcher/run_log_win.h"

#include <windows.h>

#include "common/os_error_win.h"
#include "common/text_win.h"
#include "common/write_win.h"
#include "installer/files_win.h"
#include "package/reserved_names.h"

namespace korvalin {

UtcTime utc_now() {
  SYSTEMTIME now;
  ::GetSystemTime(&now);
  return {now.wYear, now.wMonth, now.wDay, now.wHour, now.wMinute, now.wSecond};
}

namespace {

// Must directly follow the Win32 calls that gave `ok`: the last error is read first, since
// building the message could change it.
Result<void> written(bool ok) {
  if (ok) return {};
  const DWORD error = ::GetLastError();
  return system_error(error, "cannot write " + std::string(LOG_FILE_NAME) + ": " + os_error_text(error));
}

}  // namespace

Result<void> write_run_log(const std::wstring& folder, std::string_view entry) {
  // OPEN_ALWAYS creates an absent log, so `missing` is reported as an absent folder.
  const MetaFile log = open_plain_file(join_path(folder, to_wide(LOG_FILE_NAME)), GENERIC_READ | GENERIC_WRITE,
                                       FILE_SHARE_READ, OPEN_ALWAYS);
  switch (log.how) {
    case MetaOpen::plain:
      break;
    case MetaOpen::in_use:
      return make_error(ErrorKind::in_use, std::string(LOG_FILE_NAME) + " is in use by another program");
    case MetaOpen::missing:
      return make_error(ErrorKind::not_found, "no install folder for " + std::string(LOG_FILE_NAME));
    case MetaOpen::not_plain:
    case MetaOpen::failed:
      return make_error(std::string(LOG_FILE_NAME) + " is not one plain file");
  }
  const HANDLE file = log.file.get();
  if (log_entry_appends(log.size, entry.size(), LOG_LIMIT)) {
    LARGE_INTEGER none{};
    return written(::SetFilePointerEx(file, none, nullptr, FILE_END) && write_all(file, entry.data(), entry.size()));
  }
  // A file larger than the limit is not one a launcher left: none of it is kept.
  std::string old;
  if (log.size <= LOG_LIMIT) {
    std::optional<std::string> read = read_up_to(file, static_cast<std::size_t>(log.size));
    if (!read) return written(false);
    old = std::move(*read);
  }
  const std::string whole = trimmed_log(old, entry, LOG_TRIM_SIZE);
  LARGE_INTEGER start{};
  // SetEndOfFile comes last because it cuts at the file pointer, which the write leaves after the
  // new text; otherwise a longer old log would keep its tail.
  return written(::SetFilePointerEx(file, start, nullptr, FILE_BEGIN) && write_all(file, whole.data(), whole.size()) &&
                 ::SetEndOfFile(file));
}

}  // namespace korvalin
