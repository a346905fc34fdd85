/*
 * Turns a package name into a shared object's file name, opens that file from the directory of the
 * running executable and resolves its exports by name. The dlopen handle passes to one ModLibrary,
 * which closes it on destruction, so addresses obtained through symbol() must not be used after
 * that.
 */
#include <dlfcn.h>
#include <unistd.h>

#include <algorithm>
#include <climits>

#include "tools/korvex-sim/mod_library.h"

namespace {

// readlink writes no terminating zero, so the string is built from the returned length. If the
// link cannot be read, the path is empty and the result is ".", the current directory.
std::string exe_dir() {
  char buf[PATH_MAX];
  const ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
  std::string path(buf, n > 0 ? static_cast<std::size_t>(n) : 0);
  const auto slash = path.rfind('/');
  return slash == std::string::npos ? "." : path.substr(0, slash);
}

}  // namespace

std::string mod_library_file(const std::string& package) {
  std::string file = package;
  std::replace(file.begin(), file.end(), '-', '_');
  return file + ".so";
}

std::unique_ptr<ModLibrary> ModLibrary::open(const std::string& file, std::string& error) {
  const std::string path = exe_dir() + "/" + file;
  // RTLD_LOCAL: the copy's own symbols stay its own; what it lacks (the simulated process's
  // module list) comes from this program.
  void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (handle == nullptr) {
    const char* why = dlerror();
    error = "cannot load " + path + (why != nullptr ? std::string(": ") + why : std::string());
    return nullptr;
  }
  return std::unique_ptr<ModLibrary>(new ModLibrary(handle));
}

ModLibrary::~ModLibrary() { dlclose(handle_); }

void* ModLibrary::symbol(const char* name) const { return dlsym(handle_, name); }
