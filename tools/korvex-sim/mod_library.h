// One more mod library loaded into the simulated game process: dlopen on Linux (a shared object
// whose globals are its own), LoadLibrary on Windows (the real import-free DLL). Both look for
// the file beside this program.
#pragma once

#include <memory>
#include <string>

class ModLibrary {
 public:
  // The library `file` ("korvex_sample.so" / "korvex_sample.dll") beside this program; null
  // with `error` set when it cannot be loaded.
  static std::unique_ptr<ModLibrary> open(const std::string& file, std::string& error);
  ~ModLibrary();  // FreeLibrary / dlclose
  ModLibrary(const ModLibrary&) = delete;
  ModLibrary& operator=(const ModLibrary&) = delete;
  void* symbol(const char* name) const;

 private:
  explicit ModLibrary(void* handle) : handle_(handle) {}
  void* handle_;
};

// The library file of a package: "korvex-sample" gives "korvex_sample" + the platform's suffix.
std::string mod_library_file(const std::string& package);
