/* A stand-in for OpenCC's C interface that reads its input as OpenCC does (a character's
 * length from its first byte) and counts every character that would run past the given
 * length. It converts nothing: the result is the input. Loaded ahead of the real library. */
#include <stdlib.h>
#include <string.h>

#define EXPORT __attribute__((visibility("default")))

static int overreads = 0;

EXPORT int strict_opencc_overreads(void) { return overreads; }

EXPORT void* opencc_open(const char* config) {
  (void)config;
  return (void*)&overreads;
}

EXPORT int opencc_close(void* handle) {
  (void)handle;
  return 0;
}

EXPORT char* opencc_convert_utf8(void* handle, const char* input, size_t length) {
  (void)handle;
  size_t i = 0;
  while (i < length) {
    const unsigned char c = (unsigned char)input[i];
    size_t n = (c & 0x80) == 0 ? 1 : (c & 0xE0) == 0xC0 ? 2 : (c & 0xF0) == 0xE0 ? 3 : (c & 0xF8) == 0xF0 ? 4 : 0;
    if (n == 0) return (char*)-1; /* OpenCC rejects such a byte */
    if (i + n > length) {
      ++overreads;
      break;
    }
    i += n;
  }
  char* out = malloc(length + 1);
  memcpy(out, input, length);
  out[length] = '\0';
  return out;
}

EXPORT void opencc_convert_utf8_free(char* text) { free(text); }
