// The station view and the directory search answers.
#include <gtest/gtest.h>

#include <string>

#include "records/records.h"

namespace talvenne::records {
namespace {

using namespace std::chrono;

// Checks the readers of the station and search answers, both on values that must come out and on
// message fragments for bad input. This helper wraps a case's data in a successful answer, so the
// tables spell out only the part that varies. Records may come as objects or as arrays, and the
// tests cover both forms.
std::string answer(const std::string& data) { return R"({"success":true,"data":)" + data + "}"; }

TEST(StationView, Reads) {
  // An optional field may be absent or null in an object, but an array has to hold all three
  // places: "Desk 4" alone would fail on its length.
  for (const std::string data :
       {R"({"name":"Desk 4"})", R"({"name":"Desk 4","onShift":null})", R"(["Desk 4",null,null])"}) {
    auto read = parse_station_answer(answer(data));
    ASSERT_TRUE(read.ok()) << data << ": " << read.error().text();
    // The result and the data inside it are separate checks: an answer can read well and still
    // carry no data.
    ASSERT_TRUE(read->data);
    EXPECT_EQ(read->data->name, "Desk 4");
    EXPECT_FALSE(read->data->business);
    EXPECT_FALSE(read->data->onShift);
  }
  auto on_shift = parse_station_answer(
      answer(R"({"name":"D","business":"B","onShift":{"name":"Ada","since":"2026-05-04T08:00:00+01:00"}})"));
  ASSERT_TRUE(on_shift.ok());
  ASSERT_TRUE(on_shift->data->onShift);
  // 08:00 at +01:00 is stored as 07:00 UTC.
  EXPECT_EQ(on_shift->data->onShift->since, sys_days(2026y / May / 4) + 7h);
  // The array form also works for a record nested inside another array.
  auto array = parse_station_answer(answer(R"(["D","B",["Ada","2026-05-04T07:00:00Z"]])"));
  ASSERT_TRUE(array.ok()) << array.error().text();
  EXPECT_EQ(array->data->onShift->name, "Ada");
}

TEST(StationView, Failures) {
  // "soon" has the right type and fails as a time, while 8 is refused earlier for not being a
  // string.
  const std::pair<std::string, std::string> cases[] = {
      {R"({"name":"D","onShift":{"name":"Ada"}})", "missing field `since`"},
      {R"({"name":"D","onShift":{"name":"Ada","since":"soon"}})", "input contains invalid characters"},
      {R"({"name":"D","onShift":{"name":"Ada","since":8}})", "invalid type: integer `8`"},
      {R"({"name":"D","onShift":"Ada"})", "expected struct OnShift"},
      {R"(["D"])", "invalid length 1, expected struct StationView with 3 elements"},
      {R"({"business":"B"})", "missing field `name`"},
  };
  for (const auto& [data, error] : cases) {
    auto read = parse_station_answer(answer(data));
    ASSERT_FALSE(read.ok()) << data;
    EXPECT_NE(read.error().message.find(error), std::string::npos) << data << ": " << read.error().message;
  }
}

TEST(Search, Reads) {
  // An empty list is data that is present and holds nothing. Missing or null data, tried next,
  // reads too but leaves data unset, so callers can tell the two apart.
  auto empty = parse_search_answer(answer("[]"));
  ASSERT_TRUE(empty.ok());
  ASSERT_TRUE(empty->data);
  EXPECT_TRUE(empty->data->empty());
  for (const std::string body : {R"({"success":true})", R"({"success":true,"data":null})"}) {
    auto none = parse_search_answer(body);
    ASSERT_TRUE(none.ok());
    EXPECT_FALSE(none->data);
  }
  // One list may mix forms. In the array, calls is the sixth and last place, so the nulls between
  // "Bo" and 3 are needed to keep it there.
  auto hits = parse_search_answer(answer(
      R"([{"number":"+441","calls":2,"unknown":{"x":1}},["+442","Bo",null,null,null,3],{"number":"+443","calls":0,"at":"2026-01-01T00:00:00Z","callId":"c9"}])"));
  ASSERT_TRUE(hits.ok()) << hits.error().text();
  ASSERT_EQ(hits->data->size(), 3u);
  const auto& first = (*hits->data)[0];
  EXPECT_FALSE(first.name || first.label || first.callId || first.at);
  EXPECT_EQ(first.calls, 2);
  EXPECT_EQ((*hits->data)[1].name, std::optional<std::string>("Bo"));
  EXPECT_EQ((*hits->data)[1].calls, 3);
  EXPECT_EQ((*hits->data)[2].callId, std::optional<std::string>("c9"));
}

TEST(Search, Failures) {
  // A whole number written as 2.0 is still refused as a count. In the last case one bad record
  // between two good ones fails the entire list, so no partial result comes back.
  const std::pair<std::string, std::string> cases[] = {
      {R"({"number":"+441"})", "invalid type: map, expected a sequence"},
      {R"([{"number":"+441"}])", "missing field `calls`"},
      {R"([{"number":"+441","calls":2.0}])", "invalid type: floating point `2.0`, expected i64"},
      {R"([{"number":"+441","calls":"2"}])", "invalid type: a string, expected i64"},
      {R"([["+442","Bo",null,null,null]])", "invalid length 5, expected struct Found with 6 elements"},
      {R"([{"number":"1","calls":1},{"calls":1},{"number":"3","calls":1}])", "missing field `number`"},
  };
  for (const auto& [data, error] : cases) {
    auto read = parse_search_answer(answer(data));
    ASSERT_FALSE(read.ok()) << data;
    EXPECT_NE(read.error().message.find(error), std::string::npos) << data << ": " << read.error().message;
  }
}

}  // namespace
}  // namespace talvenne::records
