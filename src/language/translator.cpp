/*
 * Converts text between Simplified and Traditional Chinese through a library loaded at run time.
 * The constructor binds the library and throws when it or either conversion procedure can't be
 * found. Both conversions then go through Convert, which handles the buffer size and turns a
 * failed call into an exception.
 */
#include "language/translator.h"

#include <climits>

#include "base/library_folder.h"
#include "platform/platform.h"
#include "qbrl07/exception.h"
#include "qbrl07/variant.h"

namespace qbrl::language {

namespace {

template <class Proc>
Proc Lookup(base::DynamicLibrary& lib, const char* name) {
  return reinterpret_cast<Proc>(lib.Symbol(name));
}

// Calls a conversion procedure; the first buffer is usually large enough, otherwise the
// returned size tells how much is needed.
std::string Convert(QzConvertProc proc, const char* name, const std::string& text) {
  // The limit keeps the buffer size computed below, one and a half times the text plus 16, within
  // the int the procedure takes.
  if (text.size() > static_cast<std::size_t>(INT_MAX / 2)) throw Exception(Format("Call Library Procedure %s Error!", {name}));
  std::string out(text.size() + text.size() / 2 + 16, '\0');
  int n = proc(text.data(), static_cast<int>(text.size()), out.data(), static_cast<int>(out.size()));
  // A length equal to the buffer size is also too small, because the terminating NUL needs a byte:
  // 100 bytes of text get a buffer of 166, and a returned 166 leads to a second call with 167.
  // Below INT_MAX, adding one can't overflow the int.
  if (n >= 0 && static_cast<std::size_t>(n) >= out.size() && n < INT_MAX) {
    out.assign(static_cast<std::size_t>(n) + 1, '\0');
    n = proc(text.data(), static_cast<int>(text.size()), out.data(), static_cast<int>(out.size()));
  }
  // Catches a reported failure as well as a second call that still asks for more room.
  if (n < 0 || static_cast<std::size_t>(n) >= out.size()) throw Exception(Format("Call Library Procedure %s Error!", {name}));
  out.resize(static_cast<std::size_t>(n));
  return out;
}

}  // namespace

TTranslator::TTranslator() { Bind(); }

void TTranslator::Bind() {
  if (library_.Loaded()) return;
  const auto folder = platform::Platform::Current().GetEnv(kFolderVariable);
  // A folder set in the environment is the only place tried; the default search and the folder of
  // this code are skipped even if loading from it fails.
  if (folder && !folder->empty()) {
    library_.Open(platform::JoinPath(*folder, kLibraryName));
  } else if (!library_.Open(kLibraryName)) {
    // Beside the shared object (or program) that holds this code.
    const std::string own = base::LibraryFolder(reinterpret_cast<const void*>(&Convert));
    if (!own.empty()) library_.Open(platform::JoinPath(own, kLibraryName));
  }
  if (!library_.Loaded()) throw Exception(Format("Load Library %s Error!", {kLibraryName}));

  gbToBig5_ = Lookup<QzConvertProc>(library_, QZLANGUAGE_GB_TO_BIG5);
  big5ToGb_ = Lookup<QzConvertProc>(library_, QZLANGUAGE_BIG5_TO_GB);
  getBig5Data_ = Lookup<QzOptionalProc>(library_, QZLANGUAGE_GET_BIG5_DATA);
  getGbData_ = Lookup<QzOptionalProc>(library_, QZLANGUAGE_GET_GB_DATA);
  saveOrder_ = Lookup<QzOptionalProc>(library_, QZLANGUAGE_SAVE_ORDER);
  // The other three procedures may be absent, so their pointers can be null.
  if (!gbToBig5_ || !big5ToGb_) throw Exception("Get Library Procedure Address Error!");
}

std::string TTranslator::ToSimplified(const std::string& text) const {
  return big5ToGb_ ? Convert(big5ToGb_, QZLANGUAGE_BIG5_TO_GB, text) : text;
}

std::string TTranslator::ToTraditional(const std::string& text) const {
  return gbToBig5_ ? Convert(gbToBig5_, QZLANGUAGE_GB_TO_BIG5, text) : text;
}

}  // namespace qbrl::language
