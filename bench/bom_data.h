// A generated company database for the BOM list at scale: P parents of C components each,
// a shared pool of component items of which 30 % have suppliers and 10 % substitutes, and
// 10 % of the BOM lines with a quantity-range scrap table of three rows.
//
// The generator replaces the BOM rows of a sample installation's company database (the
// sample's other tables, the captions and the company settings stay). It talks to the
// engines through their own C interfaces: one prepared insert per table in one transaction
// on SQLite, COPY on PostgreSQL.
#pragma once

#include <string>

namespace qbrl::bench {

struct BomShape {
  long parents = 0;
  long components = 0;  // BOM lines per parent
  long Lines() const { return parents * components; }
};

// The shape of about `lines` BOM lines: 20 components per parent.
BomShape ShapeFor(long lines);

// The effective date the generated lines are valid at (some substitutes are not).
inline const char* const kEffectiveDate = "20261201";

// Fills comp01 of an installation: an SQLite file (`comp01.db` of the data folder) or the
// schema comp01 of a PostgreSQL database (a libpq connection string). Throws
// std::runtime_error on failure.
void GenerateSqlite(const std::string& comp01File, const BomShape& shape);
void GeneratePostgres(const std::string& conninfo, const BomShape& shape);

}  // namespace qbrl::bench
