// Pairing links: the grammar, the decoding and the host check, as tables.
#include <gtest/gtest.h>

#include "instance/deep_link.h"

namespace talvenne::instance {
namespace {

// When parses is false, code and host are only fillers and are not compared.
struct LinkCase {
  const char* link;
  bool parses;
  const char* code;
  const char* host;
};

TEST(PairLink, Grammar) {
  const LinkCase cases[] = {
      {"velmora-agent://pair?code=123456&host=https%3A%2F%2Fengine.example", true, "123456", "https://engine.example"},
      {"velmora-agent://pair?host=https://e.example///&code=12+34", true, "12 34", "https://e.example"},
      {"velmora-agent://pair?code=1&code=2&host=h&x=y", true, "2", "h"},
      {"velmora-agent://pair?code=1&host=h&", false, "", ""},  // a part without "="
      {"velmora-agent://pair?code=1&host=h&flag", false, "", ""},
      {"velmora-agent://pair?Code=1&host=h", false, "", ""},  // keys are case-sensitive
      {"velmora-agent://pair?code=1", false, "", ""},
      {"velmora-agent://pair", false, "", ""},
      {"velmora-agent://other?code=1&host=h", false, "", ""},
      {"velmora-agent://pair?code=%zz1&host=%4", true, "%zz1", "%4"},  // broken escapes pass unchanged
      {"velmora-agent://pair?code=&host=", true, "", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.link);
    const auto link = parse_pair_link(c.link);
    ASSERT_EQ(link.has_value(), c.parses);
    if (!link) continue;
    EXPECT_EQ(link->code, c.code);
    EXPECT_EQ(link->host, c.host);
  }
}

TEST(PairLink, DecodingKeepsBytesAndReplacesInvalidUtf8) {
  EXPECT_EQ(decode_query_value("a%2Fb%2fc+d"), "a/b/c d");
  EXPECT_EQ(decode_query_value("%C3%A9"), "\xC3\xA9");
  // The byte FF cannot occur in UTF-8, so it comes out as U+FFFD, whose three bytes are EF BF BD.
  EXPECT_EQ(decode_query_value("%FF"), "\xEF\xBF\xBD");
  EXPECT_EQ(decode_query_value("100%"), "100%");
}

TEST(PairLink, HostCheck) {
  struct Case {
    const char* host;
    const char* engine;
    bool same;
  } cases[] = {
      {"http://localhost:8080", "http://127.0.0.1:8080", true},
      {"http://127.0.0.1:8080", "http://localhost:8080", true},
      {"http://localhost:8081", "http://127.0.0.1:8080", false},
      {"https://localhost:8080", "http://127.0.0.1:8080", false},
      {"https://Engine.example", "https://engine.example", false},
      {"https://engine.example", "https://engine.example", true},
  };
  for (const auto& c : cases) EXPECT_EQ(same_backend_host(c.host, c.engine), c.same) << c.host << " " << c.engine;
  EXPECT_EQ(other_engine_notice("https://x"), "This link is for another Velmora (https://x); it was not used.");
}

TEST(PairLink, FoundAfterTheProgramPathOnly) {
  // The first entry stands where the program path goes, so it is passed over although it is a
  // pairing link itself. Options before the link do not matter, and the earlier of the two
  // remaining links is returned.
  const std::vector<std::string> args{"velmora-agent://pair?x=1", "--background", "velmora-agent://pair?code=1&host=h",
                                      "velmora-agent://second"};
  EXPECT_EQ(find_deep_link_argument(args), "velmora-agent://pair?code=1&host=h");
  EXPECT_FALSE(find_deep_link_argument(std::vector<std::string>{"talvenne", "--self-test"}));
}

}  // namespace
}  // namespace talvenne::instance
