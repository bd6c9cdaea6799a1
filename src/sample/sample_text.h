// The words and numbers that make a sample installation look like a school's: record ids in the
// product's form, people's names, question and answer texts, passages and print settings. Every
// function draws only from the generator it is given, so a seed fixes the whole content.
#pragma once

#include <chrono>
#include <cstdint>
#include <random>
#include <string>
#include <string_view>

namespace veldiag::sample {

using SampleRandom = std::mt19937_64;

// n below bound, the same on every platform (the standard distributions are not).
inline uint64_t pick(SampleRandom& rng, uint64_t bound) { return bound == 0 ? 0 : rng() % bound; }

// "0000012": the product's 7-character zero-padded record id.
std::string recordId(uint64_t number);

std::string firstName(SampleRandom& rng);
std::string lastName(SampleRandom& rng);
// A password of letters and digits, 6 to 8 characters.
std::string passwordText(SampleRandom& rng);

// A question: mostly one or two sentences, sometimes empty (a picture-only question), now and
// then a long reading passage of several KB in paragraphs separated by CR LF.
std::string questionText(SampleRandom& rng, uint64_t number);
// An answer choice: a few words or a number; empty for the unused fifth choice now and then.
std::string answerText(SampleRandom& rng);
// A reading passage of paragraphs (CR LF between them), about targetBytes long.
std::string passageText(SampleRandom& rng, size_t targetBytes);
// The print settings the test maker keeps as XML (CR LF line ends).
std::string printOptionsXml(SampleRandom& rng, std::string_view description);

// "YYYYMMDD" of day.
std::string dateText(std::chrono::year_month_day day);
// A school day (Monday to Friday) within daysBack days before today.
std::chrono::year_month_day schoolDay(SampleRandom& rng, std::chrono::year_month_day today,
                                      int daysBack);

}  // namespace veldiag::sample
