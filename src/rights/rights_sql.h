// Statement texts of the rights resolution, written in SQL Server syntax (the database layer
// adapts them for the other engines). `prefix` is the table qualifier of the company
// database: its name plus separator, or empty for unqualified tables (TablePrefix).
#pragma once

#include <string>

namespace qbrl::rights {

// True for a name made of ASCII letters, digits and underscores only (or empty).
bool IsPlainDatabaseName(const std::string& name);

// name + separator, or empty for an empty name. The name becomes part of SQL text, so it must
// be a plain identifier and the separator "." or ".."; anything else throws qbrl::Exception.
std::string TablePrefix(const std::string& name, const std::string& separator);

// The group test: the user's group (MF004), full-rights flag (MF005) and the number of own
// rights rows on the program (MG001T). Parameters MG002, MF001.
std::string GroupTestSql(const std::string& prefix);

// The rights row of the user (or with useGroup of the template row of the user's group).
// Separator "..": joins; any other separator: the outer-join form "(+)". Parameters MG002,
// MF001.
std::string RightsRowSql(const std::string& prefix, const std::string& separator, bool useGroup);

// The data-access rules of the user, then those of the group template whose type the user
// has none of. Parameters MF001, MF004, MT001.
std::string DataRuleTablesSql(const std::string& prefix);

// The groups whose path begins with a given path. Parameter ME003 (the path + "%").
std::string GroupListSql(const std::string& prefix);

// The function items of a program with the user's (useGroup: the group template's) values.
// systemPrefix qualifies ADMMH, companyPrefix ADMMU. Parameters MH001 and MU001 or MU002.
std::string ItemRightsSql(const std::string& systemPrefix, const std::string& companyPrefix, bool useGroup);

}  // namespace qbrl::rights
