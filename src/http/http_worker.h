// What the HTTP client needs of curl (curl_worker.cpp): the transfers' thread, started at the
// first request, and curl's reading of a URL.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "http/http_client.h"

namespace talvenne::http {

// Runs the transfers on a thread of its own; dropping it fails what is still under way.
class HttpWorker {
 public:
  virtual ~HttpWorker() = default;
  virtual void start(HttpRequest request, HttpClient::Completion done) = 0;
};

std::unique_ptr<HttpWorker> make_http_worker(HttpClient::Options options);

struct UrlParts {
  std::string scheme;  // empty when the text is no URL
  std::string host;
};

// The scheme and host as curl reads them, in lower case.
UrlParts url_parts(std::string_view url);

}  // namespace talvenne::http
