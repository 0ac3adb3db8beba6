// TCodeConverter: applies the configured display conversion (Simplified to Traditional
// Chinese and back, through TTranslator) to single values and to arrays of values.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "language/translator.h"
#include "qbrl07/variant.h"

namespace qbrl::language {

enum class TDesignType { dtClient, dtServer };

class TCodeConverter {
 public:
  // Conversion modes: 0 none, 1 Traditional to Simplified, 2 Simplified to Traditional, 4 no
  // conversion although the library is bound (Simplified interface on a Traditional system).
  static constexpr std::uint8_t kNoConversion = 0;
  static constexpr std::uint8_t kToSimplified = 1;
  static constexpr std::uint8_t kToTraditional = 2;
  static constexpr std::uint8_t kBoundNoConversion = 4;

  // Loads the client configuration and binds the converter library when the configured
  // conversion mode is not 0 (so the library's load errors can leave the constructor).
  TCodeConverter();
  ~TCodeConverter() = default;
  TCodeConverter(const TCodeConverter&) = delete;
  TCodeConverter& operator=(const TCodeConverter&) = delete;

  // Copies the code pages and the conversion mode from the client (dtClient) or server
  // (dtServer) configuration. Does not bind or release the library.
  void LoadSettings();

  // The value converted by `mode` (see ConvertValue in code_converter.cpp): texts and numbers
  // become converted texts, arrays are converted element by element.
  Variant ConvertValue(std::uint8_t mode, const Variant& value) const;
  // ConvertValue with UIConvertMode.
  Variant ConvertForDisplay(const Variant& value) const { return ConvertValue(UIConvertMode, value); }

  TTranslator* Translator() const { return translator_.get(); }

  std::string SystemCodePage = "936";
  std::string UICodePage = "936";
  std::string DBCodePage = "936";
  std::uint8_t UIConvertMode = 0;
  TDesignType DesignType = TDesignType::dtClient;

 private:
  Variant ConvertSingle(std::uint8_t mode, const Variant& value) const;

  std::unique_ptr<TTranslator> translator_;
};

}  // namespace qbrl::language
