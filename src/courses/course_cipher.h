// CourseCipher: the keyed cipher behind the product's enciphered texts (the ones marked by the
// character 250, and the 80-character block of course.dat). It enciphers and deciphers
// single-byte text without changing its length; the 7-letter key is the setting
// `course_cipher_key`, which the settings file shipped beside the executable holds (the code
// holds no key).
//
// Why the cipher is built the way it is: a stored enciphered text cannot hold a NUL byte, so the
// writer spells each NUL as the four characters "NULL" and the reader turns every "NULL" back into
// NUL before deciphering. The course.dat block must be exactly 80 characters, so its ciphertext
// may hold neither a NUL (it would have to grow to "NULL") nor the text "NULL" (it would shrink to
// one byte). Its plaintext is a 40-byte record written twice, and the record holds arbitrary
// bytes (small 16-bit numbers are mostly zero bytes). A byte-at-a-time cipher cannot help there:
// whatever permutes the byte values at a position sends some value to 0x00. So the cipher works
// on pairs of bytes, the byte at position i together with the byte half the text further on:
//
//   1. A text of n bytes has h = n / 2 pairs (i, i + h); an odd text's last byte is enciphered
//      on its own by a keyed byte substitution.
//   2. A plaintext pair (a, b) becomes the 16-bit number N = ((b - a) mod 256) * 256 + a. A pair
//      of equal bytes, which is every pair of a doubled text, gives N < 256.
//   3. N is permuted twice by a keyed 8-round Feistel network on 16 bits (S-box and round keys
//      from the key; a tweak from the pair's position and from the pairs before it in the first
//      pass, the pairs after it in the second, so that every ciphertext byte depends on every
//      plaintext byte). Cycle walking keeps each permutation inside the part of [0, 65536) that
//      N came from: the "safe" range [0, 64516) or the rest.
//   4. The permuted number M picks the ciphertext pair from a fixed ordering of all 65536 byte
//      pairs: the 254 * 254 = 64516 pairs made only of "safe" bytes (every byte except 0x00 and
//      'N') come first, the 1020 pairs that hold 0x00 or 'N' last.
//
// A doubled text's pairs all start in the safe range, so its ciphertext holds no 0x00 and no 'N'
// and therefore never "NULL": every 40-byte record, under every key, can be written as an
// 80-character block. Other texts are still enciphered one-to-one (about 1.6% of unequal pairs
// land on a byte pair with 0x00 or 'N'); the marked-text writer reports the rare ciphertext that
// happens to contain "NULL" (see encryptMarkedText). The cipher keeps texts from casual reading;
// it is not meant to withstand cryptanalysis.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "base/result.h"

namespace veldiag::courses {

// The setting that holds the key.
inline constexpr std::string_view kCourseCipherKeySetting = "course_cipher_key";
inline constexpr size_t kCourseCipherKeyLength = 7;

class CourseCipher {
 public:
  // kInvalidArgument unless the key is exactly 7 ASCII letters (case matters).
  static Result<CourseCipher> create(std::string_view key);

  // Both keep the length; decrypt(encrypt(t)) == t for every byte string t.
  std::string encrypt(std::string_view plain) const;
  std::string decrypt(std::string_view cipher) const;

  // True for the bytes a doubled text's ciphertext is made of (all but 0x00 and 'N').
  static bool isSafeByte(uint8_t byte) { return byte != 0x00 && byte != 'N'; }

 private:
  CourseCipher() = default;
  uint16_t forward(uint16_t value, uint64_t tweak) const;
  uint16_t backward(uint16_t value, uint64_t tweak) const;
  uint16_t permuteWithinRange(uint16_t value, uint64_t tweak) const;
  uint16_t unpermuteWithinRange(uint16_t value, uint64_t tweak) const;
  uint64_t startChain(size_t length) const;

  std::array<uint8_t, 256> m_sbox{};
  std::array<uint8_t, 256> m_inverseSbox{};
  std::array<uint8_t, 8> m_roundKeys{};
  uint64_t m_keySeed = 0;
};

}  // namespace veldiag::courses
