/*
 * Tests the marked-text format and the course block built on CourseCipher. Unmarked texts pass
 * through unchanged, "NULL" is read back as NUL before deciphering, random texts make the round
 * trip, doubled records decode, and damaged blocks decode to empty. The key is taken from the
 * settings, and the environment wins over the file. Most tests use the cipher of the shipped
 * settings key; the last one checks that the settings a run loads give the same cipher.
 */
#include "courses/marked_text.h"

#include <gtest/gtest.h>

#include <random>

#include "platform/posix/posix_env.h"
#include "platform/testing/test_env.h"

namespace veldiag::courses {
namespace {

CourseCipher defaultCipher() {
  return *CourseCipher::create(courseCipherKey(platform::testing::systemEnv().settings()));
}

const std::string kMark(1, kEncipheredMark);

TEST(MarkedTextTest, TextWithoutMarkIsReturnedUnchanged) {
  const CourseCipher cipher = defaultCipher();
  // 0xF9 is the byte just below the mark; "\x61\x62\x63" is "abc".
  static const char* const kCases[] = {"", "Algebra I", "NULL", "\xf9\x61\x62\x63", "a\xfa"};
  for (const char* text : kCases) EXPECT_EQ(decryptMarkedText(text, cipher), text) << text;
}

// Each case is checked against deciphering the expected raw ciphertext directly, so the test fixes
// the NUL spelling without depending on what the cipher outputs. In "NULNULL" the first "NUL" is
// followed by 'N', not 'L', so only the last four letters become NUL.
TEST(MarkedTextTest, NullSpellingIsTurnedIntoNulBeforeDeciphering) {
  const CourseCipher cipher = defaultCipher();
  static const struct {
    const char* name;
    std::string body;    // after the mark
    std::string cipher;  // what is deciphered
  } kCases[] = {
      {"one NULL", "NULL", std::string(1, '\0')},
      {"NULL between", "aNULLb", std::string("a\0b", 3)},
      {"NULNULL", "NULNULL", std::string("NUL\0", 4)},
      {"two NULL", "NULLNULL", std::string(2, '\0')},
      {"lower case stays", "null", "null"},
      {"mark only", "", ""},
  };
  for (const auto& c : kCases) {
    EXPECT_EQ(decryptMarkedText(kMark + c.body, cipher), cipher.decrypt(c.cipher)) << c.name;
  }
}

TEST(MarkedTextTest, EncryptedTextsReadBack) {
  const CourseCipher cipher = defaultCipher();
  std::mt19937_64 rng(3);
  int withNul = 0;
  int unwritable = 0;
  for (int i = 0; i < 5000; ++i) {
    std::string plain(rng() % 60, '\0');
    // About a quarter of the bytes are forced to zero, which gives plaintexts full of NUL; lengths
    // run from 0 to 59.
    for (auto& c : plain) c = char(rng() % 4 == 0 ? 0 : rng() & 0xFF);
    Result<std::string> marked = encryptMarkedText(plain, cipher);
    // A refused text must be refused for the stated reason: its raw ciphertext contains "NULL".
    if (!marked) {
      EXPECT_EQ(marked.status().code(), StatusCode::kUnsupported);
      EXPECT_NE(cipher.encrypt(plain).find("NULL"), std::string::npos);
      ++unwritable;
      continue;
    }
    ASSERT_EQ(marked->front(), kEncipheredMark);
    ASSERT_EQ(marked->find('\0'), std::string::npos);
    // Counts ciphertexts that needed the "NULL" spelling, so the check below proves it was
    // exercised.
    withNul += cipher.encrypt(plain).find('\0') != std::string::npos;
    ASSERT_EQ(decryptMarkedText(*marked, cipher), plain) << i;
  }
  EXPECT_GT(withNul, 0);  // the NUL spelling was exercised
  // Allows at most 1% of the 5000 texts to be refused.
  EXPECT_LT(unwritable, 50);
}

TEST(MarkedTextTest, CourseBlockRoundTrip) {
  const CourseCipher cipher = defaultCipher();
  std::mt19937_64 rng(5);
  // 1 and 41 are odd record lengths. Their doubled texts have even length, so no lone byte is
  // enciphered and the block is always twice the record.
  for (size_t length : {size_t(1), size_t(2), size_t(40), size_t(41)}) {
    std::string record(length, '\0');
    for (auto& c : record) c = char(rng() & 0xFF);
    Result<std::string> block = encodeCourseBlock(record, cipher);
    ASSERT_TRUE(block.isOk()) << length;
    EXPECT_EQ(block->size(), 2 * length);
    EXPECT_EQ(decodeCourseBlock(*block, cipher), record) << length;
  }
  EXPECT_EQ(encodeCourseBlock("", cipher).status().code(), StatusCode::kInvalidArgument);
}

TEST(MarkedTextTest, DamagedCourseBlocksDecodeToEmpty) {
  const CourseCipher cipher = defaultCipher();
  const std::string record = "0123456789abcdefghijklmnopqrstuvwxyzABCD";
  const std::string block = *encodeCourseBlock(record, cipher);
  // The same record followed by a second half that differs in the last character: a block of the
  // right length whose halves decipher differently.
  const std::string unequalHalves =
      cipher.encrypt(record + "0123456789abcdefghijklmnopqrstuvwxyzABCE");
  static const struct {
    const char* name;
    std::string block;
  } kCases[] = {
      {"halves differ", unequalHalves},
      {"NULL written in", block.substr(0, 10) + "NULL" + block.substr(14)},
      {"cut by one", block.substr(0, 79)},
      {"cut in half", block.substr(0, 40)},
      {"one byte", block.substr(0, 1)},
      {"other key", *encodeCourseBlock(record, *CourseCipher::create("Othrkey"))},
  };
  // Writing "NULL" into a block shrinks the deciphered text by three bytes, so its halves differ
  // in length. Each of these cases, the cut blocks, and a block written under another key must all
  // decode to "".
  for (const auto& c : kCases) EXPECT_EQ(decodeCourseBlock(c.block, cipher), "") << c.name;
  EXPECT_EQ(decodeCourseBlock("", cipher), "");
}

TEST(MarkedTextTest, EveryChangedBlockByteIsNoticed) {
  const CourseCipher cipher = defaultCipher();
  const std::string record(40, '\x05');
  const std::string block = *encodeCourseBlock(record, cipher);
  // Adding 1 or 0x80 to any one of the 80 block bytes must be caught by the check that the halves
  // are equal.
  for (size_t position = 0; position < block.size(); ++position) {
    for (int delta : {1, 0x80}) {
      std::string damaged = block;
      damaged[position] = char(uint8_t(damaged[position]) + delta);
      EXPECT_EQ(decodeCourseBlock(damaged, cipher), "") << position << " +" << delta;
    }
  }
}

TEST(MarkedTextTest, KeyComesFromTheSettings) {
  // Gives no environment value for any name, so only the ini text decides the key.
  auto noEnvironment = [](const std::string&) { return std::optional<std::string>(); };
  static const struct {
    const char* name;
    const char* ini;
    const char* expectedKey;  // nullptr: refused
  } kCases[] = {
      {"not set", "", nullptr},
      {"set", "[veldiag]\ncourse_cipher_key = Quillon\n", "Quillon"},
      {"too short", "[veldiag]\ncourse_cipher_key = Abc\n", nullptr},
      {"not letters", "[veldiag]\ncourse_cipher_key = Abc1234\n", nullptr},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    auto cipher = cipherFromSettings(Settings(c.ini, noEnvironment));
    if (c.expectedKey == nullptr) {
      EXPECT_FALSE(cipher);
      continue;
    }
    ASSERT_TRUE(cipher);
    auto byKey = CourseCipher::create(c.expectedKey);
    ASSERT_TRUE(byKey);
    // The two ciphers are compared by their output on the same text.
    EXPECT_EQ(cipher->encrypt("Algebra I"), byKey->encrypt("Algebra I"));
  }
  // The environment wins over the file.
  auto fromEnvironment = [](const std::string& name) {
    return name == "VELDIAG_COURSE_CIPHER_KEY" ? std::optional<std::string>("Quillon")
                                               : std::optional<std::string>();
  };
  // The environment variable holds Quillon and the ini holds Abcdefg, another valid key; the
  // cipher must be Quillon's.
  auto cipher =
      cipherFromSettings(Settings("[veldiag]\ncourse_cipher_key = Abcdefg\n", fromEnvironment));
  ASSERT_TRUE(cipher);
  EXPECT_EQ(cipher->encrypt("x y"), CourseCipher::create("Quillon")->encrypt("x y"));
}

// A run deciphers with the cipher of the settings it loads (the shipped file beside the test):
// it reads what the product's key wrote.
TEST(MarkedTextTest, RunSettingsDecipherWithTheShippedKey) {
  const CourseCipher shipped = defaultCipher();
  auto run = cipherFromSettings(platform::loadRunSettings());
  ASSERT_TRUE(run) << run.status().message();
  const std::string plain = "Pre-Algebra/Basic Math";
  auto marked = encryptMarkedText(plain, shipped);
  ASSERT_TRUE(marked);
  EXPECT_EQ(decryptMarkedText(*marked, *run), plain);
  // An unmarked text passes through under any key.
  EXPECT_EQ(decryptMarkedText(plain, *run), plain);
  const std::string record(40, '\x07');
  // A block written with the shipped key must decode with the run's cipher, which holds only if
  // the two keys are the same.
  auto block = encodeCourseBlock(record, shipped);
  ASSERT_TRUE(block);
  EXPECT_EQ(decodeCourseBlock(*block, *run), record);
}

}  // namespace
}  // namespace veldiag::courses
