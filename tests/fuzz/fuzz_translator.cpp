// The translator plug-in's conversion procedures, with the calling convention of
// qzlanguage_api.h: any bytes (NULs and invalid UTF-8 included) give a length or -1; a size
// query and a call with a large enough buffer agree; a buffer that is too small is left as
// it is.
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "fuzz_util.h"
#include "language/qzlanguage_api.h"

namespace {

void Check(QzConvertProc convert, const std::vector<char>& src) {
  const int srcLen = static_cast<int>(src.size());
  const int n = convert(src.data(), srcLen, nullptr, 0);
  QBRL_FUZZ_CHECK(n >= -1, "a length or -1");
  if (n < 0) return;
  std::vector<char> dst(static_cast<std::size_t>(n) + 1, '#');
  QBRL_FUZZ_CHECK(convert(src.data(), srcLen, dst.data(), n + 1) == n, "the size query and the call agree");
  QBRL_FUZZ_CHECK(dst[n] == '\0', "the text is terminated");
  if (n > 0) {
    std::vector<char> small(static_cast<std::size_t>(n), '#');
    QBRL_FUZZ_CHECK(convert(src.data(), srcLen, small.data(), n) == n, "a short buffer gets the length");
    for (char c : small) QBRL_FUZZ_CHECK(c == '#', "a short buffer is left as it is");
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // An exact-size copy, so reading past the text's end is seen by the address sanitizer.
  const std::vector<char> src(reinterpret_cast<const char*>(data), reinterpret_cast<const char*>(data) + size);
  Check(GBtoBIG5, src);
  Check(BIG5toGB, src);
  return 0;
}
