#include "reports/bom_aux_rows.h"

#include "base/text.h"

namespace qbrl::reports {

// Trailing blanks dropped (as the engines compare padded keys) and ASCII letters folded.
std::string KeyPresence::Loose(const std::string& key) {
  return base::LowerCase(std::string_view(key).substr(0, key.find_last_not_of(' ') + 1));
}

void KeyPresence::Set(const std::vector<std::string>& keys) {
  keys_.clear();
  for (const std::string& k : keys) keys_.insert(Loose(k));
  state_ = State::Read;
}

bool KeyPresence::MayHave(const std::string& key) const {
  return state_ != State::Read || keys_.count(Loose(key)) != 0;
}

void KeyPresence::Reset() {
  state_ = State::Unread;
  keys_.clear();
}

const std::vector<SupplierRow>* SupplierRows::Find(const std::string& item) const {
  const auto it = rows_.find(item);
  return it == rows_.end() ? nullptr : &it->second;
}

}  // namespace qbrl::reports
