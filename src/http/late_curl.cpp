// The program's curl: in its late parts.
#include "http/http_worker.h"
#include "platform/late_parts.h"

namespace talvenne::engine {

std::unique_ptr<HttpWorker> make_http_worker(HttpClient::Options options) {
  // Looked up by name at the first call and kept for later ones; decltype ties the expected
  // signature to this function's own.
  static const auto part = platform::late_function<decltype(&make_http_worker)>("make_http_worker");
  return part(options);
}

UrlParts url_parts(std::string_view url) {
  static const auto part = platform::late_function<decltype(&url_parts)>("url_parts");
  return part(url);
}

}  // namespace talvenne::engine
