/*
 * Builds in-arc tables from an IC, t-IC or LT model and draws from them the random set of nodes
 * that reach a given node. Each constructor turns the arcs around with build_in_arcs and turns
 * probabilities into integer thresholds, laid out as the matching draw function reads them.
 * Drawing leaves the tables as they are: what changes is the caller's random stream, scratch and
 * output list. One sampler can thus serve several workers, each with a scratch made for the same
 * node count and T.
 */
#include "influence/reverse_samples.h"

#include <algorithm>
#include <cmath>

namespace corvane {

namespace {

// Returns ceil(p * 2^53) for p in [0, 1]: (next() >> 11) lies below it with
// probability p.
std::uint64_t threshold_of(double p) {
  // Written as a negation so that NaN ends here too, not in the integer cast below. No draw lies
  // below 0, so such an arc stays dead.
  if (!(p > 0)) return 0;
  // Draws reach at most 2^53 - 1, so this threshold accepts each of them. It also caps running
  // sums that rounding carried slightly above 1.
  if (p >= 1) return std::uint64_t{1} << 53;
  return static_cast<std::uint64_t>(std::ceil(std::ldexp(p, 53)));
}

}  // namespace

// A negative T leaves step and buckets empty, as draw_IC and draw_LT read neither; T = 2 gives
// three buckets, for steps 0 to 2.
SamplerScratch::SamplerScratch(std::int32_t node_count, int T)
    : stamp(static_cast<std::size_t>(node_count), 0),
      step(T >= 0 ? static_cast<std::size_t>(node_count) : 0, 0),
      buckets(T >= 0 ? static_cast<std::size_t>(T) + 1 : 0) {}

std::uint32_t SamplerScratch::begin_search() {
  // A new epoch makes all stamps stale without touching them. When the counter wraps to 0, stamps
  // of long past searches could match again, so they are zeroed and counting resumes at 1.
  if (++epoch == 0) {
    std::fill(stamp.begin(), stamp.end(), 0);
    epoch = 1;
  }
  return epoch;
}

// Lays out the arcs into each node by tail ascending; arc_of[i] is the index
// of in-arc i among the network's arcs.
void ReverseSampler::build_in_arcs(std::span<const std::uint64_t> offsets,
                                   std::span<const std::int32_t> targets,
                                   std::vector<std::uint64_t>& arc_of) {
  const auto n = static_cast<std::size_t>(node_count_);
  in_offsets_.assign(n + 1, 0);
  // Counting one slot late lets the prefix sums give each node's start: targets {2, 0, 2} on three
  // nodes count as 0 1 0 2 and sum to 0 1 1 3.
  for (std::int32_t v : targets) ++in_offsets_[static_cast<std::size_t>(v) + 1];
  for (std::size_t v = 0; v < n; ++v) in_offsets_[v + 1] += in_offsets_[v];
  std::vector<std::uint64_t> next(in_offsets_.begin(), in_offsets_.end() - 1);
  sources_.resize(targets.size());
  arc_of.resize(targets.size());
  for (std::size_t u = 0; u < n; ++u)
    for (std::uint64_t e = offsets[u]; e < offsets[u + 1]; ++e) {
      const std::uint64_t i = next[targets[e]]++;
      sources_[i] = static_cast<std::int32_t>(u);
      arc_of[i] = e;
    }
}

ReverseSampler::ReverseSampler(const Network& network) : node_count_(network.node_count()) {
  std::vector<std::uint64_t> arc_of;
  build_in_arcs(network.offsets(), network.targets(), arc_of);
  std::vector<std::uint64_t> by_arc(arc_of.size());
  for (std::int32_t u = 0; u < node_count_; ++u) {
    const std::uint64_t first = network.offsets()[u];
    const auto probabilities = network.probabilities(u);
    for (std::size_t j = 0; j < probabilities.size(); ++j)
      by_arc[first + j] = threshold_of(static_cast<double>(probabilities[j]));
  }
  thresholds_.resize(arc_of.size());
  // by_arc follows the network's arc order; this moves it to in-arc order, which build_runs needs
  // before it sorts thresholds and sources together.
  for (std::size_t i = 0; i < arc_of.size(); ++i) thresholds_[i] = by_arc[arc_of[i]];
  build_runs();
}

// Sorts each node's in-arcs by threshold descending (tail ascending among
// equals) and records the runs of equal threshold.
void ReverseSampler::build_runs() {
  // A jump costs about kJumpCost draws; a run of L arcs of probability p is
  // jumped when its L p + 1 expected jumps cost less than L draws.
  constexpr double kJumpCost = 4;
  std::vector<std::pair<std::uint64_t, std::int32_t>> arcs;
  run_offsets_.assign(static_cast<std::size_t>(node_count_) + 1, 0);
  for (std::int32_t w = 0; w < node_count_; ++w) {
    const std::uint64_t first = in_offsets_[w], last = in_offsets_[w + 1];
    arcs.clear();
    for (std::uint64_t e = first; e < last; ++e) arcs.push_back({thresholds_[e], sources_[e]});
    std::sort(arcs.begin(), arcs.end(), [](const auto& a, const auto& b) {
      return a.first != b.first ? a.first > b.first : a.second < b.second;
    });
    for (std::uint64_t e = first; e < last; ++e) {
      thresholds_[e] = arcs[e - first].first;
      sources_[e] = arcs[e - first].second;
    }
    for (std::uint64_t e = first; e < last;) {
      std::uint64_t end = e + 1;
      while (end < last && thresholds_[end] == thresholds_[e]) ++end;
      const double p = std::ldexp(static_cast<double>(thresholds_[e]), -53);
      // At p = 0.125 the factor is 0.5, so runs of 9 or more arcs jump. From p = 0.25 up none
      // does, which also keeps log1p away from -1.
      const bool jump = p > 0 && static_cast<double>(end - e) * (1 - kJumpCost * p) > kJumpCost;
      // A run's start is not stored: it is the end of the run before, or the node's first in-arc.
      run_ends_.push_back(end);
      run_logs_.push_back(jump ? std::log1p(-p) : 0.0);
      e = end;
    }
    run_offsets_[w + 1] = run_ends_.size();
  }
}

ReverseSampler::ReverseSampler(const tICModel& model)
    : node_count_(model.node_count()), T_(model.T()) {
  std::vector<std::int32_t> targets(static_cast<std::size_t>(model.arc_count()));
  for (std::size_t e = 0; e < targets.size(); ++e) targets[e] = model.target(e);
  std::vector<std::uint64_t> arc_of;
  build_in_arcs(model.offsets(), targets, arc_of);
  // draw_tIC finds an arc's row by T + 1, so the stride has to equal that.
  const std::size_t s = model.stride();
  thresholds_.resize(arc_of.size() * s);
  for (std::size_t i = 0; i < arc_of.size(); ++i) {
    const float* activation = model.activation(arc_of[i]);
    double none = 1.0;  // probability that attempts 0..t all fail
    for (std::size_t t = 0; t < s; ++t) {
      none *= 1.0 - static_cast<double>(activation[t]);
      // Activations 0.5 and 0.5 give thresholds for 0.5 and 0.75: a uniform of 0.6 means that the
      // first success is attempt 1.
      thresholds_[i * s + t] = threshold_of(1.0 - none);
    }
  }
}

ReverseSampler::ReverseSampler(const LTNetwork& network)
    : node_count_(network.node_count()), linear_threshold_(true) {
  const Network& weights = network.weights();
  std::vector<std::uint64_t> arc_of;
  build_in_arcs(weights.offsets(), weights.targets(), arc_of);
  std::vector<float> weight(arc_of.size());
  for (std::int32_t u = 0; u < node_count_; ++u) {
    const auto w = weights.probabilities(u);
    std::copy(w.begin(), w.end(),
              weight.begin() + static_cast<std::ptrdiff_t>(weights.offsets()[u]));
  }
  thresholds_.resize(arc_of.size());
  for (std::int32_t w = 0; w < node_count_; ++w) {
    double sum = 0;
    for (std::uint64_t e = in_offsets_[w]; e < in_offsets_[w + 1]; ++e) {
      sum += static_cast<double>(weight[arc_of[e]]);
      // The running sum keeps each node's thresholds ascending for the binary search in draw_LT.
      // Weights 0.2 and 0.3 give 0.2 and 0.5, so a uniform of 0.35 keeps the second arc and 0.7
      // keeps none.
      thresholds_[e] = threshold_of(sum);
    }
  }
}

void ReverseSampler::draw(std::int32_t v, Stream& rng, SamplerScratch& scratch,
                          std::vector<std::int32_t>& out) const {
  // Tested first because T_ is -1 for LT as well and would lead to draw_IC.
  if (linear_threshold_)
    draw_LT(v, rng, scratch, out);
  else if (T_ < 0)
    draw_IC(v, rng, scratch, out);
  else
    draw_tIC(v, rng, scratch, out);
}

void ReverseSampler::draw_IC(std::int32_t v, Stream& rng, SamplerScratch& s,
                             std::vector<std::int32_t>& out) const {
  const std::uint32_t epoch = s.begin_search();
  // out doubles as the search queue and may already hold earlier samples, so the scan starts at
  // its present end.
  std::size_t i = out.size();
  s.stamp[v] = epoch;
  out.push_back(v);
  auto visit = [&](std::uint64_t e) {
    const std::int32_t u = sources_[e];
    if (s.stamp[u] == epoch) return;
    s.stamp[u] = epoch;
    out.push_back(u);
  };
  for (; i < out.size(); ++i) {
    // Copied by value, since visit may grow out and move its elements.
    const std::int32_t w = out[i];
    std::uint64_t e = in_offsets_[w];
    for (std::uint64_t r = run_offsets_[w]; r < run_offsets_[w + 1]; ++r) {
      const std::uint64_t end = run_ends_[r];
      const double log_miss = run_logs_[r];
      if (log_miss == 0) {
        for (; e < end; ++e)
          if ((rng.next() >> 11) < thresholds_[e]) visit(e);
        continue;
      }
      for (;;) {
        // Adding 1 shifts the uniform to (0, 1], so the logarithm stays finite.
        const double u = static_cast<double>((rng.next() >> 11) + 1) * 0x1p-53;
        // With p = 0.1 and u = 0.5 this is floor(6.58) = 6: six arcs are dead and the seventh is
        // live.
        const double skip = std::floor(std::log(u) / log_miss);
        // Compared as doubles before the cast, because a tiny p can give a skip too large for the
        // integer. With no arc left the right side is 0, which ends the loop.
        if (skip >= static_cast<double>(end - e)) break;
        e += static_cast<std::uint64_t>(skip);
        visit(e++);
      }
      e = end;
    }
  }
}

// Bucket d holds the nodes whose shortest known path to v takes d steps; an
// entry is current when the node's step still equals d.
void ReverseSampler::draw_tIC(std::int32_t v, Stream& rng, SamplerScratch& s,
                              std::vector<std::int32_t>& out) const {
  const std::uint32_t epoch = s.begin_search();
  const std::size_t stride = static_cast<std::size_t>(T_) + 1;
  s.stamp[v] = epoch;
  s.step[v] = 0;
  s.buckets[0].push_back(v);
  for (int d = 0; d <= T_; ++d) {
    auto& bucket = s.buckets[d];
    for (std::int32_t w : bucket) {
      // A node improved from step 5 to 3 has an entry in both buckets; this drops the one in 5.
      if (s.step[w] != d) continue;
      out.push_back(w);
      const std::uint64_t end = in_offsets_[w + 1];
      for (std::uint64_t e = in_offsets_[w]; e < end && d < T_; ++e) {
        const std::int32_t u = sources_[e];
        // The arc offers u the step d + t + 1; attempts past last cannot help.
        int last = T_ - d - 1;
        // Accepts strictly earlier steps alone, so that u does not enter a bucket twice and appear
        // twice in out. With d = 1 and step 4, last is at most 1, giving step 3 at the latest. A
        // settled u makes last negative.
        if (s.stamp[u] == epoch) last = std::min(last, s.step[u] - d - 2);
        if (last < 0) continue;
        const std::uint64_t x = rng.next() >> 11;
        const std::uint64_t* cumulative = thresholds_.data() + e * stride;
        int t = 0;
        while (t <= last && x >= cumulative[t]) ++t;
        if (t > last) continue;
        s.stamp[u] = epoch;
        s.step[u] = d + t + 1;
        // d + t + 1 lies above d and at most at T, so the bucket being iterated does not grow.
        s.buckets[d + t + 1].push_back(u);
      }
    }
    // The next search relies on empty buckets; clearing keeps their capacity.
    bucket.clear();
  }
}

void ReverseSampler::draw_LT(std::int32_t v, Stream& rng, SamplerScratch& s,
                             std::vector<std::int32_t>& out) const {
  const std::uint32_t epoch = s.begin_search();
  for (std::int32_t w = v;;) {
    s.stamp[w] = epoch;
    out.push_back(w);
    const std::uint64_t x = rng.next() >> 11;
    const auto first = thresholds_.begin() + static_cast<std::ptrdiff_t>(in_offsets_[w]);
    const auto last = thresholds_.begin() + static_cast<std::ptrdiff_t>(in_offsets_[w + 1]);
    // Finds the first threshold above x, so an arc of weight 0, whose threshold equals the one
    // before, is not picked. A node without in-arcs gives kept == last.
    const auto kept = std::upper_bound(first, last, x);
    if (kept == last) return;
    w = sources_[static_cast<std::size_t>(kept - thresholds_.begin())];
    // The walk has closed a cycle; stopping here keeps nodes distinct and bounds the walk by the
    // node count.
    if (s.stamp[w] == epoch) return;
  }
}

std::int64_t ReverseSampler::bytes() const {
  return static_cast<std::int64_t>((in_offsets_.size() + thresholds_.size() + run_offsets_.size() +
                                    run_ends_.size() + run_logs_.size()) *
                                       8 +
                                   sources_.size() * sizeof(std::int32_t));
}

std::int64_t ReverseSampler::scratch_bytes() const {
  // Widened to 64 bits before the products. For n = 10 and T = 2 the sum is 40 + 40 + 88 + 72 =
  // 240; without steps, only the 40 for stamps remain.
  const std::int64_t n = node_count_;
  // Stamps and steps, and the buckets, which hold at most every improvement.
  return n * 4 + (T_ >= 0 ? n * 4 + (n + 1) * 4 * 2 + (T_ + 1) * 24 : 0);
}

}  // namespace corvane
