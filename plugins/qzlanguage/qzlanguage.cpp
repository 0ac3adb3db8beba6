// libQzlanguage.so: the Simplified/Traditional Chinese text converter over OpenCC.
// "GBtoBIG5" converts Simplified to Traditional ("s2t.json"), "BIG5toGB" Traditional to
// Simplified ("t2s.json"); texts are UTF-8 (bytes that are not well-formed UTF-8 are copied
// unconverted). The calling convention is in qzlanguage_api.h.
#include "language/qzlanguage_api.h"
#include "utf8_runs.h"

#include <opencc.h>

#include <climits>
#include <cstring>
#include <mutex>
#include <string>

#define QZ_EXPORT __attribute__((visibility("default")))

namespace {

// One OpenCC converter per direction, opened on first use and kept until the library unloads.
class Converter {
 public:
  explicit Converter(const char* config) : config_(config) {}
  Converter(const Converter&) = delete;
  Converter& operator=(const Converter&) = delete;
  ~Converter() {
    if (handle_ != nullptr && handle_ != reinterpret_cast<opencc_t>(-1)) opencc_close(handle_);
  }

  // Converts src into out; false when OpenCC is unavailable or rejects the text.
  bool Convert(const char* src, std::size_t len, std::string& out) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (handle_ == nullptr) handle_ = opencc_open(config_);
    if (handle_ == reinterpret_cast<opencc_t>(-1)) return false;
    if (len == 0) {
      out.clear();
      return true;
    }
    // OpenCC reads NUL-terminated, well-formed text: runs of complete characters are
    // converted, and every other byte (a NUL, a stray or cut-off byte) is copied as it is.
    out.clear();
    std::size_t pos = 0;
    while (pos < len) {
      const std::size_t run = qzlanguage::Utf8RunLength(src + pos, len - pos);
      if (run > 0) {
        const std::string piece(src + pos, run);
        char* converted = opencc_convert_utf8(handle_, piece.c_str(), piece.size());
        if (converted == nullptr || converted == reinterpret_cast<char*>(-1)) return false;
        out += converted;
        opencc_convert_utf8_free(converted);
        pos += run;
      }
      if (pos < len) out += src[pos++];
    }
    return true;
  }

 private:
  const char* config_;
  opencc_t handle_ = nullptr;
  std::mutex mutex_;
};

Converter& SimplifiedToTraditional() {
  static Converter c(OPENCC_DEFAULT_CONFIG_SIMP_TO_TRAD);
  return c;
}

Converter& TraditionalToSimplified() {
  static Converter c(OPENCC_DEFAULT_CONFIG_TRAD_TO_SIMP);
  return c;
}

int Run(Converter& (*which)(), const char* src, int srcLen, char* dst, int dstSize) {
  try {
    if (srcLen < 0 || (src == nullptr && srcLen > 0) || dstSize < 0 || (dst == nullptr && dstSize > 0)) return -1;
    std::string out;
    if (!which().Convert(src, static_cast<std::size_t>(srcLen), out)) return -1;
    if (out.size() >= static_cast<std::size_t>(INT_MAX)) return -1;
    const int n = static_cast<int>(out.size());
    if (n < dstSize) {
      std::memcpy(dst, out.data(), out.size());
      dst[n] = '\0';
    }
    return n;
  } catch (...) {
    return -1;
  }
}

}  // namespace

extern "C" {

QZ_EXPORT int GBtoBIG5(const char* src, int srcLen, char* dst, int dstSize) {
  return Run(SimplifiedToTraditional, src, srcLen, dst, dstSize);
}

QZ_EXPORT int BIG5toGB(const char* src, int srcLen, char* dst, int dstSize) {
  return Run(TraditionalToSimplified, src, srcLen, dst, dstSize);
}

// The product's library loads and saves its conversion tables through these; OpenCC keeps its
// own dictionaries, so they do nothing here.
QZ_EXPORT int GetBIG5Data(void) { return 0; }
QZ_EXPORT int GetGBData(void) { return 0; }
QZ_EXPORT int SaveOrder(void) { return 0; }

}  // extern "C"
