// The one masker of passwords in connection texts, used wherever a connection string, a
// server name or a driver message is shown, logged or put into an error.
#pragma once

#include <string>
#include <string_view>

namespace qbrl::base {

// The text with every password in it replaced by "***". It knows every form a connection
// text takes here:
// - ADO and ODBC items "Password=" and "PWD=" (any case, blanks around "="): the value is
//   quoted with ", ' or {} (a doubled closing character stands for itself) when the closing
//   character is followed by ";" or the end; otherwise it runs to the next ";" that starts
//   another "Name=" item, and in the module's own strings always up to
//   ";Persist Security Info=", the item that follows the password there;
// - libpq keywords ("host=h password=x user=u", also inside a Data Source value or after a
//   "?" of a URI): a "password=" that does not start an item after ";" ends at a blank or at
//   a ";" that starts another item; it may be quoted with ' or " (backslash escapes), and a
//   backslash escapes the next character;
// - URIs "scheme://user:password@host": everything between the first ":" after "//" and
//   the last "@" before a blank, ";" or quote.
// Masking may hide more than the password, never less.
std::string MaskPasswords(std::string_view text);

}  // namespace qbrl::base
