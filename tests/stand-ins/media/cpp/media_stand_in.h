// The media stand-in (a LiveKit-protocol server on loopback) for C++ tests.
#pragma once

#include <sys/types.h>
#include <string>

#include <nlohmann/json.hpp>

#include <memory>
#include <vector>

#include "child_process.h"

namespace talvenne::test {

// Runs tests/stand-ins/media/start.js in a child process. Its standard input is a pipe held by
// this object, so the server also ends when the test process dies. Throws std::runtime_error
// when it cannot start.
class MediaStandIn {
 public:
  struct Options {
    bool auto_create = true;  // rooms made on first join; false: unknown rooms answer 404
    std::string api_key;      // empty: the server's default ("devkey")
    std::string api_secret;   // empty: a random one
    // More of start.js's options, e.g. {"--ice-failed-ms", "1000"}.
    std::vector<std::string> args;
  };

  MediaStandIn();
  explicit MediaStandIn(const Options& options);
  ~MediaStandIn();
  MediaStandIn(const MediaStandIn&) = delete;
  MediaStandIn& operator=(const MediaStandIn&) = delete;

  const std::string& url() const { return url_; }                  // ws://127.0.0.1:P
  const std::string& http_url() const { return http_url_; }        // http://127.0.0.1:P
  const std::string& control_url() const { return control_url_; }  // http://127.0.0.1:C
  const std::string& api_key() const { return api_key_; }
  const std::string& api_secret() const { return api_secret_; }

  struct Answer {
    long status = 0;
    nlohmann::json body;
  };
  // One control API call (see README.md); `body` null sends none.
  Answer call(const std::string& method, const std::string& path, const nlohmann::json& body = nullptr) const;
  // The same, throwing std::runtime_error unless the status is 200.
  nlohmann::json control(const std::string& method, const std::string& path,
                         const nlohmann::json& body = nullptr) const;
  // A call of LiveKit's room service (Twirp, JSON) as an admin of `room`; throws
  // std::runtime_error unless the status is 200.
  nlohmann::json room_service(const std::string& method, const std::string& room, const nlohmann::json& body) const;
  // A token minted by the server; `extra` adds name, metadata, kind, attributes, ttl or grant.
  std::string token(const std::string& identity, const std::string& room,
                    const nlohmann::json& extra = nlohmann::json::object()) const;

  // Closes its stdin, on which it stops, and waits; the destructor does it too.
  void stop();
  // Kills it at once, as a crash: its sockets are cut and nobody is told.
  void crash();
  // `options` for a server on this one's ports with its keys: the one that comes up after it.
  Options same_address(Options options) const;
  Options same_address() const { return same_address(Options{}); }

 private:
  Answer request(const std::string& method, const std::string& url, const nlohmann::json& body,
                 const std::string& authorization) const;
  std::unique_ptr<ChildProcess> child_;
  std::string url_, http_url_, control_url_, api_key_, api_secret_;
};

}  // namespace talvenne::test
