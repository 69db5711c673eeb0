// Removing the files that an earlier package resource provided and the current one drops.
#pragma once

#include <string>
#include <vector>

namespace korvalin {

// Reads the "file = " names of `folder`'s meta.toml and deletes each recorded file whose
// entry key is not among those of `overlay_names` ("removing dropped " + name on standard
// output). A name that fails the path-safety rule, names nothing, or names a folder or a
// missing file is forgotten without a line. Returns the retained names: those whose
// deletion failed ("failed to remove dropped " + name + ": " + system text on standard
// error), in file order, once per recording. Never fails. `*tried`, when given, becomes
// true once a deletion was tried.
std::vector<std::string> remove_dropped_files(const std::wstring& folder, const std::vector<std::string>& overlay_names,
                                              bool* tried = nullptr);

}  // namespace korvalin
