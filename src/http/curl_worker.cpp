#include "http/http_worker.h"

#include <curl/curl.h>
#include <fmt/format.h>

#include <atomic>
#include <cstdlib>
#include <deque>
#include <mutex>
#include <thread>

#include "http/paths.h"

namespace talvenne::http {
namespace {

std::once_flag curl_ready;

std::string lower(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
  return text;
}

struct Transfer {
  HttpRequest request;
  HttpClient::Completion done;
  CURL* easy = nullptr;
  curl_slist* headers = nullptr;
  HttpResponse response;
  char error_text[CURL_ERROR_SIZE] = {};
  // Stall watch: when a byte last moved either way.
  std::chrono::milliseconds stall_timeout{0};
  curl_off_t last_down = 0, last_up = 0;
  std::chrono::steady_clock::time_point last_progress = std::chrono::steady_clock::now();
  bool stalled = false;
  std::size_t answer_limit = 0;
  bool too_large = false;
};

// Aborts a transfer that has moved no byte for the stall timeout.
int watch_progress(void* user, curl_off_t, curl_off_t down, curl_off_t, curl_off_t up) {
  auto* transfer = static_cast<Transfer*>(user);
  const auto now = std::chrono::steady_clock::now();
  if (down != transfer->last_down || up != transfer->last_up) {
    transfer->last_down = down;
    transfer->last_up = up;
    transfer->last_progress = now;
    return 0;
  }
  if (now - transfer->last_progress < transfer->stall_timeout) return 0;
  transfer->stalled = true;
  return 1;
}

// Past the bound the transfer ends (a short count aborts it) and what came is let go at once.
std::size_t collect_body(char* data, std::size_t size, std::size_t count, void* user) {
  auto* transfer = static_cast<Transfer*>(user);
  auto& body = transfer->response.body;
  const std::size_t length = size * count, limit = transfer->answer_limit;
  if (transfer->too_large || length > limit - body.size()) {
    transfer->too_large = true;
    std::string().swap(body);
    return 0;
  }
  // Grown by doubling, but never past the bound (a string's own reserve would double past it): the
  // body and its copy while it grows stay under twice the bound.
  if (body.capacity() - body.size() < length) {
    std::string larger;
    larger.reserve(std::min(limit, std::max(2 * body.capacity(), body.size() + length)));
    larger.append(body);
    body.swap(larger);
  }
  body.append(data, length);
  return length;
}

std::string failure_reason(const Transfer& transfer, CURLcode code) {
  if (transfer.stalled)
    return fmt::format("no progress for {:g} s", static_cast<double>(transfer.stall_timeout.count()) / 1000.0);
  if (transfer.too_large || code == CURLE_FILESIZE_EXCEEDED)
    return fmt::format("the answer is larger than {} bytes", transfer.answer_limit);
  return transfer.error_text[0] ? transfer.error_text : curl_easy_strerror(code);
}

AppError send_error(const Transfer& transfer, CURLcode code) {
  std::string reason = failure_reason(transfer, code);
  return AppError(ErrorKind::Http, "error sending request for url (" + transfer.request.url + ")", {reason});
}

class CurlWorker final : public HttpWorker {
 public:
  HttpClient::Options options;
  CURLM* multi = nullptr;
  std::mutex mutex;
  std::deque<std::unique_ptr<Transfer>> incoming;
  std::vector<std::unique_ptr<Transfer>> running;
  std::atomic<bool> stopping{false};
  std::thread thread;

  explicit CurlWorker(HttpClient::Options o) : options(o) {
    std::call_once(curl_ready, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
    multi = curl_multi_init();
    thread = std::thread([this] { run(); });
  }

  ~CurlWorker() override {
    stopping = true;
    curl_multi_wakeup(multi);
    thread.join();
    curl_multi_cleanup(multi);
  }

  void start(HttpRequest request, HttpClient::Completion done) override {
    auto transfer = std::make_unique<Transfer>();
    transfer->request = std::move(request);
    transfer->done = std::move(done);
    add(std::move(transfer));
  }

 private:
  void add(std::unique_ptr<Transfer> transfer) {
    {
      std::lock_guard lock(mutex);
      incoming.push_back(std::move(transfer));
    }
    curl_multi_wakeup(multi);
  }

  void begin(std::unique_ptr<Transfer> transfer) {
    CURL* easy = curl_easy_init();
    transfer->easy = easy;
    transfer->response.url = transfer->request.url;
    const auto& request = transfer->request;
    curl_easy_setopt(easy, CURLOPT_URL, request.url.c_str());
    curl_easy_setopt(easy, CURLOPT_PRIVATE, transfer.get());
    curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, transfer->error_text);
    curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, collect_body);
    curl_easy_setopt(easy, CURLOPT_WRITEDATA, transfer.get());
    curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(options.connect_timeout.count()));
    // No time limit on a request as such, but one that moves no byte for a while fails.
    transfer->stall_timeout = options.stall_timeout;
    curl_easy_setopt(easy, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(easy, CURLOPT_XFERINFOFUNCTION, watch_progress);
    curl_easy_setopt(easy, CURLOPT_XFERINFODATA, transfer.get());
    // An announced length past the bound is refused before its body is read.
    transfer->answer_limit = options.answer_limit;
    curl_easy_setopt(easy, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(options.answer_limit));
    curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(easy, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(easy, CURLOPT_SSL_VERIFYHOST, 2L);
    // A private CA is trusted the way OpenSSL programs trust it: through SSL_CERT_FILE.
    if (const char* ca = std::getenv("SSL_CERT_FILE"); ca && *ca) curl_easy_setopt(easy, CURLOPT_CAINFO, ca);
    curl_easy_setopt(easy, CURLOPT_CUSTOMREQUEST, request.method.c_str());
    if (request.method == "GET") curl_easy_setopt(easy, CURLOPT_HTTPGET, 1L);
    // curl sends a request again, unasked, when a reused connection closes before the answer
    // begins. That is harmless for a read, but a request that changes something (a take, a dial,
    // a token refresh that rotates the refresh token) must reach the engine once: it goes out
    // on a new connection, which curl never retries.
    if (request.method != "GET") curl_easy_setopt(easy, CURLOPT_FRESH_CONNECT, 1L);
    // Plain http is only allowed to this computer; a proxy there would see the tokens in clear.
    // Other requests follow the system's proxy settings.
    if (is_loopback_url(request.url)) curl_easy_setopt(easy, CURLOPT_PROXY, "");
    if (request.body) {
      curl_easy_setopt(easy, CURLOPT_POSTFIELDS, request.body->data());
      curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.body->size()));
    } else if (request.method == "POST") {
      // An empty body with its length, which every server takes.
      curl_easy_setopt(easy, CURLOPT_POSTFIELDS, "");
      curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(0));
    }
    // Only the headers the program names; curl's own Accept and Expect are left out.
    transfer->headers = curl_slist_append(transfer->headers, "Accept:");
    transfer->headers = curl_slist_append(transfer->headers, "Expect:");
    if (!request.body) transfer->headers = curl_slist_append(transfer->headers, "Content-Type:");
    for (const auto& [name, value] : request.headers) {
      std::string line = name + ": " + value;
      transfer->headers = curl_slist_append(transfer->headers, line.c_str());
    }
    curl_easy_setopt(easy, CURLOPT_HTTPHEADER, transfer->headers);
    curl_multi_add_handle(multi, easy);
    running.push_back(std::move(transfer));
  }

  void finish(CURL* easy, CURLcode code) {
    auto found = std::find_if(running.begin(), running.end(), [easy](const auto& t) { return t->easy == easy; });
    if (found == running.end()) return;
    std::unique_ptr<Transfer> transfer = std::move(*found);
    running.erase(found);
    curl_multi_remove_handle(multi, easy);
    long status = 0;
    curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &status);
    Result<HttpResponse> result = send_error(*transfer, code);
    if (code == CURLE_OK) {
      transfer->response.status = static_cast<int>(status);
      result = std::move(transfer->response);
    } else if (status > 0) {
      // The status came; the body did not.
      transfer->response.status = static_cast<int>(status);
      transfer->response.body_error =
          "error reading a body from connection (" + transfer->request.url + "): " + failure_reason(*transfer, code);
      result = std::move(transfer->response);
    }
    curl_slist_free_all(transfer->headers);
    curl_easy_cleanup(easy);
    transfer->done(std::move(result));
  }

  void run() {
    while (!stopping) {
      {
        std::deque<std::unique_ptr<Transfer>> fresh;
        {
          std::lock_guard lock(mutex);
          fresh.swap(incoming);
        }
        for (auto& transfer : fresh) begin(std::move(transfer));
      }
      int still_running = 0;
      curl_multi_perform(multi, &still_running);
      int left = 0;
      while (CURLMsg* message = curl_multi_info_read(multi, &left)) {
        if (message->msg == CURLMSG_DONE) finish(message->easy_handle, message->data.result);
      }
      curl_multi_poll(multi, nullptr, 0, 1000, nullptr);
    }
    // Whatever is still under way ends as a failure.
    std::deque<std::unique_ptr<Transfer>> left;
    {
      std::lock_guard lock(mutex);
      left.swap(incoming);
    }
    for (auto& transfer : left)
      transfer->done(AppError(ErrorKind::Http, "error sending request for url (" + transfer->request.url + ")",
                              {"the HTTP client has shut down"}));
    for (auto& transfer : running) {
      curl_multi_remove_handle(multi, transfer->easy);
      curl_slist_free_all(transfer->headers);
      curl_easy_cleanup(transfer->easy);
      transfer->done(AppError(ErrorKind::Http, "error sending request for url (" + transfer->request.url + ")",
                              {"the HTTP client has shut down"}));
    }
    running.clear();
  }
};

}  // namespace

std::unique_ptr<HttpWorker> make_http_worker(HttpClient::Options options) {
  return std::make_unique<CurlWorker>(options);
}

UrlParts url_parts(std::string_view url) {
  UrlParts parts;
  CURLU* parsed = curl_url();
  if (curl_url_set(parsed, CURLUPART_URL, std::string(url).c_str(), CURLU_NON_SUPPORT_SCHEME) == CURLUE_OK) {
    char* part = nullptr;
    if (curl_url_get(parsed, CURLUPART_SCHEME, &part, 0) == CURLUE_OK) parts.scheme = lower(part), curl_free(part);
    if (curl_url_get(parsed, CURLUPART_HOST, &part, 0) == CURLUE_OK) parts.host = lower(part), curl_free(part);
  }
  curl_url_cleanup(parsed);
  return parts;
}

}  // namespace talvenne::http
