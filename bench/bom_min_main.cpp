// qbrl07_bom_min: the minimum program of the BOM list as a command (see bom_min.h).
//   qbrl07_bom_min sqlite DATA_FOLDER TABLE EFFECTIVE_DATE REPORT_DATE
//   qbrl07_bom_min postgres CONNINFO TABLE EFFECTIVE_DATE REPORT_DATE
//   qbrl07_bom_min odbc CONNINFO ODBC_CONNECTION TABLE EFFECTIVE_DATE REPORT_DATE
// Prints the number of lines written.
#include <cstdio>
#include <exception>
#include <string>

#include "bom_min.h"

int main(int argc, char** argv) {
  using namespace qbrl::bench;
  const std::string kind = argc > 1 ? argv[1] : "";
  const int need = kind == "odbc" ? 7 : 6;
  if ((kind != "sqlite" && kind != "postgres" && kind != "odbc") || argc != need) {
    std::fprintf(stderr,
                 "usage: qbrl07_bom_min sqlite DATA_FOLDER TABLE EFFECTIVE_DATE REPORT_DATE\n"
                 "       qbrl07_bom_min postgres CONNINFO TABLE EFFECTIVE_DATE REPORT_DATE\n"
                 "       qbrl07_bom_min odbc CONNINFO ODBC_CONNECTION TABLE EFFECTIVE_DATE REPORT_DATE\n");
    return 2;
  }
  try {
    const int t = kind == "odbc" ? 4 : 3;
    const MinRequest r{argv[t], argv[t + 1], argv[t + 2]};
    long lines = kind == "sqlite" ? MinimumSqlite(argv[2], r)
                 : kind == "postgres" ? MinimumPostgres(argv[2], r)
                                      : MinimumOdbc(argv[2], argv[3], r);
    std::printf("%ld\n", lines);
    return 0;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "qbrl07_bom_min: %s\n", e.what());
    return 1;
  }
}
