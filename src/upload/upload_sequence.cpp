/*
 * Runs the package upload. The sender's details are converted once to Windows-1252 and turned into
 * the remote file name. An FTP store followed by a notification is tried first; only if that fails
 * is an HTTP multipart upload with a notification tried. Status texts go through the optional
 * callbacks in a fixed order, and each way's Status is kept in the UploadOutcome, so that
 * failureDetails can later report why both failed.
 */
#include "upload/upload_sequence.h"

#include "base/text.h"
#include "base/windows1252.h"

namespace veldiag::upload {

namespace {

constexpr std::string_view kUploadFolder = "/public_html/customerupload/";

// A caller may leave status unset; the call is then skipped instead of invoking an empty
// std::function.
void say(const UploadCallbacks& callbacks, std::string_view text) {
  if (callbacks.status) callbacks.status(text);
}

// The sender's texts in the code page the vendor's side reads, replaced as the package's own files
// replace what that code page lacks.
SenderDetails inWindows1252(const SenderDetails& sender) {
  return {utf8ToWindows1252(sender.firstName), utf8ToWindows1252(sender.lastName),
          utf8ToWindows1252(sender.email)};
}

std::string senderNotificationUrl(const UploadEndpoints& endpoints, const SenderDetails& onWire) {
  return notificationUrl(endpoints.webHost, onWire.firstName + " " + onWire.lastName, onWire.email,
                         kNotificationSubject);
}

// The FTP upload and its notification; a failure of either fails the method.
Status sendByFtp(platform::Env& env, const UploadEndpoints& endpoints, const SenderDetails& onWire,
                 const std::string& remoteName, const std::filesystem::path& package,
                 const UploadCallbacks& callbacks) {
  // Checked before any connection, so a copy without an FTP account goes straight to the HTTP way,
  // with a message that names the setting.
  if (endpoints.ftpUser.empty()) {
    return Status::invalidArgument("no FTP account is configured (setting ftp_user)");
  }
  platform::FtpUpload ftp;
  ftp.host = endpoints.ftpHost;
  ftp.remotePath = std::string(kUploadFolder) + remoteName;
  ftp.user = endpoints.ftpUser;
  ftp.password = endpoints.ftpPassword;
  ftp.localFile = package;
  VELDIAG_RETURN_IF_ERROR(platform::ftpUploadFile(env, ftp, callbacks.progress));
  // A failed notification fails the whole FTP way even though the file is stored, so sendPackage
  // then uploads it again by HTTP.
  return platform::httpGetDiscard(senderNotificationUrl(endpoints, onWire));
}

}  // namespace

UploadEndpoints uploadEndpointsFrom(const Settings& settings) {
  UploadEndpoints endpoints;
  endpoints.ftpHost = settings.get(kFtpHostSetting, kDefaultFtpHost);
  endpoints.webHost = settings.get(kWebHostSetting, kDefaultWebHost);
  endpoints.supportEmail = settings.get(kSupportEmailSetting, kDefaultSupportEmail);
  // No default here: an unset account reads as empty, which sendByFtp rejects. httpLimits keeps
  // its default-constructed values.
  endpoints.ftpUser = settings.get(kFtpUserSetting);
  endpoints.ftpPassword = settings.get(kFtpPasswordSetting);
  return endpoints;
}

std::string notificationUrl(std::string_view webHost, std::string_view name, std::string_view email,
                            std::string_view subject) {
  // sendPackage passes the name as "first last", joined by a space that the encoding turns into
  // %20: "Mary Jo" gives Name=Mary%20Jo.
  return "http://" + std::string(webHost) +
         "/customerupload/notify.php?Name=" + percentEncode(name) +
         "&Email=" + percentEncode(email) + "&Subject=" + percentEncode(subject);
}

std::string uploadPageUrl(std::string_view webHost) {
  return "http://" + std::string(webHost) + "/customerupload/phpupload.php";
}

std::string emailInstruction(std::string_view supportEmail) {
  return "The program could not send diagnostic information to Quenvale.\r\n"
         "\r\n"
         "Please attach the file \"Diagnostic Info.zip\" to an e-mail and send it " +
         std::string(supportEmail) +
         "\r\n"
         "\r\n"
         "The folder containing this file will be opened when you click \"OK\"";
}

std::string failureDetails(const UploadOutcome& outcome, std::string_view packagePath) {
  auto reason = [](const Status& status) {
    // An ok Status stands for a way that was not attempted, as outcome.http is after an FTP
    // success.
    return status.isOk() ? std::string("not tried") : status.message();
  };
  return "Why it failed:\r\nFTP: " + reason(outcome.ftp) + "\r\nHTTP: " + reason(outcome.http) +
         "\r\nThe package: " + std::string(packagePath);
}

UploadOutcome sendPackage(platform::Env& env, const UploadEndpoints& endpoints,
                          const SenderDetails& sender, const std::filesystem::path& package,
                          const UploadCallbacks& callbacks) {
  UploadOutcome outcome;
  // Converted once here, so the FTP path, the HTTP file name and the notification carry the same
  // bytes.
  const SenderDetails onWire = inWindows1252(sender);
  const std::string remoteName = remoteFileName(onWire);
  say(callbacks, kStatusUploading);
  outcome.ftp = sendByFtp(env, endpoints, onWire, remoteName, package, callbacks);
  if (outcome.ftp.isOk()) {
    say(callbacks, kStatusFtpDone);
    outcome.sentBy = UploadMethod::kFtp;
    return outcome;
  }
  say(callbacks, kStatusFtpFailed);
  say(callbacks, kStatusHttpUploading);
  outcome.http = httpUploadFile(env, uploadPageUrl(endpoints.webHost), package, remoteName,
                                endpoints.httpLimits, callbacks.progress);
  // A failed HTTP upload returns with no notification and no kStatusHttpDone, so the last status
  // is kStatusHttpUploading and sentBy stays kNone.
  if (!outcome.http.isOk()) return outcome;
  // The server has the file: the notification is best effort, as the file is not sent again.
  (void)platform::httpGetDiscard(senderNotificationUrl(endpoints, onWire));
  say(callbacks, kStatusHttpDone);
  outcome.sentBy = UploadMethod::kHttp;
  return outcome;
}

}  // namespace veldiag::upload
