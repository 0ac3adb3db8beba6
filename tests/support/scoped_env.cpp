/*
 * Saves a variable's earlier state on construction, and the destructor passes it back through the
 * same Set.
 */
#include "support/scoped_env.h"

#include <cstdlib>

namespace qbrl::test {

ScopedEnv::ScopedEnv(std::string name, const std::optional<std::string>& value) : name_(std::move(name)) {
  // Copied before Set, since setenv may invalidate getenv's pointer.
  if (const char* old = std::getenv(name_.c_str())) previous_ = old;
  Set(value);
}

ScopedEnv::~ScopedEnv() { Set(previous_); }

void ScopedEnv::Set(const std::optional<std::string>& value) {
  if (value) ::setenv(name_.c_str(), value->c_str(), 1);
  else ::unsetenv(name_.c_str());
}

}  // namespace qbrl::test
