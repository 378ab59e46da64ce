/*
 * Builds errors through the different factory functions and compares how the same chain of message
 * and causes reads in its three renderings. It also pins that being signed out is a kind of error
 * and not a matter of wording. Two smaller tests cover the status texts, which the
 * unreadable-answer errors carry inside their message, and the stream output. The expected texts
 * are written out in full, so a change of punctuation or line breaks fails here.
 */
#include <gtest/gtest.h>

#include <sstream>

#include "base/error.h"

namespace talvenne {
namespace {

// The three texts grow in detail: text is the outermost message, joined adds the causes with
// colons from the outside in, and report lists them under a heading. Without causes all three are
// equal.
struct RenderCase {
  const char* name;
  AppError error;
  const char* text;
  const char* joined;
  const char* report;
  bool signed_out;
};

// A message with one cause. Adding context to it puts a new message in front and turns the old one
// into the first cause, which gives the row with two causes.
AppError store_failure() { return wrap_error("could not save to the password vault", {"the keyring is locked"}); }

// A single cause is listed without a number; from two on they are numbered, starting at 0. The
// signed-out test must answer false for the same words made another way, and also once the real
// signed-out error has been wrapped, so context added too early hides it from a caller.
TEST(AppError, RenderingsAndKindTest) {
  const RenderCase cases[] = {
      {"no causes", error_from_text("engine down"), "engine down", "engine down", "engine down", false},
      {"context wrap of a store failure", store_failure(), "could not save to the password vault",
       "could not save to the password vault: the keyring is locked",
       "could not save to the password vault\n\nCaused by:\n    the keyring is locked", false},
      {"two causes are numbered", store_failure().context("pairing failed"), "pairing failed",
       "pairing failed: could not save to the password vault: the keyring is locked",
       "pairing failed\n\nCaused by:\n    0: could not save to the password vault\n    1: the keyring is locked",
       false},
      {"signed out", signed_out_error(), "this computer was signed out", "this computer was signed out",
       "this computer was signed out", true},
      {"signed-out text made another way", error_from_text("this computer was signed out"),
       "this computer was signed out", "this computer was signed out", "this computer was signed out", false},
      {"signed-out text as a fixed text", error_from_static_text("this computer was signed out"),
       "this computer was signed out", "this computer was signed out", "this computer was signed out", false},
      {"signed out wrapped is a wrap", signed_out_error().context("desk"), "desk", "desk: this computer was signed out",
       "desk\n\nCaused by:\n    this computer was signed out", false},
      {"unreadable answer", unreadable_answer_error("/v1/agent/me", 599, "error decoding response body for url (x)"),
       "/v1/agent/me: HTTP 599 <unknown status code>, unreadable answer (error decoding response body for url (x))",
       "/v1/agent/me: HTTP 599 <unknown status code>, unreadable answer (error decoding response body for url (x))",
       "/v1/agent/me: HTTP 599 <unknown status code>, unreadable answer (error decoding response body for url (x))",
       false},
      {"unreadable token answer", unreadable_token_answer_error(502, "bad"),
       "HTTP 502 Bad Gateway, unreadable answer (bad)", "HTTP 502 Bad Gateway, unreadable answer (bad)",
       "HTTP 502 Bad Gateway, unreadable answer (bad)", false},
      {"json with position", error_from_json_error("missing field `data`", 1, 14),
       "missing field `data` at line 1 column 14", "missing field `data` at line 1 column 14",
       "missing field `data` at line 1 column 14", false},
      {"json without position", error_from_json_error("invalid type"), "invalid type", "invalid type", "invalid type",
       false},
      {"damaged key", damaged_key_error(), "the device key in the vault is damaged",
       "the device key in the vault is damaged", "the device key in the vault is damaged", false},
      {"no random numbers", no_random_numbers_error(), "no random numbers: unexpected situation",
       "no random numbers: unexpected situation", "no random numbers: unexpected situation", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.error.text(), c.text);
    EXPECT_EQ(c.error.joined(), c.joined);
    EXPECT_EQ(c.error.report(), c.report);
    EXPECT_EQ(c.error.is_signed_out(), c.signed_out);
  }
}

// The number is padded to three digits, so 99 reads as 099, and a code without a known reason
// keeps its number in front of a fixed placeholder.
TEST(AppError, StatusTexts) {
  const std::pair<int, const char*> cases[] = {
      {200, "200 OK"},
      {404, "404 Not Found"},
      {401, "401 Unauthorized"},
      {413, "413 Content Too Large"},
      {429, "429 Too Many Requests"},
      {599, "599 <unknown status code>"},
      {99, "099 <unknown status code>"},
  };
  for (const auto& [code, expected] : cases) EXPECT_EQ(status_text(code), expected);
}

TEST(AppError, DebugDumpNamesSignedOut) {
  std::ostringstream out;
  out << signed_out_error();
  // The stream form gives the kind, not the sentence shown to a user.
  EXPECT_EQ(out.str(), "SignedOut");
}

}  // namespace
}  // namespace talvenne
