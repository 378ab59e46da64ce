// Small helpers shared by the tests.
#pragma once

#include <filesystem>
#include <string>

namespace talvenne::test {

// The folder where a test run keeps what a person may want to look at (PNGs, captures).
std::filesystem::path output_dir();
// The source tree, for fixtures.
std::filesystem::path source_dir();

// How much longer a real-time bound on a wait for a peer or service stretches in this build: a
// program built with AddressSanitizer runs several times slower.
#ifdef __SANITIZE_ADDRESS__
inline constexpr int real_time_stretch = 4;
#else
inline constexpr int real_time_stretch = 1;
#endif

}  // namespace talvenne::test

#include <span>
#include <vector>

namespace talvenne::test {

// The frequency (Hz) with the most energy in a block of mono samples, from an FFT of the
// largest power-of-two prefix, refined between bins. 0 for silence.
double dominant_frequency(std::span<const float> samples, double sample_rate);
// Root mean square of the samples.
double rms(std::span<const float> samples);

}  // namespace talvenne::test
