/* A libQzlanguage.so that lacks "GBtoBIG5": the binding must refuse it. */
__attribute__((visibility("default"))) int BIG5toGB(const char* src, int srcLen, char* dst, int dstSize) {
  (void)src;
  (void)dst;
  (void)dstSize;
  return srcLen;
}
