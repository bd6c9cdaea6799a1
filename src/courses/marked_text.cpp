#include "courses/marked_text.h"

#include "base/text.h"

namespace veldiag::courses {
namespace {

constexpr std::string_view kNulSpelling = "NULL";

}  // namespace

std::string decryptMarkedText(std::string_view text, const CourseCipher& cipher) {
  if (text.empty() || text.front() != kEncipheredMark) return std::string(text);
  const std::string body = replaceAll(text.substr(1), kNulSpelling, std::string_view("\0", 1));
  return cipher.decrypt(body);
}

Result<std::string> encryptMarkedText(std::string_view plain, const CourseCipher& cipher) {
  const std::string enciphered = cipher.encrypt(plain);
  if (enciphered.find(kNulSpelling) != std::string::npos) {
    return Status::unsupported("the enciphered text contains \"NULL\" and cannot be stored");
  }
  // Spelling NUL as "NULL" cannot create a new "NULL" across its neighbours: no proper suffix
  // of "NULL" is a prefix of it.
  std::string out(1, kEncipheredMark);
  out += replaceAll(enciphered, std::string_view("\0", 1), kNulSpelling);
  return out;
}

std::string decodeCourseBlock(std::string_view block, const CourseCipher& cipher) {
  std::string marked(1, kEncipheredMark);
  marked += block;
  const std::string text = decryptMarkedText(marked, cipher);
  const size_t half = text.size() / 2;
  if (text.compare(0, half, text, half, std::string::npos) != 0) return "";
  return text.substr(0, half);
}

Result<std::string> encodeCourseBlock(std::string_view record, const CourseCipher& cipher) {
  if (record.empty()) return Status::invalidArgument("an empty record has no course block");
  std::string doubled(record);
  doubled += record;
  std::string block = cipher.encrypt(doubled);
  // The cipher keeps doubled texts free of both; checked so that a broken cipher can never
  // write a block that reads back as something else.
  if (block.find('\0') != std::string::npos || block.find(kNulSpelling) != std::string::npos) {
    return Status::corruption("the enciphered course block contains NUL or \"NULL\"");
  }
  return block;
}

std::string courseCipherKey(const Settings& settings) {
  return settings.get(kCourseCipherKeySetting);
}

Result<CourseCipher> cipherFromSettings(const Settings& settings) {
  return CourseCipher::create(courseCipherKey(settings));
}

}  // namespace veldiag::courses
