// Signals: the tag, the object and array forms, and each kind's fields.
#include <gtest/gtest.h>

#include <string>

#include "records/signal.h"

namespace talvenne::records {
namespace {

// Feeds packets to parse_signal and checks either the error message or the alternative and fields
// that come out. A packet is an object with a type member, or an array whose first element is the
// tag and whose other elements are the fields in order. The table of bad packets comes first, then
// the nesting limit, then packets that read. The queue test also runs its callers through the desk
// reader, so the two must stay in step.
struct Case {
  std::string packet;
  std::string error;  // empty: decodes
};

TEST(Signal, Failures) {
  // Array lengths leave out the tag, so a lone "call_ended" has length 0. Integers are sorted by
  // size: 9223372036854775808 is one above the i64 maximum and is an invalid value, while
  // 18446744073709551616 is 2^64, too big for an unsigned 64-bit integer as well, and counts as
  // floating point. So does -0.
  const Case cases[] = {
      {R"({"type":"call_answered","callId":"a","callId":"b"})", "duplicate field `callId`"},
      {R"({"type":"ring","type":"ring","callId":"a","from":"b"})", "duplicate field `type`"},
      {R"({})", "missing field `type`"},
      {R"({"Type":"ring"})", "missing field `type`"},
      {R"([])", "missing field `type`"},
      {R"({"type":5})", "invalid type: integer `5`, expected a string"},
      {R"({"type":null})", "invalid type: null, expected a string"},
      {R"("ring")", "invalid type"},
      {"5", "invalid type"},
      {"true", "invalid type"},
      {"null", "invalid type"},
      {R"(["call_ended"])", "invalid length 0, expected struct variant Signal::CallEnded with 1 element"},
      {R"(["call_ended","a","b"])", "invalid length 2, expected 1 element in sequence"},
      {R"(["other",1])", "invalid length 1, expected 0 elements in sequence"},
      {R"(["queue","d1",2])", "invalid length 2, expected struct variant Signal::Queue with 4 elements"},
      {R"({"type":"queue","departmentId":"d","waiting":1,"callers":null})", "invalid type: null, expected a sequence"},
      {R"({"type":"queue","departmentId":"d","waiting":"2"})", "invalid type: a string, expected i64"},
      {R"({"type":"queue","departmentId":"d","waiting":2.0})", "invalid type: floating point"},
      {R"({"type":"queue","departmentId":"d","waiting":-0})", "invalid type: floating point"},
      {R"({"type":"queue","departmentId":"d","waiting":9223372036854775808})", "invalid value"},
      {R"({"type":"queue","departmentId":"d","waiting":18446744073709551616})", "invalid type: floating point"},
      {R"({"type":"queue"})", "missing field `departmentId`"},
      {R"({"type":"queue","departmentId":"d","waiting":1,"callers":[{"since":"2026-01-01T00:00:00Z"}]})",
       "missing field `position`"},
      {R"({"type":"status","status":"AWAY","online":"true"})", "invalid type: a string, expected a boolean"},
      {R"({"type":"status","status":"AWAY"})", "missing field `online`"},
      {R"({"type":"config","version":3})", "missing field `changed`"},
      {R"({"type":"config","version":3,"changed":["a",1]})", "invalid type: integer `1`, expected a string"},
      {R"({"type":"ring","callId":"a","from":"b"}x)", "trailing characters"},
      {R"({"type":"ring","callId":"a","from":"b"} {})", "trailing characters"},
      {R"({"type":"other","x":)" + std::string(200, '[') + std::string(200, ']') + "}", "recursion limit exceeded"},
      {"", "EOF while parsing a value"},
      {R"({"type":"ring","callId":"a","from":"b")", "syntax error"},
      {R"({"type":"queue","departmentId":"d","waiting":1,"oldestSince":"later"})", "input contains invalid"},
  };
  for (const auto& c : cases) {
    auto signal = parse_signal(c.packet);
    ASSERT_FALSE(signal.ok()) << c.packet;
    // The expected text need only occur somewhere in the message, so an entry can give just the
    // part that matters.
    EXPECT_NE(signal.error().message.find(c.error), std::string::npos) << c.packet << ": " << signal.error().message;
  }
}

// The packet's own object is one level, so 126 arrays make 127 levels and read, while 127 arrays
// make 128 and fail. The arrays sit under a member that no field takes, which shows that skipped
// values count towards the limit too.
TEST(Signal, NestingLimitCountsThePacket) {
  auto packet = [](int depth) {
    return R"({"type":"other","x":)" + std::string(depth, '[') + std::string(depth, ']') + "}";
  };
  EXPECT_TRUE(parse_signal(packet(126)).ok());
  EXPECT_FALSE(parse_signal(packet(127)).ok());
}

TEST(Signal, Ring) {
  auto signal = parse_signal(R"({"type":"ring","callId":"c1","from":"+441"})");
  ASSERT_TRUE(signal.ok()) << signal.error().text();
  // The pointer is null when the packet became another kind, so the assertion after it must come
  // before the fields are used.
  const auto* ring = std::get_if<Ring>(&*signal);
  ASSERT_TRUE(ring);
  EXPECT_EQ(ring->callId, "c1");
  EXPECT_EQ(ring->from, "+441");
  EXPECT_FALSE(ring->department || ring->name || ring->label || ring->note);

  // Fields go by position: "VIP" is the fifth after the tag and lands in label, and the null in
  // sixth place leaves note empty.
  auto full = parse_signal(R"(["ring","c1","+441","Sales","Ada","VIP",null])");
  ASSERT_TRUE(full.ok()) << full.error().text();
  EXPECT_EQ(std::get<Ring>(*full).label, std::optional<std::string>("VIP"));
  EXPECT_FALSE(std::get<Ring>(*full).note);
}

TEST(Signal, TagMayStandAnywhereAndUnknownMembersAreIgnored) {
  // With callId ahead of type, the reader meets a field before it knows the kind, and must still
  // deliver it. The repeated x is no error because no field has that name; a repeated callId is
  // refused in the Failures table.
  for (const std::string packet :
       {R"({"type":"call_ended","callId":"c"})", R"({"callId":"c","type":"call_ended"})",
        R"({"x":1,"callId":"c","x":{"deep":[1,[2,{"a":null}]]},"type":"call_ended","y":"z"})", "[\"call_ended\",\"c\"]",
        "{\"type\":\"call_ended\",\"callId\":\"c\"}\n", " \t{\"type\":\"call_ended\",\"callId\":\"c\"}\r\n"}) {
    auto signal = parse_signal(packet);
    ASSERT_TRUE(signal.ok()) << packet << ": " << signal.error().text();
    ASSERT_TRUE(std::holds_alternative<CallEnded>(*signal)) << packet;
    EXPECT_EQ(std::get<CallEnded>(*signal).callId, "c");
  }
}

TEST(Signal, UnknownTagsAreOther) {
  // Tags match exactly: a capital letter or an added NUL makes "ring" an unknown tag. The callId
  // of 5 does no harm, since an unknown kind has no fields whose type could be wrong.
  for (const std::string packet : {R"({"type":"Ring","callId":5})", R"({"type":"other"})", R"({"type":""})",
                                   R"({"type":"surge","a":[1]})", R"(["later"])", R"({"type":"ring\u0000"})"}) {
    auto signal = parse_signal(packet);
    ASSERT_TRUE(signal.ok()) << packet << ": " << signal.error().text();
    EXPECT_TRUE(std::holds_alternative<Other>(*signal)) << packet;
  }
}

TEST(Signal, Queue) {
  // The last field, callers, may be left off the array and then reads as empty. Stopping one
  // element earlier, before oldestSince, is the length 2 failure in the table above, so that place
  // needs at least a null.
  auto short_array = parse_signal(R"(["queue","d1",2,null])");
  ASSERT_TRUE(short_array.ok()) << short_array.error().text();
  const auto& q = std::get<Queue>(*short_array);
  EXPECT_EQ(q.departmentId, "d1");
  EXPECT_EQ(q.waiting, 2);
  EXPECT_FALSE(q.oldestSince);
  EXPECT_TRUE(q.callers.empty());

  auto object = parse_signal(R"({"type":"queue","departmentId":"d1","waiting":-1})");
  ASSERT_TRUE(object.ok());
  // The count is signed and has no lower bound in the reader: -1 comes through as it is.
  EXPECT_EQ(std::get<Queue>(*object).waiting, -1);
  EXPECT_TRUE(std::get<Queue>(*object).callers.empty());

  // Callers read from stored values give what the desk reader gives for the same JSON.
  const std::string callers =
      R"([{"position":1,"since":"2026-03-01T10:15:00+01:00"},["c2",2,"+44",null,"2026-03-01T09:20:00Z"]])";
  // The callers mix both forms, one object and one array, and stand before oldestSince to show
  // that member order does not matter.
  auto with_callers = parse_signal(R"({"type":"queue","departmentId":"d1","waiting":2,"callers":)" + callers +
                                   R"(,"oldestSince":"2026-03-01T09:15:00Z"})");
  ASSERT_TRUE(with_callers.ok()) << with_callers.error().text();
  auto desk = parse_desk_answer(
      R"({"success":true,"data":{"agent":{"name":"a","status":"s","online":true},"today":[1,2,3,4],"recent":[],
         "departments":[{"id":"d1","name":"n","waiting":2,"callers":)" +
      callers + "}]}}");
  ASSERT_TRUE(desk.ok()) << desk.error().text();
  const auto& from_signal = std::get<Queue>(*with_callers).callers;
  const auto& from_desk = desk->data->departments[0].callers;
  // Both sizes are asserted before the loop, which indexes the two lists without further checks.
  ASSERT_EQ(from_signal.size(), 2u);
  ASSERT_EQ(from_desk.size(), 2u);
  for (std::size_t i = 0; i < 2; ++i) {
    EXPECT_EQ(from_signal[i].callId, from_desk[i].callId);
    EXPECT_EQ(from_signal[i].position, from_desk[i].position);
    EXPECT_EQ(from_signal[i].from, from_desk[i].from);
    EXPECT_EQ(from_signal[i].since, from_desk[i].since);
  }
  // 10:15 at +01:00 is 09:15 UTC, so the first caller's time equals oldestSince although the texts
  // differ.
  EXPECT_EQ(std::get<Queue>(*with_callers).oldestSince, from_desk[0].since);
}

TEST(Signal, OtherKinds) {
  auto cancel = parse_signal(R"({"type":"ring_cancel","callId":"c","reason":null})");
  ASSERT_TRUE(cancel.ok());
  // An explicit null leaves the optional reason empty instead of failing.
  EXPECT_FALSE(std::get<RingCancel>(*cancel).reason);

  // The changed list may be empty but not absent: without it the packet fails with a missing
  // field.
  auto config = parse_signal(R"({"type":"config","version":7,"changed":[]})");
  ASSERT_TRUE(config.ok());
  EXPECT_EQ(std::get<Config>(*config).version, 7);
  EXPECT_TRUE(std::get<Config>(*config).changed.empty());

  auto shift = parse_signal(R"({"type":"shift","deviceId":"dev","state":"paused"})");
  ASSERT_TRUE(shift.ok());
  EXPECT_EQ(std::get<Shift>(*shift).state, "paused");

  auto team = parse_signal(R"({"type":"team","ref":"m1","status":"NAPPING","online":false})");
  ASSERT_TRUE(team.ok());
  // The status is kept as the text that came.
  EXPECT_EQ(std::get<Team>(*team).status, "NAPPING");
}

}  // namespace
}  // namespace talvenne::records
