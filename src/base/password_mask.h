// The one masker of passwords in connection texts, used wherever a connection string, a
// server name or a driver message is shown, logged or put into an error.
#pragma once

#include <string>
#include <string_view>

namespace qbrl::base {

// The text with every password in it replaced by "***". It knows every form a connection
// text takes here:
// - ADO and ODBC items "Password=" and "PWD=" (any case, blanks around "=", also after "_"
//   as in "db_password=", not after a letter or digit): the value is quoted with ", ' or {}
//   (a doubled closing character stands for itself) when the closing character is followed
//   by ";" or the end; otherwise it runs to the next ";" that starts another "Name=" item,
//   and in the module's own strings always up to ";Persist Security Info=", the item that
//   follows the password there. The value is also read as a libpq value (below) and the
//   later end is taken;
// - libpq keywords ("host=h password=x user=u", also inside a Data Source value or after a
//   "?" of a URI, and "password=" in any message): a "password=" that does not start an
//   item ends at a blank or at a ";" that starts another item, a backslash escaping the next
//   character; quoted with ' or ", it ends after the closing quote read with backslash
//   escapes and read with doubled quotes, whichever is later, and what follows up to a
//   blank; a quote that is not closed hides the rest of the text;
// - URIs "scheme://user:password@host": everything between the first ":" after "//" and
//   the last "@" before a blank, ";" or quote.
// Masking may hide more than the password, never less.
std::string MaskPasswords(std::string_view text);

}  // namespace qbrl::base
