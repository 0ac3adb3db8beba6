// Row filter: parser and evaluation.
#include "db/filter.h"

#include <charconv>
#include <cstdlib>

#include "base/text.h"
#include "db/errors.h"
#include "db/field.h"
#include "db/statement/sql_tokenizer.h"

namespace qbrl::db {

// Turns a filter text into a tree of nodes once, then tests rows against that tree. Compile runs
// the Parser, which resolves field names to column indexes while it reads; Matches walks the tree
// through Eval, which leaves comparisons to Compare. The stored indexes are positions in the row,
// so the filter has to be compiled again when the columns change. Or and And nodes hold at least
// two kids and Not exactly one; Compare uses both operands, IsNull only the left one.
struct RowFilter::Node {
  enum class Kind { Or, And, Not, Compare, IsNull };
  Kind kind = Kind::Compare;
  std::vector<std::unique_ptr<Node>> kids;
  std::string op;  // "LIKE", "NOT LIKE", "=", "<>", "<", ">", "<=", ">="; IsNull: "" or "NOT"
  struct Operand {
    int field = -1;  // column index, or -1 for a literal
    bool number = false;
    std::string text;
    double value = 0;
  } left, right;
};

namespace {

using Node = RowFilter::Node;
using sql::Token;
using sql::TokenKind;

// Recursive descent with one token of look-ahead: pos_ is the next unread token, and a method
// moves it only past what it has accepted. The columns are held by reference, so they must outlive
// the parser; Compile uses it as a temporary.
class Parser {
 public:
  Parser(const std::string& text, const std::vector<ColumnInfo>& columns) : text_(text), columns_(columns) {
    for (Token& t : sql::Tokenize(text))
      if (t.Significant()) tokens_.push_back(std::move(t));
  }

  std::unique_ptr<Node> Parse() {
    auto n = Or();
    // Tokens left over are an error, so "A = 1 B" fails at B instead of passing as "A = 1".
    if (pos_ < tokens_.size()) Fail("unexpected '" + tokens_[pos_].text + "'");
    return n;
  }

 private:
  [[noreturn]] void Fail(const std::string& what) { Raise("Filter expression incorrect: " + what + " in \"" + text_ + "\""); }
  bool AtWord(const char* w) const { return pos_ < tokens_.size() && tokens_[pos_].IsWord(w); }
  bool AtSymbol(const char* s) const { return pos_ < tokens_.size() && tokens_[pos_].Is(s); }

  // A lone operand comes back unwrapped, so "A = 1" stays a bare Compare node, while "A = 1 OR B =
  // 2 OR C = 3" becomes one Or node with three kids.
  std::unique_ptr<Node> Combine(Node::Kind kind, const char* word, std::unique_ptr<Node> (Parser::*next)()) {
    auto first = (this->*next)();
    if (!AtWord(word)) return first;
    auto n = std::make_unique<Node>();
    n->kind = kind;
    n->kids.push_back(std::move(first));
    while (AtWord(word)) {
      ++pos_;
      n->kids.push_back((this->*next)());
    }
    return n;
  }
  // Or reads its parts through And, and And through Unary, so AND binds tighter: "a OR b AND c"
  // becomes Or(a, And(b, c)).
  std::unique_ptr<Node> Or() { return Combine(Node::Kind::Or, "OR", &Parser::And); }
  std::unique_ptr<Node> And() { return Combine(Node::Kind::And, "AND", &Parser::Unary); }

  std::unique_ptr<Node> Unary() {
    if (AtWord("NOT")) {
      ++pos_;
      auto n = std::make_unique<Node>();
      n->kind = Node::Kind::Not;
      // The recursion takes one unary only, so "NOT a AND b" means And(Not(a), b).
      n->kids.push_back(Unary());
      return n;
    }
    if (AtSymbol("(")) {
      ++pos_;
      auto n = Or();
      if (!AtSymbol(")")) Fail("missing ')'");
      ++pos_;
      return n;
    }
    auto n = std::make_unique<Node>();
    n->left = ReadOperand();
    if (AtWord("IS")) {
      ++pos_;
      n->kind = Node::Kind::IsNull;
      if (AtWord("NOT")) ++pos_, n->op = "NOT";
      if (!AtWord("NULL")) Fail("NULL expected");
      ++pos_;
      return n;
    }
    if (AtWord("NOT")) {
      ++pos_;
      if (!AtWord("LIKE")) Fail("LIKE expected");
      ++pos_;
      n->op = "NOT LIKE";
    } else if (AtWord("LIKE")) {
      ++pos_;
      n->op = "LIKE";
    } else {
      static const char* const kOps[] = {"=", "<>", "!=", "<", ">", "<=", ">="};
      // The position moves on only after the loop, so the candidates are all held against the same
      // token.
      for (const char* op : kOps)
        if (n->op.empty() && AtSymbol(op)) n->op = op;
      if (n->op.empty()) Fail("comparison expected");
      // One spelling is kept, so Compare needs no case for "!=".
      if (n->op == "!=") n->op = "<>";
      ++pos_;
    }
    n->right = ReadOperand();
    return n;
  }

  Node::Operand ReadOperand() {
    if (pos_ >= tokens_.size()) Fail("operand expected");
    const Token& t = tokens_[pos_++];
    Node::Operand o;
    if (t.kind == TokenKind::String) {
      // The outer quotes go first, then doubled quotes shrink to one: 'It''s' is stored as It's.
      // Stepping past the quote that was kept stops it from pairing with the next one.
      std::string s = t.text.substr(1, t.text.size() >= 2 ? t.text.size() - 2 : 0);
      for (std::size_t p = 0; (p = s.find("''", p)) != std::string::npos; ++p) s.erase(p, 1);
      o.text = s;
    } else if (t.kind == TokenKind::Number) {
      o.number = true;
      // Both forms are kept: the text serves a comparison with a text column, the value one with a
      // numeric column.
      o.text = t.text;
      o.value = std::strtod(t.text.c_str(), nullptr);
    } else if (t.kind == TokenKind::Word || t.kind == TokenKind::QuotedName) {
      std::string name = t.kind == TokenKind::Word ? t.text : t.text.substr(1, t.text.size() - 2);
      // The first column whose name matches wins; the search stops as soon as an index is set.
      for (std::size_t c = 0; c < columns_.size() && o.field < 0; ++c)
        if (base::SameText(columns_[c].name, name)) o.field = static_cast<int>(c);
      if (o.field < 0) Raise("Field '" + name + "' not found");
      o.number = IsNumericType(columns_[o.field].type);
    } else {
      Fail("unexpected '" + t.text + "'");
    }
    return o;
  }

  std::string text_;
  const std::vector<ColumnInfo>& columns_;
  std::vector<Token> tokens_;
  std::size_t pos_ = 0;
};

// Reads the number at the start of the text: "12abc" gives 12. With no number there, or one out of
// range, v keeps its 0.
double TextNumber(std::string_view t) {
  double v = 0;
  std::from_chars(t.data(), t.data() + t.size(), v);
  return v;
}

bool Compare(const Node& n, const Row& row) {
  auto value = [&](const Node::Operand& o, bool& isNull, double& num) -> std::string {
    isNull = false;
    if (o.field < 0) {
      num = o.value;
      return o.text;
    }
    const Cell& c = row[static_cast<std::size_t>(o.field)];
    isNull = c.IsNull();
    // Booleans count as their stored integer and dates as their stored number; other kinds go
    // through their text.
    num = c.kind == Cell::Kind::Int || c.kind == Cell::Kind::Bool ? static_cast<double>(c.i)
          : c.kind == Cell::Kind::Float || c.kind == Cell::Kind::Date ? c.f
                                                                       : TextNumber(c.Text());
    return CellText(c);
  };
  bool lNull, rNull;
  double lNum, rNum;
  std::string l = value(n.left, lNull, lNum), r = value(n.right, rNull, rNum);
  // This comes before the operators, so NOT LIKE and <> are false for a null field too.
  if (lNull || rNull) return false;
  if (n.op == "LIKE") return LikeMatch(l, r);
  if (n.op == "NOT LIKE") return !LikeMatch(l, r);
  int cmp;
  // Numbers are compared only when both sides are numeric; otherwise the texts decide, and there
  // "10" comes before "9". A quoted '5' is a text even beside a numeric column.
  if (n.left.number && n.right.number) cmp = lNum < rNum ? -1 : lNum > rNum ? 1 : 0;
  else cmp = l.compare(r) < 0 ? -1 : l.compare(r) > 0 ? 1 : 0;
  if (n.op == "=") return cmp == 0;
  if (n.op == "<>") return cmp != 0;
  if (n.op == "<") return cmp < 0;
  if (n.op == ">") return cmp > 0;
  if (n.op == "<=") return cmp <= 0;
  // Only ">=" is left here, since the parser lets no other operator through.
  return cmp >= 0;
}

// Or and And stop at the first kid that settles the result. Not is a plain inversion, with no
// third state for null: for a null Name, "Name <> 'x'" is false but "NOT Name = 'x'" is true.
bool Eval(const Node& n, const Row& row) {
  switch (n.kind) {
    case Node::Kind::Or:
      for (auto& k : n.kids)
        if (Eval(*k, row)) return true;
      return false;
    case Node::Kind::And:
      for (auto& k : n.kids)
        if (!Eval(*k, row)) return false;
      return true;
    case Node::Kind::Not: return !Eval(*n.kids[0], row);
    case Node::Kind::IsNull: {
      // A literal has no column index and so is never null.
      bool isNull = n.left.field >= 0 && row[static_cast<std::size_t>(n.left.field)].IsNull();
      return n.op == "NOT" ? !isNull : isNull;
    }
    case Node::Kind::Compare: return Compare(n, row);
  }
  return false;
}

}  // namespace

bool LikeMatch(const std::string& text, const std::string& pattern) {
  // Iterative matcher with backtracking to the last '%'.
  std::size_t t = 0, p = 0, starP = std::string::npos, starT = 0;
  while (t < text.size()) {
    if (p < pattern.size() && (pattern[p] == '_' || pattern[p] == text[t])) {
      ++t, ++p;
    } else if (p < pattern.size() && pattern[p] == '%') {
      // The '%' first takes no characters; its place and the text position are kept for later
      // retries.
      starP = p++;
      starT = t;
    } else if (starP != std::string::npos) {
      // On a mismatch the last '%' takes one character more and the rest of the pattern starts
      // over. With "abcbc" and "%bc", the first "bc" matches but text remains, so the '%' grows
      // until it covers "abc" and the final "bc" fits.
      p = starP + 1;
      t = ++starT;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '%') ++p;
  // Once the text is used up, only trailing '%' may remain: "ab" fits "ab%" but not "ab_".
  return p == pattern.size();
}

RowFilter::RowFilter() = default;
// Defined here because destroying root_ needs the complete Node, which the header only declares.
RowFilter::~RowFilter() = default;

void RowFilter::Compile(const std::string& text, const std::vector<ColumnInfo>& columns) {
  // The old state goes first, so a parse that throws leaves no tree and Compiled() false.
  root_.reset();
  compiled_ = false;
  if (!base::TrimSpace(text).empty()) root_ = Parser(text, columns).Parse();
  compiled_ = true;
}

void RowFilter::Reset() {
  root_.reset();
  compiled_ = false;
}

// Without a tree, as after a blank text or Reset, every row passes.
bool RowFilter::Matches(const Row& row) const { return !root_ || Eval(*root_, row); }

}  // namespace qbrl::db
