// Where the code of an SQL text is: everything outside string literals, quoted names and
// comments, as the database layer's tokenizer splits them. The routines that look for
// keywords or table markers in a statement search only there, so a value inside a literal
// is never matched, never altered, and searched at most once.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace qbrl::sqltext {

class SqlCode {
 public:
  // Reads the text once; `sql` must outlive the object.
  explicit SqlCode(std::string_view sql);

  // Position of the first occurrence of `word` at or after `from` that lies wholly in code
  // (std::string::npos when there is none). With `ignoreCase`, ASCII letters match either
  // case (as an upper-cased copy would).
  std::size_t Find(std::string_view word, std::size_t from, bool ignoreCase) const;
  // True when the character at `pos` is code.
  bool InCode(std::size_t pos) const;

 private:
  std::string_view sql_;
  std::vector<std::pair<std::size_t, std::size_t>> code_;  // [begin, end) of code, in order
};

// Find over positions that only move forward: repeats the last answer while it still holds,
// so walking a text with many calls reads it once.
class ForwardFinder {
 public:
  ForwardFinder(const SqlCode& code, std::string word, bool ignoreCase)
      : code_(code), word_(std::move(word)), ignoreCase_(ignoreCase) {}
  std::size_t Find(std::size_t from);

 private:
  const SqlCode& code_;
  std::string word_;
  bool ignoreCase_;
  std::size_t askedFrom_ = 0, answer_ = 0;
  bool known_ = false;
};

// Every occurrence of `search` in code replaced by `replacement` in one forward pass;
// literals, quoted names and comments stay as they are. Nothing is replaced when `search` is
// empty or equals `replacement` ignoring case.
std::string ReplaceInCode(const std::string& text, const std::string& search, const std::string& replacement);

// The lines of one statement (joined with line feeds) with every `search` in code replaced,
// line by line: a line that held one in code is replaced and trimmed of blanks and control
// characters at both ends, except where the line begins or ends inside a literal; every other
// line stays as it is.
std::vector<std::string> ReplaceInCodeLines(const std::vector<std::string>& lines, const std::string& search,
                                            const std::string& replacement);

// True when `text` holds `search` in code.
bool ContainsInCode(const std::string& text, const std::string& search);

}  // namespace qbrl::sqltext
