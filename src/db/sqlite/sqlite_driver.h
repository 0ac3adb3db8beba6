// The SQLite driver of the database layer: a folder of database files or one file.
#pragma once

#include <memory>

#include "db/driver.h"

namespace qbrl::db {

// A DriverFactory.
std::unique_ptr<Driver> OpenSqliteDriver(const ConnectionSettings& settings, const Scrubber& scrubber);

}  // namespace qbrl::db
