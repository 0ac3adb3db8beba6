#include "host/module_loader.h"

#include <dlfcn.h>
#include <unistd.h>

#include <stdexcept>

namespace qbrl::host {

LoadedModule::LoadedModule(const std::string& path) {
  handle_ = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!handle_) {
    const char* e = ::dlerror();
    throw std::runtime_error("cannot load module " + path + ": " + (e ? e : "unknown error"));
  }
  export_ = reinterpret_cast<GetSvrControllerFn>(::dlsym(handle_, "GetSvrController"));
  if (!export_) {
    ::dlclose(handle_);
    handle_ = nullptr;
    throw std::runtime_error("module " + path + " has no export GetSvrController");
  }
}

LoadedModule::~LoadedModule() {
  if (handle_) ::dlclose(handle_);
}

std::unique_ptr<TDLLBaseSvrController> LoadedModule::NewController() {
  return std::unique_ptr<TDLLBaseSvrController>(export_());
}

std::string DefaultModulePath() {
  char buf[4096];
  ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf - 1);
  std::string exe = n > 0 ? std::string(buf, static_cast<size_t>(n)) : std::string();
  size_t slash = exe.rfind('/');
  std::string dir = slash == std::string::npos ? "." : exe.substr(0, slash);
  return dir + "/libqbrl07s.so";
}

}  // namespace qbrl::host
