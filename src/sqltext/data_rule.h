// Data-access conditions: the user's data rule applied to a complete query, and the row
// condition of one table merged into a WHERE text.
//
// A data rule is one value [flag, rule set], kept by the report form for its run. Flag "Y"
// switches the rewrite on. The rule set is [count, rule 1, ...]; a rule is "TABLE condition",
// the condition written with TABLE as qualifier ("COPMA COPMA.MA004='X'"). Rule texts come
// from the system's own rights tables and are inserted into the SQL as they are.
#pragma once

#include <functional>
#include <string>

#include "qbrl07/variant.h"

namespace qbrl::sqltext {

// The data rule for a rights answer's values 4 and 5 (rules switched on, rule set): the rule
// set as it stands when it is no array or its count is below 1, else only its first rule.
Variant MakeDataRule(const Variant& tablesOn, const Variant& ruleSet);

// The query with every FROM segment that references a ruled table restricted by the rule's
// condition on that table's alias. Tables are written "$$NAME", or companyDb + ".." + NAME in a
// query without "$$". Returns the query unchanged, character for character, unless element 0
// of `dataRule` is "Y". FROM, WHERE, ORDER and the table references count only outside string
// literals, quoted names and comments, which are copied unchanged; the text is read once.
std::string ApplyDataRule(const std::string& sql, const std::string& companyDb, const Variant& dataRule);

// The condition for one FROM segment: for every reference of a ruled table, "((cond on
// alias) or (alias.XX001 is null))", joined with " and " (XX: the table name's last two
// characters, naming its key column, so outer-joined rows without a match stay). Aliases
// listed in `excludedAliases` (";"-separated, upper case) are skipped. References inside
// literals do not count, and the table qualifier is replaced only outside the rule's literals.
std::string BuildDataRuleCondition(const Variant& ruleSet, const std::string& companyDb, const std::string& segment,
                                   const std::string& excludedAliases = std::string());

// The alias of a table reference given the text that follows it: "AS x" gives x; a single
// word followed by nothing, a join keyword, WHERE, ON or a WITH hint gives that word
// upper-cased; anything else (including a "WITH" hint right after the table) keeps the table
// name.
std::string TableAlias(const std::string& table, const std::string& following);

// Asks the rights service for one table's row condition; returns the service's eight-value
// answer, element 0 being the condition (" ( cond ) " or empty).
using RightsQuestion = std::function<Variant(const std::string& table)>;

// Merges the row condition of `table` into a WHERE text. The WHERE text is trimmed; with an
// empty table name nothing else happens and `askRights` is not called. Otherwise the text's
// own condition is bracketed (right after its "WHERE ", or as a whole) and joined with
// " and (" + condition + ")"; an empty WHERE text becomes " Where " + condition.
//
// The report form supplies `askRights`: it calls ResolveProgramRights with the company
// database, the user id, the job name and the table, over the source connection dbFrom.
void AddRightsCondition(std::string& where, const std::string& table, const RightsQuestion& askRights);

}  // namespace qbrl::sqltext
