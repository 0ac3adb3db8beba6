#include "reports/bom_aux_rows.h"

namespace qbrl::reports {

std::string KeyPresence::Loose(const std::string& key) {
  std::string k = key.substr(0, key.find_last_not_of(' ') + 1);
  for (char& c : k)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return k;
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
