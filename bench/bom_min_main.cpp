// qbrl07_bom_min: the minimum program of the BOM list as a command (see bom_min.h).
//   qbrl07_bom_min sqlite DATA_FOLDER TABLE EFFECTIVE_DATE REPORT_DATE
//   qbrl07_bom_min postgres CONNINFO TABLE EFFECTIVE_DATE REPORT_DATE
//   qbrl07_bom_min odbc CONNINFO ODBC_CONNECTION TABLE EFFECTIVE_DATE REPORT_DATE
// Prints the number of lines written. With --rows-only first (sqlite or postgres) it runs
// only the main query and prints the rows it read.
#include <cstdio>
#include <exception>
#include <string>

#include "bom_min.h"

int main(int argc, char** argv) {
  using namespace qbrl::bench;
  const bool rowsOnly = argc > 1 && std::string(argv[1]) == "--rows-only";
  if (rowsOnly) {
    --argc;
    ++argv;
  }
  const std::string kind = argc > 1 ? argv[1] : "";
  const int need = kind == "odbc" ? 7 : 6;
  if ((kind != "sqlite" && kind != "postgres" && kind != "odbc") || argc != need || (rowsOnly && kind == "odbc")) {
    std::fprintf(stderr,
                 "usage: qbrl07_bom_min sqlite DATA_FOLDER TABLE EFFECTIVE_DATE REPORT_DATE\n"
                 "       qbrl07_bom_min postgres CONNINFO TABLE EFFECTIVE_DATE REPORT_DATE\n"
                 "       qbrl07_bom_min odbc CONNINFO ODBC_CONNECTION TABLE EFFECTIVE_DATE REPORT_DATE\n"
                 "       qbrl07_bom_min --rows-only sqlite|postgres ...\n");
    return 2;
  }
  try {
    const int t = kind == "odbc" ? 4 : 3;
    const MinRequest r{argv[t], argv[t + 1], argv[t + 2]};
    long lines = rowsOnly ? (kind == "sqlite" ? MainRowsSqlite(argv[2], r) : MainRowsPostgres(argv[2], r))
                 : kind == "sqlite" ? MinimumSqlite(argv[2], r)
                 : kind == "postgres" ? MinimumPostgres(argv[2], r)
                                      : MinimumOdbc(argv[2], argv[3], r);
    std::printf("%ld\n", lines);
    return 0;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "qbrl07_bom_min: %s\n", e.what());
    return 1;
  }
}
