/*
 * Loads a report module and hands out the controllers its exported function makes, and tells a
 * module's edition from the file alone. The LoadedModule constructor either finds the export or
 * throws, so NewController calls the pointer without a check. ModuleEdition loads nothing, which
 * lets a caller refuse a module before any of its code runs.
 */
#include "host/module_loader.h"

#include <elf.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <stdexcept>
#include <vector>

#include "base/library_folder.h"

namespace qbrl::host {

LoadedModule::LoadedModule(const std::string& path) : library_(path) {
  if (!library_.Loaded()) throw std::runtime_error("cannot load module " + path + ": " + library_.LastError());
  export_ = reinterpret_cast<GetSvrControllerFn>(library_.Symbol("GetSvrController"));
  if (!export_) throw std::runtime_error("module " + path + " has no export GetSvrController");
}

// A null from the export becomes an empty pointer, which the caller has to test for.
std::unique_ptr<TDLLBaseSvrController> LoadedModule::NewController() {
  return std::unique_ptr<TDLLBaseSvrController>(export_());
}

std::string DefaultModulePath() {
  const std::string folder = base::ProgramFolder();
  return (folder.empty() ? std::string(".") : folder) + "/libqbrl07s.so";
}

namespace {

// DT_SONAME of a 64-bit ELF shared library, or empty. Only the parts it needs are read: the
// header, the section headers, the dynamic section and its strings (a library built with its
// debugging information runs to tens of megabytes).
std::string SoName(const std::string& path) {
  // Opened at the end so that tellg gives the file size, the bound for every later read.
  std::ifstream f(path, std::ios::binary | std::ios::ate);
  if (!f) return "";
  const auto size = static_cast<std::uint64_t>(f.tellg());
  auto read = [&](std::uint64_t offset, void* into, std::uint64_t n) {
    // Compared by subtraction because offset + n could wrap around. With size 100 and offset 90, n
    // = 20 exceeds the 10 bytes left and is refused.
    if (offset > size || n > size - offset) return false;
    f.seekg(static_cast<std::streamoff>(offset));
    return static_cast<bool>(f.read(static_cast<char*>(into), static_cast<std::streamsize>(n)));
  };
  Elf64_Ehdr eh;
  if (!read(0, &eh, sizeof eh)) return "";
  if (std::memcmp(eh.e_ident, ELFMAG, SELFMAG) != 0 || eh.e_ident[EI_CLASS] != ELFCLASS64) return "";
  if (eh.e_shentsize != sizeof(Elf64_Shdr)) return "";
  std::vector<Elf64_Shdr> sections(eh.e_shnum);
  if (sections.empty() || !read(eh.e_shoff, sections.data(), sections.size() * sizeof(Elf64_Shdr))) return "";
  for (const Elf64_Shdr& dyn : sections) {
    // For a dynamic section, sh_link is the index of the section holding its strings.
    if (dyn.sh_type != SHT_DYNAMIC || dyn.sh_link >= sections.size()) continue;
    const Elf64_Shdr& str = sections[dyn.sh_link];
    std::vector<Elf64_Dyn> entries(dyn.sh_size / sizeof(Elf64_Dyn));
    if (entries.empty() || !read(dyn.sh_offset, entries.data(), entries.size() * sizeof(Elf64_Dyn))) continue;
    for (const Elf64_Dyn& d : entries) {
      if (d.d_tag == DT_NULL) break;
      if (d.d_tag != DT_SONAME || d.d_un.d_val >= str.sh_size) continue;
      // The name's length is not stored, so up to 4096 bytes are read, fewer near the table's end,
      // and the result is cut at the first NUL.
      std::string name(static_cast<std::size_t>(std::min<std::uint64_t>(str.sh_size - d.d_un.d_val, 4096)), '\0');
      if (!read(str.sh_offset + d.d_un.d_val, name.data(), name.size())) return "";
      return name.substr(0, strnlen(name.c_str(), name.size()));
    }
  }
  return "";
}

}  // namespace

// The SONAME goes before the file name, so a renamed 7.0 library is still recognised. A file that
// cannot be read is judged by its name, and whatever lacks the 7.0 mark counts as 90.
int ModuleEdition(const std::string& path) {
  std::string name = SoName(path);
  if (name.empty()) name = path.substr(path.rfind('/') == std::string::npos ? 0 : path.rfind('/') + 1);
  return name.find("qbrl07s70") != std::string::npos ? 70 : 90;
}

}  // namespace qbrl::host
