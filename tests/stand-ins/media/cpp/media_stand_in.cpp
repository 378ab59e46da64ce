/*
 * Starts a Node media server in a child process and talks to it over HTTP with libcurl. The
 * constructor reads one JSON line from the child, and the addresses and keys in it serve the later
 * calls. Requests pass through request(): call() hands back whatever status came, control() turns
 * anything but 200 into an exception, and token() and room_service() build on control(). The
 * addresses and keys stay after stop() or crash(), so same_address() can still describe a
 * successor.
 */
#include "media_stand_in.h"

#include <unistd.h>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <vector>

#include <curl/curl.h>

namespace talvenne::test {

namespace {

std::filesystem::path start_script() {
  const char* set = std::getenv("TALVENNE_SOURCE_DIR");
  // Unset and empty both fall back to TALVENNE_SOURCE_ROOT; testing the pointer first keeps a null
  // from being dereferenced.
  std::filesystem::path root = set && *set ? set : TALVENNE_SOURCE_ROOT;
  return root / "tests" / "stand-ins" / "media" / "start.js";
}

// libcurl may call this several times for one reply, so each piece is appended; returning anything
// but the full byte count would abort the transfer.
size_t collect(char* data, size_t size, size_t count, void* out) {
  static_cast<std::string*>(out)->append(data, size * count);
  return size * count;
}

}  // namespace

MediaStandIn::MediaStandIn() : MediaStandIn(Options{}) {}

MediaStandIn::MediaStandIn(const Options& options) {
  std::vector<std::string> args = {"node", start_script().string()};
  if (!options.auto_create) args.emplace_back("--no-auto-create");
  // Joined to their options: a random base64url key can begin with '-', which a separate
  // argument would be read as (the restart after a crash then failed now and then).
  if (!options.api_key.empty()) args.push_back("--api-key=" + options.api_key);
  if (!options.api_secret.empty()) args.push_back("--api-secret=" + options.api_secret);
  args.insert(args.end(), options.args.begin(), options.args.end());
  child_ = std::make_unique<ChildProcess>(args);
  const std::string line = child_->read_line(std::chrono::seconds(60)).value_or("");
  const auto info = nlohmann::json::parse(line, nullptr, false);
  // A missing line becomes an empty one, and parsing without exceptions turns that or other bad
  // text into a non-object, so such failures end here.
  if (!info.is_object() || !info.contains("url")) {
    // The destructor does not run when the constructor throws, so the child is stopped here.
    stop();
    throw std::runtime_error("media stand-in did not start: " + line);
  }
  url_ = info.value("url", "");
  http_url_ = info.value("http_url", "");
  control_url_ = info.value("control_url", "");
  api_key_ = info.value("api_key", "");
  api_secret_ = info.value("api_secret", "");
}

MediaStandIn::~MediaStandIn() { stop(); }

void MediaStandIn::stop() {
  if (child_) child_->stop();
}

void MediaStandIn::crash() {
  if (child_) child_->kill();
}

MediaStandIn::Options MediaStandIn::same_address(Options options) const {
  auto port = [](const std::string& url) { return url.substr(url.rfind(':') + 1); };
  options.api_key = api_key_;
  options.api_secret = api_secret_;
  options.args.insert(options.args.end(), {"--port", port(url_), "--control-port", port(control_url_)});
  return options;
}

MediaStandIn::Answer MediaStandIn::call(const std::string& method, const std::string& path,
                                        const nlohmann::json& body) const {
  return request(method, control_url_ + path, body, {});
}

MediaStandIn::Answer MediaStandIn::request(const std::string& method, const std::string& url,
                                           const nlohmann::json& body, const std::string& authorization) const {
  std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> curl(curl_easy_init(), curl_easy_cleanup);
  if (!curl) throw std::runtime_error("media stand-in: no curl handle");
  const std::string payload = body.is_null() ? std::string() : body.dump();
  std::string received;
  curl_slist* headers = curl_slist_append(nullptr, "Content-Type: application/json");
  if (!authorization.empty()) headers = curl_slist_append(headers, ("Authorization: " + authorization).c_str());
  curl_easy_setopt(curl.get(), CURLOPT_URL, url.c_str());
  curl_easy_setopt(curl.get(), CURLOPT_CUSTOMREQUEST, method.c_str());
  if (!body.is_null()) {
    curl_easy_setopt(curl.get(), CURLOPT_HTTPHEADER, headers);
    // libcurl keeps only the pointer, so payload has to outlive curl_easy_perform.
    curl_easy_setopt(curl.get(), CURLOPT_POSTFIELDS, payload.c_str());
    curl_easy_setopt(curl.get(), CURLOPT_POSTFIELDSIZE, static_cast<long>(payload.size()));
  }
  curl_easy_setopt(curl.get(), CURLOPT_WRITEFUNCTION, collect);
  curl_easy_setopt(curl.get(), CURLOPT_WRITEDATA, &received);
  curl_easy_setopt(curl.get(), CURLOPT_TIMEOUT, 30L);
  const CURLcode code = curl_easy_perform(curl.get());
  // Freed only after the transfer, which reads the list, and before the throw, so both outcomes
  // release it.
  curl_slist_free_all(headers);
  if (code != CURLE_OK) {
    throw std::runtime_error(std::string("media stand-in control: ") + curl_easy_strerror(code));
  }
  Answer answer;
  curl_easy_getinfo(curl.get(), CURLINFO_RESPONSE_CODE, &answer.status);
  // A reply that is not JSON becomes a discarded value instead of an exception, so the caller
  // still gets the status.
  answer.body = nlohmann::json::parse(received, nullptr, false);
  return answer;
}

nlohmann::json MediaStandIn::control(const std::string& method, const std::string& path,
                                     const nlohmann::json& body) const {
  Answer answer = call(method, path, body);
  if (answer.status != 200) {
    // value() throws on anything but an object, which would hide the status.
    const std::string error = answer.body.is_object() ? answer.body.value("error", "") : "";
    throw std::runtime_error(method + " " + path + ": " + std::to_string(answer.status) + " " + error);
  }
  return answer.body;
}

nlohmann::json MediaStandIn::room_service(const std::string& method, const std::string& room,
                                          const nlohmann::json& body) const {
  const std::string admin = token("room-service", room, {{"grant", {{"roomAdmin", true}}}});
  Answer answer = request("POST", http_url_ + "/twirp/livekit.RoomService/" + method, body, "Bearer " + admin);
  if (answer.status != 200)
    throw std::runtime_error(method + ": " + std::to_string(answer.status) + " " + answer.body.dump());
  return answer.body;
}

std::string MediaStandIn::token(const std::string& identity, const std::string& room,
                                const nlohmann::json& extra) const {
  nlohmann::json body = extra.is_object() ? extra : nlohmann::json::object();
  // Set after the copy, so an identity or room inside extra is overwritten by the arguments.
  body["identity"] = identity;
  body["room"] = room;
  return control("POST", "/tokens", body).at("token").get<std::string>();
}

}  // namespace talvenne::test
