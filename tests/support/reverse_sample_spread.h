// The spread of seeds estimated from reverse samples: the fraction of
// samples the seeds meet, times n. Tests hold the certificate's sampler to
// the cascades and to exact spreads with it.
#pragma once

#include <cstdint>
#include <span>

#include "influence/evaluate.h"
#include "base/thread_pool.h"
#include "network/lt_network.h"
#include "network/network.h"
#include "network/tic_model.h"

namespace corvane {

// Returns the estimate n L / samples of the spread of seeds (nodes 0..n-1)
// from samples reverse samples drawn from rng_seed on pool, L of which the
// seeds meet, with its standard error n sqrt(p (1 - p) / samples), p = L / samples.
SpreadEstimate reverse_sample_spread(const Network& network, std::span<const std::int32_t> seeds,
                                     std::int64_t samples, std::uint64_t rng_seed,
                                     ThreadPool* pool);
SpreadEstimate reverse_sample_spread(const tICModel& model, std::span<const std::int32_t> seeds,
                                     std::int64_t samples, std::uint64_t rng_seed,
                                     ThreadPool* pool);
SpreadEstimate reverse_sample_spread(const LTNetwork& network, std::span<const std::int32_t> seeds,
                                     std::int64_t samples, std::uint64_t rng_seed,
                                     ThreadPool* pool);

}  // namespace corvane
