/*
 * Wraps one dlopen handle at a time: Open replaces it, Symbol looks names up in it, and failures
 * leave their text in error_.
 */
#include "base/dynlib.h"

#include <dlfcn.h>

#include <utility>

namespace qbrl::base {

DynamicLibrary::DynamicLibrary(DynamicLibrary&& other) noexcept
    : handle_(std::exchange(other.handle_, nullptr)),
      path_(std::move(other.path_)),
      error_(std::move(other.error_)) {}

DynamicLibrary& DynamicLibrary::operator=(DynamicLibrary&& other) noexcept {
  if (this != &other) {
    // The old handle must be released before it is overwritten, or its library could never be
    // closed.
    Close();
    handle_ = std::exchange(other.handle_, nullptr);
    path_ = std::move(other.path_);
    error_ = std::move(other.error_);
  }
  return *this;
}

bool DynamicLibrary::Open(const std::string& path) {
  Close();
  path_ = path;
  ::dlerror();
  // RTLD_NOW makes unresolved functions fail here, not at their first call.
  handle_ = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (handle_) {
    error_.clear();
  } else {
    const char* e = ::dlerror();
    error_ = e ? e : "cannot load " + path;
  }
  return handle_ != nullptr;
}

void DynamicLibrary::Close() {
  if (handle_) ::dlclose(handle_);
  handle_ = nullptr;
}

void* DynamicLibrary::Symbol(const std::string& name) {
  if (!handle_) {
    error_ = "no library loaded";
    return nullptr;
  }
  ::dlerror();
  void* p = ::dlsym(handle_, name.c_str());
  // A symbol's value may itself be null, so dlerror, cleared beforehand, decides failure.
  const char* e = ::dlerror();
  if (e) {
    error_ = e;
    return nullptr;
  }
  error_.clear();
  return p;
}

}  // namespace qbrl::base
