// The tray's label and colour for each status and connection.
#include <gtest/gtest.h>

#include "view/tray_status.h"

namespace talvenne::view {
namespace {

// Grey serves two texts, "Connecting…" and "Offline", so the colour alone doesn't tell them apart.
constexpr Rgb grey{0x6B, 0x72, 0x80};
constexpr Rgb green{0x34, 0xD3, 0x99};
constexpr Rgb blue{0x60, 0xA5, 0xFA};
constexpr Rgb amber{0xFB, 0xBF, 0x24};

// The connection is looked at first: without one, even BUSY reads "Connecting…". With one, the
// code must match exactly; "available", an unknown code and an empty one all end as "Offline".
TEST(TrayStatusFor, LabelAndColourPerStatusAndConnection) {
  struct Case {
    const char* status;
    bool connected;
    TrayStatus expected;
  };
  const Case cases[] = {
      {"AVAILABLE", false, {"Connecting…", grey}},
      {"BUSY", false, {"Connecting…", grey}},
      {"AVAILABLE", true, {"Available", green}},
      {"BUSY", true, {"On a call", blue}},
      {"RINGING", true, {"On a call", blue}},
      {"AWAY", true, {"Away", amber}},
      {"WRAP_UP", true, {"Wrapping up", amber}},
      {"OFFLINE", true, {"Offline", grey}},
      {"available", true, {"Offline", grey}},
      {"ON_BREAK", true, {"Offline", grey}},
      {"", true, {"Offline", grey}},
  };
  for (const auto& c : cases) {
    // Both inputs are printed because the same status appears with and without a connection.
    EXPECT_EQ(tray_status_for(c.status, c.connected), c.expected) << c.status << ' ' << c.connected;
  }
}

}  // namespace
}  // namespace talvenne::view
