// Random streams of the Monte Carlo phases: splitmix64.
//
// A stream's state advances by the golden gamma and every output is the
// state mixed by mix64. A phase derives one stream per unit of work (a run,
// a sample) from its rng seed and the unit's index, so that what a unit draws
// does not depend on which worker draws it or in what order.
#pragma once

#include <cstdint>

namespace corvane {

inline constexpr std::uint64_t kGoldenGamma = 0x9e3779b97f4a7c15ULL;

// Returns the splitmix64 finaliser of z.
inline std::uint64_t mix64(std::uint64_t z) {
  z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
  z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
  return z ^ (z >> 31);
}

// A splitmix64 stream.
class Stream {
 public:
  explicit Stream(std::uint64_t state) : state_(state) {}
  // Returns the stream of run r: its start is the (r + 1)-th output of the
  // stream seeded with rng_seed.
  static Stream of_run(std::uint64_t rng_seed, std::uint64_t r) {
    return Stream(mix64(rng_seed + (r + 1) * kGoldenGamma));
  }

  std::uint64_t next() {
    state_ += kGoldenGamma;
    return mix64(state_);
  }
  // Returns true with probability p: a uniform 53-bit fraction below p, which
  // is exact for every float p from 2^-29 up.
  bool chance(float p) {
    return static_cast<double>(next() >> 11) * 0x1p-53 < static_cast<double>(p);
  }
  // Returns a uniform integer in [0, range), range >= 1 (Lemire's method).
  std::uint64_t below(std::uint64_t range) {
    __extension__ using u128 = unsigned __int128;
    u128 m = static_cast<u128>(next()) * range;
    auto low = static_cast<std::uint64_t>(m);
    if (low < range) {
      const std::uint64_t floor = (0 - range) % range;
      while (low < floor) {
        m = static_cast<u128>(next()) * range;
        low = static_cast<std::uint64_t>(m);
      }
    }
    return static_cast<std::uint64_t>(m >> 64);
  }

 private:
  std::uint64_t state_;
};

}  // namespace corvane
