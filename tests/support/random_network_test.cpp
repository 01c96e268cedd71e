/*
 * Checks the generator through the text it produces: exact bytes for fixed shapes, and statistical
 * bounds for shares and skew. Most tests parse the text back into pairs and inspect those. All
 * seeds are fixed, so the statistical checks give the same result on each run.
 */
#include "tests/support/random_network.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace corvane::testing {
namespace {

// m is the count the header announces, while entries holds the pairs really read, so a test can
// compare the two.
struct Parsed {
  long long n = -1, m = -1;
  std::vector<std::pair<long long, long long>> entries;
  bool trailing_garbage = false;
};

Parsed parse(const std::string& text) {
  Parsed p;
  std::istringstream in(text);
  in >> p.n >> p.m;
  long long u, v;
  while (in >> u >> v) p.entries.push_back({u, v});
  // The pair loop ends by putting the stream in a failed state; without clearing it, the read of
  // leftover text would always come back empty.
  in.clear();
  std::string rest;
  in >> rest;
  p.trailing_garbage = !rest.empty();
  return p;
}

// Takes bytes as unsigned so that the hash does not depend on the signedness of char. The expected
// hash below relies on these exact constants.
std::uint64_t fnv1a(const std::string& s) {
  std::uint64_t h = 1469598103934665603ULL;
  for (unsigned char c : s) h = (h ^ c) * 1099511628211ULL;
  return h;
}

TEST(RandomNetwork, SameShapeSameBytesAndFileMatchesText) {
  const RandomNetworkShape shape{42, 500, 4000};
  const std::string a = random_network_text(shape);
  EXPECT_EQ(a, random_network_text(shape));
  const std::string path = ::testing::TempDir() + "/random_network_same.txt";
  write_random_network(path, shape);
  // Binary mode keeps newline translation from hiding a difference in bytes.
  std::ifstream f(path, std::ios::binary);
  std::stringstream ss;
  ss << f.rdbuf();
  EXPECT_EQ(ss.str(), a);
  EXPECT_NE(a, random_network_text(RandomNetworkShape{43, 500, 4000}));
}

TEST(RandomNetwork, FixedOutputForFixedShape) {
  // Guards the generator against drift: benchmarks and tests rely on these bytes.
  EXPECT_EQ(random_network_text(RandomNetworkShape{7, 10, 5}), "10 5\n3 4\n4 4\n0 7\n5 4\n8 6\n");
  // The hash stands in for 20000 lines and covers repeats, self-loops and skew together.
  EXPECT_EQ(fnv1a(random_network_text(RandomNetworkShape{2024, 1000, 20000, 0.2, 0.05, 2.0})),
            0x9a92ba4bb40b2f60ULL);
}

TEST(RandomNetwork, WellFormedWithRequestedShares) {
  const RandomNetworkShape shape{5, 300, 20000, 0.25, 0.05, 1.5};
  const Parsed p = parse(random_network_text(shape));
  ASSERT_EQ(p.n, 300);
  ASSERT_EQ(p.m, 20000);
  ASSERT_EQ(p.entries.size(), 20000u);
  EXPECT_FALSE(p.trailing_garbage);
  long long loops = 0;
  for (auto [u, v] : p.entries) {
    ASSERT_GE(u, 0);
    ASSERT_LT(u, 300);
    ASSERT_GE(v, 0);
    ASSERT_LT(v, 300);
    loops += (u == v);
  }
  // Self-loops come from their own share and from repeats of earlier self-loops.
  EXPECT_GT(loops, 20000 * 0.03);
  // With a share L of loops, L = 0.05 + 0.25 L gives about 0.067, or some 1330 loops, between the
  // bounds of 600 and 2000.
  EXPECT_LT(loops, 20000 * 0.10);
  std::map<std::pair<long long, long long>, int> count;
  for (auto e : p.entries) ++count[e];
  // About 5000 entries are repeats, leaving at most around 0.75 distinct; chance collisions lower
  // it further.
  const double distinct_share = static_cast<double>(count.size()) / 20000.0;
  EXPECT_LT(distinct_share, 0.80);  // at least the requested quarter repeats
}

TEST(RandomNetwork, SkewConcentratesDegrees) {
  auto max_out_degree = [](double skew) {
    // Without repeats or forced self-loops, each source is a fresh draw and only skew shapes the
    // degrees.
    const Parsed p = parse(random_network_text(RandomNetworkShape{11, 1000, 20000, 0.0, 0.0, skew}));
    std::vector<int> deg(1000, 0);
    int best = 0;
    for (auto [u, v] : p.entries) best = std::max(best, ++deg[u]);
    return best;
  };
  const int uniform = max_out_degree(0.0);
  const int skewed = max_out_degree(2.0);
  EXPECT_LT(uniform, 60);  // mean 20
  // A product of three uniforms falls below 1/1000 about 3.2% of the time, so the busiest node
  // expects some 635 entries, against a bound under 240.
  EXPECT_GT(skewed, 4 * uniform);
}

TEST(RandomNetwork, NoSelfLoopsWhenNoneAskedAndEdgeSizes) {
  const Parsed p = parse(random_network_text(RandomNetworkShape{3, 50, 2000, 0.0, 0.0, 1.0}));
  for (auto [u, v] : p.entries) ASSERT_NE(u, v);
  // Without nodes the requested 100 entries are dropped and the header reads "0 0".
  const Parsed empty = parse(random_network_text(RandomNetworkShape{3, 0, 100}));
  EXPECT_EQ(empty.n, 0);
  EXPECT_EQ(empty.m, 0);
  // With one node, 0 0 is the only possible pair, whatever the self-loop share.
  const Parsed one = parse(random_network_text(RandomNetworkShape{3, 1, 10}));
  ASSERT_EQ(one.entries.size(), 10u);
  for (auto [u, v] : one.entries) EXPECT_TRUE(u == 0 && v == 0);
}

}  // namespace
}  // namespace corvane::testing
