// The engine side of the minimum program: rows read over an engine's C interface, report
// lines written in one transaction.
#pragma once

#include <functional>
#include <memory>
#include <string>

namespace qbrl::bench {

// One row of a result; a null reads as empty text and 0.
class Cells {
 public:
  virtual ~Cells() = default;
  virtual bool IsNull(int i) const = 0;
  virtual std::string Text(int i) const = 0;
  virtual double Real(int i) const = 0;
};

class Source {
 public:
  virtual ~Source() = default;
  // Runs a query and hands each row to `row`, in the order the engine returns them.
  virtual void Rows(const std::string& sql, const std::function<void(const Cells&)>& row) = 0;
};

// Writes the report file: Begin drops and creates the table in a transaction, Line adds one
// line (texts of the text columns, numbers of the others), End commits.
class Writer {
 public:
  virtual ~Writer() = default;
  virtual void Begin(const std::string& table, const std::string& createTable) = 0;
  virtual void Line(const std::string* text, const double* real) = 0;
  virtual void End() = 0;
};

// Column kinds of the report file (bom_min.cpp).
bool ReportColumnIsReal(int column);
int ReportColumnCount();
int ReportDrillNumColumn();

std::unique_ptr<Source> SqliteSource(const std::string& comp01File, const std::string& qznsysFile);
std::unique_ptr<Writer> SqliteWriter(const std::string& reportFile);
std::unique_ptr<Source> PostgresSource(const std::string& conninfo);
std::unique_ptr<Writer> PostgresWriter(const std::string& conninfo);
// Throws when the program was built without ODBC.
std::unique_ptr<Writer> OdbcWriter(const std::string& connection);

}  // namespace qbrl::bench
