// Shared libraries opened at run time, and their functions looked up by name, so that a library
// needed only by one part of the program costs nothing until that part first runs.
#pragma once

#include <memory>
#include <string>

#include "core/result.hpp"

namespace tavrix::platform {

// Whether closing the library may unload it. A library whose code other threads may still be
// running at exit stays loaded until the process ends.
enum class Unload { OnClose, Never };

// A shared library, open for this object's lifetime. Move-only; thread-safe.
class SharedLibrary {
 public:
  // The library of that file name (a versioned soname such as "libz.so.1"), searched as the
  // dynamic loader searches; the loader's text when it cannot be loaded.
  static Result<SharedLibrary> open(const std::string& name, Unload unload = Unload::OnClose);

  const std::string& name() const { return name_; }

  // The address of a symbol; "<library> has no symbol <name>" where it has none of that name.
  Result<void*> symbol(const char* name) const;

  // The symbol as a function of type F (a pointer, typed from its declaration:
  // decltype(&function)).
  template <typename F>
  Result<F> function(const char* name) const {
    auto found = symbol(name);
    if (!found) return fail(std::move(found.error()));
    return reinterpret_cast<F>(*found);
  }

  // Sets `slot` to the function of that name, of the slot's type.
  template <typename F>
  Status resolve(const char* name, F& slot) const {
    auto found = function<F>(name);
    if (!found) return fail(std::move(found.error()));
    slot = *found;
    return {};
  }

 private:
  struct Closer {
    void operator()(void* handle) const;
  };
  SharedLibrary(void* handle, std::string name) : handle_(handle), name_(std::move(name)) {}
  std::unique_ptr<void, Closer> handle_;
  std::string name_;
};

}  // namespace tavrix::platform

// A table of a library's functions: TAVRIX_LIBRARY_TABLE(Table, LIST) declares struct Table with
// one member per function of LIST, named as the function and typed from its declaration, and
// `static Result<Table> resolve(const SharedLibrary&)`, which fails with the first function the
// library lacks. LIST(X) names each function once: X(function_a) X(function_b) ...
#define TAVRIX_LIBRARY_MEMBER(function) decltype(&::function) function = nullptr;
#define TAVRIX_LIBRARY_RESOLVE(function)                                       \
  if (auto resolved = library.resolve(#function, table.function); !resolved) { \
    return ::tavrix::fail(std::move(resolved.error()));                        \
  }
#define TAVRIX_LIBRARY_TABLE(Table, LIST)                                                      \
  struct Table {                                                                               \
    LIST(TAVRIX_LIBRARY_MEMBER)                                                                \
    static ::tavrix::Result<Table> resolve(const ::tavrix::platform::SharedLibrary& library) { \
      Table table;                                                                             \
      LIST(TAVRIX_LIBRARY_RESOLVE)                                                             \
      return table;                                                                            \
    }                                                                                          \
  }
