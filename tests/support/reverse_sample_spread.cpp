/*
 * Estimates the spread of a seed set by drawing reverse samples and counting those that contain a
 * seed. The public overloads all forward to one template, so each model type runs the same loop.
 * Workers claim blocks of sample indices from a shared counter, and the random stream of a sample
 * comes from its index, so its random numbers do not depend on which worker draws it.
 */
#include "tests/support/reverse_sample_spread.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <vector>

#include "influence/random_stream.h"
#include "influence/reverse_samples.h"

namespace corvane {

namespace {

constexpr std::int64_t kBlock = 2048;  // samples a worker takes at a time

template <typename Model>
SpreadEstimate reverse_spread(const Model& model, std::span<const std::int32_t> seeds,
                              std::int64_t samples, std::uint64_t rng_seed, ThreadPool* pool) {
  const ReverseSampler sampler(model);
  SpreadEstimate e;
  e.runs = samples;
  // Leaves before a root is drawn from zero nodes or the hit count is divided by zero samples.
  if (samples <= 0 || sampler.node_count() == 0) return e;
  std::vector<std::uint8_t> mask(static_cast<std::size_t>(sampler.node_count()), 0);
  // Seeds index the mask unchecked, so they must lie in 0..n-1; a repeated seed changes nothing.
  for (std::int32_t s : seeds) mask[s] = 1;
  std::atomic<std::int64_t> met{0};
  const auto n = static_cast<std::uint64_t>(sampler.node_count());
  std::atomic<std::int64_t> next{0};
  auto work = [&](unsigned) {
    SamplerScratch scratch(sampler.node_count(), sampler.T());
    std::vector<std::int32_t> sample;
    std::int64_t local = 0;
    for (;;) {
      // The counter may run past samples; with 5000 samples the blocks start at 0, 2048 and 4096,
      // and the min below ends the last at 5000.
      const std::int64_t first = next.fetch_add(kBlock);
      if (first >= samples) break;
      for (std::int64_t i = first; i < std::min(samples, first + kBlock); ++i) {
        Stream rng = Stream::of_run(rng_seed, static_cast<std::uint64_t>(i));
        sample.clear();
        sampler.draw(static_cast<std::int32_t>(rng.below(n)), rng, scratch, sample);
        local += std::any_of(sample.begin(), sample.end(),
                             [&](std::int32_t u) { return mask[u] != 0; });
      }
    }
    met += local;
  };
  if (pool && pool->size() > 1)
    pool->run(work);
  else
    work(0);
  // With n = 1000 and 100 of 400 samples met, p is 0.25, the mean 250 and the standard error about
  // 21.7.
  const double p = static_cast<double>(met.load()) / static_cast<double>(samples);
  e.mean = p * static_cast<double>(n);
  e.standard_error = static_cast<double>(n) * std::sqrt(p * (1 - p) / static_cast<double>(samples));
  return e;
}

}  // namespace

SpreadEstimate reverse_sample_spread(const Network& network, std::span<const std::int32_t> seeds,
                                     std::int64_t samples, std::uint64_t rng_seed,
                                     ThreadPool* pool) {
  return reverse_spread(network, seeds, samples, rng_seed, pool);
}

SpreadEstimate reverse_sample_spread(const tICModel& model, std::span<const std::int32_t> seeds,
                                     std::int64_t samples, std::uint64_t rng_seed,
                                     ThreadPool* pool) {
  return reverse_spread(model, seeds, samples, rng_seed, pool);
}

SpreadEstimate reverse_sample_spread(const LTNetwork& network, std::span<const std::int32_t> seeds,
                                     std::int64_t samples, std::uint64_t rng_seed,
                                     ThreadPool* pool) {
  return reverse_spread(network, seeds, samples, rng_seed, pool);
}

}  // namespace corvane
