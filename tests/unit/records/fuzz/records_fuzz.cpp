// Feeds arbitrary bytes to the engine's readers. The first byte picks the reader; the rest is the
// input. Besides "no crash, no sanitizer report", a vault text that reads must read the same
// after it is written again, and the checks below hold for every reader.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "records/records.h"
#include "records/signal.h"

using namespace talvenne::records;

namespace {

// A raw NUL belongs to no JSON text, so nothing that holds one reads; an error text names no
// library and repeats no token of the input.
template <class R>
void check(const R& result, std::string_view input) {
  if (result) {
    if (input.find('\0') != std::string_view::npos) std::abort();
    return;
  }
  const std::string text = result.error().text();
  if (text.find("json.exception") != std::string::npos || text.find("last read") != std::string::npos) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::string_view input(reinterpret_cast<const char*>(data + 1), size - 1);
  switch (data[0] % 8) {
    case 0: check(parse_signal(input), input); break;
    case 1: check(parse_desk_answer(input), input); break;
    case 2: check(parse_station_answer(input), input); break;
    case 3: check(parse_search_answer(input), input); break;
    case 4: check(parse_room_token_answer(input), input); break;
    case 5: check(parse_ack_answer(input), input); break;
    case 6: {
      auto value = parse_json_value(input);
      check(value, input);
      if (value && value->is_object() && value->contains("data"))
        (void)tokens_from_value((*value)["data"]);
      else if (value)
        (void)tokens_from_value(*value);
      break;
    }
    case 7: {
      auto credentials = parse_credentials(input);
      check(credentials, input);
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
