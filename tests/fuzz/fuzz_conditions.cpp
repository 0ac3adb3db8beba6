// The selection-condition builders. Property: request text stays inside literals. The built
// WHERE text, read by the SQL tokenizer, holds only the builder's own words and symbols, the
// column, checked numbers, and string literals whose contents are values of the request.
#include <cstdint>
#include <cstring>
#include <set>
#include <string>

#include "fuzz_util.h"
#include "db/statement/sql_tokenizer.h"
#include "qbrl07/exception.h"
#include "sqltext/conditions.h"
#include "sqltext/text_routines.h"

namespace {

using qbrl::Variant;
using namespace qbrl::db::sql;

// Fuzz bytes become a condition entry, AddCondition writes it into a WHERE text, and the tokens of
// that text are checked one by one. Value makes scalars and nested arrays, and CollectTexts
// gathers the text of each value in the entry as the set of permitted literals. Unquote must undo
// the doubling of quotes before a literal is looked up in that set.
Variant Value(qbrl::fuzz::Input& in, int depth) {
  switch (in.Byte() % 7) {
    case 0: {
      long long v = 0;
      for (int i = 0; i < 8; ++i) v = (v << 8) | in.Byte();
      return Variant(v);
    }
    case 1: {
      double d = 0;
      std::uint8_t b[sizeof d];
      for (auto& x : b) x = in.Byte();
      // Copying raw bytes reaches every bit pattern, including infinities and NaN.
      std::memcpy(&d, b, sizeof d);
      return Variant(d);
    }
    case 2: return Variant::Null();
    case 3: return Variant();
    case 4:
      // The depth limit ends the recursion; at depth 3 this choice falls through to a text.
      if (depth < 3) {
        Variant a = Variant::Array(0, in.Byte() % 3);
        for (int i = a.LowBound(); i <= a.HighBound(); ++i) a[i] = Value(in, depth + 1);
        return a;
      }
      [[fallthrough]];
    default: return Variant(in.Text());
  }
}

void CollectTexts(const Variant& v, std::set<std::string>& out) {
  if (v.IsArray()) {
    if (v.DimCount() == 1)
      for (int i = v.LowBound(); i <= v.HighBound(); ++i) CollectTexts(v[i], out);
    return;
  }
  // A value that has no text form adds nothing, so a literal made from it would fail the check.
  try {
    out.insert(v.AsText());
  } catch (const qbrl::Exception&) {
  }
}

std::string Unquote(const std::string& literal) {
  std::string out;
  // The loop skips the outer quotes and the second of each inner pair: 'a''b' gives a'b. It
  // expects a closed literal, which the caller checks first.
  for (std::size_t i = 1; i + 1 < literal.size(); ++i) {
    out += literal[i];
    if (literal[i] == '\'') ++i;
  }
  return out;
}

// T and MB001, like the dot among the symbols, come from the column name passed to AddCondition.
const std::set<std::string> kWords = {"WHERE", "AND", "BETWEEN", "IN", "OR", "IS", "NULL", "T", "MB001"};
const std::set<std::string> kSymbols = {"(", ")", ",", "=", ">=", "<=", ".", "-", "+"};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  qbrl::fuzz::Input in(data, size);
  const int kind = in.Byte() % 4;
  const int form = in.Byte() % 4;
  Variant entry;
  if (form == 0) {
    entry = Value(in, 0);
  } else {
    // The count is the highest index, so 0 leaves a tagged entry with its tag alone. Form 3 has no
    // tag and fills from index 0.
    const int count = in.Byte() % 4;
    entry = Variant::Array(0, count);
    const int first = form == 3 ? 0 : 1;
    if (first == 1) entry[0] = Variant(form == 1 ? qbrl::sqltext::kRangeTag : qbrl::sqltext::kListTag);
    for (int i = first; i <= count; ++i) entry[i] = Value(in, 1);
  }
  std::set<std::string> texts;
  CollectTexts(entry, texts);

  // Half of the runs start with a clause already present, which is why the literal A is permitted
  // below.
  std::string where = in.Byte() % 2 ? "" : "Where (T.MB001='A')";
  std::string piece;
  try {
    qbrl::sqltext::AddCondition(where, "T.MB001", entry, piece, kind);
  } catch (const qbrl::Exception&) {
    return 0;  // an entry the builders cannot read is refused, not written
  }
  for (const Token& t : Tokenize(where)) {
    switch (t.kind) {
      case TokenKind::Space:
      case TokenKind::Number: break;
      case TokenKind::String:
        QBRL_FUZZ_CHECK(t.text.size() >= 2 && t.text.back() == '\'', "every literal is closed");
        QBRL_FUZZ_CHECK(Unquote(t.text) == "A" || texts.count(Unquote(t.text)), "a literal holds a request value");
        break;
      case TokenKind::Word: QBRL_FUZZ_CHECK(kWords.count(qbrl::sqltext::UpperCase(t.text)), "only the builder's own words"); break;
      case TokenKind::Symbol: QBRL_FUZZ_CHECK(kSymbols.count(t.text), "only the builder's own symbols"); break;
      default: QBRL_FUZZ_CHECK(false, "no comment, quoted name or parameter");
    }
  }
  return 0;
}
