#include "mpi/in_weight_exchange.h"

#include <algorithm>
#include <cstdint>
#include <vector>

namespace corvane {

namespace {

// About the most entries that a process receives in one round.
constexpr std::uint64_t kRoundEntries = std::uint64_t{1} << 21;

// An entry's p on its way to the process that sums its target's in-weights.
struct WeightEntry {
  std::int32_t target;
  float p;
};

// Returns the first node of each of parts contiguous ranges of about equal
// work (a node costing 1 plus its in-degree), and n at the end.
std::vector<std::int32_t> in_degree_parts(const FlatVector<std::uint32_t>& in_degree,
                                          std::size_t parts) {
  const auto n = static_cast<std::int32_t>(in_degree.size());
  std::uint64_t total = 0;
  for (std::uint32_t d : in_degree) total += 1 + std::uint64_t{d};
  std::vector<std::int32_t> first(parts + 1, n);
  first[0] = 0;
  std::uint64_t done = 0;
  std::size_t part = 1;
  for (std::int32_t v = 0; v < n && part < parts; ++v) {
    done += 1 + std::uint64_t{in_degree[v]};
    while (part < parts && done * parts >= total * part) first[part++] = v + 1;
  }
  return first;
}

// The entries of one process's sources grouped by the part of their targets,
// each part's in the order of sources, pairs and file.
struct GroupedEntries {
  std::vector<std::uint64_t> at;  // part i's entries are [at[i], at[i + 1])
  std::vector<WeightEntry> entries;
};

GroupedEntries group_by_part(const MergedEntries& own, const std::vector<std::int32_t>& first) {
  const std::size_t parts = first.size() - 1;
  auto part_of = [&](std::int32_t v) {
    return static_cast<std::size_t>(std::upper_bound(first.begin(), first.end(), v) -
                                    first.begin()) -
           1;
  };
  GroupedEntries g;
  g.at.assign(parts + 1, 0);
  for (std::int32_t u = 0; u < own.node_count; ++u)
    for (std::uint64_t j = own.offsets[u]; j < own.offsets[u + 1]; ++j)
      g.at[part_of(own.targets[j]) + 1] += own.occurrences[j];
  for (std::size_t i = 0; i < parts; ++i) g.at[i + 1] += g.at[i];
  g.entries.resize(g.at[parts]);
  std::vector<std::uint64_t> cursor(g.at.begin(), g.at.end() - 1);
  for (std::int32_t u = 0; u < own.node_count; ++u) {
    const float* p = own.arc_probabilities.data() + own.arc_offsets[u];
    for (std::uint64_t j = own.offsets[u]; j < own.offsets[u + 1]; ++j) {
      std::uint64_t& to = cursor[part_of(own.targets[j])];
      for (std::uint32_t e = 0; e < own.occurrences[j]; ++e)
        g.entries[to++] = {own.targets[j], *p++};
    }
  }
  return g;
}

}  // namespace

std::optional<InWeightExcess> exchanged_given_in_weight_excess(Transport& t,
                                                               const MergedEntries& own) {
  const std::int32_t n = own.node_count;
  const auto processes = static_cast<std::size_t>(t.size());
  const auto rank = static_cast<std::size_t>(t.rank());
  std::uint64_t entries = 0;
  for (std::uint32_t d : own.in_degree) entries += d;
  const std::size_t rounds = std::max<std::size_t>(
      1, static_cast<std::size_t>((entries + processes * kRoundEntries - 1) /
                                  (processes * kRoundEntries)));
  const std::vector<std::int32_t> first = in_degree_parts(own.in_degree, processes * rounds);
  const GroupedEntries grouped = group_by_part(own, first);

  std::optional<InWeightExcess> found;  // the lowest of this process's parts
  std::vector<double> sum;
  std::vector<int> counts(processes);
  for (std::size_t round = 0; round < rounds; ++round) {
    const std::size_t base = round * processes;
    for (std::size_t r = 0; r < processes; ++r)
      counts[r] = static_cast<int>(grouped.at[base + r + 1] - grouped.at[base + r]);
    std::size_t count = 0;
    const std::unique_ptr<WeightEntry[]> received =
        t.all_to_all(grouped.entries.data() + grouped.at[base], counts, count);
    // Rank after rank, each in its order of sources: the single process's order.
    const std::int32_t lo = first[base + rank], hi = first[base + rank + 1];
    sum.assign(static_cast<std::size_t>(hi - lo), 0.0);
    for (std::size_t i = 0; i < count; ++i)
      sum[static_cast<std::size_t>(received[i].target - lo)] += static_cast<double>(received[i].p);
    for (std::int32_t v = lo; v < hi && !found; ++v)
      if (sum[v - lo] > 1.0 + kInWeightSlack)
        found = InWeightExcess{v, own.in_degree[v], sum[v - lo]};
  }

  const auto lowest = static_cast<std::int32_t>(t.min(found ? found->node : n));
  if (lowest == n) return std::nullopt;
  const auto part = static_cast<std::size_t>(
      std::upper_bound(first.begin(), first.end(), lowest) - first.begin() - 1);
  std::vector<double> value{found && found->node == lowest ? found->sum : 0.0};
  t.broadcast(value, static_cast<int>(part % processes));
  return InWeightExcess{lowest, own.in_degree[lowest], value[0]};
}

}  // namespace corvane
