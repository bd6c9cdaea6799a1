/*
 * Table-driven tests pin down two behaviours of the sender form: validateSender's pass or fail,
 * its message and its cleaned copy of the details, and remoteFileName's building of the uploaded
 * file's name. Each table row is checked in one loop, with SCOPED_TRACE naming the row so that a
 * failure points at it. The rows also serve as worked examples of the rules, such as which
 * characters a name keeps and which become an underscore.
 */
#include "upload/sender_details.h"

#include <gtest/gtest.h>

namespace veldiag::upload {
namespace {

TEST(SenderDetailsTest, ValidationMessagesAndCleanedAddress) {
  // The one text for an address that lacks an "@" or a "." (both the "at but no dot" and "dot but
  // no at" rows expect it); it comes after any empty-field lines, joined to them by CR LF.
  const std::string kFormat = "Email must be in the format: yourname@yourschool.com";
  static const struct {
    const char* name;
    SenderDetails details;
    bool isValid;
    std::string message;
    std::string cleanedEmail;
  } kCases[] = {
      {"all given", {"Ann", "Lee", "ann@school.org"}, true, "", "ann@school.org"},
      {"dot before at passes", {"Ann", "Lee", "ann.lee@localhost"}, true, "", "ann.lee@localhost"},
      {"names empty",
       {"", "", "ann@school.org"},
       false,
       "First Name cannot be empty.\r\nLast Name cannot be empty.",
       "ann@school.org"},
      {"everything empty",
       {"", "", ""},
       false,
       "First Name cannot be empty.\r\nLast Name cannot be empty.\r\nEmail cannot be empty.",
       ""},
      {"at but no dot", {"Ann", "Lee", "ann@school"}, false, kFormat, "ann@school"},
      {"dot but no at", {"Ann", "Lee", "ann.school.org"}, false, kFormat, "ann.school.org"},
      {"last name and format",
       {"Ann", "", "x"},
       false,
       "Last Name cannot be empty.\r\n" + kFormat,
       "x"},
      {"tab and line ends removed",
       {"Ann", "Lee", "\tann@school.org\r\n"},
       true,
       "",
       "ann@school.org"},
      {"line break inside", {"Ann", "Lee", "ann@sch\nool.org"}, true, "", "ann@school.org"},
      // A failing address keeps what was typed: only a passing one is cleaned.
      {"failing address not cleaned",
       {"Ann", "Lee", "ann\t@school"},
       false,
       kFormat,
       "ann\t@school"},
      {"blanks are not empty", {" ", " ", "a@b.c"}, true, "", "a@b.c"},
  };
  // Validation never changes the names: the cleaned first and last name must equal what was
  // passed, even the lone blanks of the last row.
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    Validation v = validateSender(c.details);
    EXPECT_EQ(v.isValid, c.isValid);
    EXPECT_EQ(v.message, c.message);
    EXPECT_EQ(v.cleaned.email, c.cleanedEmail);
    EXPECT_EQ(v.cleaned.firstName, c.details.firstName);
    EXPECT_EQ(v.cleaned.lastName, c.details.lastName);
  }
}

TEST(SenderDetailsTest, RemoteFileName) {
  static const struct {
    const char* name;
    SenderDetails details;
    // Expected names are "Diagnostic_" + last name + first name, with no separator, + " (" +
    // address + ").zip"; in "climbing out", each ".." and each "/" becomes one "_", so "../../etc"
    // gives "____etc", and in "dot pairs" "e@f..g" gives "e@f_g".
    std::string expected;
  } kCases[] = {
      {"plain", {"Ann", "Lee", "ann@school.org"}, "Diagnostic_LeeAnn (ann@school.org).zip"},
      {"blanks, parentheses and ampersand kept",
       {"Mary Jo", "Smith (IT)", "m&j@a.b"},
       "Diagnostic_Smith (IT)Mary Jo (m&j@a.b).zip"},
      {"apostrophe and non-ASCII kept",
       {"Zoë", "O'Brien", "z@a.b"},
       "Diagnostic_O'BrienZoë (z@a.b).zip"},
      {"slashes", {"a/b", "c\\d", "e@f.g"}, "Diagnostic_c_da_b (e@f.g).zip"},
      {"double quote", {"A\"B", "C", "e@f.g"}, "Diagnostic_CA_B (e@f.g).zip"},
      {"dot pairs", {"..", "x", "e@f..g"}, "Diagnostic_x_ (e@f_g).zip"},
      {"control characters", {"A\x01", "B\x7f", "e\x1b@f.g"}, "Diagnostic_B_A_ (e_@f.g).zip"},
      {"climbing out", {"../../etc", "x", "e@f.g"}, "Diagnostic_x____etc (e@f.g).zip"},
      // Windows-1252 bytes from 0x80 up are letters and signs, not controls.
      {"Windows-1252 bytes kept",
       {"Zo\xEB", "\x8Cuvre \x80\x9F\xFF", "z@\xE9tude.fr"},
       "Diagnostic_\x8Cuvre \x80\x9F\xFFZo\xEB (z@\xE9tude.fr).zip"},
      {"controls beside Windows-1252 bytes",
       {"\xE9\x1F\xA0", "\x7F\xF6", "a@b.c"},
       "Diagnostic__\xF6\xE9_\xA0 (a@b.c).zip"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(remoteFileName(c.details), c.expected);
  }
}

}  // namespace
}  // namespace veldiag::upload
