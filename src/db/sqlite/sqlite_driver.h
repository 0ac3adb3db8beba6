// The SQLite driver of the database layer: a folder of database files or one file.
#pragma once

#include <memory>
#include <string>

#include "db/driver.h"

namespace qbrl::db {

// The file an embedded connection opens: FOLDER/catalog.db (the catalog in lower case) or
// the FILE itself; empty for a folder without a catalog.
std::string SqliteFileOf(const ConnectionSettings& settings);

// A DriverFactory.
std::unique_ptr<Driver> OpenSqliteDriver(const ConnectionSettings& settings, const Scrubber& scrubber);

}  // namespace qbrl::db
