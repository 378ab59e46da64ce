#include "http/http_client.h"

#include "http/http_worker.h"

namespace talvenne::http {

std::string decoding_error_text(std::string_view url) {
  return "error decoding response body for url (" + std::string(url) + ")";
}

HttpClient::HttpClient() : HttpClient(Options{}) {}
HttpClient::HttpClient(Options options) : options_(options) {}
HttpClient::~HttpClient() = default;

// The transfers' thread starts with the first request: in the program, curl is loaded then.
void HttpClient::start(HttpRequest request, Completion done) {
  std::unique_lock lock(mutex_);
  if (!shut_down_ && !worker_) worker_ = make_http_worker(options_);
  if (!worker_) {
    lock.unlock();
    done(AppError(ErrorKind::Http, "error sending request for url (" + request.url + ")",
                  {"the HTTP client has shut down"}));
    return;
  }
  worker_->start(std::move(request), std::move(done));
}

void HttpClient::shut_down() {
  // Dropped after the lock: the worker's last completions run then, and may start requests.
  std::unique_ptr<HttpWorker> worker;
  {
    std::lock_guard lock(mutex_);
    shut_down_ = true;
    worker = std::move(worker_);
  }
}

}  // namespace talvenne::http
