// The launcher's settings record: the RT_RCDATA resource "KVSETTINGS" of a launcher, apart
// from its package (the KVPKG resource and the package format know nothing of it). UTF-8
// text, one setting a line, each line ending in LF:
//
//   version = 1\n                 first, always; the only version this launcher knows
//   app_id = <name>\n             optional, at most once: the install folder's name
//   name_modes = on|off\n         optional, at most once; on when absent
//
// Exactly "<key> = <value>" with one blank on each side of '='; no other lines (no blank
// lines, comments or CR). A setting a later launcher adds comes with a higher version,
// which this one refuses: ignoring a setting could install into another product's folder.
// A launcher without the resource has the defaults: no app id, name modes on.
#pragma once

#include <string>
#include <string_view>

#include "common/result.h"

namespace korvalin {

inline constexpr int LAUNCHER_SETTINGS_VERSION = 1;
// A record larger than this is refused unread: the three settings take a few hundred bytes.
inline constexpr std::size_t LAUNCHER_SETTINGS_SIZE_LIMIT = 4096;

struct LauncherSettings {
  // The install folder's name under Local AppData (lower-cased there), and what meta.toml
  // records as the folder's owner; empty for none (the folder then follows the program's
  // file name). It views the record it was read from (or the caller's text), which must
  // outlive it: a launcher's resources stay loaded while it runs. parse_launcher_settings
  // does not judge it as a folder name: the app id rule does (package/app_id.h).
  std::string_view app_id;
  // Whether the launcher's file name chooses a run mode ("...install.exe", "-qs" names;
  // decide_run_plan in launcher/command_line.h).
  bool name_modes = true;
  friend bool operator==(const LauncherSettings&, const LauncherSettings&) = default;
};

// The settings of a record, strictly as laid out above; the app id views `text`. Error:
// one fixed phrase naming the first fault (size, UTF-8, a missing or unknown version, a
// last line without LF, a control character, a line that is no setting of version 1,
// repeated, or with an empty app id or a name_modes value other than on/off), no prefix.
Result<LauncherSettings> parse_launcher_settings(std::string_view text);

// The record of `settings` at LAUNCHER_SETTINGS_VERSION: the version, the app id when there
// is one, and name_modes, which parse_launcher_settings reads back as they were when the app
// id is one the installer's rule accepts (a few hundred bytes at most; an app id of
// thousands of bytes would make a record past LAUNCHER_SETTINGS_SIZE_LIMIT).
std::string write_launcher_settings(const LauncherSettings& settings);

}  // namespace korvalin
