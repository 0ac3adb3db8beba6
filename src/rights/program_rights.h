// Program rights: what a user may do with one program and which records the user may see,
// read from the administration tables ADMMF, ADMMG, ADMME, ADMMT and ADMMU of the company
// database and ADMMH of the system database.
//
// The user's own rights row for the program is used; a user without one (and without full
// rights, MF005 "Y") gets the rights row of the group's template user "**********". The row
// becomes fixed-width rights strings and flags, the data-access rules of ADMMT, the
// function-item rights and, for one table alias, the record-level data rule.
//
// Database names enter the statements as qualifiers and must be plain identifiers (letters,
// digits, underscore) or empty; any other name throws qbrl::Exception before a statement
// runs. User ids, program ids and group codes are bound as parameters, except in the data
// rule, where the user id and the group codes are written as quoted literals.
#pragma once

#include <optional>
#include <string>

#include "db/connection.h"
#include "qbrl07/variant.h"

namespace qbrl::rights {

// The twelve values of a user's rights on a program.
struct RightsRecord {
  std::string ProgramRights = "22222222222222";     // 0: 14 characters
  std::string ProgramFlag = "N";                    // 1
  std::string DataRuleActive = "Y";                 // 2: "Y" or "N"
  std::string Rights1 = std::string(16, 'N');       // 3: 16 characters
  std::string Rights2 = std::string(16, 'N');       // 4
  std::string Rights3 = std::string(16, 'N');       // 5
  std::string GroupList;                            // 6: "('G1','G2')", "('')" or empty
  std::string GroupCode;                            // 7
  std::string DataRuleTablesOn = "N";               // 8
  Variant DataRuleTables = Variant::List({0});      // 9: [count, "TABLE rule", ...]
  std::string Extra;                                // 10: the caller's text
  std::string ItemRights;                           // 11: "key=Y;key=N;..."
};

// The system database name and the separator between a database name and a table name.
struct RightsDatabase {
  std::string name;
  std::string separator = "..";
};

// The system database of the server configuration ("MainDBName") and the separator for its
// database type ("MainDBType" containing "MSSQL": "..", else containing "ORACLE": ".", else
// ".."; case-sensitive). Without a configuration: empty name and "..".
RightsDatabase GetRightsDatabase();

// The rights of the user on the program, or nothing when no rights row exists.
std::optional<RightsRecord> LoadRightsRecord(const std::string& companyDb, const std::string& userId,
                                             const std::string& programId, db::Connection& connection,
                                             const std::string& extra);

// The function-item rights of the program: "key=value" entries joined with ";", for every
// item key (MH002) and second key (MH006) of the program's items in ADMMH, valued from the
// user's (or with useGroup the group template's) ADMMU row, else from the item type and
// `rights1`.
std::string BuildItemRights(const std::string& systemDb, const std::string& companyDb, const std::string& separator,
                            const std::string& userId, const std::string& groupCode, const std::string& programId,
                            const std::string& rights1, bool useGroup, db::Connection& connection);

// The value of a function item whose ADMMU value is neither "Y" nor "N", by its type MH005.
std::string ItemTypeValue(const std::string& itemType, const std::string& rights1);

// The record-level data rule on table alias `alias` for the rights strings' first
// characters, user id and group list: the condition (" 1=2 ", "A.CREATOR = 'u'", ...) or
// empty.
std::string DataRuleCondition(const std::string& alias, const RightsRecord& record, const std::string& userId);

// The eight values the framework reads (low bound 0): data rule, the rights strings and flags
// (values 0 to 5 joined with ","), group list, group code, data-rule tables on, data-rule
// tables, extra text, item rights. A user without a rights row gets the defaults and the data
// rule " ( 1=2 ) ". The data rule is built for `tableAlias` only; empty alias, no data rule.
Variant ResolveProgramRights(const std::string& companyDb, const std::string& userId, const std::string& programId,
                             db::Connection& connection, const std::string& tableAlias, const std::string& extra);

}  // namespace qbrl::rights
