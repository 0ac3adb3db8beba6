// The one SQL tokenizer of the layer. It splits a statement into tokens so that the statement
// adapter and the parameter parser never look inside string literals, comments or quoted
// names. Joining the texts of all tokens gives back the statement unchanged.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace qbrl::db::sql {

enum class TokenKind {
  Space,       // blanks, tabs, line ends
  Comment,     // "-- ..." up to the line feed (a carriage return is part of it), "/* ... */"
  String,      // '...' with '' inside
  QuotedName,  // "..." or [...]
  Word,        // names and keywords: letters, digits, _ $ # @ and non-ASCII bytes
  Number,      // 12, 1.5, .5, 1e3
  Param,       // :NAME (not "::")
  Symbol       // everything else; "<>", "<=", ">=", "!=", "||" and "::" are one token
};

struct Token {
  TokenKind kind;
  std::string text;
  bool Significant() const { return kind != TokenKind::Space && kind != TokenKind::Comment; }
  bool Is(const char* symbol) const { return kind == TokenKind::Symbol && text == symbol; }
  // Word equal to the given upper-case keyword, ignoring case.
  bool IsWord(const char* upperKeyword) const;
  // Parameter name of a Param token (without the colon).
  std::string ParamName() const { return text.substr(1); }
};

std::vector<Token> Tokenize(std::string_view sql);

// True for a token the text ends in before it is closed: a literal or quoted name without its
// closing quote, an unclosed "/*" comment, or a "--" comment (which ends only at a line feed,
// never part of it). Whatever is written after such a token lands inside it.
bool IsOpenAtEnd(const Token& token);
std::string Join(const std::vector<Token>& tokens);

// Names of the parameters a statement declares, each once (first spelling kept, names
// compared without regard to case), in the order they first appear.
std::vector<std::string> ParamNames(std::string_view sql);

// Index of the next significant token at or after i (tokens.size() when there is none), and
// of the previous one before i (npos when there is none).
std::size_t NextSig(const std::vector<Token>& tokens, std::size_t i);
std::size_t PrevSig(const std::vector<Token>& tokens, std::size_t i);

// Splits a text of several statements at the semicolons between them; statements without a
// significant token are dropped.
std::vector<std::string> SplitStatements(std::string_view sql);

}  // namespace qbrl::db::sql
