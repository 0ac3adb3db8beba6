// Variant: the tagged value of the host interface. Request parameters, condition entries,
// report lines and configuration tables are Variants.
//
// A Variant is empty, null, an integer, a floating-point number, a Boolean, a date, a text
// (UTF-8) or an array of Variants with explicit bounds in one or two dimensions. Empty and
// null are distinct. Copies are deep: changing a copy of an array never changes the original.
//
// Conversions (AsText, AsInt, AsFloat, AsBool, AsDate) follow the product's rules: null and
// empty read as empty text; empty reads as 0 and false; null cannot be read as a number,
// Boolean or date; a text is read as a number only when all of it is one (blanks around it
// allowed). A failed conversion throws qbrl::ConvertError, an index outside an array's bounds
// (or into a value that is no array) throws qbrl::RangeError; both are qbrl::Exception.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

#include "qbrl07/exception.h"

namespace qbrl {

// A date as the product counts it: days since 1899-12-30, the fraction being the time of day.
struct DateValue {
  double serial = 0;
};

DateValue EncodeDate(int year, int month, int day);  // throws ConvertError on an impossible date
bool TryEncodeDate(int year, int month, int day, DateValue& out);
void DecodeDate(DateValue date, int& year, int& month, int& day);
void DecodeTime(DateValue date, int& hour, int& minute, int& second);

class Variant {
 public:
  enum class Type { Empty, Null, Integer, Float, Boolean, Date, Text, Array };

  Variant() = default;
  Variant(int v) : type_(Type::Integer), int_(v) {}
  Variant(long v) : type_(Type::Integer), int_(v) {}
  Variant(long long v) : type_(Type::Integer), int_(v) {}
  Variant(unsigned v) : type_(Type::Integer), int_(v) {}
  Variant(double v) : type_(Type::Float), float_(v) {}
  Variant(bool v) : type_(Type::Boolean), int_(v ? 1 : 0) {}
  Variant(DateValue v) : type_(Type::Date), float_(v.serial) {}
  Variant(const char* v) : type_(Type::Text), text_(v ? v : "") {}
  Variant(std::string v) : type_(Type::Text), text_(std::move(v)) {}

  Variant(const Variant& other);
  // A moved-from Variant is empty.
  Variant(Variant&& other) noexcept;
  Variant& operator=(const Variant& other);
  Variant& operator=(Variant&& other) noexcept;
  ~Variant() = default;

  static Variant Null();
  // One-dimensional array with bounds low..high (high = low - 1 gives an empty array).
  static Variant Array(int low, int high);
  // Two-dimensional array, rows low1..high1, columns low2..high2.
  static Variant Array2(int low1, int high1, int low2, int high2);
  // One-dimensional array with low bound 0 holding the given values.
  static Variant List(std::initializer_list<Variant> values);
  static Variant List(const std::vector<Variant>& values);
  static Variant List(std::vector<Variant>&& values);

  Type type() const noexcept { return type_; }
  bool IsEmpty() const noexcept { return type_ == Type::Empty; }
  bool IsNull() const noexcept { return type_ == Type::Null; }
  bool IsEmptyOrNull() const noexcept { return type_ == Type::Empty || type_ == Type::Null; }
  bool IsArray() const noexcept { return type_ == Type::Array; }
  bool IsText() const noexcept { return type_ == Type::Text; }
  bool IsNumber() const noexcept { return type_ == Type::Integer || type_ == Type::Float; }
  // The text of a text value, without copying it; nullptr for a value of any other type.
  const std::string* TextPtr() const noexcept { return type_ == Type::Text ? &text_ : nullptr; }
  // Name of the type as conversion errors print it ("Null", "String", ...).
  const char* TypeName() const noexcept;

  // Array shape. Dimensions are counted from 1. On a value that is no array DimCount() is 0
  // and the bounds throw RangeError.
  int DimCount() const noexcept;
  int LowBound(int dim = 1) const;
  int HighBound(int dim = 1) const;
  int Count(int dim = 1) const { return HighBound(dim) - LowBound(dim) + 1; }
  // Element access; indices are checked against the bounds (RangeError).
  Variant& operator[](int index);
  const Variant& operator[](int index) const;
  Variant& At(int row, int column);
  const Variant& At(int row, int column) const;
  // Changes the high bound of a one-dimensional array, keeping the elements that stay.
  void Redim(int high);

  // Conversions; see the header comment for the rules.
  std::string AsText() const;
  long long AsInt() const;
  double AsFloat() const;
  bool AsBool() const;
  DateValue AsDate() const;

  // Comparison as variants: numbers compare as numbers, a text compared with a number is read
  // as a number ("437" equals 437; a text that is no number is unequal), texts compare
  // exactly, empty equals empty text and 0, null equals nothing (not even null), arrays
  // compare element by element.
  bool Equals(const Variant& other) const;
  friend bool operator==(const Variant& a, const Variant& b) { return a.Equals(b); }
  friend bool operator!=(const Variant& a, const Variant& b) { return !a.Equals(b); }

  // Variant addition as the grouped totals use it: numbers add (integer + integer stays an
  // integer), empty counts as 0, texts that are numbers are read as numbers. Null yields null.
  friend Variant operator+(const Variant& a, const Variant& b);

 private:
  struct ArrayData;
  Type type_ = Type::Empty;
  long long int_ = 0;
  double float_ = 0;
  std::string text_;
  std::shared_ptr<ArrayData> array_;  // never shared: copies are deep
};

// Text of a floating-point number as the product writes it: the shortest form with up to 15
// significant digits, no exponent for ordinary magnitudes ("3", "1.5", "0.05").
std::string FloatToText(double value);

// Format(pattern, values) fills a pattern with values, the way the product's messages and
// numbers are written. Placeholders: %s (the value as text), %d (integer; "%.Nd" pads with
// zeros to N digits), %f ("%.Nf" and "%0.Nf": N decimals; 6 without a precision, as
// printf), %x ("%.Nx": lower-case hexadecimal, zero-padded to N digits) and %% (a percent
// sign). A width may stand before the point ("%8.2f").
//
// Values beyond the pattern's placeholders are ignored. A placeholder without a value is
// written as it stands in the pattern ("%s" stays "%s"). A value that does not suit its
// placeholder (a text that is no number for %d) is written as its text, as %s would write
// it. Format never throws for a bad pattern or values: an unknown conversion letter is
// copied as it stands.
//
// Width and precision are clamped to kFormatMaxWidth: a larger number (however many digits)
// counts as kFormatMaxWidth, so no placeholder pads to more than that many characters or
// keeps more than that many of a %s text. (Numbers are limited further: at most 64 digits
// for %d and %x, 30 decimals for %f.)
inline constexpr int kFormatMaxWidth = 1024;
std::string Format(const std::string& pattern, const std::vector<Variant>& values);

}  // namespace qbrl
