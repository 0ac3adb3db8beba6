// Loading the module as a host does: dlopen by path, GetSvrController bound by name.
#pragma once

#include <memory>
#include <string>

#include "qbrl07/controller.h"

namespace qbrl::host {

class LoadedModule {
 public:
  // Throws std::runtime_error when the library or its export cannot be found.
  explicit LoadedModule(const std::string& path);
  ~LoadedModule();
  LoadedModule(const LoadedModule&) = delete;
  LoadedModule& operator=(const LoadedModule&) = delete;

  // A new controller, owned by the caller.
  std::unique_ptr<TDLLBaseSvrController> NewController();

 private:
  void* handle_ = nullptr;
  GetSvrControllerFn export_ = nullptr;
};

// The edition 9.0 module installed beside this program.
std::string DefaultModulePath();

}  // namespace qbrl::host
