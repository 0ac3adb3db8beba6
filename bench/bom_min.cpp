// The minimum program of the BOM list (see bom_min.h): the report logic over rows of any
// engine, then the SQLite and PostgreSQL reads and writes.
#include "bom_min.h"

#include <libpq-fe.h>
#include <sqlite3.h>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <unordered_map>
#include <vector>

#include "bom_min_engine.h"

namespace qbrl::bench {

namespace {

// ---- the report file's columns ------------------------------------------------------------

// Column positions of the report file (edition 9.0 with the supplier columns).
enum Col {
  // Positions are zero-based and follow the column order of kCreateTable, which the inserts rely
  // on because they name no columns. Columns without a name here are addressed by plain number
  // further down, so moving one means changing both.
  kKey = 0,
  kMb025 = 7,
  kMc004 = 10,
  kMd006 = 18,
  kMd007 = 19,
  kMd008 = 20,
  kMd014 = 24,
  kMd018 = 28,
  kMainMc001 = 29,
  kSupplier = 30,  // nine supplier columns
  // These four are copied as a block to continuation lines by a loop from kTail up to kDrillNum,
  // so they must stay together and directly before kDrillNum.
  kTail = 39,      // MA001C, MA002C, MD031, MD030
  kMd031 = 41,
  kMd030 = 42,
  kDrillNum = 43,
  kQzRemark = 44,
  kRemarkey = 45,
  kColumns = 46
};

// The table name goes in twice, as the table and as the stem of its primary key constraint. The
// float8 columns must agree with IsRealColumn, which tells the writers which array to take a value
// from.
const char* const kCreateTable =
    "create table %s\n"
    " (firstkey varchar(20),md002 varchar(4),mc001 varchar(20),mb002 varchar(60),mb003 varchar(60),mc002 "
    "varchar(4),mc003 varchar(4),mb025 varchar(10),md013 varchar(60),bommb003 varchar(8),mc004 float8,mc005 "
    "varchar(4),mq002 varchar(30),\n"
    "mc678 varchar(21),mc010 varchar(255),mc009 varchar(20),create_date varchar(10),modi_date varchar(10),md006 "
    "float8,md007 float8,md008 float8,md009 varchar(20),md011 varchar(10),md012 varchar(10),md014 varchar(14),\n"
    "mdc01 varchar(2000),md016 varchar(20),md017 varchar(8),md018 float8,mainmc001 varchar(20),mh002 "
    "varchar(10),ma002 varchar(60),mh005 varchar(60),mh003 varchar(40),mh006 varchar(60),mh010 varchar(255),mh007 "
    "varchar(10),\n"
    "mh008 varchar(10),mh009 varchar(10),ma001c varchar(10),ma002c varchar(60),md031 varchar(1),md030 float8,\n"
    " drillnum decimal(4), qzremark varchar(500), remarkey varchar(255), \n"
    "constraint %s_pkey primary key (firstkey)) \n";

// DrillNum is numeric too but is left out here: the writers test for it first and send it as an
// integer.
bool IsRealColumn(int c) {
  return c == kMc004 || c == kMd006 || c == kMd007 || c == kMd008 || c == kMd018 || c == kMd030;
}

// ---- the report ---------------------------------------------------------------------------

struct Supplier {
  // The last three are dates already put through DateText when the row was read.
  std::string mh002, ma002, mh005, mh003, mh006, mh010, mh007, mh008, mh009;
};
// The rate is kept as a fraction and multiplied by 100 when the scrap table is printed.
struct ScrapRow {
  double from, rate, fixed;
  std::string note;
};
struct Substitute {
  std::string parent;  // MB002
  // Worked out once while reading, since the effective date is the same for the whole run.
  bool valid;          // within the effective date
  std::string mb004, mb025, mb002, mb003, mb004u, mb072, mb008, mb006, mb007, seq, mb032, ma002;
  double factor;
};

// Column positions of the main query's select list.
enum Main {
  // The order must match the select list of kMainSql entry for entry. mMd001 has to stay last
  // because MainRows uses it as its upper bound.
  mMc001, mAmb002, mAmb003, mAmb004, mAmb072, mAmb025, mMc004, mMc005, mMq002, mMc006, mMc007, mMc008, mMc010,
  mMc009, mCreated, mModified, mAmb032, mPama002, mMd002, mMd003, mBmb002, mBmb003, mBmb004, mBmb072, mBmb025,
  mMd013, mMd006, mMd007, mMd008, mMd009, mMd011, mMd012, mMd014, mMdc01, mMd016, mMd017, mMd018, mBmb032,
  mPbma002, mMd031, mMd030, mMd001
};

// Sql replaces @ with the schema prefix and # with the effective date. The start date is inclusive
// and the end date exclusive: for 20240101 a row starting that day is in and a row ending that day
// is out. An empty date leaves its side open, while a null one fails the test, so a parent with no
// joined component gives no row. Sorting by MC001 keeps the rows of a parent together, which Run
// depends on.
const char* const kMainSql =
    "SELECT MC001, A.MB002, A.MB003, A.MB004, A.MB072, A.MB025, MC004, MC005, MQ002, MC006, MC007, MC008, MC010, "
    "MC009, substr(BOMMC.CREATE_DATE,1,8), substr(BOMMC.MODI_DATE,1,8), A.MB032, PA.MA002, MD002, MD003, B.MB002, "
    "B.MB003, B.MB004, B.MB072, B.MB025, MD013, MD006, MD007, MD008, MD009, MD011, MD012, MD014, MDC01, MD016, "
    "MD017, MD018, B.MB032, PB.MA002, MD031, MD030, MD001 "
    "FROM @BOMMC BOMMC LEFT JOIN @BOMMD BOMMD ON MC001=MD001 LEFT JOIN @INVMB A ON MC001=A.MB001 "
    "LEFT JOIN @INVMB B ON MD003=B.MB001 LEFT JOIN @PURMA PA ON PA.MA001=A.MB032 "
    "LEFT JOIN @PURMA PB ON PB.MA001=B.MB032 LEFT JOIN @CMSMQ CMSMQ ON MC005=MQ001 "
    "WHERE ((MD011 <= '#') OR (MD011='')) AND (('#' < MD012) OR (MD012='')) ORDER BY MC001, MD002";

// With the prefix "comp01." the text "@BOMMC" becomes "comp01.BOMMC"; with an empty prefix it
// becomes "BOMMC". The replacement also works inside quotes, so neither sign can be used literally
// in a statement.
std::string Sql(std::string text, const std::string& prefix, const std::string& date) {
  std::string out;
  for (char c : text) {
    if (c == '@') out += prefix;
    else if (c == '#') out += date;
    else out += c;
  }
  return out;
}

// Builds the report in one pass over the main query. The auxiliary tables are loaded into maps
// first; then each main row becomes a component line, preceded by a parent line when the parent
// changes and followed by its substitutes. All lines leave through Write, which numbers them. The
// object keeps references to source, writer and request, so these must outlive it.
class Report {
 public:
  Report(Source& source, Writer& writer, const MinRequest& request, const std::string& prefix)
      : src_(source), out_(writer), req_(request), prefix_(prefix) {}

  long Run() {
    // Settings come first because ReadSuppliers already formats dates with them.
    ReadSettings();
    ReadCaptions();
    ReadSuppliers();
    ReadScrap();
    ReadSubstitutes();
    // The lookups are complete before the writer opens its transaction, so a failure in one of
    // them leaves the existing report table untouched.
    out_.Begin(req_.table, Format(kCreateTable, req_.table));
    HeadLines();
    std::string current;
    // Tells the first row from later ones without relying on the value of the parent key.
    bool any = false;
    src_.Rows(Sql(kMainSql, prefix_, req_.effectiveDate), [&](const Cells& r) {
      const std::string parent = r.Text(mMc001);
      // The footer of the previous parent is written when the next one shows up, so its JP line
      // appears between parents and not after the last.
      if (any && parent != current) GroupFooter(true);
      if (!any || parent != current) ParentLine(r);
      any = true;
      current = parent;
      DetailLine(r);
    });
    // With no main rows the report is just the two head lines and the result is 2.
    if (any) GroupFooter(false);
    out_.End();
    return lineNo_;
  }

 private:
  // Both arrays span all columns, and a writer takes each column from one of them. Whatever is not
  // set goes out as an empty string or zero.
  struct Line {
    std::string text[kColumns];
    double real[kColumns] = {};
  };

  // A plain replacement of %s, so other percent signs in the pattern pass through unchanged.
  static std::string Format(const char* pattern, const std::string& name) {
    std::string out;
    for (const char* p = pattern; *p; ++p) {
      if (p[0] == '%' && p[1] == 's') {
        out += name;
        ++p;
      } else {
        out += *p;
      }
    }
    return out;
  }

  void ReadSettings() {
    // If the table has several rows the last one wins.
    src_.Rows(Sql("SELECT MA001, MA002 FROM @CMSMA", prefix_, ""), [&](const Cells& r) {
      dateKind_ = std::atoi(r.Text(0).c_str());
      separator_ = r.Text(1).substr(0, 1);
    });
    // Covers a missing row as well as a value that atoi cannot read, since both leave 0.
    if (dateKind_ == 0) dateKind_ = 1;
    if (separator_.empty()) separator_ = "/";
  }

  void ReadCaptions() {
    // The schema name is fixed in the text because both engines know it: PostgreSQL as a schema,
    // SQLite as the attached database.
    src_.Rows("SELECT MP003, MP005, MP006 FROM qznsys.ADMMP WHERE MP001='CHT' AND MP002='QBRL07'", [&](const Cells& r) {
      // The separator byte keeps pairs apart that would otherwise join to the same key, such as
      // "AB" with "C" and "A" with "BC".
      std::string key = r.Text(0) + '\x1f' + r.Text(1);
      // For a repeated key emplace keeps the caption read first.
      captions_.emplace(std::move(key), r.Text(2));
    });
  }

  void ReadSuppliers() {
    src_.Rows(Sql("SELECT MH001, MH002, MA002, MH005, MH003, MH006, MH010, MH007, MH008, MH009 FROM @BOMMH BOMMH "
                  "LEFT JOIN @PURMA PURMA ON MH002=MA001 WHERE MH004='Y' ORDER BY MH001, MH002",
                  prefix_, ""),
              [&](const Cells& r) {
                // Grouped by item. Within an item the vector keeps the query's MH002 order, which
                // decides which supplier shares the owner line.
                suppliers_[r.Text(0)].push_back(Supplier{r.Text(1), r.Text(2), r.Text(3), r.Text(4), r.Text(5), r.Text(6),
                                                         DateText(r.Text(7)), DateText(r.Text(8)), DateText(r.Text(9))});
              });
  }

  void ReadScrap() {
    src_.Rows(Sql("SELECT MQ001, MQ002, MQ003, MQ004, MQ005, MQ006 FROM @BOMMQ BOMMQ ORDER BY MQ001, MQ002, MQ003",
                  prefix_, ""),
              [&](const Cells& r) {
                // Keyed by parent and sequence, the same pair DrillLines looks up, with the rows
                // in ascending MQ003 order.
                scrap_[r.Text(0) + '\x1f' + r.Text(1)].push_back(ScrapRow{r.Real(2), r.Real(3), r.Real(4), r.Text(5)});
              });
  }

  void ReadSubstitutes() {
    const std::string& d = req_.effectiveDate;
    src_.Rows(Sql("SELECT BOM.MB001, BOM.MB002, BOM.MB004, INV.MB025, INV.MB002, INV.MB003, INV.MB004, INV.MB072, "
                  "BOM.MB005, BOM.MB008, BOM.MB006, BOM.MB007, BOM.MB003, INV.MB032, PUR.MA002 FROM @BOMMB BOM "
                  "LEFT JOIN @INVMB INV ON BOM.MB004=INV.MB001 LEFT JOIN @PURMA PUR ON PUR.MA001=INV.MB032 "
                  "ORDER BY BOM.MB001, BOM.MB002, BOM.MB003",
                  prefix_, ""),
              [&](const Cells& r) {
                // A date that is null passes neither test, as in the substitute statement.
                const bool from = !r.IsNull(10) && (r.Text(10) <= d || r.Text(10).empty());
                // Text returns an empty string for null as well, so IsNull is what separates an
                // open end from a missing date. The end date itself no longer counts as valid.
                const bool to = !r.IsNull(11) && (r.Text(11) > d || r.Text(11).empty());
                // Rows outside their dates are stored too, because DetailLine counts them when it
                // sets the "*" marker. The initialisers follow the member order of Substitute, not
                // the select list: the factor is column 8 but comes last.
                substitutes_[r.Text(0)].push_back(Substitute{r.Text(1), from && to, r.Text(2), r.Text(3), r.Text(4),
                                                             r.Text(5), r.Text(6), r.Text(7), r.Text(9), r.Text(10),
                                                             r.Text(11), r.Text(12), r.Text(13), r.Text(14), r.Real(8)});
              });
  }

  std::string Caption(const char* column, const std::string& value) const {
    auto it = captions_.find(std::string(column) + '\x1f' + value);
    // A value without a caption is shown as it is stored.
    return it == captions_.end() ? value : it->second;
  }

  // Pads with zeros to the given width, so 7 at width 2 gives "07".
  static std::string Pad2(int v, int width) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "%0*d", width, v);
    return buf;
  }

  // The stored date YYYYMMDD in the company's date format; empty for anything else.
  std::string DateText(const std::string& s) const {
    if (s.size() != 8) return std::string();
    for (char c : s)
      if (c < '0' || c > '9') return std::string();
    const int y = std::atoi(s.substr(0, 4).c_str()), m = std::atoi(s.substr(4, 2).c_str()),
              d = std::atoi(s.substr(6, 2).c_str());
    // February is listed with 29 days; the leap year test below rejects the 29th where it does not
    // exist. 20000229 passes, while 19000229 and 20230229 give an empty string.
    static const int days[] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    const bool leap = (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
    if (y == 0 || m < 1 || m > 12 || d < 1 || d > days[m - 1] || (m == 2 && d == 29 && !leap)) return std::string();
    const std::string& sep = separator_;
    // With "/" as separator 20240307 becomes 03/07/2024 for kind 2, 07/03/2024 for kind 3 and
    // 2024/03/07 for the others.
    switch (dateKind_) {
      case 2: return Pad2(m, 2) + sep + Pad2(d, 2) + sep + Pad2(y, 4);
      case 3: return Pad2(d, 2) + sep + Pad2(m, 2) + sep + Pad2(y, 4);
      default: return Pad2(y, 4) + sep + Pad2(m, 2) + sep + Pad2(d, 2);
    }
  }

  // Right-aligned in 16 bytes of the double-byte code page.
  static std::string Right16(const std::string& t) {
    // Counts display bytes from UTF-8: an ASCII byte is 1, the lead byte of a longer character is
    // 2 and continuation bytes add nothing. "损耗率%" counts 3 * 2 + 1 = 7 and gets 9 spaces. Text of
    // 16 or more is returned uncut.
    long n = 0;
    for (unsigned char c : t)
      if (c < 0x80) ++n;
      else if ((c & 0xC0) != 0x80) n += 2;
    return n >= 16 ? t : std::string(static_cast<size_t>(16 - n), ' ') + t;
  }

  static std::string Two(double v) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%0.2f", v);
    return buf;
  }

  void Write(Line& l, const char* kind) {
    char key[32];
    // The number makes the key unique and its zero padding makes text order equal line order up to
    // eight digits. The first line of a report is "00000001RM".
    std::snprintf(key, sizeof key, "%08ld%s", ++lineNo_, kind);
    l.text[kKey] = key;
    out_.Line(l.text, l.real);
  }

  // A line of kind `kind` with only DrillNum and QzRemark set.
  void Plain(const char* kind, int drillNum, const std::string& remark) {
    Line l;
    l.real[kDrillNum] = drillNum;
    l.text[kQzRemark] = remark;
    Write(l, kind);
  }

  void HeadLines() {
    Plain("RM", 0, "MainMC001");
    Plain("PD", 0, "制表日期: " + DateText(req_.reportDate));
  }

  void GroupFooter(bool more) {
    Plain("LN", 0, "");
    if (more) Plain("JP", 0, "");
  }

  void DataLine(Line& l) {
    // Data lines carry -1 here, where lines from Plain carry 0 or a column position. remark_ must
    // have been set by ParentLine or DetailLine before this call.
    l.real[kDrillNum] = -1;
    l.text[kQzRemark] = remark_;
    // Replaces the code in the line itself, so a line must pass through here once. SupplierLines
    // hands over a fresh copy for each supplier.
    l.text[kMb025] = Caption("MB025", l.text[kMb025]);
    l.text[kMd014] = Caption("MD014", l.text[kMd014]);
    Write(l, "DT");
  }

  void DrillLines(const std::string& parent, const std::string& seq) {
    // The DrillNum of these lines is the position of the MD031 column, the flag that calls for the
    // table. Heading and values share Right16, so they line up.
    Plain("DR", kMd031, Right16("数量以上") + Right16("损耗率%") + Right16("固定损耗") + "  备注");
    auto it = scrap_.find(parent + '\x1f' + seq);
    // The heading has been written by now, so a flagged component without scrap rows still shows
    // it.
    if (it == scrap_.end()) return;
    // A rate of 0.05 prints as "5.00".
    for (const ScrapRow& q : it->second)
      Plain("DR", kMd031, Right16(Two(q.from)) + Right16(Two(q.rate * 100)) + Right16(Two(q.fixed)) + "  " + q.note);
  }

  // The owner line with its first supplier, a continuation line per further supplier; the
  // scrap table after each line of a component with one.
  void SupplierLines(Line& owner, const std::string& item, const std::string& mainItem, const std::string& seqOfSubstitute,
                     bool substitute, const std::function<void()>& drill) {
    // The lookup uses the item on the line itself, while mainItem is the parent that continuation
    // lines are filed under.
    auto it = suppliers_.find(item);
    if (it == suppliers_.end()) {
      DataLine(owner);
      if (drill) drill();
      return;
    }
    bool first = true;
    for (const Supplier& s : it->second) {
      Line l;
      if (first) {
        l = owner;
      } else {
        // Quantities stay zero on continuation lines, so adding up one of these columns counts the
        // owner once.
        for (int c : {kMc004, kMd006, kMd007, kMd008, kMd018}) l.real[c] = 0;
        // A substitute repeats its sequence on continuation lines; the "*" of a component is not
        // repeated.
        if (substitute) l.text[9] = seqOfSubstitute;
        l.text[kMainMc001] = mainItem;
        // Both arrays are copied because the block mixes text columns with the numeric MD030.
        for (int c = kTail; c < kDrillNum; ++c) {
          l.text[c] = owner.text[c];
          l.real[c] = owner.real[c];
        }
      }
      // The order must be that of the nine supplier columns in kCreateTable.
      const std::string* v[9] = {&s.mh002, &s.ma002, &s.mh005, &s.mh003, &s.mh006, &s.mh010, &s.mh007, &s.mh008, &s.mh009};
      for (int k = 0; k < 9; ++k) l.text[kSupplier + k] = *v[k];
      DataLine(l);
      if (drill) drill();
      first = false;
    }
  }

  void ParentLine(const Cells& r) {
    // The numbers agree with the positions of MD006, MD007, MD008 and MD018, which a parent line
    // leaves at zero. The component remark has 10, the position of MC004, for the same situation.
    remark_ = " ;18,19,20,28";
    Line l;
    l.text[3] = r.Text(mAmb002);
    l.text[4] = r.Text(mAmb003);
    l.text[5] = r.Text(mAmb004);
    l.text[6] = r.Text(mAmb072);
    l.text[7] = r.Text(mAmb025);
    l.real[kMc004] = r.Real(mMc004);
    l.text[11] = r.Text(mMc005);
    l.text[12] = r.Text(mMq002);
    const std::string a = r.Text(mMc006), b = r.Text(mMc007), c = r.Text(mMc008);
    const bool anyNull = r.IsNull(mMc006) || r.IsNull(mMc007) || r.IsNull(mMc008);
    // Joined as in "A-B-C". One null blanks the whole value, but an empty part does not: "A", ""
    // and "C" give "A--C".
    l.text[13] = (a.empty() && b.empty() && c.empty()) || anyNull ? "" : a + "-" + b + "-" + c;
    l.text[14] = r.Text(mMc010);
    l.text[15] = r.Text(mMc009);
    l.text[16] = DateText(r.Text(mCreated));
    l.text[17] = DateText(r.Text(mModified));
    l.text[kMainMc001] = r.Text(mMc001);
    l.text[kTail] = r.Text(mAmb032);
    l.text[kTail + 1] = r.Text(mPama002);
    SupplierLines(l, r.Text(mMc001), r.Text(mMc001), "", false, {});
  }

  void DetailLine(const Cells& r) {
    remark_ = " ;10";
    const std::string parent = r.Text(mMc001), component = r.Text(mMd003);
    auto subs = substitutes_.find(component);
    bool marker = false;
    // The marker ignores the effective date, so a component can show "*" without a substitute line
    // below it. A parent of twenty asterisks matches whichever parent is being printed.
    if (subs != substitutes_.end())
      for (const Substitute& s : subs->second) marker = marker || s.parent == "********************" || s.parent == parent;
    Line l;
    l.text[1] = r.Text(mMd002);
    l.text[2] = component;
    l.text[3] = r.Text(mBmb002);
    l.text[4] = r.Text(mBmb003);
    l.text[5] = r.Text(mBmb004);
    l.text[6] = r.Text(mBmb072);
    l.text[7] = r.Text(mBmb025);
    l.text[8] = r.Text(mMd013);
    l.text[9] = marker ? "*" : "";
    l.real[kMd006] = r.Real(mMd006);
    l.real[kMd007] = r.Real(mMd007);
    l.real[kMd008] = r.Real(mMd008) * 100;
    l.text[21] = r.Text(mMd009);
    l.text[22] = DateText(r.Text(mMd011));
    l.text[23] = DateText(r.Text(mMd012));
    l.text[24] = r.Text(mMd014);
    l.text[25] = r.Text(mMdc01);
    l.text[26] = r.Text(mMd016);
    l.text[27] = r.Text(mMd017);
    l.real[kMd018] = r.Real(mMd018);
    l.text[kMainMc001] = parent;
    l.text[kTail] = r.Text(mBmb032);
    l.text[kTail + 1] = r.Text(mPbma002);
    l.text[kMd031] = r.Text(mMd031);
    l.real[kMd030] = r.Real(mMd030);
    const std::string bomParent = r.Text(mMd001), seq = r.Text(mMd002);
    std::function<void()> drill;
    // The lambda captures bomParent and seq by reference. That holds because SupplierLines calls
    // it before returning and does not keep it.
    if (r.Text(mMd031) == "Y") drill = [&] { DrillLines(bomParent, seq); };
    SupplierLines(l, component, parent, "", false, drill);
    if (subs == substitutes_.end()) return;
    const double quantity = r.Real(mMd006);
    for (const Substitute& s : subs->second) {
      // Here the date does count, unlike for the marker above.
      if (!s.valid || (s.parent != "********************" && s.parent != bomParent)) continue;
      Line u;
      u.text[2] = s.mb004;
      u.text[3] = s.mb002;
      u.text[4] = s.mb003;
      u.text[5] = s.mb004u;
      u.text[6] = s.mb072;
      u.text[7] = s.mb025;
      u.text[9] = s.seq;
      u.text[14] = s.mb008;
      // The component's quantity times the substitute's factor: 2 with a factor of 1.5 gives 3.
      // The other quantity columns stay zero.
      u.real[kMd006] = quantity * s.factor;
      u.text[22] = DateText(s.mb006);
      u.text[23] = DateText(s.mb007);
      u.text[kMainMc001] = parent;
      u.text[kTail] = s.mb032;
      u.text[kTail + 1] = s.ma002;
      // Goes with the empty drill callback below: a substitute gets no scrap table.
      u.text[kMd031] = "N";
      SupplierLines(u, s.mb004, parent, s.seq, true, {});
    }
  }

  Source& src_;
  Writer& out_;
  const MinRequest& req_;
  std::string prefix_;
  int dateKind_ = 0;
  std::string separator_;
  // Set at the start of ParentLine and DetailLine and read by DataLine, so the supplier and
  // substitute lines of a component share its remark.
  std::string remark_;
  long lineNo_ = 0;
  std::unordered_map<std::string, std::string> captions_;
  std::unordered_map<std::string, std::vector<Supplier>> suppliers_;
  std::unordered_map<std::string, std::vector<ScrapRow>> scrap_;
  std::unordered_map<std::string, std::vector<Substitute>> substitutes_;
};

}  // namespace

// These three functions give the writers the column layout without exposing the Col enum.
bool ReportColumnIsReal(int column) { return IsRealColumn(column); }
int ReportColumnCount() { return kColumns; }
int ReportDrillNumColumn() { return kDrillNum; }

static long MainRows(Source& source, const MinRequest& request, const std::string& prefix) {
  long rows = 0;
  source.Rows(Sql(kMainSql, prefix, request.effectiveDate), [&](const Cells& r) {
    // The text is fetched and dropped, so the count includes the cost of reading each value.
    for (int c = 0; c <= mMd001; ++c) r.Text(c);
    ++rows;
  });
  return rows;
}

long MainRowsSqlite(const std::string& dataFolder, const MinRequest& request) {
  auto source = SqliteSource(dataFolder + "/comp01.db", dataFolder + "/qznsys.db");
  // The prefix is empty because comp01.db is opened as the main database of the connection.
  return MainRows(*source, request, "");
}

long MainRowsPostgres(const std::string& conninfo, const MinRequest& request) {
  auto source = PostgresSource(conninfo);
  return MainRows(*source, request, "comp01.");
}

long MinimumSqlite(const std::string& dataFolder, const MinRequest& request) {
  auto source = SqliteSource(dataFolder + "/comp01.db", dataFolder + "/qznsys.db");
  // The report goes to its own file over its own connection, so writing does not disturb the main
  // query that is still being stepped.
  auto writer = SqliteWriter(dataFolder + "/report.db");
  Report report(*source, *writer, request, "");
  return report.Run();
}

long MinimumPostgres(const std::string& conninfo, const MinRequest& request) {
  auto source = PostgresSource(conninfo);
  auto writer = PostgresWriter(conninfo);
  // Source and writer are separate connections: one is still delivering the main query while the
  // other is in the middle of its COPY.
  Report report(*source, *writer, request, "comp01.");
  return report.Run();
}

long MinimumOdbc(const std::string& conninfo, const std::string& odbcConnection, const MinRequest& request) {
  auto source = PostgresSource(conninfo);
  auto writer = OdbcWriter(odbcConnection);
  Report report(*source, *writer, request, "comp01.");
  return report.Run();
}

}  // namespace qbrl::bench
