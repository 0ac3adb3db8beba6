// Request files of the host: any text either gives a request or is refused with a reason.
#include <cstdint>
#include <stdexcept>
#include <string>

#include "host/request_json.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  try {
    const qbrl::Variant request = qbrl::host::ParseRequest(text);
    (void)request.AsText();
  } catch (const std::exception&) {
  }
  return 0;
}
