#include <dlfcn.h>
#include <limits.h>
#include <stdlib.h>

#include <string>

#include "services/settings/module_folder.h"

std::string ModuleFolder() {
  Dl_info info{};
  if (dladdr(reinterpret_cast<void*>(&ModuleFolder), &info) == 0 || !info.dli_fname) return {};
  char resolved[PATH_MAX];
  std::string path = realpath(info.dli_fname, resolved) ? resolved : info.dli_fname;
  const size_t cut = path.rfind('/');
  if (cut == std::string::npos) return {};
  path.resize(cut + 1);
  return path;
}
