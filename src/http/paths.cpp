#include "http/paths.h"

#include <algorithm>
#include <cctype>

#include "base/url_text.h"
#include "http/http_worker.h"

namespace talvenne::http {

std::string path_segment(std::string_view id) {
  if (id == ".") return "%2E";
  if (id == "..") return "%2E%2E";
  return percent_encode(id);
}

std::string call_path(std::string_view call_id, std::string_view action) {
  return "/v1/agent/calls/" + path_segment(call_id) + "/" + std::string(action);
}

std::string search_path(std::string_view text) { return "/v1/agent/search?digits=" + percent_encode(text); }

bool is_loopback_url(std::string_view url) {
  const std::string host = url_parts(url).host;
  const auto ends_with = [&](std::string_view tail) {
    return host.size() >= tail.size() && host.compare(host.size() - tail.size(), tail.size(), tail) == 0;
  };
  if (host == "localhost" || ends_with(".localhost") || host == "[::1]") return true;
  // curl writes an IPv4 address in its four-part dotted form.
  return host.rfind("127.", 0) == 0 && host.find_first_not_of("0123456789.") == std::string::npos;
}

Result<void> check_engine_url(std::string_view url) {
  const auto [scheme, host] = url_parts(url);
  // A text that is no URL at all fails as the HTTP client would, and curl must not guess a scheme.
  if (scheme.empty())
    return AppError(ErrorKind::Http, "error sending request for url (" + std::string(url) + ")", {"invalid URL"});
  if (scheme == "https") return {};
  if (scheme == "http" && (host == "127.0.0.1" || host == "localhost" || host == "[::1]")) return {};
  return error_from_text("the engine URL must use https (plain http only to this computer): " + std::string(url));
}

}  // namespace talvenne::http
