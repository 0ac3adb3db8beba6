/*
 * Walks a data set once and lets changes in the group keys of neighbouring records decide which
 * bands fire. A group's position in the vector is its nesting depth, so one index is enough to
 * close or reopen a group with everything inside it. The data set must be assigned before the walk
 * starts.
 */
#include "platform/band/band.h"

#include "qbrl07/exception.h"

namespace qbrl::band {

bool Band::Fire() {
  bool print = true;
  if (before_print_) before_print_(*this, print);
  if (after_print_) after_print_(*this, print);
  return print;
}

// The bands take their names from name_, which is initialised first; the parameter has been moved
// from by then.
Group::Group(std::string name, std::string key_field, int level)
    : name_(std::move(name)),
      key_field_(std::move(key_field)),
      level_(level),
      header_(BandType::GroupHeader, name_ + "Header"),
      footer_(BandType::GroupFooter, name_ + "Footer") {}

Report::Report() : detail_(BandType::Detail, "Detail") {}

Group& Report::AddGroup(std::string name, std::string key_field) {
  groups_.push_back(
      std::make_unique<Group>(std::move(name), std::move(key_field), static_cast<int>(groups_.size())));
  return *groups_.back();
}

// Reads the current record, so Run calls it only after Eof() returned false.
std::vector<std::string> Report::ReadKeys() {
  std::vector<std::string> keys(groups_.size());
  for (std::size_t i = 0; i < groups_.size(); ++i) {
    if (!groups_[i]->KeyField().empty()) keys[i] = data_->KeyValue(groups_[i]->KeyField());
  }
  return keys;
}

void Report::FireHeaders(std::size_t from) {
  for (std::size_t i = from; i < groups_.size(); ++i) groups_[i]->Header().Fire();
}

void Report::FireFooters(std::size_t from) {
  for (std::size_t i = groups_.size(); i > from; --i) groups_[i - 1]->Footer().Fire();
}

void Report::Run() {
  if (data_ == nullptr) throw Exception("The report has no data set");
  // Cleared before the before-print event, so a stop requested by that handler still counts and
  // ends the walk after the first record.
  stop_requested_ = false;
  if (before_print_) before_print_(*this);

  data_->First();
  if (data_->Eof()) return;

  std::vector<std::string> keys = ReadKeys();
  FireHeaders(0);
  for (;;) {
    detail_.Fire();
    if (stop_requested_) {
      // The closing footers stand at the end of the data, as after the last record.
      data_->Last();
      data_->Next();
      break;
    }
    data_->Next();
    if (data_->Eof()) break;
    std::vector<std::string> next = ReadKeys();
    // The outermost group whose key changed closes together with every group inside it.
    std::size_t broken = groups_.size();
    // With keys A,1,x followed by A,2,x, broken is 1: footers 2 and 1 fire, then headers 1 and 2.
    for (std::size_t i = 0; i < groups_.size(); ++i) {
      if (!groups_[i]->KeyField().empty() && next[i] != keys[i]) {
        broken = i;
        break;
      }
    }
    keys = std::move(next);
    if (broken < groups_.size()) {
      FireFooters(broken);
      FireHeaders(broken);
    }
  }
  FireFooters(0);
}

}  // namespace qbrl::band
