// Language files: any file content and any key give the message or the default text.
#include <unistd.h>

#include <cstdint>
#include <fstream>
#include <string>

#include "fuzz_util.h"
#include "language/lang_common.h"

// Splits the input into a key and a file content, writes the content to disk and looks up both the
// fuzzed key and a fixed one.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const std::string path = "/tmp/qbrl07_fuzz_" + std::to_string(::getpid()) + ".Lng";
  qbrl::fuzz::Input in(data, size);
  const std::string key = in.Text('\n');
  const std::string xml = in.Rest();
  {
    // The inner block closes the stream, so the content is written out before ReadLngMessage opens
    // the file.
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(xml.data(), static_cast<std::streamsize>(xml.size()));
  }
  const std::string message = qbrl::language::ReadLngMessage(path, key, "default text");
  if (!qbrl::language::IsLngKey(key)) QBRL_FUZZ_CHECK(message == "default text", "a key that is no XML name is never looked up");
  (void)qbrl::language::ReadLngMessage(path, "sReportNoData", "");
  return 0;
}
