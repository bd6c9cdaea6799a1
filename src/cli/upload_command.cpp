// `veldiag upload`: sends a diagnostic package to the vendor as the upload form does: the sender
// is checked first (the form's messages, exit 2), then the package (--zip, or the one built from
// the installation) goes by FTP with its notification, else by the HTTP upload (upload/
// upload_sequence.h). The status texts go to stderr, with a progress bar while stderr is a
// terminal. Exit 0 when sent; 1 when both ways failed (the e-mail instruction and the package's
// folder on stdout; the package stays); 2 on usage or I/O errors.
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>

#include "base/result.h"
#include "base/settings.h"
#include "cli/commands.h"
#include "cli/installation_choice.h"
#include "cli/package_building.h"
#include "fileaccess/installation.h"
#include "platform/dos_attributes.h"
#include "platform/env.h"
#include "platform/host_path.h"
#include "platform/terminal.h"
#include "upload/sender_details.h"
#include "upload/upload_sequence.h"

namespace veldiag::cli {
namespace {

struct UploadOptions {
  std::string install;
  std::string firstName;
  std::string lastName;
  std::string email;
  std::string zip;
};

// "[#####.....]  45%  1.2 of 2.6 MB" rewritten in place on stderr.
class ProgressBar {
 public:
  explicit ProgressBar(bool shown) : m_shown(shown) {}
  void show(std::uint64_t done, std::uint64_t total) {
    if (!m_shown || total == 0) return;
    const int percent = int(done * 100 / total);
    if (percent == m_lastPercent) return;
    m_lastPercent = percent;
    constexpr int kWidth = 30;
    const int filled = percent * kWidth / 100;
    std::fprintf(stderr, "\r\033[K[%s%s] %3d%%  %.1f of %.1f MB", std::string(filled, '#').c_str(),
                 std::string(kWidth - filled, '.').c_str(), percent, double(done) / 1e6,
                 double(total) / 1e6);
    m_onScreen = true;
  }
  void clear() {
    if (m_onScreen) std::fputs("\r\033[K", stderr);
    m_onScreen = false;
    m_lastPercent = -1;
  }

 private:
  bool m_shown;
  bool m_onScreen = false;
  int m_lastPercent = -1;
};

// CR LF line ends as the terminal's.
std::string withNewlines(std::string text) {
  for (std::size_t at; (at = text.find("\r\n")) != std::string::npos;) text.replace(at, 2, "\n");
  return text;
}

// Whether path leads to a regular file (links followed).
bool isRegularFile(platform::Env& env, const std::filesystem::path& path) {
  Result<platform::FileFacts> facts = env.hostFacts(path);
  if (!facts || (facts->attributes & platform::kAttributeDirectory) != 0) return false;
  // Opening for reading refuses anything but a regular file (a pipe, a device) at once; a file
  // this user may not read is still a file.
  Result<platform::File> file = env.openHostFile(path, platform::FileMode::kRead);
  return file.isOk() || file.status().code() != StatusCode::kInvalidArgument;
}

int runUpload(platform::Env& env, const UploadOptions& options) {
  upload::Validation validation =
      upload::validateSender({options.firstName, options.lastName, options.email});
  if (!validation.isValid) {
    std::fprintf(stderr, "%s\n", withNewlines(validation.message).c_str());
    return kExitError;
  }

  std::filesystem::path package;
  // The settings of the installation whose package goes, else (--zip) the run's.
  Settings settings = env.settings();
  if (!options.zip.empty()) {
    package = platform::hostPathOf(options.zip);
    if (!isRegularFile(env, package)) {
      std::fprintf(stderr, "veldiag upload: %s is not a file\n", options.zip.c_str());
      return kExitError;
    }
  } else {
    InstallationChoice choice = chooseInstallation(env, "upload", options.install);
    if (!choice.installation) return choice.exitCode;
    settings = choice.installation->settings;
    // Built as `veldiag package` builds it, the product's question asked on a terminal.
    Result<package::PackageJobResult> built =
        buildPackageFor("upload", *choice.installation, CheckChoice::kAsk, {},
                        platform::isTerminal(platform::StandardStream::kError));
    if (!built) {
      std::fprintf(stderr, "veldiag upload: %s\n", built.status().message().c_str());
      return kExitError;
    }
    package = built->package.zipPath;
  }

  const upload::UploadEndpoints endpoints = upload::uploadEndpointsFrom(settings);
  ProgressBar bar(platform::isTerminal(platform::StandardStream::kError));
  upload::UploadCallbacks callbacks;
  callbacks.status = [&](std::string_view text) {
    bar.clear();
    std::fprintf(stderr, "%.*s\n", int(text.size()), text.data());
  };
  callbacks.progress = [&](std::uint64_t done, std::uint64_t total) { bar.show(done, total); };
  upload::UploadOutcome outcome =
      upload::sendPackage(env, endpoints, validation.cleaned, package, callbacks);
  bar.clear();
  if (outcome.sent()) {
    std::printf("Upload complete!\n");
    return kExitOk;
  }
  std::fprintf(stderr, "veldiag upload: FTP: %s\nveldiag upload: HTTP: %s\n",
               outcome.ftp.message().c_str(), outcome.http.message().c_str());
  std::error_code ec;
  const std::filesystem::path folder =
      std::filesystem::absolute(package, ec).lexically_normal().parent_path();
  std::printf("%s\n\nThe file %s is in the folder:\n%s\n",
              withNewlines(upload::emailInstruction(endpoints.supportEmail)).c_str(),
              package.filename().string().c_str(), folder.string().c_str());
  return kExitProblems;
}

}  // namespace

void setupUploadCommand(CLI::App& app, CommandContext& context) {
  auto options = std::make_shared<UploadOptions>();
  CLI::App* command = app.add_subcommand(
      "upload",
      "Send the diagnostic package to the vendor: FTP with a notification, else HTTP; the "
      "e-mail instruction when both fail");
  command->add_option("--install", options->install,
                      "Installation folder whose package is built (host path, or Windows path "
                      "text such as C:\\Quenvale); without it, the one start-up finds");
  command->add_option("--first", options->firstName, "Your first name")->required();
  command->add_option("--last", options->lastName, "Your last name")->required();
  command->add_option("--email", options->email, "Your e-mail address")->required();
  command->add_option("--zip", options->zip, "Send this file instead of building the package");
  command->footer(
      "Hosts, support address and FTP account come from the settings (ftp_host, web_host, "
      "support_email, ftp_user, ftp_password; see docs/settings.md). Exit: 0 sent, 1 both ways "
      "failed (the package stays; send it by e-mail), 2 usage or I/O error.");
  command->callback([options, &context] { context.exitCode = runUpload(context.env, *options); });
}

}  // namespace veldiag::cli
