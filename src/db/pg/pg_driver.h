// The PostgreSQL driver of the database layer (libpq).
#pragma once

#include <memory>

#include "db/driver.h"

namespace qbrl::db {

// A DriverFactory.
std::unique_ptr<Driver> OpenPostgresDriver(const ConnectionSettings& settings, const Scrubber& scrubber);

}  // namespace qbrl::db
