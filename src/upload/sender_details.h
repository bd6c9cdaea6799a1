// What the sender of a diagnostic package types in (first name, last name, e-mail address), the
// check of those texts before an upload with the messages the user is shown, and the name the
// package gets on the vendor's servers.
#pragma once

#include <string>
#include <string_view>

namespace veldiag::upload {

struct SenderDetails {
  std::string firstName;
  std::string lastName;
  std::string email;
};

struct Validation {
  bool isValid = false;
  // One message per failed check, joined by CR LF, without a final line end ("" when valid).
  std::string message;
  // The details to send: the e-mail address without its CR, LF and TAB characters once it passed
  // its checks, the rest as typed.
  SenderDetails cleaned;
};

// The sample address of the e-mail format message.
inline constexpr std::string_view kSampleEmail = "yourname@yourschool.com";

// The checks in order: first name, last name, e-mail present; an e-mail address holding both a
// "." and an "@" (anywhere, in any order).
Validation validateSender(const SenderDetails& details);

// "Diagnostic_" + last + first + " (" + e-mail + ").zip", blanks and parentheses kept, the bytes as
// given (sendPackage gives them in Windows-1252; bytes from 0x80 up are kept). What a server path
// cannot hold is replaced by "_": "/", "\", the double quote, control characters (below 0x20 and
// 0x7F), and each ".." (so the name never leaves the upload folder).
std::string remoteFileName(const SenderDetails& details);

}  // namespace veldiag::upload
