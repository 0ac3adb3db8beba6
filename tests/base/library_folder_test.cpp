// The folder of the library (or program) that holds a piece of code, and keeping a library
// loaded.
#include "base/library_folder.h"

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <filesystem>

#include "base/dynlib.h"
#include "support/test_support.h"

namespace {

void CodeOfThisProgram() {}

std::string Canonical(const std::string& path) { return std::filesystem::weakly_canonical(path).string(); }

TEST(LibraryFolder, IsTheFolderOfTheLibraryThatHoldsTheCode) {
  const std::string build = Canonical(qbrl::test::BinaryDir());
  qbrl::base::DynamicLibrary module(qbrl::test::BinaryDir() + "/libqbrl07s.so");
  ASSERT_TRUE(module.Loaded()) << module.LastError();
  const std::string moduleFolder = qbrl::base::LibraryFolder(module.Symbol("GetSvrController"));
  EXPECT_EQ(Canonical(moduleFolder), build);
  EXPECT_TRUE(std::filesystem::path(moduleFolder).is_absolute());

  const std::string own = qbrl::base::LibraryFolder(reinterpret_cast<const void*>(&CodeOfThisProgram));
  EXPECT_EQ(own, qbrl::base::ProgramFolder());
  EXPECT_EQ(Canonical(own), Canonical(std::filesystem::read_symlink("/proc/self/exe").parent_path().string()));
  EXPECT_EQ(qbrl::base::LibraryFolder(nullptr), "");
}

TEST(LibraryFolder, KeepLoadedOutlivesTheLastClose) {
  const std::string path = qbrl::test::BinaryDir() + "/libqbrl07s70.so";
  {
    qbrl::base::DynamicLibrary module(path);
    ASSERT_TRUE(module.Loaded()) << module.LastError();
    EXPECT_TRUE(qbrl::base::KeepLoaded(module.Symbol("GetSvrController")));
  }
  void* still = ::dlopen(path.c_str(), RTLD_NOW | RTLD_NOLOAD);
  EXPECT_NE(still, nullptr);
  if (still) ::dlclose(still);
  EXPECT_FALSE(qbrl::base::KeepLoaded(nullptr));
}

}  // namespace
