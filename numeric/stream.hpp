// A stream of its own for each of many replications (a round of a pool, a
// calibration sample): xoshiro256** seeded by splitmix64 from the run's epoch
// and the replication's number, so that a replication draws the same numbers
// whichever thread computes it.
#pragma once

#include <array>
#include <cmath>
#include <cstdint>

namespace numeric {

class Stream {
 public:
  Stream(std::int64_t epoch, int index) {
    std::uint64_t x = static_cast<std::uint64_t>(epoch) * 0x9E3779B97F4A7C15ULL ^
                      (static_cast<std::uint64_t>(index) + 1) * 0xD1B54A32D192ED03ULL;
    for (auto& s : s_) {
      x += 0x9E3779B97F4A7C15ULL;
      std::uint64_t z = x;
      z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
      z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
      s = z ^ (z >> 31);
    }
  }
  std::uint64_t next() {
    const std::uint64_t result = rotl(s_[1] * 5, 7) * 9;
    const std::uint64_t t = s_[1] << 17;
    s_[2] ^= s_[0];
    s_[3] ^= s_[1];
    s_[1] ^= s_[2];
    s_[0] ^= s_[3];
    s_[2] ^= t;
    s_[3] = rotl(s_[3], 45);
    return result;
  }
  // Uniform in [0, 1), 53 bits.
  double uniform() { return static_cast<double>(next() >> 11) * 0x1.0p-53; }
  // Standard normal, by Marsaglia's polar method (the second deviate kept).
  double normal() {
    if (spare_) {
      spare_ = false;
      return kept_;
    }
    double u, v, s;
    do {
      u = 2 * uniform() - 1;
      v = 2 * uniform() - 1;
      s = u * u + v * v;
    } while (s >= 1 || s == 0);
    const double f = std::sqrt(-2 * std::log(s) / s);
    kept_ = v * f;
    spare_ = true;
    return u * f;
  }

 private:
  static std::uint64_t rotl(std::uint64_t x, int k) { return (x << k) | (x >> (64 - k)); }
  std::array<std::uint64_t, 4> s_{};
  bool spare_ = false;
  double kept_ = 0;
};

}  // namespace numeric
