/*
 * Builds the sample's strings from fixed word lists, drawing every index with pick, so each result
 * depends only on the generator's state and the order of its draws. Small pieces compose: oneOf
 * picks an entry, sentence strings entries together, passageText stacks sentences into paragraphs,
 * and questionText can embed a passage. Adding, removing or reordering a draw shifts every later
 * value from the same generator.
 */
#include "sample/sample_text.h"

#include <array>
#include <cstdio>

namespace veldiag::sample {
namespace {

// Every multi-line text here uses CR LF; a blank line between paragraphs is this written twice.
constexpr std::string_view kLineEnd = "\r\n";

template <size_t N>
std::string_view oneOf(SampleRandom& rng, const std::array<std::string_view, N>& words) {
  return words[pick(rng, N)];
}

constexpr std::array<std::string_view, 24> kFirstNames = {
    "Emma",   "Liam",   "Olivia", "Noah",  "Ava",    "Ethan", "Sophia", "Mason",
    "Isabel", "Lucas",  "Mia",    "Jacob", "Harper", "Aiden", "Ella",   "Logan",
    "Grace",  "Carlos", "Amara",  "Mateo", "Priya",  "Jamal", "Lena",   "Owen"};
constexpr std::array<std::string_view, 24> kLastNames = {
    "Smith",    "Johnson", "Garcia",   "Brown",  "Nguyen",   "Miller", "Davis",   "Lopez",
    "Wilson",   "Moore",   "Taylor",   "Thomas", "Martinez", "Lee",    "Walker",  "Hall",
    "O'Connor", "Patel",   "Kowalski", "Young",  "Okafor",   "Rivera", "Schmidt", "Fischer"};
constexpr std::array<std::string_view, 16> kSubjects = {
    "the equation",   "the triangle", "the cell",      "the river",  "the author",   "the colony",
    "the experiment", "the graph",    "the paragraph", "the treaty", "the molecule", "the function",
    "the rectangle",  "the speaker",  "the volcano",   "the budget"};
constexpr std::array<std::string_view, 12> kAsks = {"Which statement best describes ",
                                                    "What is the main purpose of ",
                                                    "Which value makes true ",
                                                    "What happens to ",
                                                    "Which detail supports the idea about ",
                                                    "How would you simplify ",
                                                    "What can be concluded about ",
                                                    "Which choice explains ",
                                                    "Find the missing part of ",
                                                    "Why is it important to study ",
                                                    "Which word best completes the sentence about ",
                                                    "What is the area of "};
constexpr std::array<std::string_view, 16> kWords = {
    "settlers", "energy",  "climate",  "harvest", "pattern", "history", "surface", "volume",
    "council",  "journey", "evidence", "system",  "measure", "village", "current", "theory"};

// Starts with "The " and ends with a period, one draw per word, single spaces between: words 2
// gives text like "The energy climate.".
std::string sentence(SampleRandom& rng, size_t words) {
  std::string out = "The ";
  for (size_t i = 0; i < words; ++i) {
    if (i > 0) out += ' ';
    out += oneOf(rng, kWords);
  }
  out += '.';
  return out;
}

}  // namespace

// Pads to at least seven digits, so 345 becomes "0000345"; longer numbers print in full, and the
// 24-byte buffer holds any 64-bit value.
std::string recordId(uint64_t number) {
  char buffer[24];
  std::snprintf(buffer, sizeof buffer, "%07llu", static_cast<unsigned long long>(number));
  return buffer;
}

std::string firstName(SampleRandom& rng) { return std::string(oneOf(rng, kFirstNames)); }
std::string lastName(SampleRandom& rng) { return std::string(oneOf(rng, kLastNames)); }

std::string passwordText(SampleRandom& rng) {
  static constexpr std::string_view kChars = "abcdefghijkmnpqrstuvwxyz23456789";
  std::string out;
  // One draw for the length (6, 7 or 8), then one draw per character from the 32-character
  // alphabet.
  const size_t length = 6 + pick(rng, 3);
  for (size_t i = 0; i < length; ++i) out += kChars[pick(rng, kChars.size())];
  return out;
}

std::string passageText(SampleRandom& rng, size_t targetBytes) {
  std::string out;
  // Adds whole paragraphs of 3 to 7 sentences until the target is reached, so the text can
  // overshoot targetBytes by up to one paragraph. A target of 0 gives an empty string.
  while (out.size() < targetBytes) {
    if (!out.empty()) {
      out += kLineEnd;
      out += kLineEnd;
    }
    const size_t sentences = 3 + pick(rng, 5);
    for (size_t i = 0; i < sentences; ++i) {
      if (i > 0) out += ' ';
      out += sentence(rng, 5 + pick(rng, 10));
    }
  }
  return out;
}

std::string questionText(SampleRandom& rng, uint64_t number) {
  // One value in 40 gives an empty question and one in 40 a passage with an introduction. That
  // passage targets 2048 to 6143 bytes, and number appears only in its introduction.
  const uint64_t kind = pick(rng, 40);
  if (kind == 0) return "";  // the question is a picture only
  std::string out;
  if (kind == 1) {
    out = "Read the passage, then answer question " + std::to_string(number) + ".";
    out += kLineEnd;
    out += kLineEnd;
    out += passageText(rng, 2048 + pick(rng, 4096));
    out += kLineEnd;
    out += kLineEnd;
  }
  // Each non-empty question joins one ask to one subject, as in "What happens to the river?".
  out += oneOf(rng, kAsks);
  out += oneOf(rng, kSubjects);
  out += '?';
  // One question in three gets a second line, a sentence of 4 to 9 words.
  if (pick(rng, 3) == 0) {
    out += kLineEnd;
    out += sentence(rng, 4 + pick(rng, 6));
  }
  return out;
}

std::string answerText(SampleRandom& rng) {
  // Five equal cases: a number 0 to 199 (with " cm" when the coin draw is 0), a single word, an
  // empty string, or (two cases) a sentence of 2 to 6 words.
  switch (pick(rng, 5)) {
    case 0:
      return std::to_string(pick(rng, 200)) + (pick(rng, 2) ? "" : " cm");
    case 1:
      return std::string(oneOf(rng, kWords));
    case 2:
      return "";
    default:
      return sentence(rng, 2 + pick(rng, 5));
  }
}

std::string printOptionsXml(SampleRandom& rng, std::string_view description) {
  std::string out = "<?xml version=\"1.0\"?>";
  // Each line gets a CR LF in front, so the text ends on the closing tag with no line end after
  // it.
  auto line = [&](std::string_view text) {
    out += kLineEnd;
    out += text;
  };
  line("<printoptions>");
  line("  <description>" + std::string(description) + "</description>");
  line("  <header>" + std::string(pick(rng, 2) ? "true" : "false") + "</header>");
  line("  <answerkey>" + std::string(pick(rng, 2) ? "true" : "false") + "</answerkey>");
  line("  <columns>" + std::to_string(1 + pick(rng, 2)) + "</columns>");
  line("  <fontsize>" + std::to_string(10 + 2 * pick(rng, 3)) + "</fontsize>");
  line("</printoptions>");
  return out;
}

std::string dateText(std::chrono::year_month_day day) {
  char buffer[40];
  std::snprintf(buffer, sizeof buffer, "%04d%02u%02u", int(day.year()), unsigned(day.month()),
                unsigned(day.day()));
  return buffer;
}

std::chrono::year_month_day schoolDay(SampleRandom& rng, std::chrono::year_month_day today,
                                      int daysBack) {
  // Steps back 0 to daysBack days inclusive in one draw. A Saturday then moves back to Friday, and
  // a Sunday two days back to Friday, so the result can lie up to daysBack + 2 days before today.
  std::chrono::sys_days day =
      std::chrono::sys_days(today) - std::chrono::days(int(pick(rng, uint64_t(daysBack) + 1)));
  while (std::chrono::weekday(day) == std::chrono::Saturday ||
         std::chrono::weekday(day) == std::chrono::Sunday) {
    day -= std::chrono::days(1);
  }
  return std::chrono::year_month_day(day);
}

}  // namespace veldiag::sample
