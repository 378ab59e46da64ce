// Feeds arbitrary bytes to the engine's readers. The first byte picks the reader; the rest is the
// input. Besides "no crash, no sanitizer report", a vault text that reads must read the same
// after it is written again.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "records/records.h"
#include "records/signal.h"

using namespace talvenne::engine;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::string_view input(reinterpret_cast<const char*>(data + 1), size - 1);
  switch (data[0] % 8) {
    case 0: (void)parse_signal(input); break;
    case 1: (void)parse_desk_answer(input); break;
    case 2: (void)parse_station_answer(input); break;
    case 3: (void)parse_search_answer(input); break;
    case 4: (void)parse_room_token_answer(input); break;
    case 5: (void)parse_ack_answer(input); break;
    case 6: {
      auto value = parse_json_value(input);
      if (value && value->is_object() && value->contains("data")) (void)tokens_from_value((*value)["data"]);
      else if (value) (void)tokens_from_value(*value);
      break;
    }
    case 7: {
      auto credentials = parse_credentials(input);
      if (credentials) {
        auto again = parse_credentials(credentials_text(*credentials));
        if (!again || again->engine_url != credentials->engine_url || again->device_id != credentials->device_id ||
            again->kind != credentials->kind || again->key != credentials->key ||
            again->refresh_token != credentials->refresh_token)
          std::abort();
      }
      break;
    }
  }
  return 0;
}
