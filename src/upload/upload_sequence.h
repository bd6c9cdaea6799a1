// Sending a diagnostic package to the vendor, as the upload form does it: an FTP upload into the
// vendor's upload folder followed by a notification naming the sender; when that fails, the HTTP
// multipart upload to the vendor's web server, notified the same way once the server accepted
// the file; when both fail, the instruction to send the file by e-mail. The front ends show the
// status texts and progress passed to the callbacks and render the outcome; nothing here shows or
// opens anything. The hosts, the support address and the FTP account come from the run's settings
// (the Installation's, docs/settings.md); the password is never put into a message, URL or status
// text. The package is read through the run's Env.
#pragma once

#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

#include "base/settings.h"
#include "base/status.h"
#include "platform/env.h"
#include "platform/transfer/internet_transfer.h"
#include "upload/http_upload.h"
#include "upload/sender_details.h"

namespace veldiag::upload {

// Where packages go. Hosts may carry a port ("127.0.0.1:2121").
struct UploadEndpoints {
  std::string ftpHost;
  std::string webHost;
  std::string supportEmail;
  std::string ftpUser;
  std::string ftpPassword;
  HttpLimits httpLimits;
};

// Setting keys and their defaults. The vendor's hosts default to names under the reserved
// ".invalid" domain, which never resolve: a copy nobody configured sends nothing anywhere.
inline constexpr std::string_view kFtpHostSetting = "ftp_host";
inline constexpr std::string_view kWebHostSetting = "web_host";
inline constexpr std::string_view kSupportEmailSetting = "support_email";
inline constexpr std::string_view kFtpUserSetting = "ftp_user";
inline constexpr std::string_view kFtpPasswordSetting = "ftp_password";
inline constexpr std::string_view kDefaultFtpHost = "ftp.quenvale.invalid";
inline constexpr std::string_view kDefaultWebHost = "www.quenvale.invalid";
inline constexpr std::string_view kDefaultSupportEmail = "support@quenvale.invalid";

// The endpoints from the settings; the FTP account has no default (it is only in the settings
// file shipped beside the executable).
UploadEndpoints uploadEndpointsFrom(const Settings& settings);

// The status texts, in the order they may appear.
inline constexpr std::string_view kStatusUploading = "Status: Uploading...";
inline constexpr std::string_view kStatusFtpDone = "Upload Complete.";
inline constexpr std::string_view kStatusFtpFailed = "Failed to Upload. Using new method...";
inline constexpr std::string_view kStatusHttpUploading = "(Blocked) Uploading... (HTTP)";
inline constexpr std::string_view kStatusHttpDone = "Done.";
inline constexpr std::string_view kNotificationSubject = "Diagnostic";

struct UploadCallbacks {
  std::function<void(std::string_view status)> status;
  platform::TransferProgress progress;
};

enum class UploadMethod { kNone, kFtp, kHttp };

struct UploadOutcome {
  UploadMethod sentBy = UploadMethod::kNone;
  Status ftp;   // why the FTP upload (with its notification) failed; ok when it worked
  Status http;  // why the HTTP upload failed; ok when it worked or was not needed
  bool sent() const { return sentBy != UploadMethod::kNone; }
};

// The whole sequence for an already validated sender (validateSender's cleaned details), the
// package read through env. The vendor's side reads the sender's names and address in
// Windows-1252, the code page of the package's own files: they go out in it, one byte per
// character, a character it lacks as "?" (utf8ToWindows1252), converted once so that the FTP
// path, the HTTP file name and the notification carry the same bytes.
// REQUIRES: validateSender(sender).isValid.
UploadOutcome sendPackage(platform::Env& env, const UploadEndpoints& endpoints,
                          const SenderDetails& sender, const std::filesystem::path& package,
                          const UploadCallbacks& callbacks = {});

// The notification request: "http://" + web host + "/customerupload/notify.php?Name=" + name +
// "&Email=" + e-mail + "&Subject=" + subject, each value percent-encoded byte by byte (the
// Windows-1252 bytes sendPackage passes, as they are: "Zoë" as "Zo%EB", a replaced character's "?"
// as "%3F"; every byte but letters, digits and "-._~" as %XX).
std::string notificationUrl(std::string_view webHost, std::string_view name, std::string_view email,
                            std::string_view subject);

// "http://" + web host + "/customerupload/phpupload.php".
std::string uploadPageUrl(std::string_view webHost);

// The text telling the user to send the package by e-mail (lines joined by CR LF, no final line
// end).
std::string emailInstruction(std::string_view supportEmail);

// Why nothing was sent, said after the e-mail instruction: each way's failure with its reason,
// and the package's full path (the instruction's "Diagnostic Info.zip" is the product's name for
// it). Lines joined by CR LF, no final line end:
//   "Why it failed:" / "FTP: <reason>" / "HTTP: <reason>" / "The package: <path>"
std::string failureDetails(const UploadOutcome& outcome, std::string_view packagePath);

}  // namespace veldiag::upload
