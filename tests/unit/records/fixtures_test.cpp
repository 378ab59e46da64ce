// Every sample answer and every sample signal in the fixture folder reads.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

#include "records/signal.h"

namespace talvenne::records {
namespace {

// Loads sample files as raw bytes and hands each one to the reader for its kind. The folder comes
// from TALVENNE_ENGINE_FIXTURES, or else is "fixtures" relative to the working directory. One test
// reads the answers and spot-checks a few values, the other reads one signal per kind and checks
// which alternative it became.
std::filesystem::path fixtures() {
  const char* dir = std::getenv("TALVENNE_ENGINE_FIXTURES");
  return dir ? dir : "fixtures";
}

// A file that cannot be opened gives an empty string here, so it shows up later as a reader's
// parse error.
std::string slurp(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

TEST(Fixtures, Answers) {
  const auto dir = fixtures() / "answers";
  auto desk = parse_desk_answer(slurp(dir / "desk.json"));
  ASSERT_TRUE(desk.ok()) << desk.error().text();
  EXPECT_EQ(desk->data->departments[0].callers[1].since,
            desk->data->departments[0].callers[0].since + std::chrono::seconds(90));
  EXPECT_FALSE(desk->data->privacy.allowCallBack);
  auto station = parse_station_answer(slurp(dir / "station.json"));
  ASSERT_TRUE(station.ok()) << station.error().text();
  auto search = parse_search_answer(slurp(dir / "search.json"));
  ASSERT_TRUE(search.ok()) << search.error().text();
  EXPECT_EQ(search->data->size(), 2u);
  auto grant = parse_room_token_answer(slurp(dir / "room_token.json"));
  ASSERT_TRUE(grant.ok()) << grant.error().text();
  auto ack = parse_ack_answer(slurp(dir / "ack.json"));
  ASSERT_TRUE(ack.ok()) << ack.error().text();
  auto value = parse_json_value(slurp(dir / "tokens.json"));
  ASSERT_TRUE(value.ok());
  // The token reader takes the value under data, so the answer is first read as plain JSON.
  auto tokens = tokens_from_value((*value)["data"]);
  ASSERT_TRUE(tokens.ok()) << tokens.error().text();
  EXPECT_EQ(tokens->kind, "STATION");
  // The writer ends without a newline, so the file's own are dropped before the byte-for-byte
  // comparison below.
  std::string vault = slurp(dir / "credentials.json");
  while (!vault.empty() && vault.back() == '\n') vault.pop_back();
  auto credentials = parse_credentials(vault);
  ASSERT_TRUE(credentials.ok()) << credentials.error().text();
  EXPECT_EQ(credentials_text(*credentials), vault);
}

TEST(Fixtures, OneSignalOfEachKind) {
  // The numbers pin the order of the signal's alternatives: reordering them fails here, even if
  // every file still reads.
  const std::map<std::string, std::size_t> kinds = {
      {"ring", 0},       {"outgoing", 1},    {"call_answered", 2},   {"call_recording", 3},
      {"call_ended", 4}, {"ring_cancel", 5}, {"status", 6},          {"team", 7},
      {"queue", 8},      {"shift", 9},       {"device_revoked", 10}, {"config", 11},
      {"other", 12}};
  for (const auto& [name, index] : kinds) {
    auto signal = parse_signal(slurp(fixtures() / "signals" / (name + ".json")));
    ASSERT_TRUE(signal.ok()) << name << ": " << signal.error().text();
    EXPECT_EQ(signal->index(), index) << name;
  }
}

}  // namespace
}  // namespace talvenne::records
