/*
 * Builds a DLL's file name from a package name, loads it from the running program's own directory
 * and looks up its exports. The module handle is stored as a plain void pointer in ModLibrary,
 * cast back for each Windows call, and released by the destructor.
 */
#include <windows.h>

#include <algorithm>
#include <filesystem>

#include "tools/korvex-sim/mod_library.h"

std::string mod_library_file(const std::string& package) {
  std::string file = package;
  std::replace(file.begin(), file.end(), '-', '_');
  return file + ".dll";
}

std::unique_ptr<ModLibrary> ModLibrary::open(const std::string& file, std::string& error) {
  wchar_t buf[MAX_PATH];
  const DWORD n = GetModuleFileNameW(nullptr, buf, MAX_PATH);
  const auto path = std::filesystem::path(std::wstring(buf, n)).parent_path() / file;
  HMODULE dll = LoadLibraryW(path.wstring().c_str());
  if (dll == nullptr) {
    error = "cannot load " + path.string();
    return nullptr;
  }
  return std::unique_ptr<ModLibrary>(new ModLibrary(dll));
}

ModLibrary::~ModLibrary() { FreeLibrary(static_cast<HMODULE>(handle_)); }

void* ModLibrary::symbol(const char* name) const {
  // GetProcAddress gives null for an absent export, which callers have to check.
  return reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(handle_), name));
}
