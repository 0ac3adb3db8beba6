#include "base/library_folder.h"

#include <dlfcn.h>
#include <link.h>

#include <filesystem>
#include <system_error>

namespace qbrl::base {

std::string LibraryFolder(const void* code) {
  Dl_info info{};
  link_map* map = nullptr;
  if (::dladdr1(code, &info, reinterpret_cast<void**>(&map), RTLD_DL_LINKMAP) == 0) return std::string();
  // The program itself has no name in the loader's list (dladdr would answer with argv[0]).
  if (map && map->l_name && *map->l_name == '\0') return ProgramFolder();
  if (info.dli_fname == nullptr || *info.dli_fname == '\0') return std::string();
  std::error_code ec;
  const std::filesystem::path own = std::filesystem::absolute(info.dli_fname, ec);
  return ec ? std::string() : own.parent_path().string();
}

std::string ProgramFolder() {
  std::error_code ec;
  const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", ec);
  return ec ? std::string() : self.parent_path().string();
}

bool KeepLoaded(const void* code) {
  Dl_info info{};
  if (::dladdr(code, &info) == 0 || info.dli_fname == nullptr) return false;
  return ::dlopen(info.dli_fname, RTLD_NOW | RTLD_NOLOAD | RTLD_NODELETE) != nullptr;
}

}  // namespace qbrl::base
