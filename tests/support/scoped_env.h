// Sets (or unsets) an environment variable for the life of the object and puts back what was
// there before.
#pragma once

#include <optional>
#include <string>

namespace qbrl::test {

class ScopedEnv {
 public:
  // nullopt: the variable is unset while the object lives.
  ScopedEnv(std::string name, const std::optional<std::string>& value);
  ~ScopedEnv();
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

  // Changes the value again; the destructor still restores the one from before construction.
  void Set(const std::optional<std::string>& value);

 private:
  std::string name_;
  std::optional<std::string> previous_;
};

}  // namespace qbrl::test
