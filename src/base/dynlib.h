// A dynamic library loaded with dlopen (RTLD_NOW | RTLD_LOCAL) and unloaded by the
// destructor. Movable, not copyable.
#pragma once

#include <string>

namespace qbrl::base {

class DynamicLibrary {
 public:
  DynamicLibrary() = default;
  // Loads path at once; see Loaded() and LastError().
  explicit DynamicLibrary(const std::string& path) { Open(path); }
  ~DynamicLibrary() { Close(); }

  DynamicLibrary(DynamicLibrary&& other) noexcept;
  DynamicLibrary& operator=(DynamicLibrary&& other) noexcept;
  DynamicLibrary(const DynamicLibrary&) = delete;
  DynamicLibrary& operator=(const DynamicLibrary&) = delete;

  // Unloads what is loaded, then loads path (a name without "/" goes through the dynamic
  // loader's search). True when loaded.
  bool Open(const std::string& path);
  void Close();

  bool Loaded() const { return handle_ != nullptr; }
  const std::string& Path() const { return path_; }
  // Address of an exported symbol, nullptr when it is missing or nothing is loaded.
  void* Symbol(const std::string& name);
  // The loader's text for the last failed Open or Symbol; empty after a success.
  const std::string& LastError() const { return error_; }

 private:
  void* handle_ = nullptr;
  std::string path_;
  std::string error_;
};

}  // namespace qbrl::base
