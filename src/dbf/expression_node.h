// The parsed form of a key expression, shared by the parser (which builds it and fixes each
// node's result type and length) and the evaluator. Internal to the engine.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "dbf/field_info.h"
#include "dbf/null_flags.h"
#include "dbf/value.h"

namespace veldiag::dbf::expr {

enum class Kind { kField, kConstant, kUnary, kBinary, kFunction };

enum class Op {
  kNone,
  kAdd,
  kSubtract,
  kMultiply,
  kDivide,
  kModulo,
  kNegate,
  kEqual,       // =  (left begins with right, as SET EXACT OFF)
  kExactEqual,  // == (same bytes, same length)
  kNotEqual,
  kLess,
  kGreater,
  kLessEqual,
  kGreaterEqual,
  kContains,  // $
  kAnd,
  kOr,
  kNot,
};

enum class Func {
  kStr,
  kDtoc,
  kDtos,
  kUpper,
  kLower,
  kLeft,
  kRight,
  kSubstr,
  kTrim,
  kLtrim,
  kAlltrim,
  kPadl,
  kPadr,
  kPadc,
  kSpace,
  kVal,
  kCtod,
  kIif,
  kDeleted,
  kRecno,
  kLen,
  kInt,
  kAbs,
  kRound,
  kYear,
  kMonth,
  kDay,
  kStrzero,
  kBintoc,
  kTtoc,
  kIsnull,
  kNvl,
  kTtod,
  kDtot,
};

struct Node {
  Kind kind = Kind::kConstant;
  ValueType type = ValueType::kCharacter;
  int length = 0;  // character results: the fixed length (an upper bound for TRIM and kin)
  int width = 20;  // numeric results: the width and decimals of their text form
  int decimals = 0;
  bool canBeNull = false;  // a nullable field feeds the result (see Evaluator)
  int fieldIndex = -1;
  Op op = Op::kNone;
  Func func = Func::kStr;
  // BINTOC: bytes of the binary form, whether it is an IEEE value (F/B/8), sign bit kept
  // (flag S), bytes reversed (flag R).
  int binaryWidth = 4;
  bool binaryFloat = false;
  bool binaryKeepSign = false;
  bool binaryReverse = false;
  int textForm = 1;  // TTOC: 1 yyyymmddhhmmss, 3 yyyy-mm-ddThh:mm:ss
  Value constant;
  std::vector<std::unique_ptr<Node>> args;
};

// Parses text against fields; the root's type and length are fixed. Errors name the position.
// nulls, when given, says which fields may be NULL (Node::canBeNull).
Result<std::unique_ptr<Node>> parseExpression(const std::vector<FieldInfo>& fields,
                                              std::string_view text,
                                              const NullFlagLayout* nulls = nullptr);

// The field a name in an expression stands for: the field of that name, or else the one field
// whose name is the name's first 10 characters (a database container's long names over the
// 10-character names the table stores); -1 when there is none or more than one.
int resolveFieldName(const std::vector<FieldInfo>& fields, std::string_view name);

}  // namespace veldiag::dbf::expr
