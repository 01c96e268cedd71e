// Seeded random network files for tests and benchmarks.
//
// The output depends only on the RandomNetworkShape: the generator uses its own
// PRNG (splitmix64 seeding xoshiro256**) and its own distribution formulas
// built from additions and multiplications of doubles, so the same shape writes
// the same bytes on every platform and standard library.
#pragma once

#include <cstdint>
#include <string>

namespace corvane::testing {

struct RandomNetworkShape {
  std::uint64_t seed;
  std::int32_t nodes;
  std::int64_t entries;
  // Share of entries that repeat an earlier entry (the same ordered pair).
  double repeat_fraction = 0.1;
  // Share of entries that are self-loops u u.
  double self_loop_fraction = 0.01;
  // 0 draws sources and targets uniformly; larger values concentrate the
  // entries on fewer nodes (a product of 1 + skew uniforms, so the degrees
  // follow a heavy-tailed, power-law-like distribution).
  double skew = 1.0;
};

// Small deterministic PRNG: xoshiro256** seeded through splitmix64.
class Rng {
 public:
  explicit Rng(std::uint64_t seed);
  std::uint64_t next();
  // Returns a double uniform in [0, 1) with 53 random bits.
  double uniform();
  // Returns an integer uniform in [0, bound), bound > 0.
  std::uint64_t below(std::uint64_t bound);

 private:
  std::uint64_t s_[4];
};

// Writes a network file to path: the line "n m", then m lines "u v" with
// 0 <= u, v < n. With nodes < 1 no entry can be drawn and m is 0.
void write_random_network(const std::string& path, const RandomNetworkShape& shape);

// Returns the file contents write_random_network would write.
std::string random_network_text(const RandomNetworkShape& shape);

}  // namespace corvane::testing
