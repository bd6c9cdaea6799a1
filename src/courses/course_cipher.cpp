/*
 * Enciphers byte strings with a key of seven letters while keeping their length. create derives an
 * S-box, its inverse, eight round keys and a seed from the key. forward and backward form an
 * eight-round Feistel permutation of 16-bit numbers, each round using one byte of a 64-bit tweak.
 * The within-range functions restrict this permutation to numbers below kSafePairCount or to the
 * rest. encrypt and decrypt pair byte i with byte i + half and run two chained passes of these
 * permutations, in opposite directions.
 */
#include "courses/course_cipher.h"

#include <utility>
#include <vector>

namespace veldiag::courses {
namespace {

constexpr uint32_t kPairCount = 65536;
constexpr uint32_t kSafeByteCount = 254;
// Byte pairs made only of safe bytes; the numbers below this bound map onto them.
constexpr uint32_t kSafePairCount = kSafeByteCount * kSafeByteCount;

uint64_t mix64(uint64_t z) {
  z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
  z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
  return z ^ (z >> 31);
}

// The fixed ordering of all byte pairs (as first * 256 + second): safe pairs first.
struct PairOrder {
  std::array<uint16_t, kPairCount> indexToPair{};
  std::array<uint16_t, kPairCount> pairToIndex{};

  // The order assumes exactly kSafeByteCount byte values pass isSafeByte, so the first pass fills
  // indexes 0 to kSafePairCount - 1 with safe pairs and the second fills the rest.
  PairOrder() {
    uint32_t next = 0;
    for (int pass = 0; pass < 2; ++pass) {
      const bool wantSafe = pass == 0;
      for (uint32_t pair = 0; pair < kPairCount; ++pair) {
        const bool safe = CourseCipher::isSafeByte(uint8_t(pair >> 8)) &&
                          CourseCipher::isSafeByte(uint8_t(pair & 0xFF));
        // Each pair is taken in exactly one of the two passes, so both tables together are a
        // bijection of all 65536 values.
        if (safe != wantSafe) continue;
        indexToPair[next] = uint16_t(pair);
        pairToIndex[pair] = uint16_t(next);
        ++next;
      }
    }
  }
};

// The tables are built once, on first use, and then shared by every cipher.
const PairOrder& pairOrder() {
  static const PairOrder order;
  return order;
}

bool isLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

// The tweak depends on both the running chain and the pair's position, so equal pairs at different
// positions are permuted differently.
uint64_t pairTweak(uint64_t chain, size_t index) {
  return mix64(chain + 0x9e3779b97f4a7c15ULL * (uint64_t(index) + 1));
}

// The chain takes in each number it processes, so the tweak for any pair depends on every pair
// processed before it.
uint64_t advanceChain(uint64_t chain, uint16_t pairNumber) {
  return mix64(chain ^ ((uint64_t(pairNumber) + 1) * 0xd6e8feb86659fd93ULL));
}

}  // namespace

Result<CourseCipher> CourseCipher::create(std::string_view key) {
  // The length is checked first, then every character must be an ASCII letter; anything else gives
  // kInvalidArgument.
  if (key.size() != kCourseCipherKeyLength) {
    return Status::invalidArgument("the course cipher key must have exactly 7 letters");
  }
  for (char c : key) {
    if (!isLetter(c)) {
      return Status::invalidArgument("the course cipher key may hold only the letters A-Z, a-z");
    }
  }
  CourseCipher cipher;
  uint64_t seed = 0xcbf29ce484222325ULL;  // FNV-1a over the key, then a mixing generator
  for (char c : key) seed = (seed ^ uint8_t(c)) * 0x100000001b3ULL;
  uint64_t state = seed;
  auto next = [&state] {
    state += 0x9e3779b97f4a7c15ULL;
    return mix64(state);
  };
  // The S-box starts as the identity and is shuffled with the key-derived generator, one swap per
  // position from 255 down to 1.
  for (int i = 0; i < 256; ++i) cipher.m_sbox[i] = uint8_t(i);
  for (int i = 255; i > 0; --i) std::swap(cipher.m_sbox[i], cipher.m_sbox[next() % (i + 1)]);
  // The inverse table is used only to decipher the single odd last byte.
  for (int i = 0; i < 256; ++i) cipher.m_inverseSbox[cipher.m_sbox[i]] = uint8_t(i);
  for (auto& roundKey : cipher.m_roundKeys) roundKey = uint8_t(next());
  // The round keys and the seed come from the same generator stream, after the shuffle, so both
  // depend on the whole key.
  cipher.m_keySeed = next();
  return cipher;
}

uint16_t CourseCipher::forward(uint16_t value, uint64_t tweak) const {
  uint8_t left = uint8_t(value >> 8);
  uint8_t right = uint8_t(value);
  for (int r = 0; r < 8; ++r) {
    // Each round combines the right half with one round key, applies the S-box, adds tweak byte r
    // and applies the S-box again; XORing the result into the left half keeps the step reversible.
    const uint8_t round =
        m_sbox[uint8_t(m_sbox[uint8_t(right ^ m_roundKeys[r])] + (tweak >> (8 * r)))];
    const uint8_t newRight = left ^ round;
    left = right;
    right = newRight;
  }
  return uint16_t((left << 8) | right);
}

uint16_t CourseCipher::backward(uint16_t value, uint64_t tweak) const {
  uint8_t left = uint8_t(value >> 8);
  uint8_t right = uint8_t(value);
  for (int r = 7; r >= 0; --r) {
    // The rounds run in reverse, and the round function takes the left half, because after a
    // forward round the left half holds the earlier right half.
    const uint8_t round =
        m_sbox[uint8_t(m_sbox[uint8_t(left ^ m_roundKeys[r])] + (tweak >> (8 * r)))];
    const uint8_t oldLeft = right ^ round;
    right = left;
    left = oldLeft;
  }
  return uint16_t((left << 8) | right);
}

// Cycle walking: the Feistel network permutes all 65536 numbers; stepping on until the result
// is back in the value's own range gives a permutation of that range. It ends because the walk
// would at the latest come back to the value itself.
uint16_t CourseCipher::permuteWithinRange(uint16_t value, uint64_t tweak) const {
  // For example, a value below kSafePairCount always yields a result below kSafePairCount, and any
  // other value yields a result at or above it.
  const bool safe = value < kSafePairCount;
  uint16_t result = forward(value, tweak);
  while ((result < kSafePairCount) != safe) result = forward(result, tweak);
  return result;
}

uint16_t CourseCipher::unpermuteWithinRange(uint16_t value, uint64_t tweak) const {
  const bool safe = value < kSafePairCount;
  uint16_t result = backward(value, tweak);
  while ((result < kSafePairCount) != safe) result = backward(result, tweak);
  return result;
}

uint64_t CourseCipher::startChain(size_t length) const {
  return mix64(m_keySeed ^ (uint64_t(length) * 0xa0761d6478bd642fULL));
}

// Two passes over the pairs, the first chained front to back, the second back to front, so that
// every ciphertext byte depends on every plaintext byte: a block changed anywhere deciphers into
// unequal halves.
std::string CourseCipher::encrypt(std::string_view plain) const {
  const auto& order = pairOrder();
  // For a length of 7, half is 3: bytes 0 to 2 pair with bytes 3 to 5, and byte 6 is handled
  // alone.
  const size_t half = plain.size() / 2;
  std::vector<uint16_t> numbers(half);
  uint64_t chain = startChain(plain.size());
  for (size_t i = 0; i < half; ++i) {
    const uint8_t a = uint8_t(plain[i]);
    const uint8_t b = uint8_t(plain[i + half]);
    // The number is built as (b - a) << 8 | a, which decrypt undoes by adding the low byte back to
    // the high byte.
    const uint16_t number = uint16_t((uint8_t(b - a) << 8) | a);
    numbers[i] = permuteWithinRange(number, pairTweak(chain, i));
    // The chain takes in the plain number, not the permuted one, so decrypt must rebuild each
    // plain number before it can advance its own chain.
    chain = advanceChain(chain, number);
  }
  std::string out(plain);
  // The odd last byte uses the chain left after the whole first pass, so it depends on every pair.
  if (plain.size() % 2 == 1) {
    const uint64_t tweak = pairTweak(chain, half);
    const uint8_t p = uint8_t(plain.back());
    out.back() = char(m_sbox[uint8_t(p + uint8_t(tweak))] ^ uint8_t(tweak >> 8));
  }
  // The back pass starts from the bitwise complement of the length, so its chain differs from the
  // front pass's chain.
  uint64_t backChain = startChain(~plain.size());
  for (size_t i = half; i-- > 0;) {
    const uint16_t number = numbers[i];
    // After the second permutation, indexToPair turns the number into two output bytes; numbers
    // below kSafePairCount become pairs of safe bytes.
    const uint16_t pair = order.indexToPair[permuteWithinRange(number, pairTweak(backChain, i))];
    out[i] = char(pair >> 8);
    out[i + half] = char(pair & 0xFF);
    backChain = advanceChain(backChain, number);
  }
  return out;
}

std::string CourseCipher::decrypt(std::string_view cipher) const {
  const auto& order = pairOrder();
  const size_t half = cipher.size() / 2;
  std::vector<uint16_t> numbers(half);
  uint64_t backChain = startChain(~cipher.size());
  for (size_t i = half; i-- > 0;) {
    const uint16_t pair = uint16_t((uint8_t(cipher[i]) << 8) | uint8_t(cipher[i + half]));
    // pairToIndex reverses indexToPair, and the back-pass chain advances on the recovered
    // intermediate numbers, exactly as in encrypt.
    numbers[i] = unpermuteWithinRange(order.pairToIndex[pair], pairTweak(backChain, i));
    backChain = advanceChain(backChain, numbers[i]);
  }
  std::string out(cipher);
  uint64_t chain = startChain(cipher.size());
  for (size_t i = 0; i < half; ++i) {
    // The front pass can run only after the whole back pass has been undone, because each number
    // from the back pass is needed here.
    const uint16_t number = unpermuteWithinRange(numbers[i], pairTweak(chain, i));
    const uint8_t a = uint8_t(number & 0xFF);
    out[i] = char(a);
    out[i + half] = char(uint8_t(a + (number >> 8)));
    chain = advanceChain(chain, number);
  }
  // The odd byte is deciphered last, because its tweak needs the chain after the whole front pass.
  if (cipher.size() % 2 == 1) {
    const uint64_t tweak = pairTweak(chain, half);
    const uint8_t c = uint8_t(cipher.back());
    out.back() = char(uint8_t(m_inverseSbox[uint8_t(c ^ uint8_t(tweak >> 8))] - uint8_t(tweak)));
  }
  return out;
}

}  // namespace veldiag::courses
