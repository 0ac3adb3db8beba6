/*
 * Opens the server module as a shared library and creates controllers through its one exported
 * function. The constructor binds that export or throws, so NewController can call it without a
 * check. Separately, ModuleEdition tells the edition of a module file by reading its ELF tables as
 * plain bytes, without loading the library.
 */
#include "host/module_loader.h"

#include <elf.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <vector>

#include "base/library_folder.h"

namespace qbrl::host {

LoadedModule::LoadedModule(const std::string& path) : library_(path) {
  if (!library_.Loaded()) throw std::runtime_error("cannot load module " + path + ": " + library_.LastError());
  export_ = reinterpret_cast<GetSvrControllerFn>(library_.Symbol("GetSvrController"));
  if (!export_) throw std::runtime_error("module " + path + " has no export GetSvrController");
}

std::unique_ptr<TDLLBaseSvrController> LoadedModule::NewController() {
  // The export returns a raw pointer, which the unique_ptr takes over and deletes.
  return std::unique_ptr<TDLLBaseSvrController>(export_());
}

std::string DefaultModulePath() {
  const std::string folder = base::ProgramFolder();
  return (folder.empty() ? std::string(".") : folder) + "/libqbrl07s.so";
}

namespace {

// DT_SONAME of a 64-bit ELF shared library, or empty.
std::string SoName(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  if (!f) return "";
  const std::vector<char> bytes((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
  // Subtracting after the first test avoids the wrap-around that offset + size could suffer with
  // huge values from a damaged file.
  auto fits = [&](size_t offset, size_t size) { return offset <= bytes.size() && size <= bytes.size() - offset; };
  Elf64_Ehdr eh;
  if (!fits(0, sizeof eh)) return "";
  std::memcpy(&eh, bytes.data(), sizeof eh);
  if (std::memcmp(eh.e_ident, ELFMAG, SELFMAG) != 0 || eh.e_ident[EI_CLASS] != ELFCLASS64) return "";
  if (eh.e_shentsize != sizeof(Elf64_Shdr)) return "";
  auto section = [&](size_t index, Elf64_Shdr& sh) {
    const size_t at = eh.e_shoff + index * sizeof(Elf64_Shdr);
    if (index >= eh.e_shnum || !fits(at, sizeof sh)) return false;
    std::memcpy(&sh, bytes.data() + at, sizeof sh);
    return true;
  };
  for (size_t i = 0; i < eh.e_shnum; ++i) {
    Elf64_Shdr dyn, str;
    // The sh_link of a dynamic section is the index of the string table that its name offsets
    // point into.
    if (!section(i, dyn) || dyn.sh_type != SHT_DYNAMIC || !section(dyn.sh_link, str)) continue;
    for (size_t at = dyn.sh_offset; fits(at, sizeof(Elf64_Dyn)) && at + sizeof(Elf64_Dyn) <= dyn.sh_offset + dyn.sh_size;
         at += sizeof(Elf64_Dyn)) {
      Elf64_Dyn d;
      std::memcpy(&d, bytes.data() + at, sizeof d);
      // DT_NULL ends the dynamic array even when the section has room for more entries.
      if (d.d_tag == DT_NULL) break;
      if (d.d_tag != DT_SONAME || d.d_un.d_val >= str.sh_size || !fits(str.sh_offset, str.sh_size)) continue;
      const char* name = bytes.data() + str.sh_offset + d.d_un.d_val;
      // The length is capped at the end of the string table, so a name without a terminator does
      // not run on past it.
      return std::string(name, strnlen(name, str.sh_size - d.d_un.d_val));
    }
  }
  return "";
}

}  // namespace

int ModuleEdition(const std::string& path) {
  std::string name = SoName(path);
  if (name.empty()) name = path.substr(path.rfind('/') == std::string::npos ? 0 : path.rfind('/') + 1);
  // 90 is the fallback: a file whose name lacks the marker, even an unreadable one, counts as
  // edition 9.0.
  return name.find("qbrl07s70") != std::string::npos ? 70 : 90;
}

}  // namespace qbrl::host
