// The desk view and its member records, read inside a desk answer.
#include <gtest/gtest.h>

#include <string>

#include "records/records.h"

namespace talvenne::records {
namespace {

using namespace std::chrono;

// Both constants are a key with its value and no outer braces, so the helpers can splice them
// between commas. RecentCallsAndToday also searches for the exact text of today to replace it.
const std::string agent = R"("agent":{"name":"Ada Byron","status":"AVAILABLE","online":true})";
const std::string today = R"("today":{"answered":3,"missed":1,"talkSec":600})";

// A desk answer with the four required members and whatever else is given.
std::string desk(const std::string& extra, const std::string& departments = "[]") {
  // This leaves the data object open so that extra can be appended as its last members; the two
  // braces on the return line close data and then the answer. Because extra comes after the
  // required members, a today passed in it is the second one, which is how the duplicate case is
  // made.
  std::string data = "{" + agent + "," + today + R"(,"recent":[],"departments":)" + departments;
  if (!extra.empty()) data += "," + extra;
  return R"({"success":true,"data":)" + data + "}}";
}

// Replaces the value of today in place. Passing another today through desk would end in the
// duplicate field error before its value could be tested.
std::string desk_with_today(const std::string& value) {
  return R"({"success":true,"data":{)" + agent + R"(,"today":)" + value + R"(,"recent":[],"departments":[]}})";
}

// Members go after waiting and need no leading comma. An empty string gives a list with one
// department of just id, name and waiting.
std::string department(const std::string& members) {
  return R"([{"id":"d1","name":"Sales","waiting":2)" + (members.empty() ? "" : "," + members) + "}]";
}

// Folds three outcomes into one result: a parse error is passed on, an answer without data becomes
// an error of its own, and otherwise the view is moved out of the envelope. The tests can then
// check a single ok().
ReadResult<DeskView> read(const std::string& body) {
  auto envelope = parse_desk_answer(body);
  if (!envelope) return envelope.error();
  if (!envelope->data) return ReadError{"no data", {}, {}};
  return std::move(*envelope->data);
}

struct Case {
  std::string name;
  std::string body;
  std::string error;
};

// The answer leaves out business, privacy, lines and today's declined. They read as no value,
// three true flags, an empty list and 0, while agent and today still carry what was sent.
TEST(DeskView, Defaults) {
  auto view = read(desk(""));
  ASSERT_TRUE(view.ok()) << view.error().text();
  EXPECT_FALSE(view->business);
  EXPECT_TRUE(view->privacy.allowDecline && view->privacy.allowCallBack && view->privacy.allowDialPad);
  EXPECT_TRUE(view->lines.empty());
  EXPECT_EQ(view->agent.name, "Ada Byron");
  EXPECT_EQ(view->today.declined, 0);
  EXPECT_EQ(view->today.talkSec, 600);
}

// Privacy reads from an object by name or from an array by position, in the order decline, call
// back, dial pad. Whatever is left out stays true, so [false] turns off declining alone.
TEST(DeskView, PrivacyForms) {
  struct Flags {
    std::string privacy;
    bool decline, call_back, dial_pad;
  };
  const Flags cases[] = {
      {R"({})", true, true, true},       {R"({"allowDecline":false})", false, true, true}, {R"([])", true, true, true},
      {R"([false])", false, true, true}, {R"([true,false,false])", true, false, false},
  };
  for (const auto& c : cases) {
    auto view = read(desk(R"("privacy":)" + c.privacy));
    ASSERT_TRUE(view.ok()) << c.privacy << ": " << view.error().text();
    EXPECT_EQ(view->privacy.allowDecline, c.decline) << c.privacy;
    EXPECT_EQ(view->privacy.allowCallBack, c.call_back) << c.privacy;
    EXPECT_EQ(view->privacy.allowDialPad, c.dial_pad) << c.privacy;
  }
}

// Leaving a member out and sending null are different things here: privacy, lines, callers, callId
// and declined may be absent, as other tests show, but null in their place is refused.
TEST(DeskView, ReadingRules) {
  // A valid time, so that the callId case and the second caller case fail on the fault they are
  // named after and not on the first caller's since.
  const std::string caller_since = R"("since":"2026-03-01T10:15:00+01:00")";
  // For short arrays the length in the message is the index of the first missing element that has
  // no default. In [1,2] answered and missed are given, declined falls back to 0, and talkSec at
  // index 3 is missing, hence 3. Numbers are judged by how they are written: -0 and 1e3 count as
  // floating point although their values are whole. 9223372036854775808 is one past the largest
  // i64 but still an integer, so it is an invalid value and not an invalid type.
  const Case cases[] = {
      {"privacy null", desk(R"("privacy":null)"), "invalid type: null, expected struct Privacy"},
      {"flag null", desk(R"("privacy":{"allowDialPad":null})"), "invalid type: null, expected a boolean"},
      {"privacy of four", desk(R"("privacy":[true,true,true,true])"), "trailing characters"},
      {"lines null", desk(R"("lines":null)"), "invalid type: null, expected a sequence"},
      {"callers null", desk("", department(R"("callers":null)")), "invalid type: null, expected a sequence"},
      {"callId null", desk("", department(R"("callers":[{"callId":null,"position":1,)" + caller_since + "}]")),
       "invalid type: null, expected a string"},
      {"declined null", desk_with_today(R"({"answered":1,"missed":1,"declined":null,"talkSec":1})"),
       "invalid type: null, expected i64"},
      {"today of two", desk_with_today("[1,2]"), "invalid length 3, expected struct Today with 4 elements"},
      {"today twice", desk(R"("today":{"answered":1,"missed":1,"talkSec":1})"), "duplicate field `today`"},
      {"line of two", desk(R"("lines":[["l1","+441"]])"), "invalid length 2, expected struct Line with 3 elements"},
      {"recent call array needs all seven",
       desk("").replace(desk("").find(R"("recent":[])"), 11, R"("recent":[["c","INBOUND"]])"),
       "invalid length 2, expected struct RecentCall with 7 elements"},
      {"waiting beyond i64", desk("", R"([{"id":"d1","name":"S","waiting":9223372036854775808}])"),
       "invalid value: integer `9223372036854775808`, expected i64"},
      {"waiting fraction", desk("", R"([{"id":"d1","name":"S","waiting":1.5}])"),
       "invalid type: floating point `1.5`, expected i64"},
      {"waiting minus zero", desk("", R"([{"id":"d1","name":"S","waiting":-0}])"),
       "invalid type: floating point `-0.0`, expected i64"},
      {"waiting exponent", desk("", R"([{"id":"d1","name":"S","waiting":1e3}])"), "invalid type: floating point"},
      {"since null", desk("", department(R"("callers":[{"position":1,"since":null}])")),
       "invalid type: null, expected an RFC 3339 formatted date and time string"},
      {"since number", desk("", department(R"("callers":[{"position":1,"since":5}])")),
       "invalid type: integer `5`, expected an RFC 3339 formatted date and time string"},
      {"since not a date", desk("", department(R"("callers":[{"position":1,"since":"yesterday"}])")),
       "input contains invalid characters"},
      {"me name twice",
       R"({"success":true,"data":{"agent":{"name":"a","name":"b","status":"x","online":true},)" + today +
           R"(,"recent":[],"departments":[]}})",
       "duplicate field `name`"},
      {"me without status and online",
       R"({"success":true,"data":{"agent":{"name":"a"},)" + today + R"(,"recent":[],"departments":[]}})",
       "missing field `status`"},
      {"desk missing all", R"({"success":true,"data":{}})", "missing field `agent`"},
      {"desk missing today and recent", R"({"success":true,"data":{)" + agent + R"(,"departments":[]}})",
       "missing field `today`"},
      {"second caller without since",
       desk("", department(R"("callers":[{"position":1,)" + caller_since + R"(},{"position":2}])")),
       "missing field `since`"},
      {"mate missing", desk("", department(R"("team":[{"ref":"m1"}])")), "missing field `name`"},
  };
  for (const auto& c : cases) {
    auto view = read(c.body);
    // The assertion leaves the test at the first body that reads, since error() below needs a
    // failed result. Matching a piece of the message lets a case such as the exponent give just
    // the start of the text.
    ASSERT_FALSE(view.ok()) << c.name;
    EXPECT_NE(view.error().message.find(c.error), std::string::npos) << c.name << ": " << view.error().text();
  }
}

TEST(DeskView, MemberValues) {
  // Object and array forms are mixed within the same lists. The caller array holds callId,
  // position, from, name and since in that order, with null standing in for from, and its time has
  // a space where the first caller's has a T. The unknown key extra is skipped.
  auto view = read(desk(
      R"("business":"Velmora Ltd","extra":{"x":[1,2]},"lines":[{"id":"l1","e164":"+441","label":null},["l2","+442",null]])",
      R"([{"id":"d1","name":"Sales","waiting":-1,"oldestSince":null,"team":[],
                             "callers":[{"position":1,"since":"2026-03-01T10:15:00+01:00","from":"+447"},
                                        [ "c2", 2, null, "Bo", "2026-03-01 09:15:00Z" ]]},
                            {"id":"d2","name":"Support","waiting":0,"team":[{"ref":"m","name":"Mo","status":"LUNCH","online":false}]},
                            {"id":"d3","name":"Other","waiting":0,"team":null}])"));
  ASSERT_TRUE(view.ok()) << view.error().text();
  EXPECT_EQ(view->business, std::optional<std::string>("Velmora Ltd"));
  ASSERT_EQ(view->lines.size(), 2u);
  EXPECT_FALSE(view->lines[0].label);
  EXPECT_EQ(view->lines[1].e164, "+442");
  ASSERT_EQ(view->departments.size(), 3u);
  const auto& sales = view->departments[0];
  EXPECT_EQ(sales.waiting, -1);
  EXPECT_FALSE(sales.oldestSince);
  // An empty team and a null team stay distinct: Sales sends [] and gets a list with nothing in
  // it, while Other sends null and gets no list.
  ASSERT_TRUE(sales.team);
  EXPECT_TRUE(sales.team->empty());
  ASSERT_EQ(sales.callers.size(), 2u);
  // The first caller has no callId, which reads as an empty string and not as an error.
  EXPECT_EQ(sales.callers[0].callId, "");
  EXPECT_EQ(sales.callers[0].from, std::optional<std::string>("+447"));
  EXPECT_EQ(sales.callers[1].callId, "c2");
  EXPECT_EQ(sales.callers[1].name, std::optional<std::string>("Bo"));
  // 10:15 at +01:00 and 09:15 at Z are the same moment.
  EXPECT_EQ(sales.callers[0].since, sales.callers[1].since);
  // The comparison above would also hold if both times were off by the same amount, so this fixes
  // the moment itself, counted in UTC.
  EXPECT_EQ(sales.callers[0].since, sys_days(2026y / March / 1) + 9h + 15min);
  ASSERT_TRUE(view->departments[1].team);
  EXPECT_EQ((*view->departments[1].team)[0].status, "LUNCH");
  EXPECT_FALSE(view->departments[2].team);
  EXPECT_FALSE(view->departments[1].team->empty());
}

TEST(DeskView, RecentCallsAndToday) {
  // The finished text is edited because desk already writes recent and today, and adding them
  // through extra would make duplicates. The 11 is the length of the empty recent member being
  // replaced: eight characters for the quoted key, one for the colon and two for the brackets.
  std::string body = desk("");
  body.replace(
      body.find(R"("recent":[])"), 11,
      R"("recent":[{"callId":"c1","direction":"INBOUND"},["c2","OUTBOUND","+44",null,"2026-01-02T03:04:05.678Z",42,"ANSWERED"]])");
  body.replace(body.find(today), today.size(), R"("today":[1,2,3,4])");
  auto view = read(body);
  ASSERT_TRUE(view.ok()) << view.error().text();
  ASSERT_EQ(view->recent.size(), 2u);
  const auto& first = view->recent[0];
  // The object form may stop after callId and direction, leaving the other five without a value.
  // The array form has to list all seven, with null for a missing one, as the second call does for
  // its name.
  EXPECT_FALSE(first.number || first.name || first.at || first.seconds || first.result);
  const auto& second = view->recent[1];
  EXPECT_EQ(second.seconds, std::optional<std::int64_t>(42));
  // The fraction of a second survives the reading: .678 becomes 678 ms.
  EXPECT_EQ(second.at, sys_days(2026y / January / 2) + 3h + 4min + 5s + 678ms);
  // Four different numbers, so two swapped positions would show: the array order is answered,
  // missed, declined, talkSec.
  EXPECT_EQ(view->today.answered, 1);
  EXPECT_EQ(view->today.missed, 2);
  EXPECT_EQ(view->today.declined, 3);
  EXPECT_EQ(view->today.talkSec, 4);
}

}  // namespace
}  // namespace talvenne::records
