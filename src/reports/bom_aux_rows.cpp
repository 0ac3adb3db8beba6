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

bool ScrapRowsOf(const ScrapTable& table, const std::string& parent, const std::string& sequence,
                 std::vector<const ScrapRow*>& rows) {
  return table.RowsOf(parent, sequence, rows);
}

bool SubstitutesOf(const SubstituteTable& table, const std::string& component, const std::string& parent,
                   std::vector<const SubstituteRow*>& rows) {
  rows.clear();
  if (!table.Held()) return false;
  const std::vector<SubstituteRow>* group = table.Group(KeyPresence::Loose(component));
  if (group == nullptr) return true;
  const std::string anyParent = KeyPresence::Loose(kAnyParentItem), forParent = KeyPresence::Loose(parent);
  for (const SubstituteRow& r : *group) {
    const std::string loose = KeyPresence::Loose(r.parent);
    if (loose != anyParent && loose != forParent) continue;
    if (r.component != component || (r.parent != kAnyParentItem && r.parent != parent)) return false;
    rows.push_back(&r);
  }
  return true;
}

}  // namespace qbrl::reports
