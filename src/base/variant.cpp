// Variant values, conversions and the Format helper.
#include "qbrl07/variant.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "base/text.h"

namespace qbrl {

using base::Trim;
using base::UpperCase;

struct Variant::ArrayData {
  int dims = 1;
  int low1 = 0, high1 = -1, low2 = 0, high2 = -1;
  std::vector<Variant> items;
};

namespace {

bool ParseInteger(const std::string& text, long long& out) {
  std::string t = Trim(text);
  if (t.empty()) return false;
  const char* p = t.c_str();
  errno = 0;
  char* end = nullptr;
  long long v = std::strtoll(p, &end, 10);
  if (errno != 0 || end == p || *end != '\0') {
    // Hexadecimal "$FF" as the product's integer reading accepts it.
    if (t[0] == '$' && t.size() > 1) {
      errno = 0;
      v = std::strtoll(p + 1, &end, 16);
      if (errno == 0 && *end == '\0') {
        out = v;
        return true;
      }
    }
    return false;
  }
  out = v;
  return true;
}

bool ParseFloat(const std::string& text, double& out) {
  std::string t = Trim(text);
  if (t.empty()) return false;
  // Only decimal notation: digits, one point, optional sign and exponent.
  for (char c : t) {
    if (!(std::isdigit(static_cast<unsigned char>(c)) || c == '.' || c == '-' || c == '+' || c == 'e' ||
          c == 'E'))
      return false;
  }
  errno = 0;
  char* end = nullptr;
  double v = std::strtod(t.c_str(), &end);
  if (errno == ERANGE || end == t.c_str() || *end != '\0' || !std::isfinite(v)) return false;
  out = v;
  return true;
}

[[noreturn]] void ThrowConvert(const Variant& v, const char* target) {
  throw ConvertError(std::string("Could not convert variant of type (") + v.TypeName() + ") into type (" +
                     target + ")");
}

bool IsLeap(int y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

int DaysInMonth(int y, int m) {
  static const int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return m == 2 && IsLeap(y) ? 29 : days[m - 1];
}

// Days from 0001-01-01 to the given date (proleptic Gregorian).
long long DaysFromCivil(int y, int m, int d) {
  y -= m <= 2;
  const long long era = (y >= 0 ? y : y - 399) / 400;
  const unsigned yoe = static_cast<unsigned>(y - era * 400);
  const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + static_cast<long long>(doe) - 719468;  // days since 1970-01-01
}

const long long kEpoch1899 = DaysFromCivil(1899, 12, 30);

std::string DateText(DateValue d) {
  int y, m, day, hh, mm, ss;
  DecodeDate(d, y, m, day);
  DecodeTime(d, hh, mm, ss);
  char buf[64];
  if (hh == 0 && mm == 0 && ss == 0)
    std::snprintf(buf, sizeof buf, "%04d/%02d/%02d", y, m, day);
  else
    std::snprintf(buf, sizeof buf, "%04d/%02d/%02d %02d:%02d:%02d", y, m, day, hh, mm, ss);
  return buf;
}

}  // namespace

bool TryEncodeDate(int year, int month, int day, DateValue& out) {
  if (year < 1 || year > 9999 || month < 1 || month > 12 || day < 1 || day > DaysInMonth(year, month))
    return false;
  out.serial = static_cast<double>(DaysFromCivil(year, month, day) - kEpoch1899);
  return true;
}

DateValue EncodeDate(int year, int month, int day) {
  DateValue d;
  if (!TryEncodeDate(year, month, day, d)) throw ConvertError("Invalid argument to date encode");
  return d;
}

void DecodeDate(DateValue date, int& year, int& month, int& day) {
  long long z = static_cast<long long>(std::floor(date.serial)) + kEpoch1899 + 719468;
  const long long era = (z >= 0 ? z : z - 146096) / 146097;
  const unsigned doe = static_cast<unsigned>(z - era * 146097);
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const long long y = static_cast<long long>(yoe) + era * 400;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const unsigned mp = (5 * doy + 2) / 153;
  day = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
  month = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  year = static_cast<int>(y + (month <= 2));
}

void DecodeTime(DateValue date, int& hour, int& minute, int& second) {
  double frac = date.serial - std::floor(date.serial);
  long long secs = std::llround(frac * 86400.0);
  if (secs >= 86400) secs = 86399;
  hour = static_cast<int>(secs / 3600);
  minute = static_cast<int>(secs / 60 % 60);
  second = static_cast<int>(secs % 60);
}

Variant::Variant(const Variant& other)
    : type_(other.type_), int_(other.int_), float_(other.float_), text_(other.text_) {
  if (other.array_) array_ = std::make_shared<ArrayData>(*other.array_);
}

Variant::Variant(Variant&& other) noexcept
    : type_(other.type_), int_(other.int_), float_(other.float_), text_(std::move(other.text_)),
      array_(std::move(other.array_)) {
  other.type_ = Type::Empty;
}

Variant& Variant::operator=(Variant&& other) noexcept {
  if (this != &other) {
    type_ = other.type_;
    int_ = other.int_;
    float_ = other.float_;
    text_ = std::move(other.text_);
    array_ = std::move(other.array_);
    other.type_ = Type::Empty;
  }
  return *this;
}

Variant& Variant::operator=(const Variant& other) {
  if (this != &other) {
    Variant copy(other);
    *this = std::move(copy);
  }
  return *this;
}

Variant Variant::Null() {
  Variant v;
  v.type_ = Type::Null;
  return v;
}

Variant Variant::Array(int low, int high) {
  if (high < low - 1) throw RangeError("Invalid variant array bounds");
  Variant v;
  v.type_ = Type::Array;
  v.array_ = std::make_shared<ArrayData>();
  v.array_->low1 = low;
  v.array_->high1 = high;
  v.array_->items.resize(static_cast<size_t>(high - low + 1));
  return v;
}

Variant Variant::Array2(int low1, int high1, int low2, int high2) {
  if (high1 < low1 - 1 || high2 < low2 - 1) throw RangeError("Invalid variant array bounds");
  Variant v;
  v.type_ = Type::Array;
  v.array_ = std::make_shared<ArrayData>();
  v.array_->dims = 2;
  v.array_->low1 = low1;
  v.array_->high1 = high1;
  v.array_->low2 = low2;
  v.array_->high2 = high2;
  v.array_->items.resize(static_cast<size_t>(high1 - low1 + 1) * static_cast<size_t>(high2 - low2 + 1));
  return v;
}

Variant Variant::List(std::initializer_list<Variant> values) {
  return List(std::vector<Variant>(values));
}

Variant Variant::List(const std::vector<Variant>& values) {
  Variant v = Array(0, static_cast<int>(values.size()) - 1);
  v.array_->items = values;
  return v;
}

Variant Variant::List(std::vector<Variant>&& values) {
  Variant v = Array(0, static_cast<int>(values.size()) - 1);
  v.array_->items = std::move(values);
  return v;
}

const char* Variant::TypeName() const noexcept {
  switch (type_) {
    case Type::Empty: return "Empty";
    case Type::Null: return "Null";
    case Type::Integer: return "Integer";
    case Type::Float: return "Double";
    case Type::Boolean: return "Boolean";
    case Type::Date: return "Date";
    case Type::Text: return "String";
    case Type::Array: return "Array";
  }
  return "Unknown";
}

int Variant::DimCount() const noexcept { return array_ ? array_->dims : 0; }

int Variant::LowBound(int dim) const {
  if (!array_ || dim < 1 || dim > array_->dims) throw RangeError("Variant array bound error");
  return dim == 1 ? array_->low1 : array_->low2;
}

int Variant::HighBound(int dim) const {
  if (!array_ || dim < 1 || dim > array_->dims) throw RangeError("Variant array bound error");
  return dim == 1 ? array_->high1 : array_->high2;
}

Variant& Variant::operator[](int index) {
  return const_cast<Variant&>(static_cast<const Variant&>(*this)[index]);
}

const Variant& Variant::operator[](int index) const {
  if (!array_ || array_->dims != 1 || index < array_->low1 || index > array_->high1)
    throw RangeError("Variant or safe array index out of bounds");
  return array_->items[static_cast<size_t>(index - array_->low1)];
}

Variant& Variant::At(int row, int column) {
  return const_cast<Variant&>(static_cast<const Variant&>(*this).At(row, column));
}

const Variant& Variant::At(int row, int column) const {
  if (!array_ || array_->dims != 2 || row < array_->low1 || row > array_->high1 || column < array_->low2 ||
      column > array_->high2)
    throw RangeError("Variant or safe array index out of bounds");
  size_t width = static_cast<size_t>(array_->high2 - array_->low2 + 1);
  return array_->items[static_cast<size_t>(row - array_->low1) * width + static_cast<size_t>(column - array_->low2)];
}

void Variant::Redim(int high) {
  if (!array_ || array_->dims != 1 || high < array_->low1 - 1) throw RangeError("Variant array bound error");
  array_->high1 = high;
  array_->items.resize(static_cast<size_t>(high - array_->low1 + 1));
}

std::string FloatToText(double value) {
  if (std::isnan(value)) return "NAN";
  if (std::isinf(value)) return value > 0 ? "INF" : "-INF";
  if (value == 0) return "0";
  char buf[64];
  double a = std::fabs(value);
  if (a >= 1e15 || a < 1e-4)
    std::snprintf(buf, sizeof buf, "%.15G", value);
  else
    std::snprintf(buf, sizeof buf, "%.15g", value);
  return buf;
}

std::string Variant::AsText() const {
  switch (type_) {
    case Type::Empty:
    case Type::Null: return std::string();
    case Type::Integer: return std::to_string(int_);
    case Type::Float: return FloatToText(float_);
    case Type::Boolean: return int_ ? "True" : "False";
    case Type::Date: return DateText(DateValue{float_});
    case Type::Text: return text_;
    case Type::Array: ThrowConvert(*this, "String");
  }
  return std::string();
}

long long Variant::AsInt() const {
  switch (type_) {
    case Type::Empty: return 0;
    case Type::Integer:
    case Type::Boolean: return int_;
    case Type::Float:
    case Type::Date: {
      if (!std::isfinite(float_) || std::fabs(float_) > 9.2e18) ThrowConvert(*this, "Integer");
      return static_cast<long long>(std::nearbyint(float_));
    }
    case Type::Text: {
      long long v;
      if (ParseInteger(text_, v)) return v;
      double f;
      if (ParseFloat(text_, f) && std::fabs(f) < 9.2e18) return static_cast<long long>(std::nearbyint(f));
      throw ConvertError("'" + text_ + "' is not a valid integer value");
    }
    default: ThrowConvert(*this, "Integer");
  }
}

double Variant::AsFloat() const {
  switch (type_) {
    case Type::Empty: return 0;
    case Type::Integer:
    case Type::Boolean: return static_cast<double>(int_);
    case Type::Float:
    case Type::Date: return float_;
    case Type::Text: {
      double f;
      if (ParseFloat(text_, f)) return f;
      throw ConvertError("'" + text_ + "' is not a valid floating point value");
    }
    default: ThrowConvert(*this, "Double");
  }
}

bool Variant::AsBool() const {
  switch (type_) {
    case Type::Empty: return false;
    case Type::Integer:
    case Type::Boolean: return int_ != 0;
    case Type::Float:
    case Type::Date: return float_ != 0;
    case Type::Text: {
      const std::string t = Trim(text_);
      const std::string u = UpperCase(t);
      if (u == "TRUE") return true;
      if (u == "FALSE") return false;
      double f;
      if (ParseFloat(t, f)) return f != 0;
      throw ConvertError("Could not convert variant of type (String) into type (Boolean)");
    }
    default: ThrowConvert(*this, "Boolean");
  }
}

DateValue Variant::AsDate() const {
  switch (type_) {
    case Type::Empty: return DateValue{0};
    case Type::Integer: return DateValue{static_cast<double>(int_)};
    case Type::Float:
    case Type::Date: return DateValue{float_};
    case Type::Text: {
      // Accepted: "YYYY-MM-DD", "YYYY/MM/DD" and "YYYYMMDD".
      std::string t = Trim(text_);
      int y = 0, m = 0, d = 0;
      char s1 = 0, s2 = 0;
      DateValue out;
      if (t.size() == 8 && std::sscanf(t.c_str(), "%4d%2d%2d", &y, &m, &d) == 3 &&
          t.find_first_not_of("0123456789") == std::string::npos && TryEncodeDate(y, m, d, out))
        return out;
      if (std::sscanf(t.c_str(), "%d%c%d%c%d", &y, &s1, &m, &s2, &d) == 5 && (s1 == '-' || s1 == '/') && s1 == s2 &&
          TryEncodeDate(y, m, d, out))
        return out;
      throw ConvertError("Could not convert variant of type (String) into type (Date)");
    }
    default: ThrowConvert(*this, "Date");
  }
}

bool Variant::Equals(const Variant& other) const {
  if (type_ == Type::Null || other.type_ == Type::Null) return false;
  if (type_ == Type::Array || other.type_ == Type::Array) {
    // A moved-from array has no elements left to compare.
    if (type_ != other.type_ || !array_ || !other.array_ || array_->dims != other.array_->dims ||
        array_->low1 != other.array_->low1 || array_->high1 != other.array_->high1 ||
        array_->low2 != other.array_->low2 || array_->high2 != other.array_->high2)
      return false;
    for (size_t i = 0; i < array_->items.size(); ++i)
      if (!array_->items[i].Equals(other.array_->items[i])) return false;
    return true;
  }
  const bool textA = type_ == Type::Text, textB = other.type_ == Type::Text;
  if (textA && textB) return text_ == other.text_;
  if (type_ == Type::Empty && other.type_ == Type::Empty) return true;
  if ((type_ == Type::Empty && textB) || (textA && other.type_ == Type::Empty))
    return (textA ? text_ : other.text_).empty();
  // At least one side is a number, Boolean or date: compare numerically.
  double a, b;
  if (textA) {
    if (!ParseFloat(text_, a)) return false;
  } else {
    a = AsFloat();
  }
  if (textB) {
    if (!ParseFloat(other.text_, b)) return false;
  } else {
    b = other.AsFloat();
  }
  return a == b;
}

Variant operator+(const Variant& a, const Variant& b) {
  using T = Variant::Type;
  if (a.type_ == T::Null || b.type_ == T::Null) return Variant::Null();
  if (a.type_ == T::Text && b.type_ == T::Text) return Variant(a.text_ + b.text_);
  auto isInt = [](const Variant& v) {
    return v.type_ == T::Integer || v.type_ == T::Boolean || v.type_ == T::Empty;
  };
  if (isInt(a) && isInt(b)) return Variant(a.AsInt() + b.AsInt());
  return Variant(a.AsFloat() + b.AsFloat());
}

// ---------------------------------------------------------------------------------------
// Format

std::string Format(const std::string& pattern, const std::vector<Variant>& values) {
  std::string out;
  size_t next = 0;
  size_t i = 0;
  const size_t n = pattern.size();
  while (i < n) {
    char c = pattern[i];
    if (c != '%') {
      out += c;
      ++i;
      continue;
    }
    if (i + 1 < n && pattern[i + 1] == '%') {
      out += '%';
      i += 2;
      continue;
    }
    // %[-][0][width][.precision]conv
    size_t j = i + 1;
    bool left = false, zero = false;
    while (j < n && (pattern[j] == '-' || pattern[j] == '0')) {
      if (pattern[j] == '-') left = true;
      else zero = true;
      ++j;
    }
    // Width and precision are read up to kFormatMaxWidth; longer digit runs count as that.
    auto number = [&]() {
      int value = 0;
      while (j < n && std::isdigit(static_cast<unsigned char>(pattern[j]))) {
        value = std::min(kFormatMaxWidth, value * 10 + (pattern[j++] - '0'));
      }
      return value;
    };
    int width = -1, precision = -1;
    if (j < n && std::isdigit(static_cast<unsigned char>(pattern[j]))) width = number();
    if (j < n && pattern[j] == '.') {
      ++j;
      precision = number();
    }
    if (j >= n) {
      out.append(pattern, i, std::string::npos);
      break;
    }
    char conv = static_cast<char>(std::tolower(static_cast<unsigned char>(pattern[j])));
    std::string placeholder = pattern.substr(i, j - i + 1);
    i = j + 1;
    if (conv != 's' && conv != 'd' && conv != 'f' && conv != 'x' && conv != 'u') {
      out += placeholder;
      continue;
    }
    if (next >= values.size()) {
      out += placeholder;  // no value for this placeholder: left as it stands
      continue;
    }
    const Variant& v = values[next++];
    std::string piece;
    try {
      char buf[512];
      switch (conv) {
        case 's': {
          piece = v.AsText();
          if (precision >= 0 && static_cast<size_t>(precision) < piece.size()) piece.resize(precision);
          break;
        }
        case 'd':
        case 'u': {
          if (v.IsText() || v.IsEmptyOrNull() || v.type() == Variant::Type::Float) {
            // Only whole numbers suit %d; anything else is written as its text.
            long long iv;
            if (v.type() == Variant::Type::Float || !ParseInteger(v.AsText(), iv)) throw ConvertError("not an integer");
          }
          long long iv = v.AsInt();
          std::snprintf(buf, sizeof buf, "%.*lld", precision < 0 ? 1 : (precision > 64 ? 64 : precision), iv);
          piece = buf;
          break;
        }
        case 'f': {
          double f = v.AsFloat();
          std::snprintf(buf, sizeof buf, "%.*f", precision < 0 ? 6 : (precision > 30 ? 30 : precision), f);
          piece = buf;
          break;
        }
        case 'x': {
          if (v.type() == Variant::Type::Float) throw ConvertError("not an integer");
          long long iv = v.AsInt();
          std::snprintf(buf, sizeof buf, "%.*llx", precision < 0 ? 1 : (precision > 64 ? 64 : precision),
                        static_cast<unsigned long long>(iv));
          piece = buf;
          break;
        }
      }
    } catch (const Exception&) {
      try {
        piece = v.AsText();
      } catch (const Exception&) {
        piece.clear();
      }
    }
    if (width > 0 && piece.size() < static_cast<size_t>(width)) {
      size_t pad = static_cast<size_t>(width) - piece.size();
      if (left)
        piece.append(pad, ' ');
      else if (zero && conv != 's')
        piece.insert(piece[0] == '-' ? 1 : 0, pad, '0');
      else
        piece.insert(0, pad, ' ');
    }
    out += piece;
  }
  return out;
}

}  // namespace qbrl
