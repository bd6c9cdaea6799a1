#include "dbf/expression.h"

#include <algorithm>
#include <cfloat>
#include <climits>
#include <cmath>
#include <cstring>

#include "base/text.h"
#include "dbf/date_text.h"
#include "dbf/expression_node.h"
#include "dbf/field_codec.h"
#include "dbf/number_text.h"
#include "dbf/table.h"

namespace veldiag::dbf {

namespace {

using expr::Func;
using expr::Kind;
using expr::Node;
using expr::Op;

std::string padRight(std::string s, int n) {
  if (n < 0) n = 0;
  s.resize(size_t(n), ' ');
  return s;
}

std::string padLeft(const std::string& s, int n, char fill = ' ') {
  if (n <= 0) return {};
  if (int(s.size()) >= n) return s.substr(0, size_t(n));
  return std::string(size_t(n) - s.size(), fill) + s;
}

// Character comparison with the shorter operand blank-padded; -1, 0, 1.
int compareText(const std::string& a, const std::string& b) {
  size_t n = std::max(a.size(), b.size());
  for (size_t i = 0; i < n; ++i) {
    auto ca = static_cast<unsigned char>(i < a.size() ? a[i] : ' ');
    auto cb = static_cast<unsigned char>(i < b.size() ? b[i] : ' ');
    if (ca != cb) return ca < cb ? -1 : 1;
  }
  return 0;
}

double dateNumber(const Value& v) {
  return v.type == ValueType::kDate ? double(v.julian) : v.number;
}

// Day numbers past 31 December 9999 (or before the first day) are no date: they read as blank.
constexpr double kLastJulianDay = 5373484;

int32_t dayNumberOrBlank(double day) {
  if (!(day >= 1 && day <= kLastJulianDay)) return 0;
  return int32_t(day);
}

int32_t dateOf(const Value& v) {
  if (v.type == ValueType::kDate) return v.julian;
  return dayNumberOrBlank(std::floor(v.number));
}

// A date moved by a number of days; a blank date stays blank, a result off the calendar is blank.
Value shiftedDate(int32_t julian, double days) {
  if (julian == 0 || !std::isfinite(days)) return Value::date(0);
  return Value::date(dayNumberOrBlank(double(julian) + std::trunc(days)));
}

int clampInt(double v, int lo, int hi) {
  if (!(v == v)) return lo;
  if (v < lo) return lo;
  if (v > hi) return hi;
  return int(v);
}

// BINTOC: the value's bytes big-endian (two's complement integers; IEEE single or double for
// the F, B and 8 forms), the sign bit inverted unless S is given (so that the bytes order as the
// numbers do), then reversed when R is given.
std::string binaryText(const Node& n, double v) {
  uint64_t bits = 0;
  int width = n.binaryWidth;
  if (n.binaryFloat && width == 4) {
    // Beyond the single range the value is an infinity (a plain cast would be undefined).
    float f = v > double(FLT_MAX) ? HUGE_VALF : v < -double(FLT_MAX) ? -HUGE_VALF : float(v);
    uint32_t b32 = 0;
    std::memcpy(&b32, &f, sizeof b32);
    bits = b32;
  } else if (n.binaryFloat) {
    std::memcpy(&bits, &v, sizeof bits);
  } else {
    // Values outside the size's range keep their low-order bytes.
    double t = std::trunc(v);
    int64_t i = !(t == t) ? 0 : t >= 9.2e18 ? INT64_MAX : t <= -9.2e18 ? INT64_MIN : int64_t(t);
    bits = uint64_t(i);
  }
  if (!n.binaryKeepSign) bits ^= uint64_t(1) << (width * 8 - 1);
  std::string out(size_t(width), '\0');
  for (int k = 0; k < width; ++k) out[size_t(k)] = char((bits >> (8 * (width - 1 - k))) & 0xFF);
  if (n.binaryReverse) std::reverse(out.begin(), out.end());
  return out;
}

// TTOC(t, 1) yyyymmddhhmmss and TTOC(t, 3) yyyy-mm-ddThh:mm:ss; an empty datetime is blank.
std::string datetimeText(double value, int form) {
  int length = form == 1 ? 14 : 19;
  if (!(value > 0 && value <= kLastJulianDay)) return std::string(size_t(length), ' ');
  auto day = int32_t(std::floor(value));
  long secs = std::lround((value - day) * 86400.0);
  if (secs >= 86400) {
    ++day;
    secs -= 86400;
  }
  int y, m, d;
  dateFromJulian(day, &y, &m, &d);
  int hh = int(secs / 3600), mi = int((secs / 60) % 60), ss = int(secs % 60);
  char buf[64];
  if (form == 1) {
    std::snprintf(buf, sizeof buf, "%04d%02d%02d%02d%02d%02d", y, m, d, hh, mi, ss);
  } else {
    std::snprintf(buf, sizeof buf, "%04d-%02d-%02dT%02d:%02d:%02d", y, m, d, hh, mi, ss);
  }
  return buf;
}

// NULL goes through expressions as Visual FoxPro carries it: an operator or function with a
// NULL operand gives NULL (of its own type), except that ISNULL and NVL look at it, IIF takes a
// NULL condition as false, .F. AND NULL is .F. and .T. OR NULL is .T. Only nodes a nullable
// field feeds (Node::canBeNull) pay for the checks.
class Evaluator {
 public:
  Evaluator(const RecordView& record, const NullFlagLayout& nulls)
      : m_record(record), m_nulls(nulls) {}

  Value eval(const Node& n) const {
    switch (n.kind) {
      case Kind::kConstant:
        return n.constant;
      case Kind::kField: {
        const auto& fields = *m_record.fields;
        if (!m_record.record || n.fieldIndex >= int(fields.size())) return blankOf(n);
        if (n.canBeNull && m_nulls.isNull(m_record.record, size_t(n.fieldIndex))) {
          return nullOf(n);
        }
        return fieldValue(fields[size_t(n.fieldIndex)], m_record.record);
      }
      case Kind::kUnary: {
        Value v = eval(*n.args[0]);
        if (v.isNull) return nullOf(n);
        if (n.op == Op::kNot) return Value::boolean(!v.logical);
        return Value::numeric(-v.number);
      }
      case Kind::kBinary:
        return binary(n);
      case Kind::kFunction:
        return function(n);
    }
    return {};
  }

 private:
  static Value nullOf(const Node& n) {
    Value v = blankOf(n);
    v.isNull = true;
    return v;
  }

  static Value blankOf(const Node& n) {
    switch (n.type) {
      case ValueType::kNumeric:
        return Value::numeric(0);
      case ValueType::kDate:
        return Value::date(0);
      case ValueType::kLogical:
        return Value::boolean(false);
      case ValueType::kDateTime:
        return Value::dateTime(0);
      default:
        return Value::character(std::string(size_t(n.length), ' '));
    }
  }

  Value binary(const Node& n) const {
    if (n.op == Op::kAnd || n.op == Op::kOr) {
      // A definite .F. (AND) or .T. (OR) decides; otherwise a NULL side makes NULL.
      bool decider = n.op == Op::kOr;
      Value a = eval(*n.args[0]);
      if (!a.isNull && a.logical == decider) return Value::boolean(decider);
      Value b = eval(*n.args[1]);
      if (!b.isNull && b.logical == decider) return Value::boolean(decider);
      if (a.isNull || b.isNull) return nullOf(n);
      return Value::boolean(!decider);
    }
    Value a = eval(*n.args[0]);
    Value b = eval(*n.args[1]);
    if (a.isNull || b.isNull) return nullOf(n);
    switch (n.op) {
      case Op::kAdd:
        if (a.type == ValueType::kCharacter) return Value::character(a.text + b.text);
        if (a.type == ValueType::kDate) return shiftedDate(a.julian, b.number);
        if (b.type == ValueType::kDate) return shiftedDate(b.julian, a.number);
        return Value::numeric(a.number + b.number);
      case Op::kSubtract:
        if (a.type == ValueType::kCharacter) {
          std::string_view trimmed = trimRightBlanks(a.text);
          std::string out(trimmed);
          out += b.text;
          out.append(a.text.size() - trimmed.size(), ' ');
          return Value::character(out);
        }
        if (a.type == ValueType::kDate && b.type == ValueType::kDate) {
          return Value::numeric(double(a.julian) - double(b.julian));
        }
        if (a.type == ValueType::kDate) return shiftedDate(a.julian, -b.number);
        return Value::numeric(a.number - b.number);
      case Op::kMultiply:
        return Value::numeric(a.number * b.number);
      case Op::kDivide:
        return Value::numeric(b.number == 0 ? 0 : a.number / b.number);
      case Op::kModulo: {
        if (b.number == 0) return Value::numeric(0);
        double r = std::fmod(a.number, b.number);
        if (r != 0 && ((r < 0) != (b.number < 0))) r += b.number;  // sign of the divisor
        return Value::numeric(r);
      }
      case Op::kContains:
        return Value::boolean(b.text.find(a.text) != std::string::npos);
      default:
        return Value::boolean(compare(n.op, a, b));
    }
  }

  static bool compare(Op op, const Value& a, const Value& b) {
    int c = 0;
    switch (a.type) {
      case ValueType::kCharacter:
        if (op == Op::kEqual || op == Op::kNotEqual) {
          // Not exact: the left side need only begin with the right side.
          bool eq = b.text.size() <= a.text.size() ? a.text.compare(0, b.text.size(), b.text) == 0
                                                   : compareText(a.text, b.text) == 0;
          return op == Op::kEqual ? eq : !eq;
        }
        if (op == Op::kExactEqual) return a.text == b.text;
        c = compareText(a.text, b.text);
        break;
      case ValueType::kLogical:
        c = int(a.logical) - int(b.logical);
        break;
      case ValueType::kDate:
      case ValueType::kDateTime: {
        double x = dateNumber(a), y = dateNumber(b);
        c = x < y ? -1 : x > y ? 1 : 0;
        break;
      }
      case ValueType::kNumeric:
        c = a.number < b.number ? -1 : a.number > b.number ? 1 : 0;
        break;
    }
    switch (op) {
      case Op::kEqual:
      case Op::kExactEqual:
        return c == 0;
      case Op::kNotEqual:
        return c != 0;
      case Op::kLess:
        return c < 0;
      case Op::kGreater:
        return c > 0;
      case Op::kLessEqual:
        return c <= 0;
      case Op::kGreaterEqual:
        return c >= 0;
      default:
        return false;
    }
  }

  Value function(const Node& n) const {
    auto arg = [&](size_t i) { return eval(*n.args[i]); };
    size_t argc = n.args.size();
    switch (n.func) {
      case Func::kIif: {
        Value c = arg(0);
        return !c.isNull && c.logical ? arg(1) : arg(2);
      }
      case Func::kIsnull:
        return Value::boolean(arg(0).isNull);
      case Func::kNvl: {
        Value a = arg(0);
        return a.isNull ? arg(1) : a;
      }
      default:
        break;
    }
    if (n.canBeNull) {
      for (const auto& a : n.args) {
        if (eval(*a).isNull) return nullOf(n);
      }
    }
    switch (n.func) {
      case Func::kStr:
      case Func::kStrzero: {
        double v = arg(0).number;
        int len = argc > 1 ? clampInt(arg(1).number, 0, 255) : 10;
        int dec = argc > 2 ? clampInt(arg(2).number, 0, 18) : 0;
        std::string s = formatNumber(v, len, dec);
        if (n.func == Func::kStrzero && s.find('*') == std::string::npos) {
          bool negative = s.find('-') != std::string::npos;
          std::string digits(trimLeftBlanks(s));
          if (negative) digits.erase(0, 1);
          std::string padded = padLeft(digits, len - (negative ? 1 : 0), '0');
          if (negative) padded.insert(padded.begin(), '-');
          s = std::move(padded);
        }
        return Value::character(s);
      }
      case Func::kDtoc: {
        Value d = arg(0);
        if (argc > 1 && arg(1).number == 1) return Value::character(digitsFromJulian(dateOf(d)));
        return Value::character(americanFromJulian(dateOf(d)));
      }
      case Func::kDtos:
        return Value::character(digitsFromJulian(dateOf(arg(0))));
      case Func::kUpper:
        return Value::character(toUpper(arg(0).text));
      case Func::kLower:
        return Value::character(toLower(arg(0).text));
      case Func::kLeft: {
        std::string s = arg(0).text;
        return Value::character(s.substr(0, size_t(clampInt(arg(1).number, 0, int(s.size())))));
      }
      case Func::kRight: {
        std::string s = arg(0).text;
        size_t k = size_t(clampInt(arg(1).number, 0, int(s.size())));
        return Value::character(s.substr(s.size() - k));
      }
      case Func::kSubstr: {
        std::string s = arg(0).text;
        int start = clampInt(arg(1).number, 0, 1 << 30);
        if (start < 1 || start > int(s.size())) return Value::character("");
        size_t count = argc > 2 ? size_t(clampInt(arg(2).number, 0, 1 << 30)) : std::string::npos;
        return Value::character(s.substr(size_t(start - 1), count));
      }
      case Func::kTrim:
        return Value::character(std::string(trimRightBlanks(arg(0).text)));
      case Func::kLtrim:
        return Value::character(std::string(trimLeftBlanks(arg(0).text)));
      case Func::kAlltrim:
        return Value::character(std::string(trimBlanks(arg(0).text)));
      case Func::kPadl:
      case Func::kPadr:
      case Func::kPadc: {
        Value v = arg(0);
        std::string s = v.type == ValueType::kCharacter ? v.text : textOfValue(v, *n.args[0]);
        int len = clampInt(arg(1).number, 0, 65535);
        char fill = argc > 2 && !arg(2).text.empty() ? arg(2).text[0] : ' ';
        if (int(s.size()) >= len) return Value::character(s.substr(0, size_t(len)));
        size_t pad = size_t(len) - s.size();
        if (n.func == Func::kPadl) return Value::character(std::string(pad, fill) + s);
        if (n.func == Func::kPadr) return Value::character(s + std::string(pad, fill));
        return Value::character(std::string(pad / 2, fill) + s + std::string(pad - pad / 2, fill));
      }
      case Func::kSpace:
        return Value::character(std::string(size_t(clampInt(arg(0).number, 0, 65535)), ' '));
      case Func::kVal:
        return Value::numeric(parseNumber(arg(0).text));
      case Func::kCtod:
        return Value::date(julianFromAmerican(arg(0).text));
      case Func::kIif:
      case Func::kIsnull:
      case Func::kNvl:
        break;  // above
      case Func::kBintoc:
        return Value::character(binaryText(n, arg(0).number));
      case Func::kTtod:
        return Value::date(dateOf(arg(0)));
      case Func::kDtot: {
        Value t = arg(0);
        if (t.type == ValueType::kDateTime) return t;
        return Value::dateTime(double(t.julian));  // midnight; the empty date stays empty
      }
      case Func::kTtoc: {
        Value t = arg(0);
        double v = t.type == ValueType::kDate ? double(t.julian) : t.number;
        return Value::character(datetimeText(v, n.textForm));
      }
      case Func::kDeleted:
        return Value::boolean(m_record.isDeleted);
      case Func::kRecno:
        return Value::numeric(m_record.recordNumber);
      case Func::kLen:
        return Value::numeric(double(arg(0).text.size()));
      case Func::kInt:
        return Value::numeric(std::trunc(arg(0).number));
      case Func::kAbs:
        return Value::numeric(std::fabs(arg(0).number));
      case Func::kRound: {
        int dec = clampInt(arg(1).number, -18, 18);
        std::string s = formatNumber(arg(0).number, 40, std::max(dec, 0));
        double v = parseNumber(s);
        if (dec < 0) {
          double scale = std::pow(10.0, -dec);
          v = std::round(v / scale) * scale;
        }
        return Value::numeric(v);
      }
      case Func::kYear:
      case Func::kMonth:
      case Func::kDay: {
        int32_t j = dateOf(arg(0));
        if (j <= 0) return Value::numeric(0);
        int y, m, d;
        dateFromJulian(j, &y, &m, &d);
        return Value::numeric(n.func == Func::kYear ? y : n.func == Func::kMonth ? m : d);
      }
    }
    return {};
  }

  static std::string textOfValue(const Value& v, const Node& n) {
    switch (v.type) {
      case ValueType::kNumeric:
        return formatNumber(v.number, n.width, n.decimals);
      case ValueType::kDate:
        return digitsFromJulian(v.julian);
      case ValueType::kLogical:
        return v.logical ? "T" : "F";
      default:
        return v.text;
    }
  }

  const RecordView& m_record;
  const NullFlagLayout& m_nulls;
};

}  // namespace

Expression::Expression() = default;
Expression::Expression(Expression&&) noexcept = default;
Expression& Expression::operator=(Expression&&) noexcept = default;
Expression::~Expression() = default;

Result<Expression> Expression::parse(const std::vector<FieldInfo>& fields, std::string_view text) {
  return parse(fields, text, false);
}

Result<Expression> Expression::parse(const std::vector<FieldInfo>& fields, std::string_view text,
                                     bool isVisual) {
  NullFlagLayout nulls = NullFlagLayout::of(fields, isVisual);
  auto root = expr::parseExpression(fields, text, &nulls);
  if (!root) return root.status();
  Expression e;
  e.m_root = std::move(root).value();
  e.m_fields = fields;
  e.m_nulls = std::move(nulls);
  e.m_source = std::string(text);
  e.m_type = e.m_root->type;
  e.m_numberWidth = e.m_root->width;
  e.m_numberDecimals = e.m_root->decimals;
  switch (e.m_type) {
    case ValueType::kCharacter:
      e.m_textLength = e.m_root->length;
      e.m_keyLength = e.m_root->length;
      break;
    case ValueType::kNumeric:
      e.m_textLength = e.m_root->width;
      e.m_isIntegerField =
          e.m_root->kind == Kind::kField && fields[size_t(e.m_root->fieldIndex)].type == 'I';
      e.m_keyLength = e.m_isIntegerField ? 4 : 8;
      break;
    case ValueType::kDate:
      e.m_textLength = 8;
      e.m_keyLength = 8;
      break;
    case ValueType::kDateTime:
      e.m_textLength = 14;
      e.m_keyLength = 8;
      break;
    case ValueType::kLogical:
      e.m_textLength = 1;
      e.m_keyLength = 1;
      break;
  }
  return e;
}

Result<Expression> Expression::parse(const Table& table, std::string_view text) {
  return parse(table.fields(), text, table.header().header.isVisualFoxPro());
}

Expression Expression::unevaluated(std::string source) {
  Expression e;
  e.m_root = std::make_unique<Node>();
  e.m_root->constant = Value::character("");
  e.m_source = std::move(source);
  return e;
}

bool Expression::canBeNull() const { return m_root->canBeNull; }

Value Expression::evaluate(const RecordView& record) const {
  // Field positions are those of the layout parsed against; the record must follow it.
  RecordView view = record;
  view.fields = &m_fields;
  return Evaluator(view, m_nulls).eval(*m_root);
}

std::string Expression::textOf(const Value& v) const {
  switch (m_type) {
    case ValueType::kCharacter:
      return padRight(v.text, m_textLength);
    case ValueType::kNumeric:
      return formatNumber(v.number, m_numberWidth, m_numberDecimals);
    case ValueType::kDate:
      return digitsFromJulian(v.julian);
    case ValueType::kLogical:
      return v.logical ? "T" : "F";
    case ValueType::kDateTime: {
      if (!(v.number > 0 && v.number <= kLastJulianDay)) return std::string(14, ' ');
      int32_t day = int32_t(std::floor(v.number));
      long secs = std::lround((v.number - day) * 86400.0);
      if (secs >= 86400) {
        ++day;
        secs -= 86400;
      }
      char buf[64];
      std::snprintf(buf, sizeof buf, "%02d%02d%02d", int(secs / 3600), int((secs / 60) % 60),
                    int(secs % 60));
      return digitsFromJulian(day) + buf;
    }
  }
  return {};
}

std::string Expression::str(const RecordView& record) const { return textOf(evaluate(record)); }

std::string Expression::str(const Table& table) const { return str(table.recordView()); }

}  // namespace veldiag::dbf
