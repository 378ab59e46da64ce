// The C++ side of the media stand-in: start, control calls, tokens, stop.
#include "media_stand_in.h"

#include <algorithm>

#include <gtest/gtest.h>

namespace talvenne::test {
namespace {

TEST(MediaStandIn, StartsOnLoopbackAndAnswersControlCalls) {
  MediaStandIn server;
  // rfind with position 0 can match only at the start, so a result of 0 means the URL begins with
  // this prefix.
  EXPECT_EQ(server.url().rfind("ws://127.0.0.1:", 0), 0U);
  EXPECT_EQ(server.control_url().rfind("http://127.0.0.1:", 0), 0U);
  EXPECT_EQ(server.api_key(), "devkey");
  EXPECT_FALSE(server.api_secret().empty());

  const auto created = server.control("POST", "/rooms", {{"name", "lobby"}});
  EXPECT_EQ(created.at("sid").get<std::string>().rfind("RM_", 0), 0U);
  EXPECT_TRUE(server.control("GET", "/rooms/lobby/participants").at("participants").empty());
  // call() returns the 404 as a status, while control() below throws for a room that does not
  // exist.
  EXPECT_EQ(server.call("GET", "/rooms/nowhere/participants").status, 404);
  EXPECT_THROW(server.control("DELETE", "/rooms/nowhere"), std::runtime_error);

  // A minted token is a three-part JWT.
  const std::string token = server.token("agent", "lobby", {{"name", "Agent"}});
  EXPECT_EQ(std::count(token.begin(), token.end(), '.'), 2);
}

TEST(MediaStandIn, TakesKeyAndRoomOptions) {
  MediaStandIn server({.auto_create = false, .api_key = "k", .api_secret = "s"});
  EXPECT_EQ(server.api_key(), "k");
  EXPECT_EQ(server.api_secret(), "s");
  server.stop();
  // With the server gone the transfer itself fails, so the exception comes from request() before a
  // status is looked at; the address is still held after stop().
  EXPECT_THROW(server.control("GET", "/rooms"), std::runtime_error);
}

}  // namespace
}  // namespace talvenne::test
