#include "platform/shared_library.hpp"

#include <dlfcn.h>

namespace tavrix::platform {

Result<SharedLibrary> SharedLibrary::open(const std::string& name, Unload unload) {
  const int flags = RTLD_NOW | RTLD_LOCAL | (unload == Unload::Never ? RTLD_NODELETE : 0);
  void* handle = ::dlopen(name.c_str(), flags);
  if (handle == nullptr) {
    const char* why = ::dlerror();
    return fail(why != nullptr ? std::string(why) : "cannot load " + name);
  }
  return SharedLibrary(handle, name);
}

Result<void*> SharedLibrary::symbol(const char* name) const {
  // dlsym answers null for a symbol whose value is null too; none of the functions looked up is.
  void* found = ::dlsym(handle_.get(), name);
  if (found == nullptr) return fail(name_ + " has no symbol " + name);
  return found;
}

void SharedLibrary::Closer::operator()(void* handle) const {
  ::dlclose(handle);
}

}  // namespace tavrix::platform
