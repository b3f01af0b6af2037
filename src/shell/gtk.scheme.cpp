/*
 * Answers the page's requests for the app and media schemes, from the embedded bundle and from
 * pictures on disk. register_schemes connects both handlers to the web context with one shared
 * SchemeContext, through which they reach the configuration. Each handler checks the host, turns
 * the URI into a path, obtains the bytes and ends the request once through finish. Refusals take
 * the same way through finish_text, so they carry the same headers as a served file.
 */
#include <fstream>
#include <iterator>

#include "core/log.hpp"
#include "shell/gtk.internal.hpp"
#include "shell/picture_check.hpp"

namespace tavrix::shell::gtk {
namespace {

struct SchemeContext {
  GtkApp* app;
};

// Body must not be null, since it is dereferenced at once. An empty csp leaves its header out.
void finish(WebKitURISchemeRequest* request, int status, std::string_view mime, std::shared_ptr<const std::string> body,
            const std::string& csp) {
  // The stream reads the bytes in place; the holder keeps them alive until it is freed.
  auto* holder = new std::shared_ptr<const std::string>(std::move(body));
  // GBytes owns the holder and deletes it with its last reference. The stream and the response
  // keep their own references, so the unrefs at the end leave the body alive until WebKit has read
  // it.
  GBytes* bytes = g_bytes_new_with_free_func(
      (*holder)->data(), (*holder)->size(),
      [](gpointer data) { delete static_cast<std::shared_ptr<const std::string>*>(data); }, holder);
  GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
  auto* response = webkit_uri_scheme_response_new(stream, static_cast<gint64>(g_bytes_get_size(bytes)));
  webkit_uri_scheme_response_set_status(response, static_cast<guint>(status), nullptr);
  webkit_uri_scheme_response_set_content_type(response, std::string(mime).c_str());
  auto* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  // The headers replace what set_content_type gave, so the type is repeated here.
  soup_message_headers_append(headers, "Content-Type", std::string(mime).c_str());
  if (!csp.empty()) soup_message_headers_append(headers, "Content-Security-Policy", csp.c_str());
  soup_message_headers_append(headers, "X-Content-Type-Options", "nosniff");
  // The media scheme is another origin than the app's page, so the page can read a fetched picture
  // only with this header.
  soup_message_headers_append(headers, "Access-Control-Allow-Origin", std::string(kAppOrigin).c_str());
  // The response takes ownership of the headers, which is why they are not released below.
  webkit_uri_scheme_response_set_http_headers(response, headers);
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
  g_object_unref(stream);
  g_bytes_unref(bytes);
}

void finish_text(WebKitURISchemeRequest* request, int status, std::string text, const std::string& csp) {
  finish(request, status, "text/plain", std::make_shared<const std::string>(std::move(text)), csp);
}

// Decodes first and strips slashes after, so an encoded leading slash goes too: "/a%20b.js"
// becomes "a b.js". An invalid escape makes the decoder return null, which ends as the empty path.
std::string request_path(WebKitURISchemeRequest* request) {
  const char* raw = webkit_uri_scheme_request_get_path(request);
  gchar* decoded = g_uri_unescape_string(raw ? raw : "", nullptr);
  std::string path = decoded ? decoded : "";
  g_free(decoded);
  while (!path.empty() && path.front() == '/') path.erase(0, 1);
  return path;
}

bool host_is_localhost(WebKitURISchemeRequest* request) {
  GUri* uri = g_uri_parse(webkit_uri_scheme_request_get_uri(request), G_URI_FLAGS_ENCODED, nullptr);
  if (!uri) return false;
  const char* host = g_uri_get_host(uri);
  // The host points into the parsed URI, so it is compared before the URI is released.
  const bool ok = host && std::string_view(host) == "localhost";
  g_uri_unref(uri);
  return ok;
}

// Extension-less paths are the router's: they get the entry document.
const EmbeddedAsset* find_asset(const AssetBundle& bundle, std::string_view path) {
  if (path.empty()) path = "index.html";
  if (const auto* asset = bundle.find(path)) return asset;
  // Only the last segment is tested for a dot: "v1.2/about" gets index.html, while a missing
  // "img/logo.png" gives null and so a 404 instead of a page in place of a picture.
  const auto slash = path.rfind('/');
  const std::string_view last = slash == std::string_view::npos ? path : path.substr(slash + 1);
  if (last.find('.') == std::string_view::npos) return bundle.find("index.html");
  return nullptr;
}

// Inflated for each request and freed with its response: the web process keeps what it loaded,
// so a copy kept here would only double it.
std::shared_ptr<const std::string> inflated(const EmbeddedAsset& asset) {
  auto data = inflate_asset(asset);
  if (!data) return nullptr;
  return std::make_shared<const std::string>(std::move(*data));
}

// A foreign host, a program without a bundle and an unknown path all answer 404; an asset that is
// found but does not inflate answers 500.
void serve_app(WebKitURISchemeRequest* request, gpointer data) {
  auto& context = *static_cast<SchemeContext*>(data);
  const auto& config = context.app->context();
  const std::string& csp = config.config.content_security_policy;
  if (!host_is_localhost(request) || !config.assets) {
    finish_text(request, 404, "not found", csp);
    return;
  }
  const auto* asset = find_asset(*config.assets, request_path(request));
  if (!asset) {
    finish_text(request, 404, "not found", csp);
    return;
  }
  auto body = inflated(*asset);
  if (!body) {
    finish_text(request, 500, "corrupt embedded file", csp);
    return;
  }
  finish(request, 200, asset->mime, std::move(body), csp);
}

// Null means that the file could not be opened; an empty file gives an empty string instead.
std::shared_ptr<const std::string> read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return nullptr;
  return std::make_shared<const std::string>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Local media: only files inside the asset scope, after symbolic links are resolved, and only
// pictures.
void serve_media(WebKitURISchemeRequest* request, gpointer data) {
  auto& context = *static_cast<SchemeContext*>(data);
  const auto& config = context.app->context().config;
  // request_path has no leading slash, so "home/u/a.png" becomes "/home/u/a.png" and is never
  // taken relative to the working directory.
  const std::filesystem::path path = std::filesystem::path("/") / request_path(request);
  std::error_code error;
  // From here on the file is reached through the resolved path, so the file tested against the
  // scope is the one read. Another host gives nullopt and ends in the same 403.
  const auto real =
      host_is_localhost(request) ? real_file_in_scope(config.asset_scope, path, context.app->folders()) : std::nullopt;
  if (!real || !std::filesystem::is_regular_file(*real, error)) {
    log::warn(kLogTarget, "[bridge] refused media file " + path.string());
    finish_text(request, 403, "forbidden", config.content_security_policy);
    return;
  }
  // The size is tested before reading, so that an oversized file is not loaded into memory first.
  // The error comes first in the test because file_size returns no usable number on failure.
  const auto size = std::filesystem::file_size(*real, error);
  auto body = error || size > picture::kByteLimit ? nullptr : read_file(*real);
  if (!body) {
    finish_text(request, 404, "not found", config.content_security_policy);
    return;
  }
  // What the file's bytes are, not its name, decides: a picture within the bounds, or nothing.
  const auto header = picture::checked(*body);
  if (!header) {
    log::warn(kLogTarget, "[bridge] refused media file that is not a picture within the bounds " + path.string());
    finish_text(request, 415, "not a picture", config.content_security_policy);
    return;
  }
  // The type comes from the checked header: a PNG named "a.txt" is still sent as a PNG.
  finish(request, 200, header->mime, std::move(body), config.content_security_policy);
}

}  // namespace

void register_schemes(GtkApp& app, WebKitWebContext* context) {
  // Both handlers receive this same object. It is registered without a destroy function and stays
  // allocated, so its pointer is valid for as long as requests arrive; the app must live as long.
  auto* scheme_context = new SchemeContext{&app};
  webkit_web_context_register_uri_scheme(context, std::string(kAppScheme).c_str(), serve_app, scheme_context, nullptr);
  webkit_web_context_register_uri_scheme(context, std::string(kMediaScheme).c_str(), serve_media, scheme_context,
                                         nullptr);
  auto* security = webkit_web_context_get_security_manager(context);
  for (auto scheme : {kAppScheme, kMediaScheme}) {
    const std::string name(scheme);
    // Secure keeps WebKit from treating these loads as insecure content. CORS-enabled lets the
    // page make cross-origin requests to them, which the allow-origin header in finish then
    // grants.
    webkit_security_manager_register_uri_scheme_as_secure(security, name.c_str());
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, name.c_str());
  }
}

}  // namespace tavrix::shell::gtk
