/*
 * Answers from memory which auxiliary rows a BOM line has, so that a query runs only where memory
 * cannot decide. Keys lose their trailing blanks and become 64-bit hashes, which fill the flat set
 * of KeyPresence. The scrap and substitute lookups return false for "cannot tell" and true with an
 * empty list for "no rows", and callers must keep the two apart. The sorts give rows one order,
 * whichever way they were read.
 */
#include "reports/bom_aux_rows.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <tuple>
#include <utility>

#include "base/text.h"

namespace qbrl::reports {

namespace {

// The hash mixed so that its low bits, which pick a slot, depend on every byte.
std::uint64_t Mixed(std::uint64_t h) {
  // Each shift and odd multiplication can be undone, so mixing merges no two hashes; only turning
  // 0 into 1 at the end can.
  h ^= h >> 33;
  h *= 0xff51afd7ed558ccdull;
  h ^= h >> 33;
  h *= 0xc4ceb9fe1a85ec53ull;
  h ^= h >> 33;
  return h == 0 ? 1 : h;  // 0 marks a free slot
}

}  // namespace

// On an empty or all-blank key find_last_not_of gives npos, and npos + 1 wraps to 0, so the result
// is empty. The view points into the caller's text.
std::string_view WithoutTrailingBlanks(std::string_view key) { return key.substr(0, key.find_last_not_of(' ') + 1); }

std::uint64_t KeyHash(std::string_view key) { return Mixed(base::TextHash(WithoutTrailingBlanks(key))); }

std::uint64_t KeyHash(std::string_view key, std::string_view key2) {
  // The first part's length goes in too: ("AB", "C") and ("A", "BC") hash apart.
  const std::string_view first = WithoutTrailingBlanks(key);
  const std::uint64_t length = first.size();
  const std::uint64_t h =
      base::TextHash(std::string_view(reinterpret_cast<const char*>(&length), sizeof length), base::TextHash(first));
  return Mixed(base::TextHash(WithoutTrailingBlanks(key2), h));
}

bool KeysCompareAsHeld(db::Dialect dialect) {
  return dialect == db::Dialect::Sqlite || dialect == db::Dialect::Postgres;
}

void KeyPresence::Set(const std::vector<std::string>& keys) {
  // A power of two lets size - 1 serve as the mask, and at least half the slots stay free, so
  // every probe ends: 9 keys need 18, which takes 16 to 32.
  std::size_t size = 16;
  while (size < keys.size() * 2) size *= 2;
  slots_.assign(size, 0);
  for (const std::string& k : keys) {
    const std::uint64_t h = KeyHash(k);
    std::size_t i = h & (size - 1);
    while (slots_[i] != 0 && slots_[i] != h) i = (i + 1) & (size - 1);
    slots_[i] = h;
  }
  state_ = State::Read;
}

bool KeyPresence::MayHave(const std::string& key) const {
  if (state_ != State::Read) return true;
  const std::uint64_t h = KeyHash(key);
  const std::size_t mask = slots_.size() - 1;
  for (std::size_t i = h & mask; slots_[i] != 0; i = (i + 1) & mask)
    if (slots_[i] == h) return true;
  return false;
}

void KeyPresence::Reset() {
  state_ = State::Unread;
  slots_.clear();
  slots_.shrink_to_fit();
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
  const std::vector<SubstituteRow>* group = table.Group(component);
  if (group == nullptr) return true;
  const std::string_view forParent = WithoutTrailingBlanks(parent);
  for (const SubstituteRow& r : *group) {
    const std::string_view p = WithoutTrailingBlanks(r.parent);
    if (p != kAnyParentItem && p != forParent) continue;
    // Blanks matter from here: asked for "A1", a row under "A1 " leaves the answer to the engine.
    // Rows found earlier stay in the list, so after false it must not be used.
    if (r.component != component || (r.parent != kAnyParentItem && r.parent != parent)) return false;
    rows.push_back(&r);
  }
  return true;
}

void InKeyOrder(std::vector<SupplierRow>& rows) {
  if (rows.size() > 1) std::sort(rows.begin(), rows.end());
}

void InKeyOrder(std::vector<const SupplierRow*>& rows) {
  if (rows.size() > 1)
    std::sort(rows.begin(), rows.end(), [](const SupplierRow* a, const SupplierRow* b) { return *a < *b; });
}

void InKeyOrder(std::vector<ScrapRow>& rows) {
  if (rows.size() < 2) return;
  // Numbers in their order, a value that is no number (PostgreSQL's numeric NaN) after all.
  const auto key = [](double v) { return std::make_pair(std::isnan(v), std::isnan(v) ? 0.0 : v); };
  // NaN compares false with every number, which would break the strict order std::sort relies on;
  // as (true, 0.0) all NaNs are equal to one another.
  std::sort(rows.begin(), rows.end(), [&key](const ScrapRow& a, const ScrapRow& b) {
    return std::make_tuple(key(a.from), key(a.rate), key(a.fixed), std::cref(a.remark)) <
           std::make_tuple(key(b.from), key(b.rate), key(b.fixed), std::cref(b.remark));
  });
}

}  // namespace qbrl::reports
