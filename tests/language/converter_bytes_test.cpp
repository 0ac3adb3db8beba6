// The converter plug-in with texts that are not well-formed UTF-8: a cut-off or stray byte
// is copied unconverted, and OpenCC only ever gets complete characters.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "fake_install.h"
#include "language/qzlanguage_api.h"
#include "language/translator.h"
#include "support/test_support.h"

namespace {

using qbrl::language::TTranslator;
using qbrl::test::FakeInstallPlatform;

const std::string kCut = "0123456789abcdef\xe6";  // ends inside a three-byte character

TEST(ConverterBytes, BytesThatAreNoCharacterAreCopied) {
  FakeInstallPlatform os;
  qbrl::platform::ScopedPlatform scope(os);
  TTranslator t;
  struct Case {
    std::string text, traditional;
  };
  const Case cases[] = {
      {kCut, kCut},
      {"简体中文简体中文\xe6\x96", "簡體中文簡體中文\xe6\x96"},
      {"\x80汉字", "\x80漢字"},
      {"汉\xe6\x96字", "漢\xe6\x96字"},
      {"报表\xff\xfe没有", "報表\xff\xfe沒有"},
      {"\xed\xa0\x80汉", "\xed\xa0\x80漢"},  // an encoded surrogate is no character
      {"\xc0\xaf" "汉", "\xc0\xaf" "漢"},      // nor is an overlong form
      {std::string("汉\0\xe6", 5), std::string("漢\0\xe6", 5)},
  };
  for (const Case& c : cases) EXPECT_EQ(t.ToTraditional(c.text), c.traditional) << c.text;
  EXPECT_EQ(t.ToSimplified("報表沒有信息\xe6\x96"), "报表没有信息\xe6\x96");
}

// In a child process: OpenCC replaced by the strict stand-in, a fresh copy of the plug-in
// converts each text; the exit status is the number of over-long reads, or 100 + the index
// of a text that did not come back unchanged.
int StrictChild(const std::string& plugin) {
  const char* texts[] = {"0123456789abcdef\xe6", "abc\xf0\x9f\x98", "\xe6", "\x80zz", "ok \xe6\x96\x87"};
  if (!dlopen(STRICT_OPENCC_PATH, RTLD_NOW | RTLD_GLOBAL)) return 99;
  void* lib = dlopen(plugin.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!lib) return 98;
  auto convert = reinterpret_cast<QzConvertProc>(dlsym(lib, QZLANGUAGE_GB_TO_BIG5));
  auto overreads = reinterpret_cast<int (*)()>(dlsym(RTLD_DEFAULT, "strict_opencc_overreads"));
  if (!convert || !overreads) return 97;
  for (int i = 0; i < static_cast<int>(std::size(texts)); ++i) {
    const std::string in = texts[i];
    char out[64];
    const int n = convert(in.data(), static_cast<int>(in.size()), out, sizeof out);
    if (n < 0 || std::string(out, n) != in) return 100 + i;
  }
  return overreads();
}

TEST(ConverterBytes, OpenCcGetsOnlyCompleteCharacters) {
  const std::string dir = qbrl::test::MakeTempDir("strictcc");
  const std::string plugin = dir + "/libQzlanguage.so";
  std::filesystem::copy_file(FakeInstallPlatform::BuiltPluginFolder() + "/libQzlanguage.so", plugin);
  const pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) _exit(StrictChild(plugin));
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  std::filesystem::remove_all(dir);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "over-long reads, or 100 + the text that came back changed";
}

}  // namespace
