// Code page conversion: any bytes in any of the product's code pages convert both ways and
// are counted, never crash; UTF-8 that holds only ASCII survives a round trip.
#include <cstdint>
#include <string>

#include "fuzz_util.h"
#include "platform/codepage.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  qbrl::fuzz::Input in(data, size);
  static const int kPages[] = {936, 950, 437, 65001, 1252, 0, -1};
  const int page = kPages[in.Byte() % (sizeof kPages / sizeof kPages[0])];
  const std::string text = in.Rest();
  using namespace qbrl::platform;
  (void)CodePageByteLength(text, page);
  (void)CodePageCharset(page);
  const std::string bytes = Utf8ToCodePage(text, page);
  (void)CodePageToUtf8(bytes, page);
  (void)CodePageToUtf8(text, page);
  (void)DecodeTextFile(text);
  bool ascii = true;
  for (unsigned char c : text) ascii = ascii && c < 0x80;
  if (ascii && (page == 936 || page == 950 || page == 65001))
    QBRL_FUZZ_CHECK(CodePageToUtf8(Utf8ToCodePage(text, page), page) == text, "ASCII text survives a round trip");
  return 0;
}
