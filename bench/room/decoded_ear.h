// Clicks heard inside our room client, stamped with the wall clock at two points: as they leave
// the Opus decoder (before the jitter buffer's hold, which in GStreamer is kept downstream: the
// sink plays audio its latency after the audio's running time), and as the hold ends: when the
// audio, reaching the mixer's input, is due by its running time plus the jitter buffer's delay (or
// at once, if it reaches it later than that). The
// second is where the reference SDK hands out its frames: out of its jitter buffer, ahead of any
// device. Watches through GStreamer tracer hooks, so the room client needs no hook of its own.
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

  // The moments (from `now`) when a click started, out of the decoder.
  std::vector<double> decoded();
  // The moments when a click's hold in the jitter buffer ended.
  std::vector<double> released();
  // The jitter buffer's delay at the last click released (ms).
  double hold_ms();

  Now now() const { return now_; }
  // From the tracer hooks: a loud sample's moment.
  void on_decoded(double at);
  void on_released(double at, double hold_ms);

 private:
  struct Clicks {
    std::vector<double> at;
    double last_loud = 0;
    void add(double moment);
  };
  Now now_;
  std::mutex mutex_;
  Clicks decoded_, released_;
  double hold_ms_ = 0;
};

}  // namespace talvenne::test
