// Key expressions: the small xBase expression language of index keys (field names, literals,
// + - * / %, comparisons, .AND. .OR. .NOT., and the string, date and conversion functions).
// An expression is parsed once against a field layout, then evaluated per record; the result
// has a fixed type and a fixed text length decided at parse time, as index keys need.
// Language and lengths: src/dbf/formats.md, "Key expressions".
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "dbf/field_info.h"
#include "dbf/null_flags.h"
#include "dbf/record_view.h"
#include "dbf/value.h"

namespace veldiag::dbf {

class Table;

namespace expr {
struct Node;
}

class Expression {
 public:
  Expression(Expression&&) noexcept;
  Expression& operator=(Expression&&) noexcept;
  ~Expression();

  // expr4parseVB. A text that does not parse (unknown name, bad syntax, wrong argument types)
  // is a kInvalidArgument Status naming the position, never an exception.
  // With isVisual, the descriptors' nullable flags say which fields may be NULL (NullFlagLayout);
  // without it, and with the first form, no field is NULL. The table form asks the table.
  static Result<Expression> parse(const std::vector<FieldInfo>& fields, std::string_view text);
  static Result<Expression> parse(const std::vector<FieldInfo>& fields, std::string_view text,
                                  bool isVisual);
  static Result<Expression> parse(const Table& table, std::string_view text);
  // Stands for an expression this engine cannot evaluate: keeps the text; evaluates to "".
  static Expression unevaluated(std::string source);

  // The typed value for one record (Value::isNull when NULL). REQUIRES: record.record holds a
  // whole record of the layout the expression was parsed against (record.fields is not
  // consulted).
  Value evaluate(const RecordView& record) const;
  // True when the result may be NULL (a nullable field feeds it).
  bool canBeNull() const;

  // expr4str: the result as text of exactly len() bytes for the table's current record.
  // Character results are blank-padded or cut; numbers are right-aligned decimal text (a bare
  // N/F field keeps its width and decimals); dates are YYYYMMDD; logicals "T"/"F".
  std::string str(const Table& table) const;
  std::string str(const RecordView& record) const;
  // The text form of a value as str() gives it.
  std::string textOf(const Value& value) const;

  // expr4lenVB: the length of str().
  int len() const { return m_textLength; }
  ValueType type() const { return m_type; }
  // The index key length of this expression: the text length for character results, 8 for
  // numbers, dates and datetimes, 4 for a bare I field, 1 for logicals.
  int keyLength() const { return m_keyLength; }
  // True when the expression is a single I field (whose key is a 4-byte integer).
  bool isIntegerField() const { return m_isIntegerField; }
  const std::string& source() const { return m_source; }

 private:
  Expression();
  std::unique_ptr<expr::Node> m_root;
  std::vector<FieldInfo> m_fields;
  NullFlagLayout m_nulls;
  std::string m_source;
  ValueType m_type = ValueType::kCharacter;
  int m_textLength = 0;
  int m_keyLength = 0;
  int m_numberWidth = 20;
  int m_numberDecimals = 0;
  bool m_isIntegerField = false;
};

}  // namespace veldiag::dbf
