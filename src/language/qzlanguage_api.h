// The procedures of the Simplified/Traditional Chinese text converter library
// (libQzlanguage.so, "Qzlanguage.dll" of the product), shared by the module, which binds them
// by name, and by the library in plugins/qzlanguage, which exports them.
//
// Texts are UTF-8. A conversion procedure receives the source text as a pointer and a byte
// length (the text need not be NUL-terminated and may hold NUL bytes) and a destination buffer
// of dstSize bytes. It returns the length in bytes of the whole converted text (without a
// terminating NUL), or -1 when the conversion failed. When that length is smaller than
// dstSize, the text and a terminating NUL are written to dst; otherwise dst is left as it is,
// and the caller calls again with a buffer of at least the returned length + 1. dst may be
// null when dstSize is 0 (a pure size query). The procedures never throw and keep no pointer
// to either buffer.
//
// The three optional procedures take nothing and return 0; the module looks them up and keeps
// them but never calls them.
#pragma once

#ifdef __cplusplus
extern "C" {
#endif

typedef int (*QzConvertProc)(const char* src, int srcLen, char* dst, int dstSize);
typedef int (*QzOptionalProc)(void);

// Names under which the procedures are exported.
#define QZLANGUAGE_GB_TO_BIG5 "GBtoBIG5"       /* Simplified to Traditional */
#define QZLANGUAGE_BIG5_TO_GB "BIG5toGB"       /* Traditional to Simplified */
#define QZLANGUAGE_GET_BIG5_DATA "GetBIG5Data" /* optional */
#define QZLANGUAGE_GET_GB_DATA "GetGBData"     /* optional */
#define QZLANGUAGE_SAVE_ORDER "SaveOrder"      /* optional */

int GBtoBIG5(const char* src, int srcLen, char* dst, int dstSize);
int BIG5toGB(const char* src, int srcLen, char* dst, int dstSize);
int GetBIG5Data(void);
int GetGBData(void);
int SaveOrder(void);

#ifdef __cplusplus
}
#endif
