// Reading an ADO connection string ("Provider=...;Password=...;User ID=...;Initial
// Catalog=...;Data Source=...;...") into the settings that select and open a driver.
//
// The driver follows from Data Source: "sqlite:FOLDER" (a data folder, the catalog is a file
// in it) or "sqlite:FILE" (the temporary database of Provider=MSDASQL.1, or any sqlite:
// source without a catalog); "postgresql:" followed by a libpq connection string or URI (a
// bare "postgresql://..." URI is taken as well); "odbc:NAME" is the ODBC data source NAME
// under any provider; anything else is an ODBC data source name under Provider=MSDASQL
// (the temporary database) and a SQL Server name otherwise (odbc_driver.h).
#pragma once

#include <map>
#include <string>

#include "db/driver.h"

namespace qbrl::db {

// Items of an ADO connection string, keys in lower case; quoted values unquoted.
std::map<std::string, std::string> ParseConnectionItems(const std::string& text);

ConnectionSettings ParseConnectionString(const std::string& text);

}  // namespace qbrl::db
