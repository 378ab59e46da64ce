// RFC 3339 time stamps with the engine's tolerances.
#include <gtest/gtest.h>

#include "records/records.h"

namespace talvenne::records {
namespace {

using namespace std::chrono;

// Runs parse_timestamp over texts that must read and texts that must not. The first group are
// spellings of one instant, 09:15 UTC, so 04:45 at -04:30 has to give the same value as the plain
// form.
TEST(Timestamp, AcceptedForms) {
  const Timestamp expected = sys_days(2026y / March / 1) + 9h + 15min;
  for (const char* text : {"2026-03-01T09:15:00Z", "2026-03-01t09:15:00z", "2026-03-01 09:15:00Z",
                           "2026-03-01T10:15:00+01:00", "2026-03-01T04:45:00-04:30", "2026-03-01T09:15:00 UTC",
                           "2026-03-01T09:15:00utc", "2026-03-01T09:15:00 \t+00:00  ", "2026-03-01T09:15:00.000Z"}) {
    auto parsed = parse_timestamp(text);
    ASSERT_TRUE(parsed.ok()) << text << ": " << parsed.error();
    EXPECT_EQ(*parsed, expected) << text;
  }
  // Digits beyond microseconds are cut, not rounded: .123456789 gives 123456, not 123457.
  EXPECT_EQ(*parse_timestamp("2026-03-01T09:15:00.123456789Z"), expected + 123456us);
  // Taking 23:59 from 23:59:59 leaves 00:00:59 on the same leap day.
  EXPECT_EQ(*parse_timestamp("2024-02-29T23:59:59+23:59"), sys_days(2024y / February / 29) + 59s);
  EXPECT_EQ(*parse_timestamp("0001-01-01T00:00:00Z"), Timestamp(sys_days(1y / January / 1)));
}

TEST(Timestamp, RefusedForms) {
  for (const char* text :
       {"", "2026-03-01", "2026-03-01T09:15Z", "2026-03-01T09:15:00", "2026-03-01X09:15:00Z", "2026-13-01T09:15:00Z",
        "2025-02-29T09:15:00Z", "2026-03-01T24:00:00Z", "2026-03-01T09:15:00+24:00", "2026-03-01T09:15:00+01:60",
        "2026-03-01T09:15:00Z x", "2026-03-01T09:15:00.Z", "26-03-01T09:15:00Z", "2026-03-01T09:15:00+0100"}) {
    EXPECT_FALSE(parse_timestamp(text).ok()) << text;
  }
}

}  // namespace
}  // namespace talvenne::records
