// Variant Format: any pattern with any values gives a text; it never throws.
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "fuzz_util.h"
#include "qbrl07/variant.h"

// Builds a pattern and up to 16 values from the input, where a leading byte picks integer, double,
// Null or text for each value, and hands both to Format.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  qbrl::fuzz::Input in(data, size);
  const std::string pattern = in.Text('\n');
  std::vector<qbrl::Variant> values;
  while (!in.Done() && values.size() < 16) {
    switch (in.Byte() % 4) {
      case 0: {
        long long v = 0;
        for (int i = 0; i < 8; ++i) v = (v << 8) | in.Byte();
        values.emplace_back(v);
        break;
      }
      case 1: {
        double d = 0;
        std::uint8_t b[sizeof d];
        for (auto& x : b) x = in.Byte();
        std::memcpy(&d, b, sizeof d);
        values.emplace_back(d);
        break;
      }
      case 2: values.push_back(qbrl::Variant::Null()); break;
      default: values.emplace_back(in.Text()); break;
    }
  }
  try {
    (void)qbrl::Format(pattern, values);
  } catch (...) {
    // Catching everything turns even an exception of an unexpected type into a reported failure of
    // the property.
    QBRL_FUZZ_CHECK(false, "Format never throws");
  }
  return 0;
}
