/*
 * Prepares the texts for starting a child process: its arguments, command line and environment
 * block, and the diagnostic for a failed start. child_command_line leaves the encoding of each
 * argument to append_child_argument, and environment_block lays changes such as those from
 * child_environment_changes over an inherited block. Merging and sorting the variables both rest
 * on compare_names_ignore_case, so the two must go on using the same comparison. Nothing is kept
 * between calls.
 */
#include "launcher/child_process.h"

#include <algorithm>
#include <cstdio>

#include "common/hex.h"
#include "common/os_error.h"
#include "common/unicode.h"
#include "common/utf.h"

namespace korvalin {

std::vector<std::string> child_arguments(const std::vector<std::string>& user_arguments, ChildMode mode) {
  switch (mode) {
    case ChildMode::install: return {"--install"};
    case ChildMode::quick_support: return {"--quick_support"};
    case ChildMode::plain: break;
  }
  return user_arguments;
}

void append_child_argument(std::u16string& line, std::u16string_view argument) {
  // A quote alone does not cause enclosing, since it is escaped either way.
  const bool enclose = argument.empty() || argument.find_first_of(u" \t") != std::u16string_view::npos;
  if (enclose) line += u'"';
  // The backslashes are already in the line when a quote turns up, so only the extra ones are
  // added then. For a\"b the count is 1 at the quote, two more are written, and the result is
  // a\\\"b. Backslashes before any other character stay single.
  std::size_t backslashes = 0;  // the run of backslashes written just before this unit
  for (const char16_t c : argument) {
    if (c == u'\\') {
      ++backslashes;
    } else {
      // n backslashes before a quote become 2n, and the quote itself gets one more.
      if (c == u'"') line.append(backslashes + 1, u'\\');
      backslashes = 0;
    }
    line += c;
  }
  if (enclose) {
    line.append(backslashes, u'\\');  // the closing quote must not be escaped
    line += u'"';
  }
}

std::u16string child_command_line(std::u16string_view program_path, const std::vector<std::string>& arguments) {
  std::u16string line;
  line += u'"';
  // The path goes in as it stands because the program name is split without escapes; doubling its
  // backslashes would change it.
  line += program_path;
  line += u'"';
  for (const std::string& argument : arguments) {
    line += u' ';
    append_child_argument(line, utf8_to_utf16_lossy(argument));
  }
  return line;
}

int compare_names_ignore_case(std::u16string_view a, std::u16string_view b) {
  const std::size_t n = std::min(a.size(), b.size());
  for (std::size_t i = 0; i < n; ++i) {
    const char16_t x = upper_code_unit(a[i]);
    const char16_t y = upper_code_unit(b[i]);
    if (x != y) return x < y ? -1 : 1;
  }
  // Reached when one name is a prefix of the other or they are equal: PATH sorts before PATHEXT,
  // and Path equals PATH.
  return a.size() == b.size() ? 0 : (a.size() < b.size() ? -1 : 1);
}

std::u16string environment_block(const char16_t* current, const std::vector<EnvironmentVariable>& changes) {
  std::vector<EnvironmentVariable> vars;
  // Keeps `vars` free of names that compare equal: a match takes the new value in place, so the
  // first spelling stays.
  const auto set = [&vars](std::u16string_view name, std::u16string_view value) {
    for (EnvironmentVariable& v : vars) {
      if (compare_names_ignore_case(v.name, name) == 0) {
        v.value = value;
        return;
      }
    }
    vars.push_back({std::u16string(name), std::u16string(value)});
  };

  for (const char16_t* p = current; p != nullptr && *p != 0;) {
    const std::u16string_view entry(p);
    // Steps over the entry and its NUL. The next unit is either the start of another entry or the
    // NUL that ends the list.
    p += entry.size() + 1;
    // Searching from index 1 skips a leading '='. In "=C:=C:\dir" the hit is at 3, giving the name
    // "=C:" and the value "C:\dir".
    const std::size_t eq = entry.find(u'=', 1);
    if (eq == std::u16string_view::npos) continue;
    set(entry.substr(0, eq), entry.substr(eq + 1));
  }
  // Applied after the inherited entries so that a change overrides them.
  for (const EnvironmentVariable& change : changes) set(change.name, change.value);

  std::stable_sort(vars.begin(), vars.end(), [](const EnvironmentVariable& a, const EnvironmentVariable& b) {
    return compare_names_ignore_case(a.name, b.name) < 0;
  });
  std::u16string block;
  for (const EnvironmentVariable& v : vars) {
    block += v.name;
    block += u'=';
    block += v.value;
    block += u'\0';
  }
  // With variables present, the last one's own NUL and the one below already make the closing
  // pair; an empty list has to supply both here.
  if (vars.empty()) block += u'\0';
  block += u'\0';
  return block;
}

std::vector<EnvironmentVariable> child_environment_changes(const LaunchPlan& plan, bool splash_shown) {
  std::vector<EnvironmentVariable> changes;
  if (splash_shown) changes.push_back({u"SET_FOREGROUND_WINDOW", u"1"});
  changes.push_back({u"KORVALIN_APPNAME", plan.app_name});
  return changes;
}

std::string_view error_kind_name(std::uint32_t code) {
  struct Kind {
    std::uint32_t code;
    std::string_view name;
  };
  static constexpr Kind kKinds[] = {
      {2, "NotFound"},            // ERROR_FILE_NOT_FOUND
      {3, "NotFound"},            // ERROR_PATH_NOT_FOUND
      {5, "PermissionDenied"},    // ERROR_ACCESS_DENIED
      {8, "OutOfMemory"},         // ERROR_NOT_ENOUGH_MEMORY
      {14, "OutOfMemory"},        // ERROR_OUTOFMEMORY
      {15, "NotFound"},           // ERROR_INVALID_DRIVE
      {17, "CrossesDevices"},     // ERROR_NOT_SAME_DEVICE
      {19, "ReadOnlyFilesystem"}, // ERROR_WRITE_PROTECT
      {32, "ResourceBusy"},       // ERROR_SHARING_VIOLATION
      {33, "ResourceBusy"},       // ERROR_LOCK_VIOLATION
      {39, "StorageFull"},        // ERROR_HANDLE_DISK_FULL
      {53, "NotFound"},           // ERROR_BAD_NETPATH
      {67, "NotFound"},           // ERROR_BAD_NET_NAME
      {80, "AlreadyExists"},      // ERROR_FILE_EXISTS
      {87, "InvalidInput"},       // ERROR_INVALID_PARAMETER
      {109, "BrokenPipe"},        // ERROR_BROKEN_PIPE
      {112, "StorageFull"},       // ERROR_DISK_FULL
      {120, "Unsupported"},       // ERROR_CALL_NOT_IMPLEMENTED
      {123, "InvalidFilename"},   // ERROR_INVALID_NAME
      {145, "DirectoryNotEmpty"}, // ERROR_DIR_NOT_EMPTY
      {161, "InvalidFilename"},   // ERROR_BAD_PATHNAME
      {183, "AlreadyExists"},     // ERROR_ALREADY_EXISTS
      {193, "InvalidExecutable"}, // ERROR_BAD_EXE_FORMAT
      {206, "InvalidFilename"},   // ERROR_FILENAME_EXCED_RANGE
      {216, "InvalidExecutable"}, // ERROR_EXE_MACHINE_TYPE_MISMATCH
      {232, "BrokenPipe"},        // ERROR_NO_DATA
      {258, "TimedOut"},          // WAIT_TIMEOUT
      {267, "NotADirectory"},     // ERROR_DIRECTORY
      {1920, "PermissionDenied"}, // ERROR_CANT_ACCESS_FILE
      {1921, "FilesystemLoop"},   // ERROR_CANT_RESOLVE_FILENAME
  };
  for (const Kind& k : kKinds)
    if (k.code == code) return k.name;
  return "Uncategorized";
}

std::string launch_failure_text(std::uint32_t code, std::string_view system_message) {
  std::string quoted = "\"";
  // System messages usually end in a line break, which would otherwise show up escaped inside the
  // quotes.
  const std::string_view message = trim_trailing_blanks(system_message);
  for (const char c : message) {
    switch (c) {
      case '"': quoted += "\\\""; break;
      case '\\': quoted += "\\\\"; break;
      case '\n': quoted += "\\n"; break;
      case '\r': quoted += "\\r"; break;
      case '\t': quoted += "\\t"; break;
      default:
        // The cast matters where char is signed: UTF-8 bytes from 0x80 up would be negative there,
        // pass as below 0x20 and be escaped one by one.
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) {
          const unsigned u = static_cast<unsigned char>(c);
          quoted += "\\u{";
          append_hex(quoted, u, 1);
          quoted += '}';
        } else {
          quoted += c;  // UTF-8 passes as it is
        }
    }
  }
  quoted += '"';
  return "Os { code: " + std::to_string(code) + ", kind: " + std::string(error_kind_name(code)) +
         ", message: " + quoted + " }";
}

}  // namespace korvalin
