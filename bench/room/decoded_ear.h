// Clicks as they leave any Opus decoder of the process, stamped with the wall clock: the point
// where the reference SDK hands out its decoded frames. Watches through a GStreamer tracer hook,
// so the room client needs no hook of its own.
#pragma once

#include <mutex>
#include <vector>

namespace talvenne::test {

class DecodedEar {
 public:
  using Now = double (*)();
  explicit DecodedEar(Now now);
  ~DecodedEar();
  DecodedEar(const DecodedEar&) = delete;
  DecodedEar& operator=(const DecodedEar&) = delete;

  // The moments (from `now`) when a click started.
  std::vector<double> heard();

  // From the tracer hook.
  void on_decoded(const short* samples, std::size_t count, int channels, int rate);

 private:
  Now now_;
  std::mutex mutex_;
  std::vector<double> heard_;
  double last_loud_ = 0;
};

}  // namespace talvenne::test
