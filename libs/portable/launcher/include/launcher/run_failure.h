// Why a launcher run ends without starting the program. The installer's reasons come from
// its outcome (InstallFailure, installer/install_win.h), mapped by the launcher's entry; the
// launcher turns each into the text of a message box (launcher/failure_box.h).
#pragma once

namespace korvalin {

enum class RunFailure {
  none,                 // the program was started, or the run did not try
  package_invalid,      // no package can be used (the launcher file is damaged)
  no_application,       // the package names no program (a bare stub)
  no_local_app_data,    // Windows names no Local AppData folder for the user
  foreign_folder,       // the install folder holds another program's files
  meta_in_use,          // another program holds the install folder's meta.toml open
  unsafe_program_path,  // the program path leaves the install folder
  program_not_started,  // starting the installed program failed
};

}  // namespace korvalin
