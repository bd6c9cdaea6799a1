// Lexer and recursive-descent parser for key expressions. Precedence, high to low: unary
// minus; * / %; + -; comparisons and $; NOT; AND; OR. Each node's result type and length are
// fixed here, once, so that every key of an index has the same length.
#include <fmt/format.h>

#include <cctype>
#include <cmath>
#include <map>

#include "base/text.h"
#include "dbf/date_text.h"
#include "dbf/expression_node.h"
#include "dbf/field_codec.h"

namespace veldiag::dbf::expr {

namespace {

enum class Tok {
  kEnd,
  kIdent,
  kNumber,
  kString,
  kDate,
  kLogical,
  kOperator,
  kLParen,
  kRParen,
  kComma
};

struct Token {
  Tok kind = Tok::kEnd;
  std::string text;  // identifier (upper case), operator, string contents, number text
  size_t pos = 0;
  int32_t julian = 0;
  bool logical = false;
};

struct FunctionShape {
  Func func;
  int minArgs;
  int maxArgs;
};

const std::map<std::string, FunctionShape>& functionTable() {
  static const std::map<std::string, FunctionShape> kTable = {
      {"STR", {Func::kStr, 1, 3}},         {"DTOC", {Func::kDtoc, 1, 2}},
      {"DTOS", {Func::kDtos, 1, 1}},       {"UPPER", {Func::kUpper, 1, 1}},
      {"LOWER", {Func::kLower, 1, 1}},     {"LEFT", {Func::kLeft, 2, 2}},
      {"RIGHT", {Func::kRight, 2, 2}},     {"SUBSTR", {Func::kSubstr, 2, 3}},
      {"TRIM", {Func::kTrim, 1, 1}},       {"RTRIM", {Func::kTrim, 1, 1}},
      {"LTRIM", {Func::kLtrim, 1, 1}},     {"ALLTRIM", {Func::kAlltrim, 1, 1}},
      {"PADL", {Func::kPadl, 2, 3}},       {"PADR", {Func::kPadr, 2, 3}},
      {"PADC", {Func::kPadc, 2, 3}},       {"SPACE", {Func::kSpace, 1, 1}},
      {"VAL", {Func::kVal, 1, 1}},         {"CTOD", {Func::kCtod, 1, 1}},
      {"IIF", {Func::kIif, 3, 3}},         {"DELETED", {Func::kDeleted, 0, 0}},
      {"RECNO", {Func::kRecno, 0, 0}},     {"LEN", {Func::kLen, 1, 1}},
      {"INT", {Func::kInt, 1, 1}},         {"ABS", {Func::kAbs, 1, 1}},
      {"ROUND", {Func::kRound, 2, 2}},     {"YEAR", {Func::kYear, 1, 1}},
      {"MONTH", {Func::kMonth, 1, 1}},     {"DAY", {Func::kDay, 1, 1}},
      {"STRZERO", {Func::kStrzero, 1, 3}}, {"BINTOC", {Func::kBintoc, 1, 2}},
      {"TTOC", {Func::kTtoc, 1, 2}},       {"ISNULL", {Func::kIsnull, 1, 1}},
      {"NVL", {Func::kNvl, 2, 2}},         {"TTOD", {Func::kTtod, 1, 1}},
      {"DTOT", {Func::kDtot, 1, 1}},
  };
  return kTable;
}

// Field names as a table stores them: at most 10 characters.
constexpr size_t kStoredNameLength = 10;

bool isIdentStart(char c) { return std::isalpha(static_cast<unsigned char>(c)) || c == '_'; }
bool isIdentChar(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; }

class Parser {
 public:
  Parser(const std::vector<FieldInfo>& fields, std::string_view text, const NullFlagLayout* nulls)
      : m_fields(fields), m_text(text), m_nulls(nulls) {}

  Result<std::unique_ptr<Node>> run() {
    if (!lex()) return error();
    if (m_tokens.size() == 1) {
      m_message = "the expression is empty";
      m_errorPos = 0;
      return error();
    }
    auto root = parseOr();
    if (root && peek().kind != Tok::kEnd) {
      fail(peek().pos, "unexpected \"" + peek().text + "\"");
      root.reset();
    }
    if (!root) return error();
    return root;
  }

 private:
  Status error() const {
    return Status::invalidArgument(
        fmt::format("expression \"{}\": {} at position {}", m_text, m_message, m_errorPos + 1));
  }

  std::unique_ptr<Node> fail(size_t pos, std::string message) {
    if (m_message.empty()) {
      m_message = std::move(message);
      m_errorPos = pos;
    }
    return nullptr;
  }

  // ---- lexing ----

  bool dottedWord(size_t i, std::string* word) const {
    // .AND. .OR. .NOT. .T. .F. .Y. .N. starting at i (which holds '.')
    size_t j = i + 1;
    while (j < m_text.size() && std::isalpha(static_cast<unsigned char>(m_text[j]))) ++j;
    if (j == i + 1 || j >= m_text.size() || m_text[j] != '.') return false;
    std::string w = toUpper(m_text.substr(i + 1, j - i - 1));
    if (w == "AND" || w == "OR" || w == "NOT" || w == "T" || w == "F" || w == "Y" || w == "N") {
      *word = w;
      return true;
    }
    return false;
  }

  bool lex() {
    size_t i = 0;
    const std::string_view t = m_text;
    while (i < t.size()) {
      char c = t[i];
      if (c == ' ' || c == '\t' || c == '\r' || c == '\n') {
        ++i;
        continue;
      }
      Token tok;
      tok.pos = i;
      std::string word;
      if (c == '.' && dottedWord(i, &word)) {
        if (word == "T" || word == "F" || word == "Y" || word == "N") {
          tok.kind = Tok::kLogical;
          tok.logical = word == "T" || word == "Y";
        } else {
          tok.kind = Tok::kOperator;
        }
        tok.text = word;
        i += word.size() + 2;
      } else if (isIdentStart(c)) {
        size_t j = i;
        while (j < t.size() && isIdentChar(t[j])) ++j;
        tok.kind = Tok::kIdent;
        tok.text = toUpper(t.substr(i, j - i));
        // alias->field and alias.field: the alias is the table's own; keep the field.
        size_t k = j;
        if (k + 1 < t.size() && t[k] == '-' && t[k + 1] == '>') {
          k += 2;
        } else if (k < t.size() && t[k] == '.' && !dottedWord(k, &word)) {
          k += 1;
        } else {
          k = std::string_view::npos;
        }
        if (k != std::string_view::npos) {
          while (k < t.size() && t[k] == ' ') ++k;
          if (k < t.size() && isIdentStart(t[k])) {
            size_t e = k;
            while (e < t.size() && isIdentChar(t[e])) ++e;
            tok.text = toUpper(t.substr(k, e - k));
            tok.pos = k;
            j = e;
          }
        }
        i = j;
      } else if (std::isdigit(static_cast<unsigned char>(c)) ||
                 (c == '.' && i + 1 < t.size() &&
                  std::isdigit(static_cast<unsigned char>(t[i + 1])))) {
        size_t j = i;
        while (j < t.size() && std::isdigit(static_cast<unsigned char>(t[j]))) ++j;
        if (j < t.size() && t[j] == '.' && !dottedWord(j, &word)) {
          ++j;
          while (j < t.size() && std::isdigit(static_cast<unsigned char>(t[j]))) ++j;
        }
        tok.kind = Tok::kNumber;
        tok.text = std::string(t.substr(i, j - i));
        i = j;
      } else if (c == '"' || c == '\'' || c == '[') {
        char close = c == '[' ? ']' : c;
        size_t j = t.find(close, i + 1);
        if (j == std::string_view::npos) {
          fail(i, "unterminated string");
          return false;
        }
        tok.kind = Tok::kString;
        tok.text = std::string(t.substr(i + 1, j - i - 1));
        i = j + 1;
      } else if (c == '{') {
        size_t j = t.find('}', i + 1);
        if (j == std::string_view::npos) {
          fail(i, "unterminated date");
          return false;
        }
        std::string_view body = trimBlanks(t.substr(i + 1, j - i - 1));
        tok.kind = Tok::kDate;
        if (!body.empty() && body[0] == '^') {
          // {^yyyy-mm-dd} (or / separators)
          std::string_view d = trimBlanks(body.substr(1));
          int y = 0, m = 0, dd = 0;
          char s1 = 0, s2 = 0;
          std::string copy(d);
          if (std::sscanf(copy.c_str(), "%d%c%d%c%d", &y, &s1, &m, &s2, &dd) != 5 ||
              (julianFromDate(y, m, dd) == 0)) {
            fail(i, "invalid date literal");
            return false;
          }
          tok.julian = julianFromDate(y, m, dd);
        } else if (body.empty() || trimBlanks(body) == "/  /" ||
                   body.find_first_not_of("/ ") == std::string_view::npos) {
          tok.julian = 0;
        } else {
          tok.julian = julianFromAmerican(body);
          if (tok.julian == 0) {
            fail(i, "invalid date literal");
            return false;
          }
        }
        i = j + 1;
      } else if (c == '(') {
        tok.kind = Tok::kLParen;
        tok.text.assign(1, '(');
        ++i;
      } else if (c == ')') {
        tok.kind = Tok::kRParen;
        tok.text.assign(1, ')');
        ++i;
      } else if (c == ',') {
        tok.kind = Tok::kComma;
        tok.text.assign(1, ',');
        ++i;
      } else {
        static const char* kOps[] = {"==", "<>", "!=", "<=", ">=", "**", "=", "#", "<",
                                     ">",  "+",  "-",  "*",  "/",  "%",  "$", "!", "^"};
        bool found = false;
        for (const char* op : kOps) {
          std::string_view o(op);
          if (t.substr(i, o.size()) == o) {
            tok.kind = Tok::kOperator;
            tok.text = std::string(o);
            i += o.size();
            found = true;
            break;
          }
        }
        if (!found || tok.text == "**" || tok.text == "^") {
          fail(i, fmt::format("unexpected character '{}'", c));
          return false;
        }
      }
      m_tokens.push_back(std::move(tok));
    }
    Token end;
    end.pos = t.size();
    end.text = "end of expression";
    m_tokens.push_back(end);
    return true;
  }

  // ---- parsing ----

  const Token& peek() const { return m_tokens[m_pos]; }
  const Token& next() { return m_tokens[m_pos < m_tokens.size() - 1 ? m_pos++ : m_pos]; }

  bool isWordOperator(const Token& tok, std::string_view word) const {
    if (tok.kind == Tok::kOperator && tok.text == word) return true;
    // Bare AND / OR / NOT, unless a field of that name exists.
    return tok.kind == Tok::kIdent && tok.text == word && resolveFieldName(m_fields, word) < 0;
  }

  static std::unique_ptr<Node> binary(Op op, std::unique_ptr<Node> a, std::unique_ptr<Node> b) {
    auto n = std::make_unique<Node>();
    n->kind = Kind::kBinary;
    n->op = op;
    n->canBeNull = a->canBeNull || b->canBeNull;
    n->args.push_back(std::move(a));
    n->args.push_back(std::move(b));
    return n;
  }

  // Parentheses, function arguments and signs nest by recursion: deep nesting is refused
  // before it can exhaust the stack (no real key or filter comes near the limit).
  static constexpr int kMaxNesting = 100;
  struct NestingGuard {
    explicit NestingGuard(int& depth) : m_depth(++depth) {}
    ~NestingGuard() { --m_depth; }
    int& m_depth;
  };

  std::unique_ptr<Node> parseOr() {
    NestingGuard nesting(m_depth);
    if (m_depth > kMaxNesting) return fail(peek().pos, "nested too deeply");
    auto left = parseAnd();
    while (left && isWordOperator(peek(), "OR")) {
      size_t pos = next().pos;
      auto right = parseAnd();
      if (!right) return nullptr;
      left = logical(Op::kOr, std::move(left), std::move(right), pos);
    }
    return left;
  }

  std::unique_ptr<Node> parseAnd() {
    auto left = parseNot();
    while (left && isWordOperator(peek(), "AND")) {
      size_t pos = next().pos;
      auto right = parseNot();
      if (!right) return nullptr;
      left = logical(Op::kAnd, std::move(left), std::move(right), pos);
    }
    return left;
  }

  std::unique_ptr<Node> logical(Op op, std::unique_ptr<Node> a, std::unique_ptr<Node> b,
                                size_t pos) {
    if (!a || !b) return nullptr;
    if (a->type != ValueType::kLogical || b->type != ValueType::kLogical) {
      return fail(pos, "AND/OR need logical operands");
    }
    auto n = binary(op, std::move(a), std::move(b));
    n->type = ValueType::kLogical;
    n->length = 1;
    return n;
  }

  std::unique_ptr<Node> parseNot() {
    if (isWordOperator(peek(), "NOT") || (peek().kind == Tok::kOperator && peek().text == "!")) {
      NestingGuard nesting(m_depth);
      if (m_depth > kMaxNesting) return fail(peek().pos, "nested too deeply");
      size_t pos = next().pos;
      auto operand = parseNot();
      if (!operand) return nullptr;
      if (operand->type != ValueType::kLogical) return fail(pos, "NOT needs a logical operand");
      auto n = std::make_unique<Node>();
      n->kind = Kind::kUnary;
      n->op = Op::kNot;
      n->type = ValueType::kLogical;
      n->length = 1;
      n->canBeNull = operand->canBeNull;
      n->args.push_back(std::move(operand));
      return n;
    }
    return parseComparison();
  }

  std::unique_ptr<Node> parseComparison() {
    auto left = parseAdditive();
    if (!left) return nullptr;
    static const std::map<std::string, Op> kOps = {
        {"=", Op::kEqual},    {"==", Op::kExactEqual}, {"<>", Op::kNotEqual},
        {"#", Op::kNotEqual}, {"!=", Op::kNotEqual},   {"<", Op::kLess},
        {">", Op::kGreater},  {"<=", Op::kLessEqual},  {">=", Op::kGreaterEqual},
        {"$", Op::kContains}};
    while (peek().kind == Tok::kOperator && kOps.count(peek().text)) {
      const Token& tok = next();
      Op op = kOps.at(tok.text);
      auto right = parseAdditive();
      if (!right) return nullptr;
      bool same = left->type == right->type ||
                  (left->type == ValueType::kDate && right->type == ValueType::kDateTime) ||
                  (left->type == ValueType::kDateTime && right->type == ValueType::kDate);
      if (!same || (op == Op::kContains && left->type != ValueType::kCharacter)) {
        return fail(tok.pos, "the operands of \"" + tok.text + "\" differ in type");
      }
      left = binary(op, std::move(left), std::move(right));
      left->type = ValueType::kLogical;
      left->length = 1;
    }
    return left;
  }

  std::unique_ptr<Node> parseAdditive() {
    auto left = parseMultiplicative();
    while (left && peek().kind == Tok::kOperator && (peek().text == "+" || peek().text == "-")) {
      const Token& tok = next();
      Op op = tok.text == "+" ? Op::kAdd : Op::kSubtract;
      auto right = parseMultiplicative();
      if (!right) return nullptr;
      ValueType a = left->type, b = right->type;
      auto n = binary(op, std::move(left), std::move(right));
      if (a == ValueType::kCharacter && b == ValueType::kCharacter) {
        n->type = ValueType::kCharacter;
        n->length = n->args[0]->length + n->args[1]->length;
      } else if (a == ValueType::kNumeric && b == ValueType::kNumeric) {
        n->type = ValueType::kNumeric;
        n->decimals = std::max(n->args[0]->decimals, n->args[1]->decimals);
      } else if (a == ValueType::kDate && b == ValueType::kNumeric) {
        n->type = ValueType::kDate;
        n->length = 8;
      } else if (a == ValueType::kNumeric && b == ValueType::kDate && op == Op::kAdd) {
        n->type = ValueType::kDate;
        n->length = 8;
      } else if (a == ValueType::kDate && b == ValueType::kDate && op == Op::kSubtract) {
        n->type = ValueType::kNumeric;
      } else {
        return fail(tok.pos, "the operands of \"" + tok.text + "\" do not go together");
      }
      left = std::move(n);
    }
    return left;
  }

  std::unique_ptr<Node> parseMultiplicative() {
    auto left = parseUnary();
    while (left && peek().kind == Tok::kOperator &&
           (peek().text == "*" || peek().text == "/" || peek().text == "%")) {
      const Token& tok = next();
      Op op = tok.text == "*" ? Op::kMultiply : tok.text == "/" ? Op::kDivide : Op::kModulo;
      auto right = parseUnary();
      if (!right) return nullptr;
      if (left->type != ValueType::kNumeric || right->type != ValueType::kNumeric) {
        return fail(tok.pos, "\"" + tok.text + "\" needs numbers");
      }
      int dec = std::max(left->decimals, right->decimals);
      left = binary(op, std::move(left), std::move(right));
      left->type = ValueType::kNumeric;
      left->decimals = op == Op::kDivide ? std::max(dec, 2) : dec;
    }
    return left;
  }

  std::unique_ptr<Node> parseUnary() {
    if (peek().kind == Tok::kOperator && (peek().text == "-" || peek().text == "+")) {
      NestingGuard nesting(m_depth);
      if (m_depth > kMaxNesting) return fail(peek().pos, "nested too deeply");
      const Token& tok = next();
      bool negate = tok.text == "-";
      auto operand = parseUnary();
      if (!operand) return nullptr;
      if (operand->type != ValueType::kNumeric) return fail(tok.pos, "sign before a non-number");
      if (!negate) return operand;
      auto n = std::make_unique<Node>();
      n->kind = Kind::kUnary;
      n->op = Op::kNegate;
      n->canBeNull = operand->canBeNull;
      n->type = ValueType::kNumeric;
      n->width = operand->width;
      n->decimals = operand->decimals;
      n->args.push_back(std::move(operand));
      return n;
    }
    return parsePrimary();
  }

  std::unique_ptr<Node> constant(Value v) {
    auto n = std::make_unique<Node>();
    n->kind = Kind::kConstant;
    n->type = v.type;
    switch (v.type) {
      case ValueType::kCharacter:
        n->length = int(v.text.size());
        break;
      case ValueType::kDate:
        n->length = 8;
        break;
      case ValueType::kLogical:
        n->length = 1;
        break;
      default:
        break;
    }
    n->constant = std::move(v);
    return n;
  }

  std::unique_ptr<Node> parsePrimary() {
    const Token& tok = next();
    switch (tok.kind) {
      case Tok::kNumber: {
        auto n = constant(Value::numeric(std::strtod(tok.text.c_str(), nullptr)));
        size_t dot = tok.text.find('.');
        n->decimals = dot == std::string::npos ? 0 : int(tok.text.size() - dot - 1);
        n->width = std::max<int>(int(tok.text.size()), 1);
        return n;
      }
      case Tok::kString:
        return constant(Value::character(tok.text));
      case Tok::kDate:
        return constant(Value::date(tok.julian));
      case Tok::kLogical:
        return constant(Value::boolean(tok.logical));
      case Tok::kLParen: {
        auto inner = parseOr();
        if (!inner) return nullptr;
        if (peek().kind != Tok::kRParen) return fail(peek().pos, "missing \")\"");
        next();
        return inner;
      }
      case Tok::kIdent: {
        if (peek().kind == Tok::kLParen) return parseFunction(tok);
        int index = resolveFieldName(m_fields, tok.text);
        if (index < 0) return fail(tok.pos, "unknown field " + tok.text);
        const FieldInfo& f = m_fields[size_t(index)];
        if (isMemoType(f.type)) return fail(tok.pos, "memo field " + f.name + " in an expression");
        auto n = std::make_unique<Node>();
        n->kind = Kind::kField;
        n->fieldIndex = index;
        n->canBeNull = m_nulls != nullptr && m_nulls->isNullable(size_t(index));
        n->type = valueTypeOf(f);
        switch (n->type) {
          case ValueType::kCharacter:
            n->length = f.length;
            break;
          case ValueType::kNumeric:
            if (f.type == 'N' || f.type == 'F') {
              n->width = f.length;
              n->decimals = f.decimals;
            } else if (f.type == 'I') {
              n->width = 11;
            } else if (f.type == 'Y') {
              n->decimals = 4;
            } else {
              n->decimals = f.decimals;
            }
            break;
          case ValueType::kDate:
            n->length = 8;
            break;
          case ValueType::kLogical:
            n->length = 1;
            break;
          case ValueType::kDateTime:
            n->length = 14;
            break;
        }
        return n;
      }
      default:
        return fail(tok.pos, "unexpected \"" + tok.text + "\"");
    }
  }

  // The value of a constant numeric argument (literal or negated literal), if it is one.
  static bool constantNumber(const Node& n, double* v) {
    if (n.kind == Kind::kConstant && n.type == ValueType::kNumeric) {
      *v = n.constant.number;
      return true;
    }
    if (n.kind == Kind::kUnary && n.op == Op::kNegate && constantNumber(*n.args[0], v)) {
      *v = -*v;
      return true;
    }
    return false;
  }

  static int clampInt(double v, int lo, int hi) {
    if (!(v == v)) return lo;
    if (v < lo) return lo;
    if (v > hi) return hi;
    return int(v);
  }

  std::unique_ptr<Node> parseFunction(const Token& name) {
    next();  // '('
    auto it = functionTable().find(name.text);
    if (it == functionTable().end()) return fail(name.pos, "unknown function " + name.text);
    const FunctionShape& shape = it->second;
    auto n = std::make_unique<Node>();
    n->kind = Kind::kFunction;
    n->func = shape.func;
    if (peek().kind != Tok::kRParen) {
      for (;;) {
        auto arg = parseOr();
        if (!arg) return nullptr;
        n->args.push_back(std::move(arg));
        if (peek().kind == Tok::kComma) {
          next();
          continue;
        }
        break;
      }
    }
    if (peek().kind != Tok::kRParen) return fail(peek().pos, "missing \")\"");
    next();
    int argc = int(n->args.size());
    if (argc < shape.minArgs || argc > shape.maxArgs) {
      return fail(name.pos, fmt::format("{} takes {} to {} arguments", name.text, shape.minArgs,
                                        shape.maxArgs));
    }
    auto argType = [&](int i) { return n->args[size_t(i)]->type; };
    auto need = [&](int i, ValueType t, const char* what) -> bool {
      if (argType(i) == t) return true;
      fail(name.pos, fmt::format("argument {} of {} must be {}", i + 1, name.text, what));
      return false;
    };
    auto constArg = [&](int i, double fallback) {
      double v = fallback;
      if (i < argc && !constantNumber(*n->args[size_t(i)], &v)) v = fallback;
      return v;
    };
    auto isDateLike = [&](int i) {
      return argType(i) == ValueType::kDate || argType(i) == ValueType::kDateTime;
    };
    n->type = ValueType::kCharacter;
    for (const auto& a : n->args) n->canBeNull = n->canBeNull || a->canBeNull;
    int len0 = argc > 0 ? n->args[0]->length : 0;
    switch (shape.func) {
      case Func::kStr:
      case Func::kStrzero:
        if (!need(0, ValueType::kNumeric, "a number")) return nullptr;
        for (int i = 1; i < argc; ++i) {
          if (!need(i, ValueType::kNumeric, "a number")) return nullptr;
        }
        n->length = clampInt(constArg(1, 10), 0, 255);
        break;
      case Func::kDtoc:
        if (!isDateLike(0)) return fail(name.pos, "argument 1 of DTOC must be a date");
        n->length = 8;
        break;
      case Func::kDtos:
        if (!isDateLike(0)) return fail(name.pos, "argument 1 of DTOS must be a date");
        n->length = 8;
        break;
      case Func::kUpper:
      case Func::kLower:
      case Func::kTrim:
      case Func::kLtrim:
      case Func::kAlltrim:
        if (!need(0, ValueType::kCharacter, "text")) return nullptr;
        n->length = len0;
        break;
      case Func::kLeft:
      case Func::kRight:
        if (!need(0, ValueType::kCharacter, "text") || !need(1, ValueType::kNumeric, "a number")) {
          return nullptr;
        }
        n->length = clampInt(constArg(1, len0), 0, len0);
        break;
      case Func::kSubstr: {
        if (!need(0, ValueType::kCharacter, "text") || !need(1, ValueType::kNumeric, "a number")) {
          return nullptr;
        }
        if (argc == 3 && !need(2, ValueType::kNumeric, "a number")) return nullptr;
        int start = clampInt(constArg(1, 1), 1, 65535);
        int rest = std::max(0, len0 - start + 1);
        n->length = argc == 3 ? clampInt(constArg(2, rest), 0, rest) : rest;
        break;
      }
      case Func::kPadl:
      case Func::kPadr:
      case Func::kPadc:
        if (!need(1, ValueType::kNumeric, "a number")) return nullptr;
        if (argc == 3 && !need(2, ValueType::kCharacter, "text")) return nullptr;
        n->length = clampInt(constArg(1, 0), 0, 65535);
        break;
      case Func::kSpace:
        if (!need(0, ValueType::kNumeric, "a number")) return nullptr;
        n->length = clampInt(constArg(0, 0), 0, 65535);
        break;
      case Func::kVal:
        if (!need(0, ValueType::kCharacter, "text")) return nullptr;
        n->type = ValueType::kNumeric;
        n->decimals = 2;
        break;
      case Func::kCtod:
        if (!need(0, ValueType::kCharacter, "text")) return nullptr;
        n->type = ValueType::kDate;
        n->length = 8;
        break;
      case Func::kIif: {
        if (!need(0, ValueType::kLogical, "logical")) return nullptr;
        if (argType(1) != argType(2)) return fail(name.pos, "the branches of IIF differ in type");
        const Node& a = *n->args[1];
        const Node& b = *n->args[2];
        n->type = a.type;
        n->length = std::max(a.length, b.length);
        n->width = std::max(a.width, b.width);
        n->decimals = std::max(a.decimals, b.decimals);
        break;
      }
      case Func::kDeleted:
        n->type = ValueType::kLogical;
        n->length = 1;
        break;
      case Func::kRecno:
        n->type = ValueType::kNumeric;
        n->width = 10;
        break;
      case Func::kLen:
        if (!need(0, ValueType::kCharacter, "text")) return nullptr;
        n->type = ValueType::kNumeric;
        n->width = 10;
        break;
      case Func::kInt:
      case Func::kAbs:
        if (!need(0, ValueType::kNumeric, "a number")) return nullptr;
        n->type = ValueType::kNumeric;
        n->width = n->args[0]->width;
        n->decimals = shape.func == Func::kInt ? 0 : n->args[0]->decimals;
        break;
      case Func::kRound:
        if (!need(0, ValueType::kNumeric, "a number") ||
            !need(1, ValueType::kNumeric, "a number")) {
          return nullptr;
        }
        n->type = ValueType::kNumeric;
        n->decimals = clampInt(constArg(1, 0), 0, 18);
        break;
      case Func::kYear:
      case Func::kMonth:
      case Func::kDay:
        if (!isDateLike(0)) return fail(name.pos, name.text + " needs a date");
        n->type = ValueType::kNumeric;
        n->width = shape.func == Func::kYear ? 4 : 2;
        break;
      case Func::kBintoc:
        if (!need(0, ValueType::kNumeric, "a number")) return nullptr;
        if (argc == 2 && !binaryFlags(*n, *n->args[1], name.pos)) return nullptr;
        n->length = n->binaryWidth;
        break;
      case Func::kTtoc: {
        if (!isDateLike(0)) return fail(name.pos, "argument 1 of TTOC must be a datetime");
        // Without 1 or 3 the text follows the session's SET DATE, HOURS and SECONDS, which a
        // tag does not record.
        double form = 0;
        if (argc != 2 || !constantNumber(*n->args[1], &form) || (form != 1 && form != 3)) {
          return fail(name.pos,
                      "TTOC is read only with 1 or 3 (its other forms follow "
                      "settings the index does not record)");
        }
        n->textForm = int(form);
        n->length = form == 1 ? 14 : 19;
        break;
      }
      case Func::kTtod:
      case Func::kDtot:
        if (!isDateLike(0)) return fail(name.pos, name.text + " needs a date or datetime");
        n->type = shape.func == Func::kTtod ? ValueType::kDate : ValueType::kDateTime;
        n->length = shape.func == Func::kTtod ? 8 : 14;
        break;
      case Func::kIsnull:
        n->type = ValueType::kLogical;
        n->length = 1;
        n->canBeNull = false;
        break;
      case Func::kNvl: {
        if (argType(0) != argType(1)) return fail(name.pos, "the arguments of NVL differ in type");
        const Node& a = *n->args[0];
        const Node& b = *n->args[1];
        n->type = a.type;
        n->length = std::max(a.length, b.length);
        n->width = std::max(a.width, b.width);
        n->decimals = std::max(a.decimals, b.decimals);
        n->canBeNull = a.canBeNull && b.canBeNull;
        break;
      }
    }
    return n;
  }

  // BINTOC's second argument: a constant size 1, 2, 4 or 8, or a constant text of one size
  // letter (1 2 4 8 F B) and the additive R and S.
  bool binaryFlags(Node& n, const Node& arg, size_t pos) {
    double size = 0;
    if (constantNumber(arg, &size)) {
      if (size != 1 && size != 2 && size != 4 && size != 8) {
        fail(pos, "BINTOC's size must be 1, 2, 4 or 8");
        return false;
      }
      n.binaryWidth = int(size);
      n.binaryFloat = size == 8;
      return true;
    }
    if (arg.kind != Kind::kConstant || arg.type != ValueType::kCharacter) {
      fail(pos, "BINTOC's flags must be a constant");
      return false;
    }
    int sizes = 0;
    for (char c : arg.constant.text) {
      switch (asciiUpper(c)) {
        case '1':
        case '2':
        case '4':
          n.binaryWidth = c - '0';
          n.binaryFloat = false;
          ++sizes;
          break;
        case '8':
        case 'B':
          n.binaryWidth = 8;
          n.binaryFloat = true;
          ++sizes;
          break;
        case 'F':
          n.binaryWidth = 4;
          n.binaryFloat = true;
          ++sizes;
          break;
        case 'R':
          n.binaryReverse = true;
          break;
        case 'S':
          n.binaryKeepSign = true;
          break;
        default:
          fail(pos, fmt::format("BINTOC flag '{}' is not 1, 2, 4, 8, F, B, R or S", c));
          return false;
      }
    }
    if (sizes > 1) {
      fail(pos, "BINTOC takes one size flag");
      return false;
    }
    return true;
  }

  const std::vector<FieldInfo>& m_fields;
  std::string_view m_text;
  const NullFlagLayout* m_nulls;
  std::vector<Token> m_tokens;
  size_t m_pos = 0;
  std::string m_message;
  size_t m_errorPos = 0;
  int m_depth = 0;
};

}  // namespace

Result<std::unique_ptr<Node>> parseExpression(const std::vector<FieldInfo>& fields,
                                              std::string_view text, const NullFlagLayout* nulls) {
  return Parser(fields, text, nulls).run();
}

int resolveFieldName(const std::vector<FieldInfo>& fields, std::string_view name) {
  int exact = findField(fields, name);
  if (exact >= 0 || name.size() <= kStoredNameLength) return exact;
  std::string_view stored = name.substr(0, kStoredNameLength);
  int found = -1;
  for (size_t i = 0; i < fields.size(); ++i) {
    if (!equalsIgnoreCase(fields[i].name, stored)) continue;
    if (found >= 0) return -1;  // two fields could be meant
    found = int(i);
  }
  return found;
}

}  // namespace veldiag::dbf::expr
