// The dial pad against the engine stand-in: what each key does to the typed text and which search
// it sends, the checks before a dial, the caller line, and failed searches and dials.
#include "desk_engine_fixture.h"

namespace talvenne::desk::test {
namespace {

class DialPad : public DeskAgainstEngine {
 public:
  // The desk view of the stand-in with other lines, loaded by SetAvailable.
  void use_lines(Json lines) {
    Json view = {{"agent", {{"name", "Ada Byron"}, {"status", "AVAILABLE"}, {"online", true}}},
                 {"departments", Json::array()},
                 {"today", {{"answered", 0}, {"missed", 0}, {"talkSec", 0}}},
                 {"recent", Json::array()},
                 {"lines", std::move(lines)}};
    // The answer has to be scripted before SetAvailable is sent, since that command loads the
    // view.
    script("GET", "/v1/agent/me", 200, {{"success", true}, {"data", view}});
    run->command(SetAvailable{});
    // A failed ASSERT here returns from this helper only; the calling test carries on.
    ASSERT_EQ(run->notes().back(), "connected (lobby-agent-1)");
    // Keeps the requests made while loading out of what the case reads later.
    mark();
  }
  // Presses the keys one by one; gives the typed text and the search of each.
  std::vector<std::pair<std::string, std::string>> press(const Strings& keys) {
    std::vector<std::pair<std::string, std::string>> out;
    for (const auto& key : keys) {
      // Marking before every key ties the requests read below to that key alone.
      mark();
      run->command(DialPadKey{key});
      auto requests = new_requests();
      auto posted = run->window->last("search ");
      // Anything but exactly one request puts a count such as "requests: 2" in the search's place,
      // so the comparison fails and shows how many were sent.
      out.emplace_back(posted ? posted->substr(0, posted->find('|')) : "?",
                       requests.size() == 1 ? requests[0] : "requests: " + std::to_string(requests.size()));
    }
    return out;
  }
  // The notice of the last search post.
  std::string notice() const {
    auto fields = run->window->last("search ").value_or("");
    // Two passes drop the typed text and the field after it, leaving the notice in front. Without
    // a search post the result is empty as well.
    for (int i = 0; i < 2; ++i) fields = fields.substr(fields.find('|') + 1);
    return fields.substr(0, fields.find('|'));
  }
};

using Pairs = std::vector<std::pair<std::string, std::string>>;
// The query must be given already percent-encoded, a space as %20.
std::string search(const std::string& query) { return "GET /v1/agent/search?digits=" + query; }

TEST_F(DialPad, NewCallOpensFilledWithTheEmptySearch) {
  run->command(NewCall{});
  EXPECT_EQ(new_requests(), Strings{search("")});
  EXPECT_EQ(new_screen_posts(), (Strings{"search |||From Main|Bo Jensen=dial:+447700900123", "screen dialpad"}));
}

// A refused key still sends a search, with the text unchanged. The search text can differ from the
// typed one: plus, apostrophe and hyphen stay in the typed text but are left out of the query, so
// "O'B-" searches for "OB".
TEST_F(DialPad, KeysFollowTheAppendRulesAndEachSearches) {
  struct Case {
    const char* name;
    Strings keys;
    Pairs typed_and_searched;
  };
  const std::string sixteen(16, '1');
  Strings thirty_keys(30, "a");
  Pairs thirty;
  // Expects one more "a" per key up to 30; the entry added after the loop repeats the 30 letters,
  // because the "b" pressed as key 31 is refused but searches again.
  for (int i = 1; i <= 30; ++i) thirty.emplace_back(std::string(i, 'a'), search(std::string(i, 'a')));
  thirty.emplace_back(std::string(30, 'a'), search(std::string(30, 'a')));
  thirty_keys.push_back("b");
  const Case table[] = {
      {"back on nothing", {"back"}, {{"", search("")}}},
      {"plus only first",
       {"+", "+", "4", "9", " ", "3", "0"},
       {{"+", search("")},
        {"+", search("")},
        {"+4", search("4")},
        {"+49", search("49")},
        {"+49 ", search("49%20")},
        {"+49 3", search("49%203")},
        {"+49 30", search("49%2030")}}},
      {"name with digits",
       {"a", "n", "n", "a", " ", "1", "2"},
       {{"a", search("a")},
        {"an", search("an")},
        {"ann", search("ann")},
        {"anna", search("anna")},
        {"anna ", search("anna%20")},
        {"anna 1", search("anna%201")},
        {"anna 12", search("anna%2012")}}},
      {"punctuation refused",
       {"O", "'", "B", "-", "(", "."},
       {{"O", search("O")},
        {"O'", search("O")},
        {"O'B", search("OB")},
        {"O'B-", search("OB")},
        {"O'B-", search("OB")},
        {"O'B-", search("OB")}}},
      {"back removes a whole letter",
       {"Z", "o", "\xc3\xab", "back"},
       {{"Z", search("Z")}, {"Zo", search("Zo")}, {"Zo\xc3\xab", search("Zo%C3%AB")}, {"Zo", search("Zo")}}},
  };
  for (const auto& c : table) {
    // Rows start from an empty pad, so the fixture is set up anew for each one.
    SetUp();
    run->command(NewCall{});
    EXPECT_EQ(press(c.keys), c.typed_and_searched) << c.name;
  }
  // Digits stop at 16 bytes, letters at 30.
  SetUp();
  run->command(NewCall{});
  for (char d : sixteen) run->command(DialPadKey{std::string(1, d)});
  // With 16 digits typed the "7" is refused, yet "x" goes in as byte 17: a letter in the text
  // moves it to the longer limit.
  EXPECT_EQ(press({"7", "x"}), (Pairs{{sixteen, search(sixteen)}, {sixteen + "x", search(sixteen + "x")}}));
  SetUp();
  run->command(NewCall{});
  EXPECT_EQ(press(thirty_keys), thirty);
}

// Eight characters are too few and nine are enough. Spaces count: "12 34 56 7" has only seven
// digits but ten characters, and is dialled with its spaces. Any letter asks for a pick from the
// list instead, however long the text. A refused call sends the search again rather than a dial.
TEST_F(DialPad, CallChecksBeforeDialling) {
  struct Case {
    const char* typed;
    std::string notice;  // empty: dialled
    Strings requests;    // what "call" sent
  };
  const Case table[] = {
      {"12345678", "Type the whole number", {search("12345678")}},
      {"123456789", "", {R"(POST /v1/agent/calls {"numberId":"line-main","to":"123456789"})"}},
      {"12 34 56 7", "", {R"(POST /v1/agent/calls {"numberId":"line-main","to":"12 34 56 7"})"}},
      {"+4930123456", "", {R"(POST /v1/agent/calls {"numberId":"line-main","to":"+4930123456"})"}},
      {"bob", "Pick a name from the list", {search("bob")}},
      {"123456789 x", "Pick a name from the list", {search("123456789%20x")}},
  };
  for (const auto& c : table) {
    SetUp();
    run->command(NewCall{});
    // One key per byte works because the typed texts in the table are plain ASCII.
    for (std::string_view rest = c.typed; !rest.empty(); rest.remove_prefix(1))
      run->command(DialPadKey{std::string(1, rest.front())});
    // Drops the searches sent while typing, so that only what "call" sends is compared.
    mark();
    run->command(DialPadKey{"call"});
    EXPECT_EQ(new_requests(), c.requests) << c.typed;
    if (!c.notice.empty()) {
      EXPECT_EQ(notice(), c.notice) << c.typed;
    }
    EXPECT_EQ(new_notes(), Strings{}) << c.typed;
  }
}

TEST_F(DialPad, NoLineToCallFrom) {
  use_lines(Json::array());
  run->command(NewCall{});
  // Nine digits pass the length check, so the missing line is the only reason left to refuse.
  for (const char* key : {"1", "2", "3", "4", "5", "6", "7", "8", "9"}) run->command(DialPadKey{key});
  mark();
  run->command(DialPadKey{"call"});
  EXPECT_EQ(new_requests(), Strings{search("123456789")});
  EXPECT_EQ(notice(), "This business has no line to call from");
  // Nor does a "dial:" call back go anywhere.
  mark();
  run->command(CloseDialPad{});
  run->command(CallBack{"dial:+4930123"});
  EXPECT_EQ(new_requests(), Strings{});
}

TEST_F(DialPad, FailedDialBecomesTheNoticeUntilTheNextKey) {
  run->command(NewCall{});
  for (const char* key : {"1", "2", "3", "4", "5", "6", "7", "8", "9"}) run->command(DialPadKey{key});
  script("POST", "/v1/agent/calls", 400, {{"success", false}, {"message", "that number is blocked"}});
  run->command(DialPadKey{"call"});
  EXPECT_EQ(notice(), "that number is blocked");
  // The typed number survives the failed dial, so it can be tried again.
  EXPECT_EQ(run->window->last("search ")->substr(0, 9), "123456789");
  run->command(DialPadKey{"0"});
  EXPECT_EQ(notice(), "");
  // SignedOut is shown like any other failure and does not end the desk.
  script("POST", "/v1/agent/calls", 401, {{"success", false}});
  run->command(DialPadKey{"call"});
  // The 401 answer carries no message; this text comes from the desk's side.
  EXPECT_EQ(notice(), "this computer was signed out");
  EXPECT_FALSE(run->ended());
  EXPECT_EQ(new_notes(), Strings{});
}

TEST_F(DialPad, CallerLineLabelFollowsNextLine) {
  use_lines(Json::array({{{"id", "l-1"}, {"e164", "+442071234567"}, {"label", "Main"}},
                         {{"id", "l-2"}, {"e164", "+442071234999"}, {"label", ""}}}));
  run->command(NewCall{});
  // Like notice(), but three passes reach the fourth field.
  auto label = [&] {
    auto fields = run->window->last("search ").value_or("");
    for (int i = 0; i < 3; ++i) fields = fields.substr(fields.find('|') + 1);
    return fields.substr(0, fields.find('|'));
  };
  Strings labels{label()};
  for (int i = 0; i < 2; ++i) {
    run->command(NextLine{});
    labels.push_back(label());
  }
  // Two steps over two lines wrap round to the first. The second line's label is empty, so its
  // number is shown in groups instead. The trailing arrow appears while there is another line to
  // switch to.
  EXPECT_EQ(labels, (Strings{"From Main  \u203a", "From +442 071 234 999  \u203a", "From Main  \u203a"}));
  // The second line dials out with its own id.
  run->command(NextLine{});
  for (const char* key : {"1", "2", "3", "4", "5", "6", "7", "8", "9"}) run->command(DialPadKey{key});
  mark();
  run->command(DialPadKey{"call"});
  EXPECT_EQ(new_requests(), Strings{R"(POST /v1/agent/calls {"numberId":"l-2","to":"123456789"})"});

  SetUp();
  // A single line with no label field at all: the number stands in, there is no arrow, and
  // NextLine changes nothing.
  use_lines(Json::array({{{"id", "l-1"}, {"e164", "+442071234567"}}}));
  run->command(NewCall{});
  run->command(NextLine{});
  EXPECT_EQ(label(), "From +442 071 234 567");
}

TEST_F(DialPad, FailedSearchShowsNoResultsAndNoNote) {
  run->command(NewCall{});
  // The script matches the query too, so only the search for "4" fails; "44" gets its own failure
  // below.
  script("GET", "/v1/agent/search?digits=4", 500, {{"success", false}, {"message", "directory down"}});
  mark();
  run->command(DialPadKey{"4"});
  // Nothing follows the last '|': the result list is empty, and the notice field stays empty too,
  // unlike after a failed dial.
  EXPECT_EQ(run->window->last("search "), "4|4||From Main|");
  EXPECT_EQ(new_notes(), Strings{});
  script("GET", "/v1/agent/search?digits=44", 401, {{"success", false}});
  run->command(DialPadKey{"4"});
  EXPECT_EQ(run->window->last("search "), "44|44||From Main|");
  EXPECT_FALSE(run->ended());
}

}  // namespace
}  // namespace talvenne::desk::test
