// A typed value: what a field holds in expression terms and what an expression yields. The
// index key encoder turns these into key bytes; `table dump` and expr4str turn them into text.
#pragma once

#include <cstdint>
#include <string>

namespace veldiag::dbf {

enum class ValueType : char {
  kCharacter = 'C',
  kNumeric = 'N',
  kDate = 'D',
  kLogical = 'L',
  kDateTime = 'T',
};

struct Value {
  ValueType type = ValueType::kCharacter;
  std::string text;      // kCharacter: the bytes, exactly as long as the result
  double number = 0;     // kNumeric; kDateTime: Julian day + fraction of the day
  int32_t julian = 0;    // kDate: Julian day number, 0 = empty date
  bool logical = false;  // kLogical
  // NULL (a Visual FoxPro nullable field whose null bit is set, or a result computed from one);
  // the other members then hold the type's blank value.
  bool isNull = false;

  static Value character(std::string s) {
    Value v;
    v.text = std::move(s);
    return v;
  }
  static Value numeric(double d) {
    Value v;
    v.type = ValueType::kNumeric;
    v.number = d;
    return v;
  }
  static Value date(int32_t jdn) {
    Value v;
    v.type = ValueType::kDate;
    v.julian = jdn;
    return v;
  }
  static Value boolean(bool b) {
    Value v;
    v.type = ValueType::kLogical;
    v.logical = b;
    return v;
  }
  static Value dateTime(double jdnAndFraction) {
    Value v;
    v.type = ValueType::kDateTime;
    v.number = jdnAndFraction;
    return v;
  }
};

}  // namespace veldiag::dbf
