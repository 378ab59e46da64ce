// Every endpoint's exact request, and how answers turn into results and failures.
#include <gtest/gtest.h>

#include <atomic>
#include <boost/asio/ip/tcp.hpp>
#include <cstdlib>
#include <optional>
#include <set>
#include <thread>

#include "engine_test_support.h"
#include "http/paths.h"

namespace talvenne::engine {
namespace {

using test::run_coroutine;
using testing::sign_in;

// One row of the table below: the request expected on the wire, and the call that should produce
// it. Every call is reduced to Result<void>, so functions that return different types can share
// one loop.
struct Endpoint {
  std::string method;
  std::string path;
  std::string body;  // exact bytes; empty: no body
  std::function<Result<void>(EngineClient&)> call;
};

// Drops the value and keeps only success or failure. A desk view, a station view, a search list
// and a room grant all become Result<void> this way, and a failure passes on its error unchanged.
template <class T>
Result<void> done(Result<T> result) {
  // Calling error() on an rvalue lets the error be moved out of a result that is not used again.
  if (!result) return std::move(result).error();
  return {};
}

// All rows run in order over one signed-in client, so they also show that one access token serves
// the whole series without another request slipping in between.
TEST(Requests, EveryEndpointSendsExactlyThis) {
  test::EngineStandIn engine;
  auto signed_in = sign_in(engine);
  auto& client = *signed_in.client;
  // Paths are compared as sent, after escaping: the search for "ann lee" has to arrive as
  // digits=ann%20lee. Rows with an empty body stand for requests that carry neither a body nor a
  // Content-Type.
  const std::vector<Endpoint> endpoints = {
      {"GET", "/v1/agent/me", "", [](EngineClient& c) { return done(run_coroutine(get_desk_view(c))); }},
      {"GET", "/v1/agent/station", "", [](EngineClient& c) { return done(run_coroutine(get_station_view(c))); }},
      {"GET", "/v1/agent/search?digits=ann%20lee", "",
       [](EngineClient& c) { return done(run_coroutine(search_directory(c, "ann lee"))); }},
      {"POST", "/v1/agent/lobby-token", "",
       [](EngineClient& c) { return done(run_coroutine(request_room_token(c, "/v1/agent/lobby-token"))); }},
      {"POST", "/v1/agent/station-token", "",
       [](EngineClient& c) { return done(run_coroutine(request_room_token(c, "/v1/agent/station-token"))); }},
      {"POST", "/v1/agent/calls/c1/accept", "",
       [](EngineClient& c) { return done(run_coroutine(request_room_token(c, http::call_path("c1", "accept")))); }},
      {"POST", "/v1/agent/calls/c1/take", "",
       [](EngineClient& c) { return done(run_coroutine(request_room_token(c, http::call_path("c1", "take")))); }},
      {"POST", "/v1/agent/calls/c1/join", "",
       [](EngineClient& c) { return done(run_coroutine(request_room_token(c, http::call_path("c1", "join")))); }},
      {"POST", "/v1/agent/calls/c1/decline", R"({"reason":"WRONG_DEPARTMENT"})",
       [](EngineClient& c) { return run_coroutine(decline_call(c, "c1", "WRONG_DEPARTMENT")); }},
      {"POST", "/v1/agent/calls/c1/hangup", "",
       [](EngineClient& c) { return run_coroutine(call_action(c, "c1", "hangup")); }},
      {"POST", "/v1/agent/calls/c1/call-back", "",
       [](EngineClient& c) { return run_coroutine(call_action(c, "c1", "call-back")); }},
      {"POST", "/v1/agent/calls", R"({"numberId":"line-main","to":"+447700900123"})",
       [](EngineClient& c) { return run_coroutine(dial_number(c, "line-main", "+447700900123")); }},
      {"POST", "/v1/agent/available", "", [](EngineClient& c) { return run_coroutine(set_available(c)); }},
      {"DELETE", "/v1/agent/shift", "", [](EngineClient& c) { return run_coroutine(end_shift(c)); }},
      {"DELETE", "/v1/agent/device", "", [](EngineClient& c) { return run_coroutine(forget_device(c)); }},
  };
  for (const auto& endpoint : endpoints) {
    // Signing in has already left a pairing request in the record, so each row is measured against
    // the count just before its call. Exactly one more means no token refresh and no repeat went
    // out with it.
    const auto before = engine.requests().size();
    auto result = endpoint.call(client);
    ASSERT_TRUE(result.ok()) << endpoint.path << ": " << result.error().joined();
    // This copy has to outlive the reference to its last element taken below.
    const auto requests = engine.requests();
    ASSERT_EQ(requests.size(), before + 1) << endpoint.path;
    const auto& sent = requests.back();
    EXPECT_EQ(sent.method, endpoint.method) << endpoint.path;
    EXPECT_EQ(sent.path, endpoint.path);
    EXPECT_EQ(sent.http_version, "1.1") << endpoint.path;
    EXPECT_EQ(sent.header("Authorization"), "Bearer at-1") << endpoint.path;
    EXPECT_EQ(sent.body, endpoint.body) << endpoint.path;
    EXPECT_EQ(sent.has_header("Content-Type"), !endpoint.body.empty()) << endpoint.path;
    if (!endpoint.body.empty()) {
      EXPECT_EQ(sent.header("Content-Type"), "application/json");
    }
    // The pairing request carries a proof, but these calls go out with the bearer token alone.
    EXPECT_FALSE(sent.has_header("DPoP")) << endpoint.path;
    // Nothing but what the program names, and what HTTP itself needs.
    for (const auto& [name, value] : sent.headers) {
      // Header names are case-insensitive, so they are lowered before the lookup. A header that
      // libcurl adds by itself, such as Accept, would fail here, and so will a new header in the
      // client until it is listed.
      static const std::set<std::string> allowed = {"host", "authorization", "content-type", "content-length"};
      std::string lower = name;
      std::transform(lower.begin(), lower.end(), lower.begin(), ::tolower);
      EXPECT_TRUE(allowed.count(lower)) << endpoint.path << " sent " << name;
    }
  }
}

TEST(Requests, PairingSendsItsBodyAndProof) {
  // No signed-in client is needed here: pairing takes a bare HTTP client, the base URL and a
  // device key, so the pairing request is the only one recorded.
  test::EngineStandIn engine;
  http::HttpClient http;
  auto key = auth::make_device_key();
  // Trailing "/" on the configured URL never doubles a "/".
  auto tokens = run_coroutine(pair_device(http, engine.url() + "//", "654321", "Talvenne on FRONT-DESK", *key));
  ASSERT_TRUE(tokens.ok()) << tokens.error().joined();
  EXPECT_EQ(tokens->deviceId, "dev-1");
  EXPECT_EQ(tokens->accessToken, "at-1");
  const auto requests = engine.requests();
  ASSERT_EQ(requests.size(), 1u);
  const auto& pair = requests[0];
  EXPECT_EQ(pair.method, "POST");
  EXPECT_EQ(pair.path, "/v1/agent/pair");
  // The body is compared as text, so key order and spacing count. The keys stand in alphabetical
  // order, which is how nlohmann::json writes an object by default. Version and platform are
  // literals here, so changing either in the client means changing this line too.
  EXPECT_EQ(pair.body,
            R"({"appVersion":"0.1.1","code":"654321","deviceName":"Talvenne on FRONT-DESK","platform":"windows"})");
  EXPECT_EQ(pair.header("Content-Type"), "application/json");
  // There is no access token before pairing has succeeded, so the device key's proof is what this
  // request carries instead.
  EXPECT_FALSE(pair.has_header("Authorization"));
  ASSERT_TRUE(pair.has_dpop);
  EXPECT_TRUE(pair.dpop_ok) << pair.dpop_reason;
}

TEST(Requests, PairingAnswersAreTokenAnswers) {
  test::EngineStandIn engine;
  http::HttpClient http;
  auto key = auth::make_device_key();
  // Each pair holds a scripted answer and the full error text it must give. A refusal without a
  // message reads "the engine refused" here, whereas the same envelope on a signed-in request
  // gives the HTTP status. A success without data fails as a missing Tokens value rather than as
  // an empty answer.
  const std::pair<nlohmann::json, std::string> cases[] = {
      // A 401 to pairing is no sign-out: its body is read.
      {{{"path", "/v1/agent/pair"},
        {"status", 401},
        {"json", {{"success", false}, {"message", "That code has expired."}}}},
       "That code has expired."},
      {{{"path", "/v1/agent/pair"}, {"status", 200}, {"json", {{"success", false}}}}, "the engine refused"},
      {{{"path", "/v1/agent/pair"}, {"status", 502}, {"raw", "<html>Bad gateway</html>"}},
       "HTTP 502 Bad Gateway, unreadable answer (error decoding response body for url (" + engine.url() +
           "/v1/agent/pair))"},
      {{{"path", "/v1/agent/pair"}, {"status", 200}, {"json", {{"success", true}}}},
       "invalid type: null, expected struct Tokens"},
  };
  for (const auto& [script, text] : cases) {
    engine.script(script);
    auto tokens = run_coroutine(pair_device(http, engine.url(), "123456", "Talvenne on x", *key));
    ASSERT_FALSE(tokens.ok()) << text;
    // This holds for the 401 row too. Nobody is signed in while pairing, so an expired code must
    // not be reported as the loss of a session.
    EXPECT_FALSE(tokens.error().is_signed_out());
    EXPECT_EQ(tokens.error().joined(), text);
  }
  // A bad code is refused by the stand-in with its own message.
  auto refused = run_coroutine(pair_device(http, engine.url(), "12", "Talvenne on x", *key));
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error().joined(), "That code is not valid.");
}

// Each row scripts one answer, makes one call and checks three things: how many requests went out,
// whether the failure counts as a sign-out, and its text.
TEST(Requests, AnswersAndTheirFailures) {
  test::EngineStandIn engine;
  auto signed_in = sign_in(engine);
  auto& client = *signed_in.client;
  // Shared by the script and the call of one row, because the script applies only if both name the
  // same path.
  const std::string accept = "/v1/agent/calls/c9/accept";
  // The optional error separates success from a failure with no text: nullopt means the call
  // succeeds, while an empty string means it fails with an empty message, as in the 409 row.
  struct Case {
    std::string name;
    nlohmann::json script;
    std::function<Result<void>()> call;
    std::optional<std::string> error;  // none: success
    bool signed_out = false;
  };
  // Two kinds of call stand for the rest: lobby needs data in the answer, while hangup succeeds
  // without it. Both capture the client by reference, so they must not outlive this test's client.
  auto lobby = [&] { return done(run_coroutine(request_room_token(client, "/v1/agent/lobby-token"))); };
  auto hangup = [&] { return run_coroutine(call_action(client, "c9", "hangup")); };
  // Raw JSON text, spliced into the envelopes below: {"success":true,"data": plus this plus }
  // makes one whole answer.
  const std::string grant = R"({"url":"wss://m","room":"r","token":"t"})";
  // Apart from 401, which means signed out whatever the body says, the envelope outranks the
  // status: a 500 with success true and a good grant is a success. A missing message falls back to
  // the status, but an empty one is kept as it is. Data of the wrong type makes the whole answer
  // unreadable, so the message "x" beside it is lost.
  const Case cases[] = {
      {"401 with any body",
       {{"path", "/v1/agent/lobby-token"}, {"status", 401}, {"raw", "not even json"}},
       lobby,
       "this computer was signed out",
       true},
      {"500 with a good envelope",
       {{"path", "/v1/agent/lobby-token"}, {"status", 500}, {"raw", R"({"success":true,"data":)" + grant + "}"}},
       lobby,
       std::nullopt},
      {"success false without message",
       {{"path", "/v1/agent/lobby-token"}, {"status", 200}, {"raw", R"({"success":false})"}},
       lobby,
       "HTTP 200 OK"},
      {"success false with empty message",
       {{"path", "/v1/agent/calls/c9/hangup"}, {"status", 409}, {"raw", R"({"success":false,"message":""})"}},
       hangup,
       std::string()},
      {"unknown status",
       {{"path", "/v1/agent/calls/c9/hangup"}, {"status", 599}, {"raw", R"({"success":false})"}},
       hangup,
       "HTTP 599 <unknown status code>"},
      {"HTML error page",
       {{"path", "/v1/agent/lobby-token"}, {"status", 502}, {"raw", "<html><body>Bad Gateway</body></html>"}},
       lobby,
       "/v1/agent/lobby-token: HTTP 502 Bad Gateway, unreadable answer (error decoding response body for url (" +
           engine.url() + "/v1/agent/lobby-token))"},
      {"message and data",
       {{"path", "/v1/agent/lobby-token"},
        {"status", 200},
        {"raw", R"({"success":false,"message":"Not now","data":)" + grant + "}"}},
       lobby,
       "Not now"},
      {"grant data not a grant",
       {{"path", "/v1/agent/lobby-token"},
        {"status", 200},
        {"raw", R"({"success":false,"message":"x","data":"text"})"}},
       lobby,
       "/v1/agent/lobby-token: HTTP 200 OK, unreadable answer (error decoding response body for url (" + engine.url() +
           "/v1/agent/lobby-token))"},
      {"no data on accept",
       {{"path", accept}, {"status", 200}, {"raw", R"({"success":true})"}},
       [&] { return done(run_coroutine(request_room_token(client, accept))); },
       "/v1/agent/calls/c9/accept: answer had no data"},
      {"no data on hangup",
       {{"path", "/v1/agent/calls/c9/hangup"}, {"status", 200}, {"raw", R"({"success":true})"}},
       hangup,
       std::nullopt},
      {"no data on the desk",
       {{"path", "/v1/agent/me"}, {"raw", R"({"success":true,"data":null})"}},
       [&] { return done(run_coroutine(get_desk_view(client))); },
       "desk: answer had no data"},
      {"no data on the station",
       {{"path", "/v1/agent/station"}, {"raw", R"({"success":true})"}},
       [&] { return done(run_coroutine(get_station_view(client))); },
       "station: answer had no data"},
      // Closed once, before any answer byte: the request is not sent again.
      {"connection dropped",
       {{"path", "/v1/agent/lobby-token"}, {"close", true}},
       lobby,
       "error sending request for url (" + engine.url() + "/v1/agent/lobby-token)"},
  };
  for (const auto& c : cases) {
    engine.script(c.script);
    const auto before = engine.requests().size();
    auto result = c.call();
    // Checked before the outcome, so it covers failures as well: neither a 401 nor a dropped
    // connection may lead to a second request.
    EXPECT_EQ(engine.requests().size(), before + 1) << c.name;
    if (!c.error) {
      EXPECT_TRUE(result.ok()) << c.name << ": " << (result ? "" : result.error().joined());
      continue;
    }
    ASSERT_FALSE(result.ok()) << c.name;
    EXPECT_EQ(result.error().is_signed_out(), c.signed_out) << c.name;
    // For a dropped connection only text() is pinned, and the full joined() form is left open. The
    // other rows compare the whole joined text.
    if (c.name == "connection dropped") {
      EXPECT_EQ(result.error().text(), *c.error) << c.name;
    } else {
      EXPECT_EQ(result.error().joined(), *c.error) << c.name;
    }
  }
  // An empty search list and a missing one differ.
  engine.script({{"path", "/v1/agent/search?digits=zz"}, {"raw", R"({"success":true})"}});
  auto none = run_coroutine(search_directory(client, "zz"));
  ASSERT_TRUE(none.ok());
  EXPECT_FALSE(*none);
  engine.script({{"path", "/v1/agent/search?digits=zz"}, {"raw", R"({"success":true,"data":[]})"}});
  auto empty = run_coroutine(search_directory(client, "zz"));
  ASSERT_TRUE(empty.ok());
  ASSERT_TRUE(*empty);
  EXPECT_TRUE((*empty)->empty());
}

TEST(Requests, IdsFromOutsideStayOneSegment) {
  test::EngineStandIn engine;
  auto signed_in = sign_in(engine);
  // The id holds each character that could change the URL's shape: "/" would add segments, "?"
  // would start a query and "#" a fragment. "%" must be escaped as well, or text in an id that
  // looks like an escape would be read as one. The dots stay, harmless to the path because
  // "..%2Fa" is not a ".." segment.
  ASSERT_TRUE(run_coroutine(call_action(*signed_in.client, "../a/b?c#d%e f", "hangup")).ok());
  EXPECT_EQ(engine.requests().back().path, "/v1/agent/calls/..%2Fa%2Fb%3Fc%23d%25e%20f/hangup");
}

// A plain TCP listener on a loopback address no stand-in uses, counting the connections it gets and
// closing each at once. It is also the HTTP proxy, so a request to a name that does not resolve here
// would reach it too: whatever the client sends to a refused host, this sees.
class RefusedHostWitness {
 public:
  // Port 0 lets the system choose a free port, which address() reads back from the acceptor. The
  // first accept has to be queued before the thread starts, since io_context::run() returns at
  // once when it has no work.
  RefusedHostWitness() : acceptor_(io_, {boost::asio::ip::make_address("127.0.0.2"), 0}) {
    accept();
    thread_ = std::thread([this] { io_.run(); });
  }
  ~RefusedHostWitness() {
    // An accept is normally still pending at this point and would keep run() going, so the context
    // is stopped before the join.
    io_.stop();
    thread_.join();
  }
  std::string address() const { return "127.0.0.2:" + std::to_string(acceptor_.local_endpoint().port()); }
  int connections() const { return connections_; }

 private:
  // Each completed accept queues the next, which keeps the io_context in work. An error ends the
  // chain.
  void accept() {
    acceptor_.async_accept([this](boost::system::error_code error, boost::asio::ip::tcp::socket socket) {
      if (error) return;
      // Counted before the socket is closed, so a client that has failed because of the close has
      // already been counted.
      ++connections_;
      socket.close();
      accept();
    });
  }
  boost::asio::io_context io_;
  boost::asio::ip::tcp::acceptor acceptor_;
  // Written on the io thread and read by the test's thread.
  std::atomic<int> connections_{0};
  std::thread thread_;
};

// Sets an environment variable for a scope. Set before any HTTP client exists and restored after
// the last one is gone, so no worker thread reads the environment while it changes.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const std::string& value) : name_(name) {
    // The old value is copied because the pointer from getenv may stop being valid once setenv
    // runs. A variable that was not set leaves old_ empty.
    if (const char* old = std::getenv(name)) old_ = old;
    setenv(name, value.c_str(), 1);
  }
  ~ScopedEnv() {
    // A variable that was set to an empty string is restored as empty, while one that did not
    // exist is removed again.
    if (old_) {
      setenv(name_, old_->c_str(), 1);
    } else {
      unsetenv(name_);
    }
  }

 private:
  // Only the pointer is kept, so the name must outlive the object, as a string literal does.
  const char* name_;
  std::optional<std::string> old_;
};

// Every refusal is tried on both ways in, pairing and a client that already has credentials. The
// count at the witness then shows that the refusals came before any connection was opened.
TEST(Requests, OnlyHttpsLeavesThisComputer) {
  RefusedHostWitness witness;
  // Declared after the witness, whose port it needs, and outside the inner block, so the HTTP
  // clients are gone before the variable is restored.
  ScopedEnv proxy("http_proxy", "http://" + witness.address());
  {
    http::HttpClient http;
    auto key = auth::make_device_key();
    for (const std::string& url :
         {"http://" + witness.address(), std::string("http://engine.example"), "ftp://" + witness.address()}) {
      auto paired = run_coroutine(pair_device(http, url, "123456", "Talvenne on x", *key));
      ASSERT_FALSE(paired.ok()) << url;
      EXPECT_EQ(paired.error().joined(),
                "the engine URL must use https (plain http only to this computer): " + url + "/v1/agent/pair");
      // Built by hand, because pairing with such a URL never yields credentials. This is the case
      // of a stored URL that the check has to catch at the time of use.
      records::Credentials credentials{url, "d", "PERSONAL", key->key_text(), "rt"};
      auto client = new_engine_client(std::make_shared<http::HttpClient>(), auth::TokenState::from_vault(credentials),
                                      std::make_shared<testing::MemoryVault>());
      auto desk = run_coroutine(get_desk_view(*client));
      ASSERT_FALSE(desk.ok());
      EXPECT_NE(desk.error().joined().find("must use https"), std::string::npos);
    }
    // Without a scheme curl would guess http and go through the proxy: refused before that.
    auto no_url = run_coroutine(pair_device(http, "engine.example", "123456", "Talvenne on x", *key));
    ASSERT_FALSE(no_url.ok());
    // This URL fails with the general sending error instead of the https message, because it has
    // no scheme to judge.
    EXPECT_EQ(no_url.error().text(), "error sending request for url (engine.example/v1/agent/pair)");
    // Seven attempts so far, two for each of the three URLs and one without a scheme, and none
    // opened a connection.
    EXPECT_EQ(witness.connections(), 0);

    // The witness does see a request that goes out: the HTTP client alone, without the engine's check.
    auto sent =
        run_coroutine(http.send(http::HttpRequest{"GET", "http://engine.example/v1/agent/me", {}, std::nullopt}));
    // It fails because the witness closes the connection without answering. The proxy setting
    // brings it there, so engine.example need not resolve.
    EXPECT_FALSE(sent.ok());
  }
  // This one connection gives the zero above its meaning: the witness was listening and the proxy
  // setting was in force.
  EXPECT_EQ(witness.connections(), 1);
}

}  // namespace
}  // namespace talvenne::engine

namespace talvenne::engine {
namespace {

// Callers await these inside their own coroutines, with temporaries for arguments; the values
// must survive the suspension (checked under the sanitizers too).
TEST(Requests, AwaitedWithTemporaryArguments) {
  test::EngineStandIn engine;
  auto signed_in = testing::sign_in(engine);
  auto& client = *signed_in.client;
  // The lambda is itself a coroutine, and its captures live in the lambda object, not in the
  // coroutine frame. Keeping it in a named variable until run_coroutine returns keeps the captured
  // client reference valid.
  auto all = [&]() -> boost::asio::awaitable<std::vector<std::string>> {
    // Failures are collected and checked outside, because gtest's ASSERT macros use a plain
    // return, which a coroutine does not allow.
    std::vector<std::string> failures;
    auto grant = co_await request_room_token(client, "/v1/agent/lobby-token");
    if (!grant) failures.push_back(grant.error().joined());
    // The id is put together at run time on purpose: a literal lives as long as the program, so a
    // view kept for too long would go unnoticed.
    auto taken = co_await request_room_token(client, http::call_path(std::string("c") + "2", "take"));
    if (!taken) failures.push_back(taken.error().joined());
    auto declined = co_await decline_call(client, std::string("c3"), std::string("BREAK"));
    if (!declined) failures.push_back(declined.error().joined());
    nlohmann::json body = {{"numberId", "l"}, {"to", "+1"}};
    // The body is moved in and does not exist in the caller's variable afterwards, so the request
    // has to own it until it is sent.
    auto posted = co_await engine_request(client, "POST", "/v1/agent/calls", std::move(body));
    if (!posted) failures.push_back(posted.error().joined());
    co_return failures;
  };
  auto failures = test::run_coroutine(all());
  // front() is evaluated only when the check fails, so it is not called on an empty list.
  EXPECT_TRUE(failures.empty()) << failures.front();
  const auto requests = engine.requests();
  // Pairing is request 0, and the four awaited calls follow in order as 1 to 4.
  ASSERT_EQ(requests.size(), 5u);
  EXPECT_EQ(requests[1].path, "/v1/agent/lobby-token");
  EXPECT_EQ(requests[2].path, "/v1/agent/calls/c2/take");
  EXPECT_EQ(requests[3].body, R"({"reason":"BREAK"})");
  EXPECT_EQ(requests[4].body, R"({"numberId":"l","to":"+1"})");
}

}  // namespace
}  // namespace talvenne::engine
