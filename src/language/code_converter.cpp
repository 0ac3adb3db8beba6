#include "language/code_converter.h"

#include "config/marovan_ini.h"

namespace qbrl::language {

TCodeConverter::TCodeConverter() {
  DesignType = TDesignType::dtClient;
  LoadSettings();
  if (UIConvertMode != kNoConversion) translator_ = std::make_unique<TTranslator>();
}

namespace {

template <class Reader>
void CopySettings(const Reader& ini, TCodeConverter& c) {
  c.SystemCodePage = ini.SystemCodePage;
  c.UICodePage = ini.UICodePage;
  c.DBCodePage = ini.DBCodePage;
  c.UIConvertMode = static_cast<std::uint8_t>(ini.UIConvertMode);
}

}  // namespace

void TCodeConverter::LoadSettings() {
  switch (DesignType) {
    case TDesignType::dtClient: {
      config::TMarovanIniC ini;
      CopySettings(ini, *this);
      break;
    }
    case TDesignType::dtServer: {
      config::TMarovanIniS ini;
      CopySettings(ini, *this);
      break;
    }
  }
}

// A single value becomes the converted text of its text form (modes 1 and 2); other modes
// leave it as it is.
Variant TCodeConverter::ConvertSingle(std::uint8_t mode, const Variant& value) const {
  if (mode == kToSimplified) return Variant(translator_->ToSimplified(value.AsText()));
  if (mode == kToTraditional) return Variant(translator_->ToTraditional(value.AsText()));
  return value;
}

// Nothing is converted with mode 0, without a bound library, or for an empty or null value.
// One-dimensional arrays: nested arrays are converted recursively, every other element as a
// single value. Two-dimensional arrays: every cell goes through ConvertValue.
Variant TCodeConverter::ConvertValue(std::uint8_t mode, const Variant& value) const {
  Variant result = value;
  if (mode == kNoConversion || !translator_ || value.IsEmptyOrNull()) return result;
  if (!value.IsArray()) return ConvertSingle(mode, value);

  if (value.DimCount() == 1) {
    for (int i = value.LowBound(); i <= value.HighBound(); ++i) {
      const Variant& item = value[i];
      result[i] = item.IsArray() ? ConvertValue(mode, item) : ConvertSingle(mode, item);
    }
  } else if (value.DimCount() == 2) {
    for (int r = value.LowBound(1); r <= value.HighBound(1); ++r)
      for (int c = value.LowBound(2); c <= value.HighBound(2); ++c) result.At(r, c) = ConvertValue(mode, value.At(r, c));
  }
  return result;
}

}  // namespace qbrl::language
