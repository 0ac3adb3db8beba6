// The one password masker against every form a connection text takes here.
#include "base/password_mask.h"

#include <gtest/gtest.h>

namespace {

using qbrl::base::MaskPasswords;

TEST(PasswordMask, EveryConnectionTextForm) {
  struct Case {
    const char* form;
    std::string text, masked;
  };
  const Case cases[] = {
      // The module's own templates, whatever the stored password begins with.
      {"main template", "Provider=SQLOLEDB.1;Password=s3;Persist Security Info=True;User ID=sa",
       "Provider=SQLOLEDB.1;Password=***;Persist Security Info=True;User ID=sa"},
      {"double quote first", "Provider=SQLOLEDB.1;Password=\"abc\"TailLeak-9999;Persist Security Info=True;User ID=sa",
       "Provider=SQLOLEDB.1;Password=***;Persist Security Info=True;User ID=sa"},
      {"single quote first", "Password='abc'TailLeak-9999;Persist Security Info=True",
       "Password=***;Persist Security Info=True"},
      {"brace first", "Provider=MSDASQL.1;Password={abc}TailLeak-9999;Persist Security Info=True;User ID=",
       "Provider=MSDASQL.1;Password=***;Persist Security Info=True;User ID="},
      {"quoted, then an item", "Password=\"abc\";Tail=Leak;Persist Security Info=True", "Password=***;Persist Security Info=True"},
      {"quote only", "Password=\";Persist Security Info=True", "Password=***;Persist Security Info=True"},
      {"quote at the end", "Password='abc", "Password=***"},
      // ADO and ODBC items as users write them.
      {"quoted value", "password = \"x;y\";Data Source=s", "password = ***;Data Source=s"},
      {"blank after ;", "Provider=X; password=my secret;User ID=sa", "Provider=X; password=***;User ID=sa"},
      {"ODBC braces", "DRIVER={PostgreSQL Unicode};SERVER=h;PWD={x;y}}z};UID=u",
       "DRIVER={PostgreSQL Unicode};SERVER=h;PWD=***;UID=u"},
      {"ODBC plain", "DSN=pg;UID=u;PWD=s3", "DSN=pg;UID=u;PWD=***"},
      // libpq keyword strings, alone and inside a Data Source value.
      {"libpq", "host=h password=abc user=u", "host=h password=*** user=u"},
      {"libpq quoted", "host=h password='a b\\' c' user=u", "host=h password=*** user=u"},
      {"libpq escaped blank", "host=h password=a\\ b user=u", "host=h password=*** user=u"},
      {"libpq tabs", "host=h\tpassword=abc\tuser=u", "host=h\tpassword=***\tuser=u"},
      {"libpq server name", "postgresql:host=/tmp password=Leak-7777 dbname=x",
       "postgresql:host=/tmp password=*** dbname=x"},
      {"libpq first", "postgresql:password=Leak-7777 host=h", "postgresql:password=*** host=h"},
      {"libpq in Data Source",
       "Password=p;Persist Security Info=True;Data Source=postgresql:host=h password=Leak-7777 dbname=x;Auto Translate=False",
       "Password=***;Persist Security Info=True;Data Source=postgresql:host=h password=*** dbname=x;Auto Translate=False"},
      {"libpq last in Data Source", "Data Source=postgresql:host=h password=Leak-7777;Auto Translate=False",
       "Data Source=postgresql:host=h password=***;Auto Translate=False"},
      // URIs.
      {"URI", "postgresql://rep:Leak-8888@localhost/qzn", "postgresql://rep:***@localhost/qzn"},
      {"URI in Data Source", "Data Source=postgresql://rep:Leak-8888@localhost:5432/qzn;Connect TimeOut=1",
       "Data Source=postgresql://rep:***@localhost:5432/qzn;Connect TimeOut=1"},
      {"URI with / in the password", "postgresql://u:pa/ss@h/db", "postgresql://u:***@h/db"},
      {"URI with @ in the password", "postgresql://u:p@ss@h/db", "postgresql://u:***@h/db"},
      {"URI parameter", "postgresql://h/db?user=u&password=s3", "postgresql://h/db?user=u&password=***"},
      {"URI without password", "postgresql://localhost:5432/qzn", "postgresql://localhost:5432/qzn"},
      {"URI user only", "postgresql://rep@localhost/qzn", "postgresql://rep@localhost/qzn"},
      // Messages and texts without secrets.
      {"message", "connection failed: Password=abc (28P01)", "connection failed: Password=*** (28P01)"},
      {"longer words", "OldPassword=x;NoPwd=y;passwords=z", "OldPassword=x;NoPwd=y;passwords=z"},
      {"plain text", "no secrets here", "no secrets here"},
      {"libpq quoted blank", "host=x password='a b' user=u", "host=x password=*** user=u"},
      {"blanks around =", "Password = s3;User ID=sa", "Password = ***;User ID=sa"},
      {"URI short", "postgresql://u:s3cr@h/db", "postgresql://u:***@h/db"},
      {"empty", "", ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(MaskPasswords(c.text), c.masked) << c.form;
    EXPECT_EQ(MaskPasswords(c.masked), c.masked) << c.form << " (masking twice)";
  }
}

// Whatever either reading of a value hides stays hidden: libpq quoting (backslash escapes)
// and ADO quoting (doubled quotes), a quote that is never closed, a key after "_".
TEST(PasswordMask, HidesWhatAnyReadingOfTheValueHolds) {
  struct Case {
    const char* form;
    std::string text, masked;
  };
  const Case cases[] = {
      {"key after _", "db_password=s3cr3t;x=1", "db_password=***;x=1"},
      {"key after _ in a sentence", "bad DB_PWD = s3 here", "bad DB_PWD = *** here"},
      {"text after the closing quote", "host=h password='a b'c user=u", "host=h password=*** user=u"},
      {"doubled quote", "host=h password='a''b c' user=u", "host=h password=*** user=u"},
      {"escaped quote in an item", "Password='a\\';b';User ID=sa", "Password=***;User ID=sa"},
      {"quote never closed", "host=h password='a b user=u", "host=h password=***"},
      {"carriage return inside", "password=ab\rcd", "password=***"},
      {"tab inside a URI password", "postgresql://u:p\tw@h/db", "postgresql://u:***@h/db"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(MaskPasswords(c.text), c.masked) << c.form;
    EXPECT_EQ(MaskPasswords(c.masked), c.masked) << c.form << " (masking twice)";
  }
}

// Where an ADO item value ends: at the next ";Name=" item, in the module's own strings at
// ";Persist Security Info=".
TEST(MaskPasswords, Cases) {
  struct Case {
    const char* text;
    const char* masked;
  } cases[] = {
      {"Provider=SQLOLEDB.1;Password=s3cret;Persist Security Info=True;User ID=sa",
       "Provider=SQLOLEDB.1;Password=***;Persist Security Info=True;User ID=sa"},
      {"Provider=MSDASQL.1;Password=;User ID=sa", "Provider=MSDASQL.1;Password=***;User ID=sa"},
      {"Password=a;b=c;User ID=sa", "Password=***;b=c;User ID=sa"},  // ";b=c" looks like an item
      {"Password=a;b=c;Persist Security Info=True", "Password=***;Persist Security Info=True"},
      {"Password=a;b;c;User ID=sa", "Password=***;User ID=sa"},
      {"password = \"x;y\";Data Source=s", "password = ***;Data Source=s"},
      {"DSN=pg;PWD={a;}}b};UID=u", "DSN=pg;PWD=***;UID=u"},
      {"login failed: Password=abc", "login failed: Password=***"},
      {"host=h password=abc user=u", "host=h password=*** user=u"},
      {"Data Source=postgresql://rep:s3cret@localhost/qzn", "Data Source=postgresql://rep:***@localhost/qzn"},
      {"postgresql://localhost:5432/qzn", "postgresql://localhost:5432/qzn"},
      {"OldPassword=x;NoPwd=y", "OldPassword=x;NoPwd=y"},
      {"no secrets here", "no secrets here"},
  };
  for (const Case& c : cases) EXPECT_EQ(qbrl::base::MaskPasswords(c.text), c.masked) << c.text;
}

}  // namespace
