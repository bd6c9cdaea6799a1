/*
 * Checks the sender's typed details and forms the package's remote name. validateSender runs every
 * check without stopping at the first failure and adds one message line per failure. It cleans the
 * e-mail address only when it passed both of its checks. remoteFileName builds the name from the
 * details, then replaces what a server path cannot hold.
 */
#include "upload/sender_details.h"

namespace veldiag::upload {

namespace {

constexpr std::string_view kLineEnd = "\r\n";

}  // namespace

Validation validateSender(const SenderDetails& details) {
  Validation result;
  result.isValid = true;
  // cleaned starts as a copy, so a failing address is kept exactly as typed.
  result.cleaned = details;
  std::string& message = result.message;
  if (details.firstName.empty()) {
    result.isValid = false;
    message += "First Name cannot be empty.";
    message += kLineEnd;
  }
  if (details.lastName.empty()) {
    result.isValid = false;
    message += "Last Name cannot be empty.";
    message += kLineEnd;
  }
  if (details.email.empty()) {
    result.isValid = false;
    message += "Email cannot be empty.";
    message += kLineEnd;
  } else if (details.email.find('.') == std::string::npos ||
             details.email.find('@') == std::string::npos) {
    result.isValid = false;
    message += "Email must be in the format: ";
    message += kSampleEmail;
    message += kLineEnd;
  } else {
    std::string cleaned;
    for (char c : details.email) {
      if (c != '\r' && c != '\n' && c != '\t') cleaned += c;
    }
    result.cleaned.email = cleaned;
  }
  // The last CR LF is cut off. Two failures give "First Name cannot be empty.\r\nLast Name cannot
  // be empty.".
  if (!message.empty()) message.resize(message.size() - kLineEnd.size());
  return result;
}

std::string remoteFileName(const SenderDetails& details) {
  std::string name =
      "Diagnostic_" + details.lastName + details.firstName + " (" + details.email + ").zip";
  std::string safe;
  safe.reserve(name.size());
  for (std::size_t i = 0; i < name.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(name[i]);
    // Both dots of a pair are consumed, so "a...b" becomes "a_.b": the first two dots turn into
    // "_" and the third is kept.
    if (c == '.' && i + 1 < name.size() && name[i + 1] == '.') {
      safe += '_';
      ++i;  // the pair becomes one "_"
      continue;
    }
    // c is unsigned, so bytes from 0x80 up compare above 0x7F and are kept.
    const bool unsafe = c == '/' || c == '\\' || c == '"' || c < 0x20 || c == 0x7F;
    safe += unsafe ? '_' : char(c);
  }
  return safe;
}

}  // namespace veldiag::upload
