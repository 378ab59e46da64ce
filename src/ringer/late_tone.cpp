// The program's tone output (GStreamer): in its late parts.
#include "platform/late_parts.h"
#include "ringer/ring_loop.h"

namespace talvenne::ringer {

Result<std::unique_ptr<ToneOutput>> open_default_output() {
  static const auto part = platform::late_function<decltype(&open_default_output)>("open_default_output");
  return part();
}

}  // namespace talvenne::ringer
