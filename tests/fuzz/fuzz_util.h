// Helpers shared by the fuzz harnesses: a reader that takes the fuzzer's bytes apart into
// choices and texts, and a check that stops the run with a message when a property fails.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace qbrl::fuzz {

// A failed property is a finding: print it and abort, so libFuzzer keeps the input.
#define QBRL_FUZZ_CHECK(cond, what)                                                     \
  do {                                                                                 \
    if (!(cond)) {                                                                     \
      std::fprintf(stderr, "fuzz property failed: %s (%s:%d)\n", what, __FILE__, __LINE__); \
      std::abort();                                                                    \
    }                                                                                  \
  } while (0)

class Input {
 public:
  Input(const std::uint8_t* data, std::size_t size) : p_(data), n_(size) {}
  bool Done() const { return n_ == 0; }
  std::uint8_t Byte() {
    if (n_ == 0) return 0;
    --n_;
    return *p_++;
  }
  // A text up to the next separator byte (consumed) or the end.
  std::string Text(char separator = '\x1f') {
    std::string out;
    while (n_ > 0) {
      const char c = static_cast<char>(*p_++);
      --n_;
      if (c == separator) break;
      out += c;
    }
    return out;
  }
  std::string Rest() {
    std::string out(reinterpret_cast<const char*>(p_), n_);
    p_ += n_;
    n_ = 0;
    return out;
  }

 private:
  const std::uint8_t* p_;
  std::size_t n_;
};

}  // namespace qbrl::fuzz
