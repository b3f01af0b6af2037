#include "shell/curl_library.hpp"

namespace tavrix::shell::curl {

Result<Api> open_library(const std::string& name) {
  // Requests may still run on other threads at exit, so the library is never unloaded.
  auto library = platform::SharedLibrary::open(name, platform::Unload::Never);
  if (!library) return fail(std::move(library.error()));
  return Api::resolve(*library);
}

Result<const Api*> library() {
  static const Result<Api> opened = [] {
    auto api = open_library(std::string(kCurlLibrary));
    if (api) api->curl_global_init(CURL_GLOBAL_DEFAULT);
    return api;
  }();
  if (!opened) return fail(opened.error());
  return &*opened;
}

bool append(List& list, const std::string& line) {
  curl_slist* grown = list.get_deleter().api->curl_slist_append(list.get(), line.c_str());
  if (grown == nullptr) return false;
  (void)list.release();
  list.reset(grown);
  return true;
}

}  // namespace tavrix::shell::curl
