// The product's enciphered texts: a text whose first character is the mark (code 250) carries
// the rest enciphered by CourseCipher, with every NUL of the ciphertext spelled "NULL". The
// course.dat block is such a text without its mark, holding a record written twice so that a
// damaged or foreign block is recognised (its deciphered halves differ). See course_cipher.h for
// why a doubled record can always be written as a block of exactly twice its length.
#pragma once

#include <string>
#include <string_view>

#include "base/result.h"
#include "base/settings.h"
#include "courses/course_cipher.h"

namespace veldiag::courses {

inline constexpr char kEncipheredMark = char(250);

// A text without the mark comes back unchanged; otherwise the text after the mark, with each
// "NULL" turned into NUL, deciphered.
std::string decryptMarkedText(std::string_view text, const CourseCipher& cipher);

// The inverse: the mark, then the ciphertext with each NUL spelled "NULL". kUnsupported when the
// ciphertext itself contains "NULL" (it would be read back as a NUL; rare for ordinary texts and
// impossible for a doubled one).
Result<std::string> encryptMarkedText(std::string_view plain, const CourseCipher& cipher);

// The deciphered block when its two halves are equal, else "" (also for a block whose "NULL"s
// made the halves unequal in length).
std::string decodeCourseBlock(std::string_view block, const CourseCipher& cipher);

// The block that decodeCourseBlock turns back into record: record enciphered twice over, with no
// NUL and no "NULL" in it, so exactly 2 * record.size() characters long. kInvalidArgument for an
// empty record (an empty block decodes to "" like a damaged one).
Result<std::string> encodeCourseBlock(std::string_view record, const CourseCipher& cipher);

// The `course_cipher_key` setting ("" when it is not set; the shipped settings file holds the
// product's own key).
std::string courseCipherKey(const Settings& settings);

// The cipher of the `course_cipher_key` setting; kInvalidArgument when the setting is missing or
// holds something else than 7 ASCII letters. The key is the run's: callers make the cipher from
// their installation's settings once (for a whole catalogue read) and pass it down.
Result<CourseCipher> cipherFromSettings(const Settings& settings);

}  // namespace veldiag::courses
