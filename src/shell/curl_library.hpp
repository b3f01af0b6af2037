// libcurl, opened at the first request rather than linked, so that a start which sends nothing
// never loads it nor the libraries it needs; and owners for its handles.
#pragma once

#include <curl/curl.h>

#include <memory>
#include <string>
#include <string_view>

#include "core/result.hpp"
#include "platform/shared_library.hpp"

namespace tavrix::shell::curl {

// libcurl's soname (the OpenSSL build).
inline constexpr std::string_view kCurlLibrary = "libcurl.so.4";

// clang-format off
#define TAVRIX_CURL_FUNCTIONS(X) \
  X(curl_global_init) X(curl_easy_init) X(curl_easy_cleanup) X(curl_easy_setopt) \
  X(curl_easy_getinfo) X(curl_easy_perform) X(curl_easy_strerror) X(curl_slist_append) \
  X(curl_slist_free_all) X(curl_url) X(curl_url_cleanup) X(curl_url_get) X(curl_url_set) \
  X(curl_free)
// clang-format on
TAVRIX_LIBRARY_TABLE(Api, TAVRIX_CURL_FUNCTIONS);

// Opens that library and resolves its functions, with no global set-up. It stays loaded.
Result<Api> open_library(const std::string& name);

// libcurl opened and set up (curl_global_init) by the first caller, on its thread; every later
// call answers the same table, or the same error. Thread-safe.
Result<const Api*> library();

// Frees one kind of libcurl object with the table's function for it.
template <typename T, auto Free>
struct Closer {
  const Api* api = nullptr;
  void operator()(T* object) const { (api->*Free)(object); }
};
using HandleCloser = Closer<CURL, &Api::curl_easy_cleanup>;
using ListCloser = Closer<curl_slist, &Api::curl_slist_free_all>;
using UrlCloser = Closer<CURLU, &Api::curl_url_cleanup>;
using TextCloser = Closer<char, &Api::curl_free>;
using Handle = std::unique_ptr<CURL, HandleCloser>;
using List = std::unique_ptr<curl_slist, ListCloser>;
using Url = std::unique_ptr<CURLU, UrlCloser>;
using Text = std::unique_ptr<char, TextCloser>;

inline Handle make_handle(const Api& api) {
  return Handle(api.curl_easy_init(), HandleCloser{&api});
}
inline List empty_list(const Api& api) {
  return List(nullptr, ListCloser{&api});
}
// Adds a line to the list; false, with the list as it was, when there is no memory for it.
bool append(List& list, const std::string& line);

}  // namespace tavrix::shell::curl
