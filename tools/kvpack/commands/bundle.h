// `kvpack bundle`: an application folder to a finished launcher in one step (pack, attach
// to the stub, brand), with the stub found beside kvpack or in its install layout.
#pragma once

#include <filesystem>
#include <string_view>
#include <vector>

#include "commands/arguments.h"

namespace korvalin {

// kvpack bundle <folder> --exe <relative path> -o <App.exe> [--stub <korvalin-stub.exe>]
//               [--app-id <name>] [--name-modes] [--strip-signature] [pack's compression
//               options] [branding options]
// The app id (--app-id, else --product-name; one is required) and name modes (off unless
// --name-modes) go into the launcher's settings resource (package/launcher_settings.h).
// Returns 0 done; 1 the finished launcher failed verify's checks (nothing written); 2 bad
// input, a missing stub included (one line on standard error, nothing written).
extern const CommandSpec kBundleCommand;
int run_bundle(int argc, char** argv);

// The stub's file name, as the build and the archives name it.
inline constexpr std::string_view STUB_FILE_NAME = "korvalin-stub.exe";

// Where bundle looks for the stub when --stub is not given, in this order, for the kvpack
// executable at `kvpack` (bin/kvpack, or kvpack.exe): beside it (an unpacked archive, a
// build folder), then the install layout <prefix>/share/korvalin/korvalin-stub.exe of a
// kvpack installed as <prefix>/bin/kvpack.
std::vector<std::filesystem::path> stub_candidates(const std::filesystem::path& kvpack);

}  // namespace korvalin
