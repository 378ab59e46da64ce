// What every reader shares, tried on every route in to it: the whole input is one value, a
// skipped value is only checked for form, and no error text echoes the input.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "records/record_reader.h"
#include "records/records.h"
#include "records/signal.h"

namespace talvenne::records {
namespace {

// The member count every field list is checked against when compiled, on the kinds of member
// records hold: a nested record must count as one member, not as its own members.
struct Nested {
  Privacy privacy;
  Me agent;
};
struct Mixed {
  std::optional<Timestamp> at;
  std::vector<Line> lines;
  nlohmann::json value;
  std::optional<std::vector<Mate>> team;
  bool online = false;
};
static_assert(detail::member_count<Nested>() == 2);
static_assert(detail::member_count<Mixed>() == 5);
static_assert(detail::member_count<Other>() == 0);
static_assert(detail::member_count<DeskView>() == 7);

struct Route {
  std::string name;
  // A well-formed input of this route with `member` as one more member nobody knows.
  std::function<std::string(const std::string& member)> make;
  // The error text, or nothing when the input reads.
  std::function<std::optional<std::string>(std::string_view)> read;
};

template <class T>
std::optional<std::string> error_of(const ReadResult<T>& result) {
  if (result) return std::nullopt;
  return result.error().text();
}

const std::string agent = R"("agent":{"name":"a","status":"s","online":true},"today":[1,2,3,4],"recent":[])";

std::vector<Route> record_routes() {
  return {
      {"room grant",
       [](const std::string& m) {
         return R"({"success":true,)" + m + R"(,"data":{"url":"u","room":"r","token":"t"}})";
       },
       [](std::string_view in) { return error_of(parse_room_token_answer(in)); }},
      {"inside a grant",
       [](const std::string& m) {
         return R"({"success":true,"data":{"url":"u",)" + m + R"(,"room":"r","token":"t"}})";
       },
       [](std::string_view in) { return error_of(parse_room_token_answer(in)); }},
      {"desk",
       [](const std::string& m) {
         return R"({"success":true,"data":{)" + agent + R"(,"departments":[{"id":"d","name":"n","waiting":1,)" + m +
                "}]}}";
       },
       [](std::string_view in) { return error_of(parse_desk_answer(in)); }},
      {"station", [](const std::string& m) { return R"({"success":true,"data":{"name":"s",)" + m + "}}"; },
       [](std::string_view in) { return error_of(parse_station_answer(in)); }},
      {"search",
       [](const std::string& m) { return R"({"success":true,"data":[{"number":"+1","calls":1,)" + m + "}]}"; },
       [](std::string_view in) { return error_of(parse_search_answer(in)); }},
      {"acknowledgement", [](const std::string& m) { return R"({"success":true,)" + m + "}"; },
       [](std::string_view in) { return error_of(parse_ack_answer(in)); }},
      {"vault text",
       [](const std::string& m) {
         return R"({"engine_url":"u","device_id":"d",)" + m + R"(,"key":"k","refresh_token":"r"})";
       },
       [](std::string_view in) { return error_of(parse_credentials(in)); }},
  };
}

// Routes that keep every member as a value instead of skipping unknown ones.
std::vector<Route> value_routes() {
  return {
      {"JSON value", [](const std::string& m) { return R"({"success":true,)" + m + "}"; },
       [](std::string_view in) { return error_of(parse_json_value(in)); }},
      {"acknowledgement data", [](const std::string& m) { return R"({"success":true,"data":{)" + m + "}}"; },
       [](std::string_view in) { return error_of(parse_ack_answer(in)); }},
      {"signal", [](const std::string& m) { return R"({"type":"call_ended",)" + m + R"(,"callId":"c"})"; },
       [](std::string_view in) { return error_of(parse_signal(in)); }},
      {"signal array",
       [](const std::string& m) {
         return R"(["queue","d",1,null,[{"position":1,"since":"2026-03-01T10:15:00Z",)" + m + "}]]";
       },
       [](std::string_view in) { return error_of(parse_signal(in)); }},
  };
}

std::vector<Route> every_route() {
  auto routes = record_routes();
  for (auto& r : value_routes()) routes.push_back(std::move(r));
  return routes;
}

TEST(ReaderRoutes, NothingButBlanksAfterTheValueNotEvenNul) {
  using namespace std::string_literals;
  for (const auto& route : every_route()) {
    const std::string good = route.make(R"("k":1)");
    ASSERT_FALSE(route.read(good)) << route.name << ": " << *route.read(good);
    for (const std::string& tail : {"\0"s, "\0junk"s, " \t\0"s, "\0 "s}) {
      const auto error = route.read(good + tail);
      ASSERT_TRUE(error) << route.name << " read with a NUL after the value";
      const auto column = good.size() + tail.find('\0') + 1;
      EXPECT_EQ(*error, "trailing characters at line 1 column " + std::to_string(column)) << route.name;
    }
    // A NUL inside the value is no end of input either.
    const std::string inner = route.make("\"k\":\0"s + "1");
    const auto error = route.read(inner);
    ASSERT_TRUE(error) << route.name;
    EXPECT_EQ(error->find("EOF"), std::string::npos) << route.name << ": " << *error;
    EXPECT_EQ(error->find("end of input"), std::string::npos) << route.name << ": " << *error;
  }
}

TEST(ReaderRoutes, NumbersTooLargeForADoubleAreSkippedUnderUnknownKeys) {
  using namespace std::string_literals;
  const std::string huge_integer(400, '9');
  const std::string members[] = {R"("x":1e400)", R"("x":-2.5E+999)", "\"x\":" + huge_integer,
                                 R"("x":[1e400,{"y":1e400}])", R"("x":1e400,"z":1e400)"};
  for (const auto& route : record_routes()) {
    for (const auto& member : members) {
      const auto error = route.read(route.make(member));
      EXPECT_FALSE(error) << route.name << " with " << member << ": " << *error;
    }
  }
  // Read into a value, or into a field, such a number is out of range, in the reader's own words.
  for (const auto& route : value_routes()) {
    for (const auto& member : members) {
      const auto error = route.read(route.make(member));
      ASSERT_TRUE(error) << route.name << " with " << member;
      EXPECT_EQ(error->rfind("number out of range", 0), 0u) << route.name << ": " << *error;
    }
  }
  for (const std::string& field :
       {R"({"success":true,"data":{"url":"u","room":"r","token":1e400}})"s, R"({"success":1e400})"s,
        R"({"success":true,"data":{"url":"u","room":"r","token":)" + huge_integer + "}}"}) {
    const auto read = parse_room_token_answer(field);
    ASSERT_FALSE(read.ok()) << field;
    EXPECT_EQ(read.error().message, "number out of range");
  }
  // A malformed text after such a number is still found where it is.
  const auto late = parse_room_token_answer(R"({"success":true,"x":1e400,"y":tru})");
  const auto same = parse_room_token_answer(R"({"success":true,"x":1.000,"y":tru})");
  ASSERT_FALSE(late.ok());
  ASSERT_FALSE(same.ok());
  EXPECT_EQ(late.error().text(), same.error().text());
}

TEST(ReaderRoutes, NoErrorTextEchoesTheInput) {
  using namespace std::string_literals;
  // Each holds the marker where a reader could copy it into its message.
  const std::string inputs[] = {
      R"({"success":tru'SECRET})",
      R"({"success":true,"message":"it's'SECRET)"
      "\x01\"}",
      R"({"success":true,"message":"x'; expected SECRET)"
      "\x01\"}",
      R"({"success":"a'\qSECRET"})",
      R"({"success":1.5e'SECRET})",
      R"({'SECRET':true})",
      R"({"success":true,"x":'SECRET'})",
      R"({"success":true})"
      "\0'SECRET"s,
      R"({"success":nul'SECRET)"
      "\x7f}",
      R"({"success":1e400'SECRET})",
      R"({"success":"\uD800'SECRET"})",
  };
  for (const auto& route : every_route()) {
    for (const auto& input : inputs) {
      // The routes' own wrapping would hide some of these: each is read whole as well.
      for (const std::string& text : {input, route.make(R"("x":)" + input)}) {
        const auto error = route.read(text);
        ASSERT_TRUE(error) << route.name << ": " << text;
        EXPECT_EQ(error->find("SECRET"), std::string::npos) << route.name << ": " << *error;
        EXPECT_EQ(error->find("json.exception"), std::string::npos) << route.name << ": " << *error;
        EXPECT_EQ(error->find("last read"), std::string::npos) << route.name << ": " << *error;
      }
    }
  }
  // A number of the wrong kind is named by its value, not by the digits as they came.
  const auto read = parse_room_token_answer(R"({"success":1.50000000000000000000001})");
  ASSERT_FALSE(read.ok());
  EXPECT_EQ(read.error().message, "invalid type: floating point `1.5`, expected a boolean");
}

// A caller in a Queue signal reads as the same caller in the desk view: same record, same failure.
TEST(ReaderRoutes, QueueSignalCallersReadAsDeskCallers) {
  const std::string since = R"("since":"2026-03-01T10:15:00Z")";
  const std::string callers[] = {
      R"({"position":1,)" + since + "}",
      R"({"position":1,"position":2,)" + since + "}",
      R"({"position":1,)" + since + "," + since + "}",
      R"({"callId":"a","callId":"b","position":1,)" + since + "}",
      R"({"position":1,"from":null,"from":"+44",)" + since + "}",
      R"({"position":1,"x":{"a":1,"a":2},"x":3,)" + since + "}",
      R"(["c",2,"+44",null,"2026-03-01T09:20:00Z"])",
      R"(["c",2,"+44",null,"2026-03-01T09:20:00Z",6])",
      R"({"position":-0,)" + since + "}",
  };
  for (const auto& caller : callers) {
    auto signal = parse_signal(R"({"type":"queue","departmentId":"d","waiting":1,"callers":[)" + caller + "]}");
    auto desk = parse_desk_answer(R"({"success":true,"data":{)" + agent +
                                  R"(,"departments":[{"id":"d","name":"n","waiting":1,"callers":[)" + caller + "]}]}}");
    ASSERT_EQ(signal.ok(), desk.ok()) << caller << ": " << (signal ? desk.error().text() : signal.error().text());
    if (!signal) continue;
    const auto& a = std::get<Queue>(*signal).callers.at(0);
    const auto& b = desk->data->departments.at(0).callers.at(0);
    EXPECT_EQ(a.callId, b.callId) << caller;
    EXPECT_EQ(a.position, b.position) << caller;
    EXPECT_EQ(a.from, b.from) << caller;
    EXPECT_EQ(a.since, b.since) << caller;
  }
  auto twice = parse_signal(R"({"type":"queue","departmentId":"d","waiting":1,"callers":[)" + callers[1] + "]}");
  ASSERT_FALSE(twice.ok());
  EXPECT_EQ(twice.error().message, "duplicate field `position`");
}

}  // namespace
}  // namespace talvenne::records
