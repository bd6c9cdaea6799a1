// Field, table and expression texts and the typed copy between fields; see field_routines.h.
#include "tablestore/field_routines.h"

#include <cstring>
#include <limits>

#include "base/numeric_text.h"
#include "base/text.h"
#include "dbf/codes.h"

namespace veldiag::tablestore {
namespace {

// The cap for EngineText: strnlen stops at the first NUL or after 256 bytes, whichever comes
// first.
constexpr size_t kEngineTextLimit = 256;

bool fitsInt16(int64_t v) {
  return v >= std::numeric_limits<int16_t>::min() && v <= std::numeric_limits<int16_t>::max();
}

// The 16-bit store, skipped (without error) for a value it cannot hold, then the 32-bit store
// when the field does not read back the value.
int storeWhole(dbf::Field* to, int64_t value) {
  // With 40000 the 16-bit store is skipped and rc stays kOk, so the read-back decides. With 7 the
  // 16-bit store runs and the read-back is 7, so the function returns after one store.
  int rc = dbf::kOk;
  if (fitsInt16(value)) rc = AssignFieldInt(to, int16_t(value));
  // The read-back also catches a value that the 16-bit store shortened, or one that the field did
  // not keep.
  if (int64_t(to->asInt()) != value) {
    int64_t clamped = value;
    // Values beyond 32 bits are clamped: 5000000000 is stored as 2147483647 and -5000000000 as
    // -2147483648.
    if (clamped > std::numeric_limits<int32_t>::max())
      clamped = std::numeric_limits<int32_t>::max();
    if (clamped < std::numeric_limits<int32_t>::min())
      clamped = std::numeric_limits<int32_t>::min();
    rc = to->assignLong(int32_t(clamped));
  }
  return rc;
}

}  // namespace

bool isMemoLetter(char type) { return type == 'M' || type == 'X'; }

std::string EngineText(const char* text) {
  if (text == nullptr) return "";
  return std::string(text, strnlen(text, kEngineTextLimit));
}

std::string TableFileName(const StoreSession& session, TableHandle table) {
  if (table == nullptr) return "";
  // A registered table gives the Windows path text it was opened under, not the engine's host
  // path.
  if (const std::string* path = session.registeredPath(table)) return *path;
  return table->fileName();
}

std::string FieldNameText(const dbf::Field* field) {
  if (field == nullptr) return "";
  return std::string(field->name());
}

std::string ExpressionText(const dbf::Expression* expression, const dbf::Table* table) {
  if (expression == nullptr || table == nullptr) return "";
  return expression->str(*table);
}

dbf::Tag* TagByName(TableHandle table, std::string_view tagName) {
  if (table == nullptr) return nullptr;
  return table->tag(tagName);
}

std::string FieldText(const dbf::Field* field) {
  if (field == nullptr) return "";
  return std::string(field->raw());
}

std::string MemoText(dbf::Field* field) {
  if (field == nullptr) return "";
  return field->memoText();
}

int AssignFieldText(dbf::Field* field, std::string_view text) {
  if (field == nullptr) return dbf::kErrNoRecord;
  return field->assignText(text);
}

int AssignFieldInt(dbf::Field* field, int16_t value) {
  if (field == nullptr) return dbf::kErrNoRecord;
  return field->assignInt(value);
}

int CopyFieldValue(dbf::Field* to, dbf::Field* from) {
  if (to == nullptr || from == nullptr) return dbf::kErrNoRecord;
  char toType = to->type();
  char fromType = from->type();
  if (toType == fromType) {
    // Memo fields of the same type are copied through their text, not with assignField.
    if (isMemoLetter(fromType)) return to->memoAssign(from->memoText());
    return to->assignField(*from);
  }
  // A memo source goes through memoAssign whatever the target's type. The test expects a 4-wide
  // character target to keep "a me".
  if (isMemoLetter(fromType)) return to->memoAssign(from->memoText());
  // Integer and numeric sources are read as 64-bit values, so 40000 reaches storeWhole intact.
  if (fromType == 'I' || fromType == 'N') return storeWhole(to, from->asLong());
  // Any other source type goes through asInt. In the test, the character value "abc" gives "0".
  std::string text = std::to_string(from->asInt());
  int rc = AssignFieldText(to, text);
  // Blanks are trimmed, so padding does not count as a change. When the target did not keep the
  // text, its numeric value is stored instead.
  if (trimBlanks(FieldText(to)) != trimBlanks(text)) {
    rc = storeWhole(to, int64_t(NumericValue(text)));
  }
  return rc;
}

}  // namespace veldiag::tablestore
