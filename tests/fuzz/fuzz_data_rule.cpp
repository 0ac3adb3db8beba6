// The data-access rewrite: any query and any rule set give a text, never a crash; with the
// rule switched off the query comes back unchanged; switched on, every string literal of
// the query is still there, unchanged (the rules add their own).
#include <cstdint>
#include <map>
#include <string>

#include "fuzz_util.h"
#include "db/statement/sql_tokenizer.h"
#include "qbrl07/exception.h"
#include "sqltext/data_rule.h"

using qbrl::Variant;

namespace {

std::map<std::string, int> Literals(const std::string& sql) {
  std::map<std::string, int> out;
  for (const auto& t : qbrl::db::sql::Tokenize(sql))
    if (t.kind == qbrl::db::sql::TokenKind::String) ++out[t.text];
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  qbrl::fuzz::Input in(data, size);
  const int rules = in.Byte() % 4;
  Variant ruleSet = Variant::Array(0, rules);
  ruleSet[0] = static_cast<int>(in.Byte() % 5) - 1;
  for (int i = 1; i <= rules; ++i) ruleSet[i] = in.Text('\n');
  const std::string companyDb = in.Text('\n');
  const std::string excluded = in.Text('\n');
  const std::string sql = in.Rest();
  try {
    const std::string off = qbrl::sqltext::ApplyDataRule(sql, companyDb, Variant::List({"N", ruleSet}));
    QBRL_FUZZ_CHECK(off == sql, "a rule switched off changes nothing");
    std::map<std::string, int> after = Literals(qbrl::sqltext::ApplyDataRule(sql, companyDb, Variant::List({"Y", ruleSet})));
    for (const auto& [literal, count] : Literals(sql))
      QBRL_FUZZ_CHECK(after[literal] >= count, "the query's literals are kept");
    (void)qbrl::sqltext::ApplyDataRule(sql, "COMP01", Variant::List({"Y", ruleSet}));
    (void)qbrl::sqltext::BuildDataRuleCondition(ruleSet, companyDb, sql, excluded);
    (void)qbrl::sqltext::TableAlias(companyDb, sql);
    (void)qbrl::sqltext::MakeDataRule("Y", ruleSet);
  } catch (const qbrl::Exception&) {
    // A rule set the rewrite cannot read is refused as the module's ordinary error.
  }
  return 0;
}
