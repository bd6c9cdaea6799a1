// Small routines over the engine's tables, fields and expressions that the repair, the schema
// comparison and the table checks share: a field's raw text or memo, storing text and numbers,
// copying a value between two fields whose types may differ, and the engine's texts. A null
// handle gives "" or 0 and never touches the engine.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "dbf/expression.h"
#include "dbf/field.h"
#include "dbf/table.h"
#include "tablestore/engine_session.h"

namespace veldiag::tablestore {

// At most 256 bytes of a NUL-terminated engine text; "" for nullptr.
std::string EngineText(const char* text);

// The path text the table was opened under (see OpenTable); for a table the store did not open,
// the engine's full file name. "" for nullptr.
std::string TableFileName(const StoreSession& session, TableHandle table);

std::string FieldNameText(const dbf::Field* field);

// The expression's result for the table's current record, exactly as long as the expression's
// text length; "" when either is missing.
std::string ExpressionText(const dbf::Expression* expression, const dbf::Table* table);

// The tag of that name, nullptr when the table has none (which is no error).
dbf::Tag* TagByName(TableHandle table, std::string_view tagName);

// The raw bytes of the field in the current record, exactly its width, untrimmed.
std::string FieldText(const dbf::Field* field);

// The memo text of the current record, untrimmed; "" when there is none.
std::string MemoText(dbf::Field* field);

// Stores the text to the field width; returns the engine's code.
int AssignFieldText(dbf::Field* field, std::string_view text);
// Stores a 16-bit value; returns the engine's code.
int AssignFieldInt(dbf::Field* field, int16_t value);

// Copies the value of from into to by the two fields' types: same type as is (memo texts as
// memo texts); from a memo its text; from an integer or numeric field its value, through the
// 16-bit store first and the 32-bit one when that did not hold it; from any other type its
// 16-bit value as decimal text, then as a number when the text did not survive. Returns the
// code of the last store (0 when everything was stored).
int CopyFieldValue(dbf::Field* to, dbf::Field* from);

// True for the type letters the product treats as memo ("M", "X").
bool isMemoLetter(char type);

}  // namespace veldiag::tablestore
