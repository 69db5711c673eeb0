// `kvpack attach` and `kvpack detach`: put a package into a launcher executable as the
// resource RT_RCDATA "KVPKG", or take it out again.
#pragma once

namespace korvalin {

// kvpack attach <launcher.exe> <package> -o <out.exe> [--strip-signature]
// argv[0] is the subcommand name. Returns the process exit status: 0 on success, 2 on bad
// input (one line on standard error, no output file written).
int run_attach(int argc, char** argv);

// kvpack detach <launcher.exe> -o <out.exe> [--strip-signature]
// Same conventions as run_attach.
int run_detach(int argc, char** argv);

}  // namespace korvalin
