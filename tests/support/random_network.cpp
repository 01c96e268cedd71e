/*
 * Turns a shape into the text of a random list of node pairs. One routine produces the bytes and
 * hands them in chunks to a sink, so the file writer and the string builder share the same output.
 * Every random choice comes from a single generator seeded by the shape, so adding, dropping or
 * reordering a draw changes everything after it.
 */
#include "tests/support/random_network.h"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <functional>
#include <stdexcept>
#include <vector>

namespace corvane::testing {
namespace {

// Advances state in place, so repeated calls yield different words. Four such words cannot all be
// zero, the one state the main generator could never leave, even for seed 0.
std::uint64_t splitmix64(std::uint64_t& state) {
  std::uint64_t z = (state += 0x9e3779b97f4a7c15ULL);
  z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
  z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
  return z ^ (z >> 31);
}

// k must stay within 1 to 63, since a shift by 64 is undefined.
std::uint64_t rotl(std::uint64_t x, int k) { return (x << k) | (x >> (64 - k)); }

// A prime above 2^31: multiplying by it modulo any n < 2^31 is a bijection.
constexpr std::uint64_t kScatter = 2654435761ULL;

// Emits the entries of a shape to a sink of text chunks.
void generate(const RandomNetworkShape& shape, const std::function<void(const char*, std::size_t)>& sink) {
  const std::int64_t n = shape.nodes;
  const std::int64_t m = n < 1 ? 0 : std::max<std::int64_t>(shape.entries, 0);
  const double repeat = std::clamp(shape.repeat_fraction, 0.0, 1.0);
  // Repeats take precedence: fractions 0.8 and 0.5 become 0.8 and 0.2, so the two never add up to
  // more than 1.
  const double self_loop = std::clamp(shape.self_loop_fraction, 0.0, 1.0 - repeat);
  const double skew = std::clamp(shape.skew, 0.0, 30.0);
  // A skew of 1.5 gives whole 1 and frac 0.5: two uniforms multiplied, and a third half of the
  // time.
  const int whole = static_cast<int>(skew);
  const double frac = skew - whole;

  Rng rng(shape.seed);
  // At least 1, so that below() and the modulo stay defined when there are no nodes.
  const std::uint64_t un = static_cast<std::uint64_t>(std::max<std::int64_t>(n, 1));
  const std::uint64_t source_shift = rng.below(un);
  const std::uint64_t target_shift = rng.below(un);

  // Index in [0, n) with small indices more likely the larger the skew, then
  // scattered over the ids so that hubs are not just the lowest ids.
  auto draw = [&](std::uint64_t shift) -> std::int32_t {
    double x = rng.uniform();
    for (int i = 0; i < whole; ++i) x *= rng.uniform();
    if (frac > 0.0 && rng.uniform() < frac) x *= rng.uniform();
    std::uint64_t idx = static_cast<std::uint64_t>(x * static_cast<double>(un));
    if (idx >= un) idx = un - 1;
    // idx is below 2^31 and kScatter below 2^32, so the product cannot wrap, which would break the
    // bijection.
    return static_cast<std::int32_t>((idx * kScatter + shift) % un);
  };

  const std::size_t window_cap =
      static_cast<std::size_t>(std::min<std::int64_t>(std::max<std::int64_t>(m, 1), 1 << 20));
  // Recent entries to repeat from. Up to 2^20 entries all are kept; beyond that the oldest is
  // overwritten, which bounds memory.
  std::vector<std::uint64_t> window;
  window.reserve(window_cap);
  std::size_t window_next = 0;

  std::vector<char> buf(1 << 20);
  std::size_t len = 0;
  auto flush = [&] {
    if (len) sink(buf.data(), len);
    len = 0;
  };
  auto put_int = [&](std::int64_t x, char after) {
    // 32 bytes hold any 64-bit integer and its separator, so the to_chars result needs no error
    // check.
    if (buf.size() - len < 32) flush();
    auto r = std::to_chars(buf.data() + len, buf.data() + buf.size(), x);
    len = static_cast<std::size_t>(r.ptr - buf.data());
    buf[len++] = after;
  };

  put_int(std::max<std::int64_t>(n, 0), ' ');
  put_int(m, '\n');
  for (std::int64_t i = 0; i < m; ++i) {
    const double r = rng.uniform();
    std::int32_t u, v;
    if (!window.empty() && r < repeat) {
      const std::uint64_t e = window[rng.below(window.size())];
      u = static_cast<std::int32_t>(e >> 32);
      v = static_cast<std::int32_t>(e & 0xffffffffULL);
    } else if (r < repeat + self_loop) {
      u = draw(source_shift);
      v = u;
    } else {
      u = draw(source_shift);
      v = draw(target_shift);
      // Moves an accidental self-loop to the next id, wrapping 9 to 0 when n is 10. A single node
      // has no other target.
      if (u == v && n > 1) v = static_cast<std::int32_t>((v + 1) % n);
    }
    const std::uint64_t packed = (static_cast<std::uint64_t>(u) << 32) | static_cast<std::uint32_t>(v);
    if (window.size() < window_cap) {
      window.push_back(packed);
    } else {
      window[window_next] = packed;
      window_next = (window_next + 1) % window_cap;
    }
    put_int(u, ' ');
    put_int(v, '\n');
  }
  flush();
}

}  // namespace

Rng::Rng(std::uint64_t seed) {
  std::uint64_t state = seed;
  for (auto& s : s_) s = splitmix64(state);
}

std::uint64_t Rng::next() {
  const std::uint64_t result = rotl(s_[1] * 5, 7) * 9;
  // Must be taken before s_[1] is changed below.
  const std::uint64_t t = s_[1] << 17;
  s_[2] ^= s_[0];
  s_[3] ^= s_[1];
  s_[1] ^= s_[2];
  s_[0] ^= s_[3];
  s_[2] ^= t;
  s_[3] = rotl(s_[3], 45);
  return result;
}

double Rng::uniform() { return static_cast<double>(next() >> 11) * 0x1.0p-53; }

// Values from the largest multiple of bound upwards are redrawn, so one call may consume several
// outputs. For bound 10, the top six 64-bit values are rejected.
std::uint64_t Rng::below(std::uint64_t bound) {
  // Rejection keeps the draw exactly uniform.
  const std::uint64_t limit = ~0ULL - (~0ULL % bound);
  std::uint64_t x;
  do x = next();
  while (x >= limit);
  return x % bound;
}

void write_random_network(const std::string& path, const RandomNetworkShape& shape) {
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) throw std::runtime_error("cannot write " + path);
  bool ok = true;
  generate(shape, [&](const char* data, std::size_t size) {
    // A failure is only recorded here, so the file is still closed before the exception is thrown.
    if (std::fwrite(data, 1, size, f) != size) ok = false;
  });
  // Closing flushes buffered data, so a write error may first show up here.
  if (std::fclose(f) != 0) ok = false;
  if (!ok) throw std::runtime_error("failed writing " + path);
}

std::string random_network_text(const RandomNetworkShape& shape) {
  std::string out;
  generate(shape, [&](const char* data, std::size_t size) { out.append(data, size); });
  return out;
}

}  // namespace corvane::testing
