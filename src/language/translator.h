// TTranslator: the binding of the Simplified/Traditional Chinese text converter library
// libQzlanguage.so (the product's "Qzlanguage.dll"; procedures in qzlanguage_api.h).
//
// Where the library is looked for:
//  - when the environment variable QBRL07_QZLANGUAGE_DIR is set and not empty (read through
//    the platform layer, so a test's platform can supply it), only in that folder;
//  - otherwise by the standard search of the dynamic loader (LD_LIBRARY_PATH, run path,
//    system folders), and then in the folder of the shared object holding this code, so a
//    library installed beside the module is found.
#pragma once

#include <string>

#include "base/dynlib.h"
#include "language/qzlanguage_api.h"

namespace qbrl::language {

class TTranslator {
 public:
  static constexpr const char* kLibraryName = "libQzlanguage.so";
  static constexpr const char* kFolderVariable = "QBRL07_QZLANGUAGE_DIR";

  // Binds the library. Throws qbrl::Exception "Load Library libQzlanguage.so Error!" when it
  // cannot be loaded and "Get Library Procedure Address Error!" when "GBtoBIG5" or
  // "BIG5toGB" is missing.
  TTranslator();
  ~TTranslator() = default;
  TTranslator(const TTranslator&) = delete;
  TTranslator& operator=(const TTranslator&) = delete;

  // Traditional to Simplified ("BIG5toGB") and Simplified to Traditional ("GBtoBIG5").
  // Throws qbrl::Exception when the library reports a failed conversion.
  std::string ToSimplified(const std::string& text) const;
  std::string ToTraditional(const std::string& text) const;

 private:
  void Bind();

  base::DynamicLibrary library_;
  QzConvertProc gbToBig5_ = nullptr;
  QzConvertProc big5ToGb_ = nullptr;
  QzOptionalProc getBig5Data_ = nullptr;  // looked up and kept, not used
  QzOptionalProc getGbData_ = nullptr;
  QzOptionalProc saveOrder_ = nullptr;
};

}  // namespace qbrl::language
