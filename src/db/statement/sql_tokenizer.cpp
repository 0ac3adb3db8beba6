// SQL tokenizer.
#include "db/statement/sql_tokenizer.h"

#include <cctype>

#include "base/text.h"

namespace qbrl::db::sql {

namespace {

// Bytes from 0x80 up count as letters, so a UTF-8 name stays one word. The unsigned parameter
// keeps such bytes in the range std::isalpha accepts. A digit or "$" can continue a word but not
// start one.
bool IsWordStart(unsigned char c) { return std::isalpha(c) || c == '_' || c == '#' || c == '@' || c >= 0x80; }
bool IsWordChar(unsigned char c) { return IsWordStart(c) || std::isdigit(c) || c == '$'; }
// Narrower than IsWordChar: "#", "@" and "$" end a parameter name, so ":A$" gives the parameter
// ":A" and the symbol "$".
bool IsParamChar(unsigned char c) { return std::isalnum(c) || c == '_' || c >= 0x80; }

}  // namespace

bool Token::IsWord(const char* upperKeyword) const {
  return kind == TokenKind::Word && base::SameText(text, upperKeyword);
}

std::vector<Token> Tokenize(std::string_view sql) {
  std::vector<Token> out;
  const std::size_t n = sql.size();
  std::size_t i = 0;
  auto push = [&](TokenKind k, std::size_t from, std::size_t to) {
    out.push_back(Token{k, std::string(sql.substr(from, to - from))});
  };
  // Each pass moves i forward by at least one byte and pushes exactly the bytes from start to i;
  // the loop's end and the lossless Join both depend on this. The order of the branches matters
  // too: comments must be tested before the symbol branch, which would otherwise take "-" and "/"
  // singly.
  while (i < n) {
    const unsigned char c = static_cast<unsigned char>(sql[i]);
    const std::size_t start = i;
    if (std::isspace(c)) {
      while (i < n && std::isspace(static_cast<unsigned char>(sql[i]))) ++i;
      push(TokenKind::Space, start, i);
    } else if (c == '-' && i + 1 < n && sql[i + 1] == '-') {
      // A line comment runs to the line feed, as SQLite reads it: a carriage return alone
      // does not end it (the adapter blanks such a return for PostgreSQL, which would).
      while (i < n && sql[i] != '\n') ++i;
      push(TokenKind::Comment, start, i);
    } else if (c == '/' && i + 1 < n && sql[i + 1] == '*') {
      std::size_t end = sql.find("*/", i + 2);
      i = end == std::string_view::npos ? n : end + 2;
      push(TokenKind::Comment, start, i);
    } else if (c == '\'' || c == '"' || c == '[') {
      const char close = c == '[' ? ']' : static_cast<char>(c);
      ++i;
      while (i < n) {
        if (sql[i] == close) {
          // A doubled closing character is content: 'it''s' is one token, and so is [a]]b].
          // Without a closing character the token runs to the end of the text.
          if (i + 1 < n && sql[i + 1] == close) {
            i += 2;
            continue;
          }
          ++i;
          break;
        }
        ++i;
      }
      push(c == '\'' ? TokenKind::String : TokenKind::QuotedName, start, i);
    } else if (std::isdigit(c) || (c == '.' && i + 1 < n && std::isdigit(static_cast<unsigned char>(sql[i + 1])) &&
                                   (out.empty() || !(out.back().kind == TokenKind::Word ||
                                                     out.back().kind == TokenKind::QuotedName)))) {
      while (i < n && std::isdigit(static_cast<unsigned char>(sql[i]))) ++i;
      // For ".5" the loop above took nothing and the dot is consumed here. Only one dot is
      // accepted, so "1.2.3" gives "1.2" and ".3".
      if (i < n && sql[i] == '.') {
        ++i;
        while (i < n && std::isdigit(static_cast<unsigned char>(sql[i]))) ++i;
      }
      if (i < n && (sql[i] == 'e' || sql[i] == 'E')) {
        // The exponent is taken only once a digit is found, hence the lookahead in j: "1e+3" is
        // one number, while "2ex" gives "2" and the word "ex".
        std::size_t j = i + 1;
        if (j < n && (sql[j] == '+' || sql[j] == '-')) ++j;
        if (j < n && std::isdigit(static_cast<unsigned char>(sql[j]))) {
          i = j;
          while (i < n && std::isdigit(static_cast<unsigned char>(sql[i]))) ++i;
        }
      }
      push(TokenKind::Number, start, i);
    } else if (IsWordStart(c)) {
      while (i < n && IsWordChar(static_cast<unsigned char>(sql[i]))) ++i;
      push(TokenKind::Word, start, i);
    } else if (c == ':') {
      // Tested before parameters, so that the cast in "x::date" does not produce a parameter named
      // "date".
      if (i + 1 < n && sql[i + 1] == ':') {
        i += 2;
        push(TokenKind::Symbol, start, i);
      } else if (i + 1 < n && IsParamChar(static_cast<unsigned char>(sql[i + 1]))) {
        ++i;
        while (i < n && IsParamChar(static_cast<unsigned char>(sql[i]))) ++i;
        push(TokenKind::Param, start, i);
      } else {
        ++i;
        push(TokenKind::Symbol, start, i);
      }
    } else {
      static const char* const kPairs[] = {"<>", "<=", ">=", "!=", "||"};
      std::size_t len = 1;
      if (i + 1 < n)
        for (const char* p : kPairs)
          if (sql[i] == p[0] && sql[i + 1] == p[1]) len = 2;
      i += len;
      push(TokenKind::Symbol, start, i);
    }
  }
  return out;
}

std::string Join(const std::vector<Token>& tokens) {
  std::string out;
  for (const Token& t : tokens) out += t.text;
  return out;
}

std::vector<std::string> ParamNames(std::string_view sql) {
  std::vector<std::string> names;
  for (const Token& t : Tokenize(sql)) {
    if (t.kind != TokenKind::Param) continue;
    std::string name = t.ParamName();
    bool known = false;
    for (const std::string& n : names) known = known || base::SameText(n, name);
    if (!known) names.push_back(std::move(name));
  }
  return names;
}

std::size_t NextSig(const std::vector<Token>& tokens, std::size_t i) {
  while (i < tokens.size() && !tokens[i].Significant()) ++i;
  return i;
}

// The token at i itself is not considered, so passing tokens.size() finds the last significant
// token. Check for npos before indexing with the result.
std::size_t PrevSig(const std::vector<Token>& tokens, std::size_t i) {
  while (i > 0) {
    --i;
    if (tokens[i].Significant()) return i;
  }
  return std::string::npos;
}

std::vector<std::string> SplitStatements(std::string_view sql) {
  std::vector<std::string> out;
  std::string current;
  bool significant = false;
  for (const Token& t : Tokenize(sql)) {
    // A semicolon inside a literal, comment or quoted name belongs to that token and does not
    // split. The separator itself is dropped.
    if (t.Is(";")) {
      if (significant) out.push_back(current);
      current.clear();
      significant = false;
      continue;
    }
    current += t.text;
    // Comments and blanks stay with their statement but do not make one: "a; -- end" gives only
    // "a".
    significant = significant || t.Significant();
  }
  if (significant) out.push_back(current);
  return out;
}

bool IsOpenAtEnd(const Token& token) {
  const std::string& s = token.text;
  if (token.kind == TokenKind::Comment)
    return s.rfind("--", 0) == 0 || s.size() < 4 || s.compare(s.size() - 2, 2, "*/") != 0;
  if (token.kind != TokenKind::String && token.kind != TokenKind::QuotedName) return false;
  const char close = s[0] == '[' ? ']' : s[0];
  for (std::size_t i = 1; i < s.size(); ++i) {
    if (s[i] != close) continue;
    // Skips both halves of a doubled quote, so 'a'' counts as open; a single closing character
    // means the token is complete.
    if (i + 1 < s.size() && s[i + 1] == close) ++i;
    else return false;
  }
  return true;
}

}  // namespace qbrl::db::sql
