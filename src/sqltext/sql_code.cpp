/*
 * Finds and replaces text in SQL statements without touching literals, quoted names or comments.
 * SqlCode tokenizes a statement once and keeps the ranges of its code, on which every search here
 * rests. ForwardFinder saves repeated searches during a forward walk, and the replace routines
 * copy the original text between matches into a new string. ReplaceInCode and ContainsInCode also
 * remember recent results per thread, so a repeated question needs no new tokenizing.
 */
#include "sqltext/sql_code.h"

#include <algorithm>

#include "db/statement/sql_tokenizer.h"
#include "sqltext/text_routines.h"

namespace qbrl::sqltext {

namespace {

namespace sql = db::sql;

bool MatchesAt(std::string_view text, std::size_t pos, std::string_view word, bool ignoreCase) {
  const std::string_view part = text.substr(pos, word.size());
  return ignoreCase ? base::SameText(part, word) : part == word;
}

using Stretches = std::vector<std::pair<std::size_t, std::size_t>>;

// The first stretch that ends after `pos`.
Stretches::const_iterator FirstEndingAfter(const Stretches& code, std::size_t pos) {
  // Ranges are in order and do not overlap, so their ends ascend and a binary search works. The
  // end is exclusive: with [0,2) and [5,7), position 2 already leads to the second range.
  return std::upper_bound(code.begin(), code.end(), pos,
                          [](std::size_t value, const std::pair<std::size_t, std::size_t>& s) { return value < s.second; });
}

}  // namespace

SqlCode::SqlCode(std::string_view sql) : sql_(sql) {
  // Positions come from adding up token lengths, so the tokens must cover the text without gaps or
  // every later range would shift.
  std::size_t pos = 0;
  for (const sql::Token& t : sql::Tokenize(sql)) {
    const std::size_t end = pos + t.text.size();
    const bool code =
        t.kind != sql::TokenKind::String && t.kind != sql::TokenKind::QuotedName && t.kind != sql::TokenKind::Comment;
    if (code) {
      // Touching code tokens are merged so that a search word spanning several tokens can still
      // match. "a='x'+b" gives [0,2) and [5,7).
      if (!code_.empty() && code_.back().second == pos)
        code_.back().second = end;
      else
        code_.emplace_back(pos, end);
    }
    pos = end;
  }
}

std::size_t SqlCode::Find(std::string_view word, std::size_t from, bool ignoreCase) const {
  if (word.empty()) return std::string::npos;
  auto it = FirstEndingAfter(code_, from);
  for (; it != code_.end(); ++it) {
    // The first range may begin before `from`. Its end lies behind `from`, so the subtraction
    // below cannot wrap around.
    const std::size_t begin = std::max(from, it->first);
    if (it->second - begin < word.size()) continue;
    const std::size_t last = it->second - word.size();
    if (!ignoreCase) {
      // Cutting the view at the range's end stops a match from running into a literal, while
      // positions still count from the start of the whole text.
      const std::size_t p = sql_.substr(0, it->second).find(word, begin);
      if (p != std::string_view::npos) return p;
      continue;
    }
    for (std::size_t p = begin; p <= last; ++p)
      if (MatchesAt(sql_, p, word, true)) return p;
  }
  return std::string::npos;
}

bool SqlCode::InCode(std::size_t pos) const {
  auto it = FirstEndingAfter(code_, pos);
  // The range found may begin only after `pos`, which means that `pos` lies in a gap between code
  // ranges.
  return it != code_.end() && it->first <= pos;
}

std::size_t ForwardFinder::Find(std::size_t from) {
  // An answer found from position 10 at 40 holds for every start from 10 to 40; a start of 41, or
  // one before 10, needs a new search. A result of npos holds for any later start.
  if (!known_ || from < askedFrom_ || (answer_ != std::string::npos && from > answer_)) {
    answer_ = code_.Find(word_, from, ignoreCase_);
    askedFrom_ = from;
    known_ = true;
  }
  return answer_;
}

namespace {

// The recent questions and answers of a routine on this thread: a report builds the same
// few statement texts for every row, so each text is read once, not once per row.
template <typename Answer>
class RecentAnswers {
 public:
  const Answer* Find(const std::string& text, const std::string& search, const std::string& replacement) {
    for (std::size_t i = 0; i < entries_.size(); ++i) {
      const Entry& e = entries_[i];
      if (e.text != text || e.search != search || e.replacement != replacement) continue;
      // Moves the hit to the front and shifts the entries before it back by one, so the last entry
      // is the one unused for longest and the one Keep drops.
      if (i > 0) std::rotate(entries_.begin(), entries_.begin() + static_cast<long>(i), entries_.begin() + static_cast<long>(i) + 1);
      return &entries_.front().answer;
    }
    return nullptr;
  }
  const Answer& Keep(const std::string& text, const std::string& search, const std::string& replacement, Answer answer) {
    if (entries_.size() >= kKept) entries_.pop_back();
    // The returned reference points into the vector and lasts only until the next call that
    // reorders or inserts; the callers copy the answer at once.
    entries_.insert(entries_.begin(), Entry{text, search, replacement, std::move(answer)});
    return entries_.front().answer;
  }

 private:
  static constexpr std::size_t kKept = 8;
  struct Entry {
    std::string text, search, replacement;
    Answer answer;
  };
  std::vector<Entry> entries_;  // most recent first
};

}  // namespace

std::string ReplaceInCode(const std::string& text, const std::string& search, const std::string& replacement) {
  if (search.empty() || SameText(search, replacement)) return text;
  thread_local RecentAnswers<std::string> last;
  if (const std::string* known = last.Find(text, search, replacement)) return *known;
  const SqlCode code(text);
  std::string out;
  std::size_t from = 0;
  // Matches are positions in the original text, so inserted replacements are never searched.
  // Replacing "T." by "X." in "T.A='T.'" gives "X.A='T.'".
  for (std::size_t p = code.Find(search, 0, false); p != std::string::npos; p = code.Find(search, from, false)) {
    out.append(text, from, p - from);
    out += replacement;
    from = p + search.size();
  }
  out.append(text, from, std::string::npos);
  return last.Keep(text, search, replacement, std::move(out));
}

std::vector<std::string> ReplaceInCodeLines(const std::vector<std::string>& lines, const std::string& search,
                                            const std::string& replacement) {
  // The lines are read as one text because a literal or comment may open on one line and close on
  // a later one.
  std::string whole;
  std::vector<std::size_t> starts;
  for (const std::string& line : lines) {
    starts.push_back(whole.size());
    whole += line;
    whole += '\n';
  }
  const SqlCode code(whole);
  // Blanks inside a literal or comment are not code, so trimming stops at them and the value keeps
  // its content.
  auto blank = [&](std::size_t pos) { return static_cast<unsigned char>(whole[pos]) <= ' ' && code.InCode(pos); };
  std::vector<std::string> out = lines;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    std::size_t begin = starts[i], end = starts[i] + lines[i].size();
    std::size_t p = code.Find(search, begin, false);
    // The search runs over the whole text, so a hit may belong to a later line; this line then
    // stays untrimmed.
    if (p == std::string::npos || p + search.size() > end) continue;
    while (begin < end && blank(begin)) ++begin;
    while (end > begin && blank(end - 1)) --end;
    std::string line;
    std::size_t from = begin;
    for (; p != std::string::npos && p + search.size() <= end; p = code.Find(search, from, false)) {
      line.append(whole, from, p - from);
      line += replacement;
      from = p + search.size();
    }
    line.append(whole, from, end - from);
    out[i] = line;
  }
  return out;
}

bool ContainsInCode(const std::string& text, const std::string& search) {
  thread_local RecentAnswers<bool> last;
  // The third key plays no part in this question, but must be the same in Find and Keep for a
  // stored answer to be recognised.
  if (const bool* known = last.Find(text, search, std::string())) return *known;
  return last.Keep(text, search, std::string(), SqlCode(text).Find(search, 0, false) != std::string::npos);
}

}  // namespace qbrl::sqltext
