// Row filter of a data set: a small expression language as the in-memory data set takes it,
// for example "FirstKey Like '%DT' or FirstKey Like '%ST' ".
//
//   expr    := and { OR and }          and := unary { AND unary }
//   unary   := NOT unary | ( expr ) | operand op operand | operand IS [NOT] NULL
//   op      := LIKE | NOT LIKE | = | <> | != | < | > | <= | >=
//   operand := field name | 'text' | number
// Keywords and field names are read without regard to case; texts compare exactly; LIKE
// patterns use % (any run) and _ (one character). A null field satisfies no comparison.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "db/types.h"

namespace qbrl::db {

class RowFilter {
 public:
  RowFilter();
  ~RowFilter();
  // Parses the text against the columns; throws DbEngineError for a bad expression or an
  // unknown field. An empty or blank text passes every row.
  void Compile(const std::string& text, const std::vector<ColumnInfo>& columns);
  void Reset();
  bool Compiled() const { return compiled_; }
  bool Matches(const Row& row) const;

  struct Node;

 private:
  std::unique_ptr<Node> root_;
  bool compiled_ = false;
};

bool LikeMatch(const std::string& text, const std::string& pattern);

}  // namespace qbrl::db
