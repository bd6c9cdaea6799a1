/*
 * Runs one package job: an optional database check with repair, then the facts, then buildPackage,
 * returning the package with the inputs it was made from. The shown check goes in unless a check
 * runs. A cancelled check ends the job after checkEnded has seen it, and a check that fails leaves
 * no check, with its message as checkError.
 */
#include "package/package_job.h"

#include "fileaccess/access_state.h"

namespace veldiag::package {

bool packageQuestionDue(const std::optional<diagnosis::CheckReport>& shown) {
  // Due with no check, a check that listed nothing (shown 0), or a cancelled one.
  return !shown || shown->shown == 0 || shown->cancelled;
}

Result<PackageJobResult> runPackageJob(const fileaccess::Installation& installation,
                                       const PackageJob& job,
                                       const PackageJobCallbacks& callbacks) {
  PackageJobResult result;
  PackageInputs& inputs = result.inputs;
  inputs.check = job.shownCheck;
  if (job.checkFirst) {
    diagnosis::CheckOptions options;
    options.repair = true;
    Result<diagnosis::CheckReport> checked = diagnosis::checkInstallation(
        installation, options, callbacks.checkProgress, callbacks.stop);
    if (checked) {
      if (callbacks.checkEnded) callbacks.checkEnded(*checked);
      if (checked->cancelled) return Status::cancelled("the database check was cancelled");
      inputs.check = std::move(*checked);
    } else {
      // Dropping the shown check makes the package say "not run: " with the message, not carry an
      // older check.
      inputs.check.reset();
      inputs.checkError = checked.status().message();
    }
  }
  if (callbacks.stop.stop_requested()) return Status::cancelled("the package was cancelled");

  if (job.facts) {
    inputs.facts = *job.facts;
  } else {
    fileaccess::AccessState access(installation);
    inputs.facts = environment::probeEnvironment(installation, access);
  }
  PackageOptions options = job.options;
  // The job's own token is kept only when it can be stopped; otherwise the callbacks' stop also
  // ends the build.
  if (!options.stop.stop_possible()) options.stop = callbacks.stop;
  auto built = buildPackage(installation, inputs, options, callbacks.progress);
  if (!built) return built.status();
  result.package = std::move(*built);
  return result;
}

}  // namespace veldiag::package
