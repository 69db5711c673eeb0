/*
 * Turns an application folder and a stub into a finished launcher in one run. Options, launcher
 * settings and branding values are checked first, then the stub is read and validated, and only
 * then is the folder packed into memory. The package and the settings record go into the stub's
 * resources, branding is applied to that result, and the finished image is verified. The output
 * file is written after verification, and the stream cache is told to keep its new entries only
 * after that write. Each stage returns at its first error, so this order is what leaves an earlier
 * output file untouched.
 */
#include "commands/bundle.h"

#include <chrono>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "commands/attach.h"
#include "commands/brand.h"
#include "commands/commands.h"
#include "pack/contents.h"
#include "common/printable.h"
#include "pack/entry_check.h"
#include "package/app_id.h"
#include "pack/output_file.h"
#include "pack/pack.h"
#include "pe/pe_attach.h"
#include "pe/pe_image.h"
#include "platform/platform.h"
#include "pack/progress.h"
#include "commands/verify.h"

namespace fs = std::filesystem;

namespace korvalin {
namespace {

constexpr std::string_view kBundleOperands[] = {"<folder>"};
constexpr OptionSpec kBundleOptions[] = {
    {"--exe", "", "<relative path>",
     "the program the launcher starts: a Windows executable (no DLL) inside <folder>, or the stub's own program", "", true},
    {"--output", "-o", "<App.exe>", "the launcher to write; written only once everything succeeded and checked", "", true},
    {"--stub", "", "<korvalin-stub.exe>",
     "the launcher to attach to (default: korvalin-stub.exe beside kvpack, else <prefix>/share/korvalin/)"},
    {"--app-id", "", "<name>",
     "the application's id: its install folder %LOCALAPPDATA%\\<name, lower case>, which keeps it apart from "
     "other applications (default: --product-name; one or the other is required)"},
    {"--name-modes", "", "",
     "let the launcher's file name choose a run mode (...install.exe: --install, -qs: --quick_support); off by default"},
    {"--strip-signature", "", "", "drop the stub's signature first (sign the result afterwards)"},
    {"--cache", "", "<folder>",
     "keep every stream in <folder> and take unchanged files from there (default: the user's cache folder, "
     "kvpack in $XDG_CACHE_HOME/korvalin or ~/.cache/korvalin; %LOCALAPPDATA%\\korvalin\\kvpack-cache on Windows)"},
};

// pack's compression options and the branding options, after bundle's own. Filled before
// main, when only the tables' addresses are fixed; nothing reads it before main.
const std::span<const OptionSpec> kBundleShared[] = {pack_build_options(), brand_option_specs()};

// The stub named by --stub, else the first of stub_candidates that exists. Error: the one
// line that names where it looked.
Result<fs::path> find_stub(const Arguments& args) {
  // A path given with --stub is returned without a test that it exists; a missing file is reported
  // later, when run_bundle reads it.
  if (const std::optional<std::string_view> given = args.value("--stub")) return path_from_argument(*given);
  const std::optional<fs::path> self = own_executable_path();
  if (!self) return make_error("cannot tell where kvpack itself is, to find the stub; give --stub <korvalin-stub.exe>");
  std::string looked;
  for (const fs::path& candidate : stub_candidates(*self)) {
    std::error_code ec;
    // The error_code overload does not throw, so a candidate that cannot be examined counts as not
    // found and the search goes on.
    if (fs::is_regular_file(candidate, ec)) return candidate;
    // Collects the places tried for the error line. For a kvpack at /opt/bin/kvpack it grows to
    // "/opt/bin/korvalin-stub.exe or /opt/share/korvalin/korvalin-stub.exe".
    looked += (looked.empty() ? "" : " or ") + printable(path_for_message(candidate));
  }
  return make_error("no stub: " + looked + " does not exist; give --stub <korvalin-stub.exe>");
}

// The launcher's settings: the app id from --app-id, else from --product-name; name modes
// only with --name-modes. Error: the one line that names the id and the rule it breaks.
Result<LauncherSettings> bundle_settings(const Arguments& args) {
  LauncherSettings settings;
  settings.name_modes = args.flag("--name-modes");
  // A given --app-id decides alone: when it breaks a rule the command fails and does not fall back
  // to --product-name.
  if (const std::optional<std::string_view> id = args.value("--app-id")) {
    settings.app_id = *id;
    // An empty result means the id is acceptable. Otherwise the text continues a sentence, here
    // after the quoted id and below after "it", so its wording has to fit both.
    const std::string_view problem = app_id_problem(settings.app_id);
    if (!problem.empty()) return make_error("app id \"" + printable(settings.app_id) + "\" " + std::string(problem));
  } else if (const std::optional<std::string_view> product = args.value("--product-name")) {
    settings.app_id = *product;
    const std::string_view problem = app_id_problem(settings.app_id);
    // The message says where the id came from, since the user typed a product name and may not
    // know that it also serves as the app id.
    if (!problem.empty())
      return make_error("the product name \"" + printable(settings.app_id) + "\" cannot be the app id: it " +
                        std::string(problem) + "; pass --app-id <name>");
  } else {
    return make_error(
        "no app id: give --app-id <name> (the install folder %LOCALAPPDATA%\\<name> keeps the application apart "
        "from others), or --product-name, which then serves as the app id");
  }
  return settings;
}

}  // namespace

const CommandSpec kBundleCommand{
    "bundle", kBundleOperands,
    "Packs <folder>, attaches the package to the stub (a launcher with the empty package) and\n"
    "brands the result, in one step, and gives the launcher its settings (KVSETTINGS resource):\n"
    "the app id, which names the install folder, and name modes, off unless --name-modes. The\n"
    "launcher is checked as verify checks it before it is written, and written only when\n"
    "everything succeeded: bad input (status 2) and a failed check (status 1) leave nothing\n"
    "behind, and an earlier file at <App.exe> as it was.\n",
    kBundleOptions, kBundleShared};

std::vector<fs::path> stub_candidates(const fs::path& kvpack) {
  const fs::path folder = kvpack.parent_path();
  // The second candidate starts one level above the executable's folder: /opt/bin/kvpack gives
  // /opt/share/korvalin.
  return {folder / STUB_FILE_NAME, folder.parent_path() / "share" / "korvalin" / STUB_FILE_NAME};
}

int run_bundle(int argc, char** argv) {
  // Taken before the command line is read, so the time in the summary covers the whole run.
  const auto started = std::chrono::steady_clock::now();
  const CommandLine line = read_command_line(kBundleCommand, argc, argv);
  if (line.exit_now) return *line.exit_now;
  const Arguments& args = line.arguments;
  Result<PackSettings> settings = read_pack_settings(args);
  if (!settings) return usage_error(kBundleCommand, settings.error().text);
  if (const std::optional<std::string> problem = output_problem(settings->output)) return fail("bundle", *problem);
  const std::string output(*args.value("--output"));
  const bool strip = args.flag("--strip-signature");

  Result<fs::path> stub_path = find_stub(args);
  if (!stub_path) return fail("bundle", stub_path.error().text);
  const std::string stub_name = path_for_message(*stub_path);
  // output_is_input takes its file names as UTF-8 strings, so a stub found as a path has to be
  // converted back. A path that cannot be converted is refused, because the comparison could not
  // be made.
  const std::optional<std::string> stub_argument = path_to_utf8(*stub_path);
  if (!stub_argument) return fail("bundle", printable(stub_name) + ": the stub's path is not valid text");
  if (auto same = output_is_input(output, *stub_argument, "stub")) return fail("bundle", *same);
  if (const std::optional<std::string_view> icon = args.value("--icon"))
    if (auto same = output_is_input(output, std::string(*icon), "icon")) return fail("bundle", *same);

  // Settings and branding are checked before the stub is read and the folder packed, so a bad
  // value fails before the costly work starts.
  const Result<LauncherSettings> launcher_settings = bundle_settings(args);
  if (!launcher_settings) return fail("bundle", launcher_settings.error().text);
  // This string has to outlive the rewrite of the resources below, where record views its bytes
  // without copying them.
  const std::string settings_record = write_launcher_settings(*launcher_settings);

  Result<LoadedBrand> brand = load_brand(args);
  if (!brand) return fail("bundle", brand.error().text);

  // The stub: a launcher (it carries a built-in package) that is not signed, or whose
  // signature may go.
  Result<std::vector<std::uint8_t>> stub = read_input_file(*stub_path);
  if (!stub) return fail("bundle", stub.error().text);
  const Result<PeImage> image = parse_pe(*stub);
  if (!image) return fail("bundle", stub_name + ": " + image.error().text);
  // Two failures are told apart: no built-in package at all, which means the file is not a
  // launcher, and one that is present but does not parse.
  const std::optional<ContainedPackage> builtin = find_builtin_package(*image);
  if (!builtin) return fail("bundle", stub_name + " is not a launcher (it carries no built-in package); give a korvalin-stub.exe");
  if (!builtin->package) return fail("bundle", stub_name + ": its built-in package is not valid");
  if (pe_is_signed(*image) && !strip) return fail("bundle", signed_refusal(stub_name, "bundling"));

  // A stub with a program of its own (a product launcher) may take a folder of
  // configuration files alone.
  settings->base = &*builtin->package;
  // settings->base points into builtin, so builtin has to stay in place while planning and packing
  // use the settings.
  Result<PackPlan> plan = plan_pack(*settings);
  if (!plan) return fail("bundle", plan.error().text);
  note_empty_folders("kvpack bundle", *plan);
  // The stream cache is on unless --no-cache: bundling the next version of an application
  // compresses only the files that changed.
  if (settings->cache.empty() && !settings->no_cache) settings->cache = user_cache_folder().value_or(fs::path());
  settings->command = "kvpack bundle";
  // The run's cache entries go with `cache` unless the launcher is written.
  const std::unique_ptr<StreamCache> cache = open_stream_cache(*settings);
  // pack_files hands over its output in chunks, which the callback appends here; the package is
  // held in memory and not in a temporary file.
  std::vector<std::uint8_t> package;
  const Result<PackTotals> totals = pack_files(
      *plan, *settings, [&](const std::uint8_t* data, std::size_t size) { package.insert(package.end(), data, data + size); },
      cache.get());
  if (!totals) return fail("bundle", totals.error().text);
  // The program may come from the new package or from the stub's built-in one, so the check looks
  // at the two merged. It runs before the resources are rebuilt.
  if (const std::optional<std::string> problem = overlay_program_problem(package, builtin->block))
    return fail("bundle", "the package of " + printable(path_for_message(settings->folder)) + ": " + *problem);

  // The tree is moved through both helpers below: with_kvpkg puts in the package, then
  // with_settings the settings record, and the image is rewritten once with both.
  Result<ResourceTree> tree = read_resource_tree(*image);
  if (!tree) return fail("bundle", stub_name + ": " + tree.error().text);
  const ByteView record(reinterpret_cast<const std::uint8_t*>(settings_record.data()), settings_record.size());
  Result<std::vector<std::uint8_t>> launcher =
      rewrite_resources(*image, with_settings(with_kvpkg(std::move(*tree), package), record), strip);
  if (!launcher) return fail("bundle", stub_name + ": " + launcher.error().text);
  package = {};
  // Branding is optional here, unlike in run_brand, which refuses a command line that changes
  // nothing.
  if (brands_anything(brand->options)) {
    // brand_image reads the attached launcher and its result then replaces it. The strip choice
    // has already gone to rewrite_resources, so it is not set in the branding options.
    launcher = brand_image(*launcher, brand->options);
    if (!launcher) return fail("bundle", stub_name + ": " + launcher.error().text);
  }

  // The finished launcher checked as `kvpack verify` checks a file, before it is written.
  const std::string output_name = path_for_message(path_from_argument(output));
  // The launcher's bytes move into contents, so the size and the write below take them from there;
  // launcher must not be used after this line.
  Result<std::unique_ptr<FileContents>> contents = packages_in(std::move(*launcher), output_name);
  if (!contents) return fail("bundle", contents.error().text);
  const VerifyReport checked = verify_contents(**contents);
  // All faults are printed before the return, so one run shows the full list. Returning here skips
  // both the write and cache->keep().
  for (const std::string& fault : checked.faults) std::fprintf(stderr, "kvpack bundle: %s\n", fault.c_str());
  if (!checked.faults.empty()) return KVPACK_CHECK_FAILED;

  const std::uint64_t launcher_size = (*contents)->bytes.size();
  if (auto error = write_output_file(path_from_argument(output), (*contents)->bytes)) return fail("bundle", *error);
  // Reached only once the output is written. cache may be null, hence the test.
  if (cache) cache->keep();
  if (!settings->quiet) {
    const std::size_t count = plan->files.size();
    // Builds the front part of the summary, for example "1 file bundled into App.exe with
    // korvalin-stub.exe, 0 from the cache, 2 entries checked"; summary_line adds the sizes and the
    // time.
    std::string what = std::to_string(count) + (count == 1 ? " file" : " files") + " bundled into " + output_name +
                       " with " + stub_name;
    if (!settings->cache.empty()) what += ", " + std::to_string(totals->from_cache) + " from the cache";
    what += ", " + std::to_string(checked.entries) + " entries checked";
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    std::printf("%s\n", summary_line(what, totals->content, launcher_size, seconds).c_str());
  }
  return KVPACK_DONE;
}

}  // namespace korvalin
