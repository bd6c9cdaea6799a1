/*
 * Tests CourseCipher for the properties the course files need: key checking, round trips that keep
 * the length, a one-to-one mapping of every one- and two-byte text, doubled 40-byte records that
 * encipher without 0x00 or 'N', and the spread of a change across key and text. Ciphers are built
 * from the shipped settings key and three fixed keys. Random inputs come from mt19937_64 engines
 * with fixed seeds, so every run sees the same bytes. expectWritableBlock is the shared check that
 * a doubled record becomes an 80-character block that reads back.
 */
#include "courses/course_cipher.h"

#include <gtest/gtest.h>

#include <random>
#include <set>
#include <string>
#include <vector>

#include "base/settings.h"
#include "courses/marked_text.h"
#include "platform/testing/test_env.h"

namespace veldiag::courses {
namespace {

// The product's key, from the settings file shipped beside the test.
std::string shippedKey() { return courseCipherKey(platform::testing::systemEnv().settings()); }

// EXPECT_TRUE records a failure that names the key before the value is taken out of the result.
CourseCipher cipherFor(std::string_view key) {
  Result<CourseCipher> cipher = CourseCipher::create(key);
  EXPECT_TRUE(cipher.isOk()) << key;
  return *cipher;
}

// Each byte is the low 8 bits of one 64-bit draw, so a given seed and length always give the same
// string.
std::string randomBytes(std::mt19937_64& rng, size_t length) {
  std::string s(length, '\0');
  for (auto& c : s) c = char(rng() & 0xFF);
  return s;
}

// The shipped key comes first, so every loop over kKeys also covers the product's own cipher. The
// others vary case and use one repeated letter.
const std::vector<std::string> kKeys = {shippedKey(), "ABCDEFG", "zzzzzzz", "QuenVal"};

// The NUL case builds a 7-byte std::string explicitly, because a plain literal would end at the
// NUL and be refused only for being short. The 0xE9 case checks that a letter outside ASCII is
// refused.
TEST(CourseCipherTest, KeyMustBeSevenLetters) {
  static const struct {
    const char* name;
    std::string key;
    bool valid;
  } kCases[] = {
      {"default", shippedKey(), true},
      {"upper case", "ABCDEFG", true},
      {"mixed case", "aBcDeFg", true},
      {"empty", "", false},
      {"six letters", "Quillo", false},
      {"eight letters", "Quillons", false},
      {"digit", "Quill0n", false},
      {"blank", "Quil on", false},
      {"NUL inside", std::string("Qui\0lon", 7), false},
      {"byte above 127", "Quil\xe9on", false},
  };
  // Only refused keys have their status code checked.
  for (const auto& c : kCases) {
    Result<CourseCipher> cipher = CourseCipher::create(c.key);
    EXPECT_EQ(cipher.isOk(), c.valid) << c.name;
    if (!c.valid) {
      EXPECT_EQ(cipher.status().code(), StatusCode::kInvalidArgument) << c.name;
    }
  }
}

// Lengths 0 to 200 cover the empty text, odd lengths with their lone last byte, and many pair
// counts. The third assertion deciphers random bytes and enciphers them again, which gives them
// back only if both directions are permutations.
TEST(CourseCipherTest, RoundTripKeepsLengthForEveryLength) {
  std::mt19937_64 rng(7);
  for (const auto& key : kKeys) {
    const CourseCipher cipher = cipherFor(key);
    for (size_t length = 0; length <= 200; ++length) {
      const std::string plain = randomBytes(rng, length);
      const std::string enciphered = cipher.encrypt(plain);
      ASSERT_EQ(enciphered.size(), length) << key;
      ASSERT_EQ(cipher.decrypt(enciphered), plain) << key << " length " << length;
      ASSERT_EQ(cipher.encrypt(cipher.decrypt(plain)), plain) << key << " length " << length;
    }
  }
}

TEST(CourseCipherTest, EveryTwoByteTextHasItsOwnCiphertext) {
  // A text of two bytes is one pair: all 65536 of them, including the rare pairs that need a
  // long cycle walk, must map one-to-one.
  const CourseCipher cipher = cipherFor(shippedKey());
  std::vector<bool> seen(65536, false);
  for (uint32_t v = 0; v < 65536; ++v) {
    const std::string plain{char(v >> 8), char(v & 0xFF)};
    const std::string enciphered = cipher.encrypt(plain);
    // The ciphertext pair read as a 16-bit number with the first byte high, so a repeated index
    // means two plaintexts collided.
    const uint32_t index = (uint8_t(enciphered[0]) << 8) | uint8_t(enciphered[1]);
    ASSERT_FALSE(seen[index]) << v;
    seen[index] = true;
    ASSERT_EQ(cipher.decrypt(enciphered), plain) << v;
  }
}

// A one-byte text has no pair, so this walks all 256 values through the lone-byte substitution.
TEST(CourseCipherTest, EveryOneByteTextHasItsOwnCiphertext) {
  const CourseCipher cipher = cipherFor(shippedKey());
  std::set<std::string> seen;
  for (int v = 0; v < 256; ++v) {
    const std::string plain(1, char(v));
    const std::string enciphered = cipher.encrypt(plain);
    EXPECT_TRUE(seen.insert(enciphered).second) << v;
    EXPECT_EQ(cipher.decrypt(enciphered), plain) << v;
  }
}

// Doubles the record as encodeCourseBlock does and checks that the result could be stored as it
// is: 80 bytes, no NUL, no 'N', and an exact round trip.
void expectWritableBlock(const CourseCipher& cipher, const std::string& record,
                         const std::string& what) {
  const std::string block = cipher.encrypt(record + record);
  ASSERT_EQ(block.size(), 80u) << what;
  // What a stored block may not hold; the design keeps out every 'N' as well, so no "NULL".
  ASSERT_EQ(block.find('\0'), std::string::npos) << what;
  ASSERT_EQ(block.find("NULL"), std::string::npos) << what;
  ASSERT_EQ(block.find('N'), std::string::npos) << what;
  ASSERT_EQ(cipher.decrypt(block), record + record) << what;
}

// Under each key, for each base record, every one of the 40 positions is set to every byte value:
// 4 × 4 × 40 × 256 = 163840 blocks. The all-zero and all-'N' bases start from the two bytes a
// block may not contain.
TEST(CourseCipherTest, DoubledRecordsNeverEncipherToNulOrN) {
  std::mt19937_64 rng(11);
  const std::vector<std::pair<const char*, std::string>> bases = {
      {"zeros", std::string(40, '\0')},
      {"0xFF", std::string(40, '\xff')},
      {"letters N", std::string(40, 'N')},
      {"random", randomBytes(rng, 40)},
  };
  for (const auto& key : kKeys) {
    const CourseCipher cipher = cipherFor(key);
    for (const auto& [baseName, base] : bases) {
      for (size_t position = 0; position < 40; ++position) {
        for (int value = 0; value < 256; ++value) {
          std::string record = base;
          record[position] = char(value);
          expectWritableBlock(cipher, record,
                              key + "/" + baseName + " pos " + std::to_string(position) +
                                  " value " + std::to_string(value));
        }
      }
    }
  }
}

TEST(CourseCipherTest, RandomDoubledRecordsNeverEncipherToNulOrN) {
  std::mt19937_64 rng(12);
  for (int i = 0; i < 20000; ++i) {
    std::string key(7, 'a');
    // One draw picks the case and the next picks the letter, so each of the 20000 keys is a random
    // valid key.
    for (auto& c : key) c = char((rng() % 2 ? 'a' : 'A') + rng() % 26);
    const CourseCipher cipher = cipherFor(key);
    expectWritableBlock(cipher, randomBytes(rng, 40), key);
  }
}

// Quillon and Quillom differ only in their last letter. For an all-zero text of 80 bytes, at least
// 70 ciphertext bytes must differ between the two keys and from the plaintext itself. The same
// holds after a one-byte change at either end of each half (0, 39, 40, 79).
TEST(CourseCipherTest, EveryByteDependsOnKeyAndWholeText) {
  const CourseCipher a = cipherFor("Quillon");
  const CourseCipher b = cipherFor("Quillom");
  const std::string plain(80, '\0');
  const std::string fromA = a.encrypt(plain);
  const std::string fromB = b.encrypt(plain);
  // One changed key letter, or one changed plaintext byte anywhere, changes nearly every
  // ciphertext byte: a real keyed cipher, not a per-position substitution.
  auto differing = [](const std::string& x, const std::string& y) {
    int count = 0;
    for (size_t i = 0; i < x.size(); ++i) count += x[i] != y[i];
    return count;
  };
  EXPECT_GE(differing(fromA, fromB), 70);
  EXPECT_GE(differing(fromA, plain), 70);
  for (size_t position : {size_t(0), size_t(39), size_t(40), size_t(79)}) {
    std::string changed = plain;
    changed[position] = 1;
    EXPECT_GE(differing(a.encrypt(changed), fromA), 70) << position;
  }
}

}  // namespace
}  // namespace veldiag::courses
