// The INI reader: any file content, read through every kind of lookup, never crashes; keys
// listed by a section can be read back.
#include <cstdint>
#include <string>

#include "fuzz_util.h"
#include "platform/ini.h"
#include "platform/platform.h"

namespace {

// Serves the fuzzer's bytes as the one file there is.
class TextPlatform : public qbrl::platform::Platform {
 public:
  std::string text;
  std::string ReadFile(const std::string&) override { return text; }
  bool FileExists(const std::string&) override { return true; }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  qbrl::fuzz::Input in(data, size);
  const std::string section = in.Text('\n');
  const std::string key = in.Text('\n');
  TextPlatform platform;
  platform.text = in.Rest();
  qbrl::platform::ScopedPlatform scoped(platform);
  const qbrl::platform::IniFile ini("/fuzz/MarovanS.ini");
  for (const std::string& s : {section, std::string("DBE Setting"), std::string()}) {
    (void)ini.SectionExists(s);
    (void)ini.ReadString(s, key, "default");
    (void)ini.ReadInteger(s, key, -1);
    for (const std::string& k : ini.ReadSection(s)) (void)ini.ReadString(s, k, "");
    (void)ini.ReadSectionValues(s);
  }
  int value = 0;
  (void)qbrl::platform::ParseIniInteger(key, value);
  return 0;
}
