// The reading rules on the answer envelope, the token and vault records and room grants.
#include <gtest/gtest.h>

#include <string>

#include "records/records.h"

namespace talvenne::records {
namespace {

struct Case {
  std::string name;
  std::string body;
  std::string error;  // empty: reads; else a piece of the error text
};

// Depth counts the arrays, so 2 gives [[]]. The innermost one is empty.
std::string nested_arrays(int depth) { return std::string(depth, '[') + std::string(depth, ']'); }

// The bodies are read as room token answers, so data has to fit RoomToken. That holds even when
// success is false, as the case with text for data shows.
TEST(Envelope, ReadingRules) {
  // A complete grant, so the case with the unknown key can fail on nothing but that key.
  const std::string ok_grant = R"({"url":"wss://m","room":"r","token":"t"})";
  // The array form is success, message, data. A short one is refused even though message and data
  // may be left out of an object, and a fourth element counts as trailing characters. A repeated
  // key is refused even if its first value was null. Key names are matched by exact case, so URL
  // is skipped as unknown and url is reported missing; when several fields are missing, the first
  // in the record's order is named. In the bad UTF-8 case, C3 opens a two-byte character but 28
  // cannot continue it.
  const Case cases[] = {
      {"success alone", R"({"success":true})", ""},
      {"data null", R"({"success":true,"data":null})", ""},
      {"unknown key with nested value skipped",
       R"({"success":true,"message":null,"data":)" + ok_grant + R"(,"extra":{"a":[1,{"b":[]}]}})", ""},
      {"no success", R"({"message":"hi"})", "missing field `success`"},
      {"success as text", R"({"success":"true"})", "invalid type: a string, expected a boolean"},
      {"success as number", R"({"success":1})", "invalid type: integer `1`, expected a boolean"},
      {"success twice", R"({"success":true,"success":false})", "duplicate field `success`"},
      {"message twice, first null", R"({"success":true,"message":null,"message":"x"})", "duplicate field `message`"},
      {"data not a grant", R"({"success":false,"message":"no","data":"text"})",
       "invalid type: a string, expected struct RoomToken"},
      {"array form", "[true,null,null]", ""},
      {"short array", "[true]", "invalid length 1, expected struct Envelope with 3 elements"},
      {"long array", "[true,null,null,5]", "trailing characters"},
      {"trailing comma", "[true,null,null,]", "syntax error"},
      {"trailing blanks", "{\"success\":true} \t\r\n", ""},
      {"trailing character", "{\"success\":true} x", "trailing characters"},
      {"second value", "{\"success\":true}{}", "trailing characters"},
      {"empty", "", "EOF while parsing a value"},
      {"blanks only", " \n ", "EOF while parsing a value"},
      {"byte-order mark", "\xEF\xBB\xBF{\"success\":true}", "expected value"},
      {"top-level not an object", "\"hello\"", "invalid type: a string, expected struct Envelope"},
      {"capitalised url skipped", R"({"success":true,"data":{"URL":"u","room":"r","token":"t"}})",
       "missing field `url`"},
      {"grant missing room and token", R"({"success":true,"data":{"url":"u"}})", "missing field `room`"},
      {"comment refused", "{\"success\":true /* no */}", "syntax error"},
      {"single quotes refused", "{'success':true}", "syntax error"},
      {"upper-case literal refused", "{\"success\":TRUE}", "syntax error"},
      {"bad UTF-8 refused", "{\"success\":true,\"message\":\"\xC3\x28\"}", "syntax error"},
      {"deep unknown key skipped", R"({"success":true,"x":)" + nested_arrays(5000) + "}", ""},
  };
  for (const auto& c : cases) {
    auto read = parse_room_token_answer(c.body);
    if (c.error.empty()) {
      EXPECT_TRUE(read.ok()) << c.name << ": " << (read ? "" : read.error().text());
    } else {
      ASSERT_FALSE(read.ok()) << c.name;
      EXPECT_NE(read.error().text().find(c.error), std::string::npos) << c.name << ": " << read.error().text();
    }
  }
}

// The keys come in the reverse of the array order to show that an object is read by name. An empty
// message is kept as a value, which differs from having no message.
TEST(Envelope, DeliversFieldsAsRead) {
  auto read = parse_room_token_answer(R"({"data":{"token":"t","room":"r","url":"u"},"success":true,"message":""})");
  ASSERT_TRUE(read.ok()) << read.error().text();
  EXPECT_TRUE(read->success);
  EXPECT_EQ(read->message, std::optional<std::string>(""));
  ASSERT_TRUE(read->data);
  EXPECT_EQ(read->data->url, "u");
  EXPECT_EQ(read->data->room, "r");
  EXPECT_EQ(read->data->token, "t");

  // A null data and an absent message end up the same way, as no value.
  auto empty = parse_room_token_answer(R"({"success":true,"data":null})");
  ASSERT_TRUE(empty.ok());
  EXPECT_FALSE(empty->data);
  EXPECT_FALSE(empty->message);
}

TEST(Envelope, NestingLimitCountsTheAnswerItself) {
  auto answer = [](const std::string& data) { return R"({"success":true,"data":)" + data + "}"; };
  // The answer's own object is one level, so 126 arrays inside data make 127 levels and pass,
  // while 127 arrays make 128 and are refused.
  EXPECT_TRUE(parse_ack_answer(answer(nested_arrays(126))).ok());
  auto deep = parse_ack_answer(answer(nested_arrays(127)));
  ASSERT_FALSE(deep.ok());
  EXPECT_NE(deep.error().message.find("recursion limit exceeded"), std::string::npos);
  // Under a key the answer does not know, the same nesting is only checked, never counted.
  EXPECT_TRUE(parse_ack_answer(R"({"success":true,"skipped":)" + nested_arrays(127) + "}").ok());
  // Skipping is a loop: no input depth can exhaust the stack.
  EXPECT_TRUE(parse_ack_answer(R"({"success":true,"skipped":)" + nested_arrays(200000) + "}").ok());
}

// An acknowledgement puts no shape on data: the value is kept as parsed JSON, with its mixed types
// intact. A null still reads as no data, just as in the typed answers.
TEST(Envelope, AcknowledgementKeepsAnyData) {
  auto read = parse_ack_answer(R"({"success":true,"data":{"b":[1,-2,3.5,"x",false]}})");
  ASSERT_TRUE(read.ok());
  ASSERT_TRUE(read->data);
  EXPECT_EQ((*read->data)["b"][2], 3.5);
  auto null_data = parse_ack_answer(R"({"success":false,"data":null})");
  ASSERT_TRUE(null_data.ok());
  EXPECT_FALSE(null_data->data);
}

TEST(Envelope, ErrorsCarryLineAndColumn) {
  auto read = parse_room_token_answer("{\n  \"success\": \"yes\"\n}");
  ASSERT_FALSE(read.ok());
  EXPECT_EQ(read.error().line, std::optional<std::size_t>(2));
  // Lines and columns count from 1, and the position is the last character of the offending value.
  // On the second line two blanks, the nine characters of the quoted key, a colon and a blank take
  // 13 columns, so "yes" with its quotes fills 14 to 18.
  EXPECT_EQ(read.error().column, std::optional<std::size_t>(18));
  EXPECT_EQ(read.error().text(), "invalid type: a string, expected a boolean at line 2 column 18");
  // Turning the error into an app error keeps the wording, position included.
  EXPECT_EQ(read.error().to_app_error().text(), read.error().text());

  auto syntax = parse_room_token_answer("{\"success\":tru}");
  ASSERT_FALSE(syntax.ok());
  EXPECT_EQ(syntax.error().line, std::optional<std::size_t>(1));
  // Nothing of the input is echoed back.
  EXPECT_EQ(syntax.error().message.find("tru"), std::string::npos) << syntax.error().message;
}

// Tokens are read in two steps, text to JSON value and value to record, unlike the envelope, which
// goes straight from text to record. The first step keeps one value per key, so a repeated
// deviceId is no error here, and the second has no text left to take a line or column from.
TEST(Tokens, ReadFromText) {
  auto tokens = [](const std::string& data) {
    auto value = parse_json_value(data);
    // The parse error is wrapped by hand because both returns of the lambda must have the same
    // type.
    if (!value) return ReadResult<Tokens>(value.error());
    return tokens_from_value(*value);
  };
  // An absent kind is accepted but a null one is not. For ["d"] the kind falls back to its
  // default, and accessToken at index 2 is the first element really missing, hence length 2. An
  // array that is too long is reported by its full length, 6, and not as trailing characters.
  // 18446744073709551615 is the largest u64; one more no longer fits an integer and is taken as
  // floating point, so the error is about the type. 3600.0 is refused for its notation, although
  // its value is whole.
  const Case cases[] = {
      {"object without kind", R"({"deviceId":"d","accessToken":"a","expiresIn":3600,"refreshToken":"r"})", ""},
      {"kind null", R"({"deviceId":"d","kind":null,"accessToken":"a","expiresIn":3600,"refreshToken":"r"})",
       "invalid type: null, expected a string"},
      {"expiresIn float", R"({"deviceId":"d","accessToken":"a","expiresIn":3600.0,"refreshToken":"r"})",
       "invalid type: floating point `3600.0`, expected u64"},
      {"expiresIn negative", R"({"deviceId":"d","accessToken":"a","expiresIn":-5,"refreshToken":"r"})",
       "invalid value: integer `-5`, expected u64"},
      {"expiresIn minus zero", R"({"deviceId":"d","accessToken":"a","expiresIn":-0,"refreshToken":"r"})",
       "invalid type: floating point `-0.0`, expected u64"},
      {"expiresIn text", R"({"deviceId":"d","accessToken":"a","expiresIn":"3600","refreshToken":"r"})",
       "invalid type: a string, expected u64"},
      {"expiresIn beyond u64",
       R"({"deviceId":"d","accessToken":"a","expiresIn":18446744073709551616,"refreshToken":"r"})",
       "invalid type: floating point"},
      {"largest u64", R"({"deviceId":"d","accessToken":"a","expiresIn":18446744073709551615,"refreshToken":"r"})", ""},
      {"duplicate key keeps last",
       R"({"deviceId":"x","deviceId":"d","accessToken":"a","expiresIn":1,"refreshToken":"r"})", ""},
      {"array of one", R"(["d"])", "invalid length 2, expected struct Tokens with 5 elements"},
      {"array of five", R"(["d","STATION","a",60,"r"])", ""},
      {"array of six", R"(["d","STATION","a",60,"r",1])", "invalid length 6, expected 5 elements in sequence"},
      {"missing all", R"({})", "missing field `deviceId`"},
      {"missing later", R"({"deviceId":"d","expiresIn":1})", "missing field `accessToken`"},
      {"null data", "null", "invalid type: null, expected struct Tokens"},
  };
  for (const auto& c : cases) {
    auto read = tokens(c.body);
    if (c.error.empty()) {
      EXPECT_TRUE(read.ok()) << c.name << ": " << (read ? "" : read.error().text());
    } else {
      ASSERT_FALSE(read.ok()) << c.name;
      EXPECT_NE(read.error().message.find(c.error), std::string::npos) << c.name << ": " << read.error().message;
      // Read from a parsed value: no position.
      EXPECT_FALSE(read.error().line) << c.name;
    }
  }
  // The table above checks just that these forms read, so the values are checked here: the later
  // deviceId wins, and a missing kind becomes PERSONAL.
  auto read = tokens(R"({"deviceId":"x","deviceId":"d","accessToken":"a","expiresIn":7,"refreshToken":"r"})");
  ASSERT_TRUE(read.ok());
  EXPECT_EQ(read->deviceId, "d");
  EXPECT_EQ(read->kind, "PERSONAL");
  EXPECT_EQ(read->expiresIn, 7u);
  auto array = tokens(R"(["d","STATION","a",60,"r"])");
  ASSERT_TRUE(array.ok());
  EXPECT_EQ(array->kind, "STATION");
  EXPECT_EQ(array->refreshToken, "r");
}

// In an envelope a second success is a duplicate field error; a plain JSON value takes the last
// one instead.
TEST(Tokens, TopLevelDuplicateKeepsLastValue) {
  auto value = parse_json_value(R"({"success":false,"success":true})");
  ASSERT_TRUE(value.ok());
  EXPECT_EQ((*value)["success"], true);
  // The pairing answer is still read under the nesting limit.
  EXPECT_FALSE(parse_json_value(nested_arrays(128)).ok());
  // No object surrounds the arrays here, so all 127 levels are theirs, the same limit that leaves
  // 126 for data inside an answer.
  EXPECT_TRUE(parse_json_value(nested_arrays(127)).ok());
}

TEST(Credentials, ReadAndWrite) {
  // The initialiser goes by position: engine_url, device_id, kind, key, refresh_token. The quote
  // inside the last value checks that writing escapes it and reading restores it.
  Credentials c{"https://engine.example", "dev-1", "STATION", "a2V5", "re\"fresh"};
  const std::string text = credentials_text(c);
  // Comparing the whole text fixes the key names, their order and the lack of blanks, not just
  // that the record can be read back.
  EXPECT_EQ(
      text,
      R"({"engine_url":"https://engine.example","device_id":"dev-1","kind":"STATION","key":"a2V5","refresh_token":"re\"fresh"})");
  auto back = parse_credentials(text);
  ASSERT_TRUE(back.ok());
  EXPECT_EQ(back->refresh_token, "re\"fresh");
  EXPECT_EQ(back->kind, "STATION");

  // Reading does not depend on the order in which the keys are written, and a record without kind
  // is taken as PERSONAL.
  auto reordered = parse_credentials(R"({"refresh_token":"r","key":"k","device_id":"d","engine_url":"u"})");
  ASSERT_TRUE(reordered.ok());
  EXPECT_EQ(reordered->kind, "PERSONAL");
  EXPECT_EQ(reordered->engine_url, "u");

  // The first body lacks four fields, and the error names engine_url, the first of them in the
  // record's order.
  const Case failing[] = {
      {"missing order", R"({"kind":"x"})", "missing field `engine_url`"},
      {"missing key", R"({"engine_url":"u","device_id":"d","refresh_token":"r"})", "missing field `key`"},
      {"not json", "not json", "syntax error"},
  };
  for (const auto& f : failing) {
    auto read = parse_credentials(f.body);
    ASSERT_FALSE(read.ok()) << f.name;
    EXPECT_NE(read.error().message.find(f.error), std::string::npos) << f.name << ": " << read.error().message;
  }
}

TEST(Writing, CompactWithSortedKeys) {
  // The keys are given out of order at both levels, so the expected text shows sorting inside
  // nested too. A null member is written out and not dropped.
  nlohmann::json body = {{"to", "+4412"}, {"numberId", "line-1"}, {"nested", {{"b", 1}, {"a", nullptr}}}};
  EXPECT_EQ(compact_json(body), R"({"nested":{"a":null,"b":1},"numberId":"line-1","to":"+4412"})");
}

}  // namespace
}  // namespace talvenne::records
