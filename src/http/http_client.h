// The one HTTP client: libcurl's multi interface on a worker thread of its own. A request's
// completion resumes the caller's coroutine on the caller's executor.
#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/associated_executor.hpp>
#include <boost/asio/async_result.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "base/error.h"
#include "base/result.h"

namespace talvenne::http {

struct HttpRequest {
  std::string method;
  std::string url;
  std::vector<std::pair<std::string, std::string>> headers;
  std::optional<std::string> body;
};

struct HttpResponse {
  int status = 0;
  std::string url;
  std::string body;
  // Set when the status came but the body broke off; the client's text.
  std::optional<std::string> body_error;
};

// The client's text for a body that is not what was expected.
std::string decoding_error_text(std::string_view url);

class HttpWorker;

class HttpClient {
 public:
  struct Options {
    std::chrono::milliseconds connect_timeout{std::chrono::seconds(10)};
    // A transfer that moves no byte for this long fails.
    std::chrono::milliseconds stall_timeout{std::chrono::seconds(30)};
    // An answer body past this many bytes is refused as unreadable, and its connection closed:
    // nine times a desk view of 200 departments of 50 callers, each with a team of 50 (3.5 MB).
    std::size_t answer_limit = std::size_t{32} << 20;
  };

  HttpClient();
  explicit HttpClient(Options options);
  ~HttpClient();
  HttpClient(const HttpClient&) = delete;
  HttpClient& operator=(const HttpClient&) = delete;

  using Completion = std::function<void(Result<HttpResponse>)>;
  // Starts the request; `done` runs on the worker thread. A failure to send (no status) is an
  // error; every status is a response.
  void start(HttpRequest request, Completion done);

  // Ends every request under way as a failure (their completions have run when it returns) and
  // fails later ones at once. Not to be called while another thread starts requests.
  void shut_down();

  template <class Token>
  auto async_send(HttpRequest request, Token&& token) {
    return boost::asio::async_initiate<Token, void(Result<HttpResponse>)>(
        [this](auto handler, HttpRequest request) {
          auto work = boost::asio::make_work_guard(boost::asio::get_associated_executor(handler));
          using Handler = decltype(handler);
          auto shared = std::make_shared<std::pair<Handler, decltype(work)>>(std::move(handler), std::move(work));
          start(std::move(request), [shared](Result<HttpResponse> result) {
            auto executor = shared->second.get_executor();
            boost::asio::post(executor, [shared, result = std::move(result)]() mutable {
              std::move(shared->first)(std::move(result));
              shared->second.reset();
            });
          });
        },
        token, std::move(request));
  }

  boost::asio::awaitable<Result<HttpResponse>> send(HttpRequest request) {
    co_return co_await async_send(std::move(request), boost::asio::use_awaitable);
  }

 private:
  Options options_;
  std::mutex mutex_;
  bool shut_down_ = false;
  std::unique_ptr<HttpWorker> worker_;
};

}  // namespace talvenne::http
