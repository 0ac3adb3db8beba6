// Value conversions of the PostgreSQL driver: parameter texts, COPY lines and result rows.
#pragma once

#include <libpq-fe.h>

#include <string>

#include "db/driver.h"

namespace qbrl::db {

// Text form of a value for a text-format parameter; nullptr for null. scratch holds the text.
const char* CellParam(const Cell& cell, std::string& scratch);
const char* VariantParam(const Variant& value, std::string& scratch);
// Appends one row in COPY text format (tab separated, \N for null, line end).
void AppendCopyLine(const Row& row, std::string& out);
// Appends the rows of a result to the sink and describes its columns there; without
// describe, the columns stay as sink.columns describes them already.
void ReadResult(const PGresult* res, ResultSink& sink, bool describe = true);
// True when a column is of the text type of computed values (sized by their longest value).
bool IsComputedText(const PGresult* res, int column);

}  // namespace qbrl::db
