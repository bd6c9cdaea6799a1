// `veldiag sample DIR [--rows N] [--seed S] [--courses N] [--damage] [--prefix]`: writes a sample
// installation of the product into DIR (new or empty) and prints what it wrote: the folders, the
// record count of the big tables and, with --damage, one line per planted fault
// ("kind<TAB>path<TAB>expected row"). With --prefix DIR becomes a whole machine shaped as a Wine
// prefix with the installation in drive_c/Quenvale (prefix_sample.h); --damage then damages the
// machine (font, a second installation, a broken shortcut), not the tables. The course cipher key
// comes from the run's setting course_cipher_key.
#include <fmt/format.h>

#include <chrono>
#include <cstdio>
#include <memory>
#include <string>

#include "cli/commands.h"
#include "courses/marked_text.h"
#include "platform/env.h"
#include "platform/host_path.h"
#include "sample/prefix_sample.h"
#include "sample/sample_installation.h"

namespace veldiag::cli {
namespace {

// Holds the parsed command line; the CLI callback reads it after parsing, and runSample copies it
// into the library's sample::SampleOptions.
struct SampleOptions {
  std::string folder;
  uint64_t rows = sample::kDefaultSampleRows;
  uint64_t seed = 1;
  size_t courses = 0;
  bool damage = false;
  bool prefix = false;
};

// Turns the environment's local time into a calendar date for the sample's contents: struct tm
// counts years from 1900 and months from 0, so 1900 and 1 are added back.
std::chrono::year_month_day localToday(platform::Env& env) {
  const std::tm tm = env.localTime(env.now());
  return std::chrono::year(tm.tm_year + 1900) / std::chrono::month(unsigned(tm.tm_mon + 1)) /
         std::chrono::day(unsigned(tm.tm_mday));
}

// Prints the summary of one installation's report; the prefix path calls it once per installation
// it wrote. Each damage line holds kind, path and expected row separated by tabs.
void printInstallation(const sample::SampleReport& report) {
  fmt::print("  templates: {} tables in {}\n", report.templates.size(),
             report.folders.blankFolder.string());
  fmt::print("  brand folder: {}\n", report.folders.brandFolder.string());
  fmt::print("  subject areas: {}, courses: {}\n", report.folders.areaFolders.size(),
             report.folders.courseFolders.size());
  fmt::print("  tables: {}, rows in quests, examques, sesquests, sesresults: {}\n",
             report.tables.size(), report.bigTableRows);
  if (!report.damage.empty()) {
    fmt::print("Planted damage (kind, table, the row the check shows):\n");
    for (const auto& d : report.damage) {
      // A table rebuilt at open shows no row however expectedProblem is set, so that case is
      // tested first; only after it does an empty expectedProblem mean no row.
      std::string expected = d.isRebuiltAtOpen           ? "(no row: rebuilt when opened)"
                             : d.expectedProblem.empty() ? "(no row)"
                                                         : d.expectedProblem;
      fmt::print("  {}\t{}\t{}\n", sample::damageKindName(d.kind), d.path.string(), expected);
    }
  }
}

// Writes the whole machine. The installation options come ready from runSample, so rows, seed,
// courses, date and cipher key match a plain sample with the same arguments; args.damage goes to
// the prefix, which damages the machine.
int runPrefixSample(platform::Env& env, const SampleOptions& args,
                    const sample::SampleOptions& installation) {
  sample::PrefixSampleOptions options;
  options.prefixFolder = platform::hostPathOf(args.folder);
  options.installation = installation;
  options.damage = args.damage;
  auto report = sample::writePrefixSample(env, options);
  if (!report) {
    std::fprintf(stderr, "veldiag sample: %s\n", report.status().message().c_str());
    return kExitError;
  }
  fmt::print("Wine prefix written to {} (WINEPREFIX={} veldiag probe)\n", args.folder, args.folder);
  for (const auto& item : report->items) fmt::print("  {}: {}\n", item.what, item.path.string());
  // Reports how many of the listed prefix system files were written, out of the list's full size.
  fmt::print("  system files: {} of {} written\n", report->systemFilesWritten,
             sample::prefixSystemFiles().size());
  fmt::print("Installation C:\\Quenvale:\n");
  printInstallation(report->installation);
  // A second installation is printed only when the prefix report holds one.
  if (report->secondInstallation) {
    fmt::print("Installation C:\\Program Files\\Quenvale:\n");
    printInstallation(*report->secondInstallation);
  }
  return kExitOk;
}

// Fills the installation options that both modes share, then branches: with --prefix, control
// passes to runPrefixSample; otherwise the sample installation is written straight into DIR.
int runSample(platform::Env& env, const SampleOptions& args) {
  sample::SampleOptions options;
  options.installFolder = platform::hostPathOf(args.folder);
  options.rows = args.rows;
  options.seed = args.seed;
  options.courseCount = args.courses;
  options.today = localToday(env);
  options.cipherKey = courses::courseCipherKey(env.settings());
  if (args.prefix) return runPrefixSample(env, args, options);
  // Set only after the prefix branch has returned, so with --prefix the installation's tables get
  // no planted faults.
  options.plantDamage = args.damage;
  auto report = sample::writeSampleInstallation(env, options);
  if (!report) {
    std::fprintf(stderr, "veldiag sample: %s\n", report.status().message().c_str());
    return kExitError;
  }
  fmt::print("Sample installation written to {}\n", args.folder);
  printInstallation(*report);
  return kExitOk;
}

}  // namespace

void setupSampleCommand(CLI::App& app, CommandContext& context) {
  // Shared so that the parsed values outlive this function: CLI11 writes into the struct while
  // parsing, and the callback reads it afterwards. context is captured by reference and must live
  // as long as app.
  auto options = std::make_shared<SampleOptions>();
  CLI::App* sample = app.add_subcommand("sample",
                                        "Write a sample installation (tables, templates, "
                                        "courses, executables, logs)");
  sample->add_option("DIR", options->folder, "a new or empty folder")->required();
  sample
      ->add_option("--rows", options->rows,
                   "records of quests, examques, sesquests and sesresults in all")
      ->capture_default_str();
  sample->add_option("--seed", options->seed, "the same seed writes the same files")
      ->capture_default_str();
  // CLI::Range checks both bounds inclusively, so 0 (chosen by the seed) and the maximum are both
  // accepted, and anything above the maximum is a usage error.
  sample
      ->add_option("--courses", options->courses,
                   "courses in all (at most " + std::to_string(sample::maxSampleCourses()) +
                       "); 0: a few per subject area, by the seed")
      ->check(CLI::Range(size_t(0), sample::maxSampleCourses()))
      ->capture_default_str();
  sample->add_flag("--damage", options->damage,
                   "plant one case of every fault the checks find (with --prefix: a damaged "
                   "font, a second installation and a broken desktop shortcut)");
  sample->add_flag("--prefix", options->prefix,
                   "write a whole machine shaped as a Wine prefix, the installation in "
                   "drive_c/Quenvale, for WINEPREFIX=DIR veldiag probe");
  sample->callback([options, &context] { context.exitCode = runSample(context.env, *options); });
}

}  // namespace veldiag::cli
