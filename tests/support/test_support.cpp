/*
 * Picks the folders tests write to and read from, and measures blocks of audio samples. Each
 * folder comes from an environment variable when that is set and not empty, else from a default.
 * dominant_frequency windows the samples, runs the FFT here on them and turns the strongest bin
 * into hertz; rms works on the samples directly.
 */
#include "test_support.h"

#include <cstdlib>

namespace talvenne::test {

std::filesystem::path output_dir() {
  const char* set = std::getenv("TALVENNE_TEST_OUTPUT");
  std::filesystem::path dir = set && *set ? set : std::filesystem::temp_directory_path() / "talvenne-test-output";
  std::filesystem::create_directories(dir);
  return dir;
}

std::filesystem::path source_dir() {
  const char* set = std::getenv("TALVENNE_SOURCE_DIR");
  return set && *set ? std::filesystem::path(set) : std::filesystem::current_path();
}

}  // namespace talvenne::test

#include <cmath>
#include <complex>
#include <numbers>

namespace talvenne::test {

namespace {

// In-place radix-2 transform, unscaled; the length must be a power of two. The first loop puts the
// elements in bit-reversed order (for n = 8, index 1 swaps with 4 and 3 with 6), which the merging
// passes after it rely on.
void fft(std::vector<std::complex<double>>& a) {
  const std::size_t n = a.size();
  for (std::size_t i = 1, j = 0; i < n; ++i) {
    std::size_t bit = n >> 1;
    for (; j & bit; bit >>= 1) j ^= bit;
    j ^= bit;
    if (i < j) std::swap(a[i], a[j]);
  }
  for (std::size_t len = 2; len <= n; len <<= 1) {
    const double angle = -2 * std::numbers::pi / static_cast<double>(len);
    const std::complex<double> step(std::cos(angle), std::sin(angle));
    for (std::size_t i = 0; i < n; i += len) {
      std::complex<double> w(1);
      for (std::size_t k = 0; k < len / 2; ++k) {
        const auto u = a[i + k];
        const auto v = a[i + k + len / 2] * w;
        a[i + k] = u + v;
        a[i + k + len / 2] = u - v;
        w *= step;
      }
    }
  }
}

}  // namespace

double dominant_frequency(std::span<const float> samples, double sample_rate) {
  std::size_t n = 1;
  while (n * 2 <= samples.size()) n *= 2;
  if (n < 64) return 0;
  std::vector<std::complex<double>> data(n);
  for (std::size_t i = 0; i < n; ++i) {
    // Hann window, so leakage does not move the peak.
    const double w = 0.5 - 0.5 * std::cos(2 * std::numbers::pi * static_cast<double>(i) / static_cast<double>(n - 1));
    data[i] = samples[i] * w;
  }
  fft(data);
  std::size_t best = 0;
  double best_mag = 0;
  // Bin 0 is the constant part, and for real input the bins above n / 2 mirror those below.
  for (std::size_t k = 1; k < n / 2; ++k) {
    const double mag = std::abs(data[k]);
    if (mag > best_mag) best_mag = mag, best = k;
  }
  if (best == 0 || best_mag < 1e-6) return 0;
  double shift = 0;
  if (best + 1 < n / 2) {
    const double l = std::log(std::abs(data[best - 1]) + 1e-12), c = std::log(best_mag),
                 r = std::log(std::abs(data[best + 1]) + 1e-12);
    // The peak of a parabola through the three log magnitudes, in bins from best: l = 1, c = 3, r
    // = 2 gives 0.5 * -1 / -3, about 0.17 towards the stronger right side.
    const double denom = l - 2 * c + r;
    if (denom != 0) shift = 0.5 * (l - r) / denom;
  }
  return (static_cast<double>(best) + shift) * sample_rate / static_cast<double>(n);
}

double rms(std::span<const float> samples) {
  if (samples.empty()) return 0;
  double sum = 0;
  for (float s : samples) sum += static_cast<double>(s) * s;
  return std::sqrt(sum / static_cast<double>(samples.size()));
}

}  // namespace talvenne::test
