// Loading the module as a host does: dlopen by path, GetSvrController bound by name.
#pragma once

#include <memory>
#include <string>

#include "base/dynlib.h"
#include "qbrl07/controller.h"

namespace qbrl::host {

class LoadedModule {
 public:
  // Throws std::runtime_error when the library or its export cannot be found.
  explicit LoadedModule(const std::string& path);

  // A new controller, owned by the caller.
  std::unique_ptr<TDLLBaseSvrController> NewController();

 private:
  base::DynamicLibrary library_;
  GetSvrControllerFn export_ = nullptr;
};

// The edition 9.0 module installed beside this program.
std::string DefaultModulePath();

// The edition of a module file (90 or 70), told by the library's own name (its ELF SONAME,
// which a copy or a rename keeps: "libqbrl07s70.so" is edition 7.0), else by the file name.
int ModuleEdition(const std::string& path);

}  // namespace qbrl::host
