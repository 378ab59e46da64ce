// Request addresses and engine URLs, without a network.
#include <gtest/gtest.h>

#include "http/paths.h"

namespace talvenne::http {
namespace {

// Reserved characters, "%" itself and whole dot segments are escaped so that an id can neither
// leave its place in the path nor be decoded into another id: "100%" becomes "100%25". An empty id
// gives an empty segment.
TEST(Paths, IdsStayOneSegment) {
  const std::pair<std::string, std::string> cases[] = {
      {"c1", "c1"},       {"CA-12_x.y~z", "CA-12_x.y~z"},
      {"a/b", "a%2Fb"},   {"a?b#c", "a%3Fb%23c"},
      {"100%", "100%25"}, {".", "%2E"},
      {"..", "%2E%2E"},   {"...", "..."},
      {"é", "%C3%A9"},    {"", ""},
  };
  for (const auto& [id, segment] : cases) EXPECT_EQ(path_segment(id), segment) << id;
  EXPECT_EQ(call_path("c-7", "call-back"), "/v1/agent/calls/c-7/call-back");
  EXPECT_EQ(search_path("ann lee 12"), "/v1/agent/search?digits=ann%20lee%2012");
  EXPECT_EQ(search_path("zoë"), "/v1/agent/search?digits=zo%C3%AB");
}

// https passes here for a name or an IP address, with a port and a path; plain http passes only
// for this machine. Letter case in scheme and host makes no difference.
TEST(Paths, EngineUrls) {
  for (const char* url : {"https://engine.example", "https://10.0.0.1:8443/base", "http://127.0.0.1:9000",
                          "http://localhost:9000", "http://[::1]:9000", "HTTPS://Engine.Example", "http://LOCALHOST"}) {
    EXPECT_TRUE(check_engine_url(url).ok()) << url;
  }
  // An address without a scheme is refused, not completed.
  for (const char* url : {"http://engine.example", "http://127.0.0.2", "http://10.0.0.1", "ftp://127.0.0.1",
                          "ws://localhost", "engine.example", ""}) {
    EXPECT_FALSE(check_engine_url(url).ok()) << url;
  }
}

}  // namespace
}  // namespace talvenne::http
