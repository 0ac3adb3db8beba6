/*
 * Builds the SQL texts that read a user's group, rights and data rules; nothing here runs a
 * statement. A caller turns a database name into a qualifier with TablePrefix and hands it to the
 * builders, which splice it in without checking it again. Group templates are rows stored under
 * the user key '**********', so the useGroup variants differ only in their key condition.
 */
#include "rights/rights_sql.h"

#include "base/text.h"
#include "qbrl07/exception.h"

namespace qbrl::rights {

namespace {

// Every occurrence of `marker` replaced by `value`.
std::string Replace(std::string text, const std::string& marker, const std::string& value) {
  // The search resumes behind the inserted value, so a value that holds the marker itself is not
  // expanded again.
  for (std::size_t at = text.find(marker); at != std::string::npos; at = text.find(marker, at + value.size()))
    text.replace(at, marker.size(), value);
  return text;
}

}  // namespace

bool IsPlainDatabaseName(const std::string& name) { return name.empty() || base::IsPlainIdentifier(name); }

std::string TablePrefix(const std::string& name, const std::string& separator) {
  // The name is written into the statements as it stands, so only plain identifiers may pass:
  // a quote, blank, point or comment marker in it could change what the statement does.
  if (!IsPlainDatabaseName(name))
    throw Exception("Invalid database name for the rights tables: only letters, digits and underscores are allowed");
  if (separator != "." && separator != "..")
    throw Exception("Invalid separator for the rights tables: \".\" or \"..\" expected");
  // "DB1" with ".." gives "DB1.."; for an empty name the separator has been checked all the same.
  return name.empty() ? std::string() : name + separator;
}

std::string GroupTestSql(const std::string& p) {
  // MG002 is tested in the join, not in WHERE, so a user without a matching ADMMG row still yields
  // a line; count(MG001) skips nulls and gives 0 there.
  return "SELECT MF004,MF005,count(MG001) as MG001T FROM " + p + "ADMMF " + "LEFT JOIN " + p +
         "ADMMG ON MG001=MF001 AND MG009=MF004 " + " AND MG002=:MG002 " + "WHERE MF001=:MF001 " +
         "GROUP BY MF004,MG001,MF005";
}

std::string RightsRowSql(const std::string& p, const std::string& separator, bool useGroup) {
  const std::string select =
      " SELECT MG003, MG004, MG005, MG006, MG007, MG008, MF004, MF005, ME003, MG010, MG011  FROM ";
  std::string sql;
  // Both branches leave WHERE open for the key condition added below. In the second, :MG002
  // filters inside subselect B, because testing it after the outer join would drop users without a
  // rights row.
  if (separator == "..") {
    sql = select + p + "ADMMF AS ADMMF " + " LEFT JOIN " + p +
          "ADMMG AS ADMMG ON MG001=MF001 AND MG009=MF004 AND MG002=:MG002 " + " LEFT JOIN " + p +
          "ADMME AS ADMME ON MF004=ME001 " + " WHERE ";
  } else {
    sql = select + p + "ADMMF A, " + " ( SELECT * FROM " + p + "ADMMG WHERE MG002=:MG002 ) B, " + p + "ADMME C " +
          " WHERE A.MF001=B.MG001(+) AND A.MF004=B.MG009(+) AND A.MF004=C.ME001(+) AND ";
  }
  if (useGroup)
    sql += " MF001='**********' AND MF004=(SELECT MF004 FROM " + p + "ADMMF WHERE MF001=:MF001) ";
  else
    sql += "MF001=:MF001";
  return sql;
}

std::string DataRuleTablesSql(const std::string& p) {
  // :MF001 and :MT001 must carry the same user, or the second half would leave out the wrong rule
  // types.
  return " SELECT MT003,MT004  FROM " + p + "ADMMT " + " INNER JOIN " + p + "ADMMF ON MF001=MT001 AND MF004=MT002 " +
         " WHERE  MF001=:MF001 " + " UNION ALL " + " SELECT MT003,MT004 " + " FROM " + p + "ADMMT " +
         " INNER JOIN " + p + "ADMMF ON MF001=MT001 AND MF004=MT002 " + " WHERE MF001='**********' AND MF004=:MF004 " +
         " AND MT003 NOT IN (SELECT MT003 FROM " + p + " ADMMT WHERE MT001=:MT001 ) " + " Order by MT003 ";
}

std::string GroupListSql(const std::string& p) {
  return "SELECT ME001 " + std::string("  FROM ") + p + "ADMME ADMME " + "WHERE ME003 LIKE :ME003";
}

std::string ItemRightsSql(const std::string& systemPrefix, const std::string& companyPrefix, bool useGroup) {
  std::string sql =
      "select MH002,MH005,MH006,MU005  from ##ADMMH  left join $$ADMMU on MU003=MH001 and MU004=MH002 and *MU001*  "
      "where MH001=:MH001";
  sql = Replace(sql, "##", systemPrefix);
  sql = Replace(sql, "$$", companyPrefix);
  // The key test lands in the join's ON clause, so items without an ADMMU row are still listed,
  // with a null MU005.
  return Replace(sql, "*MU001*", useGroup ? "MU001='**********' AND MU002=:MU002" : "MU001=:MU001");
}

}  // namespace qbrl::rights
