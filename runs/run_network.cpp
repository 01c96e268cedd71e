/*
 * Holds whichever kind of network a run needs behind one RunNetwork and picks that kind from the
 * settings. mount_network builds it from entries in memory or loads it from a path, and gives back
 * either the network or a failure. The counts and sizes are then read by visiting the variant,
 * while evaluate_spread and certify look for a whole network of each kind in turn and throw when
 * only a partitioned one is held. The size functions work from counts alone, before any network
 * exists.
 */
#include "runs/run_network.h"

#include <stdexcept>
#include <string>

#include "runs/number_text.h"

namespace corvane {

std::int32_t RunNetwork::node_count() const {
  // The generic lambda is compiled for every alternative of the variant, so a new kind of network
  // must offer node_count() too; arc_count() and bytes() below work the same way.
  return std::visit([](const auto& n) { return n.node_count(); }, network_);
}

std::int32_t RunNetwork::entry_count() const {
  // The LT kinds keep their entry count one level down, in the weights or the part, so one generic
  // lambda would not do. An alternative without an overload here fails to compile.
  struct Entries {
    std::int32_t operator()(const Network& n) const { return n.edge_count(); }
    std::int32_t operator()(const tICModel& m) const { return m.edge_count(); }
    std::int32_t operator()(const PartitionedNetwork& p) const { return p.edge_count(); }
    std::int32_t operator()(const PartitionedtICModel& p) const { return p.edge_count(); }
    std::int32_t operator()(const LTNetwork& n) const { return n.weights().edge_count(); }
    std::int32_t operator()(const PartitionedLTNetwork& p) const {
      return p.part().edge_count();
    }
  };
  return std::visit(Entries{}, network_);
}

std::int64_t RunNetwork::arc_count() const {
  return std::visit([](const auto& n) { return n.arc_count(); }, network_);
}

std::int64_t RunNetwork::bytes() const {
  return std::visit([](const auto& n) { return n.bytes(); }, network_);
}

std::int64_t network_array_bytes(const RunParameters& settings, std::int32_t nodes,
                                 std::int64_t arcs) {
  // Widened first, because 8 * (n + 1) in 32 bits would overflow from about 268 million nodes.
  const std::int64_t n = nodes;
  const std::int64_t offsets = 8 * (n + 1);
  // With 10 nodes and 20 arcs the offsets take 88 bytes, and the total is 88 + 240 + 80 = 408. A
  // time-constrained model with T = 5 takes 88 + 80 + 8 * 6 * 20 = 1128, since each profile holds
  // T + 1 values of 4 bytes per arc.
  if (!settings.time_constrained())
    return offsets + 12 * arcs + 8 * n;  // targets, p, order; max, in
  return offsets + 4 * arcs + 8 * (std::int64_t{settings.T} + 1) * arcs;  // targets, both profiles
}

std::int64_t bytes_needed(const RunParameters& settings, std::int32_t n, std::int32_t m) {
  // Settings that are not time-constrained, LT among them, are sized as a Network.
  return settings.time_constrained()
             ? tICModel::bytes_needed(n, m, settings.undirected, settings.T,
                                      settings.weighting_model)
             : Network::bytes_needed(n, m, settings.undirected, settings.weighting_model);
}

std::optional<Failure> header_check(const RunParameters& settings, std::int64_t limit,
                                    std::int32_t n, std::int32_t m) {
  // Chooses between the models as bytes_needed does, so the two must change together when a model
  // is added.
  return settings.time_constrained()
             ? tICModel::header_check(n, m, settings.undirected, settings.T, limit,
                                      settings.weighting_model)
             : Network::header_check(n, m, settings.undirected, limit, settings.weighting_model);
}

namespace {

// The failure of an in-memory network that does not fit in memory_limit bytes.
Failure network_over_limit(const std::string& shown, const EdgeList& entries,
                           std::int64_t memory_limit) {
  Failure failure = Failure::of_file(
      FailureKind::memory_limit, shown,
      "the network of " + std::to_string(entries.node_count) + " nodes and " +
          std::to_string(entries.edge_count) + " edges needs more than the memory limit of " +
          std::to_string(memory_limit) + " bytes.");
  // The limit is also kept as a number, so that a caller need not parse it out of the message.
  failure.limit = memory_limit;
  return failure;
}

RunNetwork build(const RunParameters& settings, const EdgeList& entries, const RunJobs& jobs) {
  // Linear threshold settings must be handled before this call: they are not time-constrained
  // either and would come out as a plain Network.
  if (!settings.time_constrained())
    return RunNetwork(
        Network(entries, settings.weighting_model, settings.undirected, settings.pp, jobs));
  return RunNetwork(tICModel(entries, settings.weighting_model, settings.undirected, settings.pp,
                             settings.T, settings.alpha, settings.run_quality_factor(), jobs));
}

// Moves the network or the failure of a load into the outcome of a mount.
template <typename Model>
Loaded<RunNetwork> mounted(Loaded<Model>&& loaded) {
  if (!loaded) return Loaded<RunNetwork>::failure_of(loaded);
  Loaded<RunNetwork> result;
  // The model is moved into the RunNetwork, which leaves loaded with a moved-from value that must
  // not be used again.
  result.value.emplace(std::move(*loaded.value));
  return result;
}

}  // namespace

Loaded<RunNetwork> mount_network(const RunParameters& settings, std::int64_t memory_limit,
                                 ThreadPool* pool) {
  const NetworkSource& source = settings.network;
  const RunJobs jobs = jobs_on(pool);
  if (source.in_memory()) {
    const EdgeList& entries = *source.entries;
    // Checked before anything is built, because the in-memory constructors below are given no
    // limit. A need equal to the limit passes: with a limit of 1000 bytes, 1000 is accepted and
    // 1001 fails.
    if (bytes_needed(settings, entries.node_count, entries.edge_count) > memory_limit)
      return Loaded<RunNetwork>::failed(network_over_limit(source.shown, entries, memory_limit));
    // Tested ahead of the time constraint, since build() knows only the other two kinds.
    // LTNetwork::build can itself report a failure, so its result goes through mounted() and it is
    // given the name to show.
    if (settings.linear_threshold())
      return mounted(LTNetwork::build(entries, settings.weighting_model, settings.undirected,
                                      settings.pp, source.shown, jobs));
    Loaded<RunNetwork> result;
    result.value.emplace(build(settings, entries, jobs));
    return result;
  }
  // From a path the counts are not known yet, so the limit is handed to each load instead of being
  // compared here. The order of the tests matters as above: LT would otherwise load as a Network.
  if (settings.linear_threshold())
    return mounted(LTNetwork::load(source.path, settings.weighting_model, settings.undirected,
                                   settings.pp, memory_limit, jobs));
  if (!settings.time_constrained())
    return mounted(Network::load(source.path, settings.weighting_model, settings.undirected,
                                 settings.pp, memory_limit, jobs));
  return mounted(tICModel::load(source.path, settings.weighting_model, settings.undirected,
                                settings.pp, settings.T, settings.alpha,
                                settings.run_quality_factor(), memory_limit, jobs));
}

namespace {

// The failure of a phase that needs the whole network in this process.
[[noreturn]] void not_whole() {
  // Thrown rather than returned as a Failure, because calling with a partitioned network is a
  // mistake of the caller and not a result of the input. Being noreturn, it lets the functions
  // below end without a return value.
  throw std::invalid_argument("a network spread over processes needs their computation");
}

}  // namespace

Evaluation evaluate_spread(const RunNetwork& network, const RunParameters& settings,
                           std::span<const std::int32_t> seeds, const EvaluationOptions& options) {
  // Each accessor gives null unless the variant holds that kind, so at most one branch is taken.
  // The quality factor is passed only for a Network, as a tICModel already received it when it was
  // built.
  if (const tICModel* model = network.model())
    return evaluate_spread(*model, seeds, settings.signed_model(), options);
  if (const Network* whole = network.network())
    return evaluate_spread(*whole, seeds, settings.signed_model(), settings.run_quality_factor(),
                           options);
  if (const LTNetwork* lt = network.lt_network()) return evaluate_spread(*lt, seeds, options);
  not_whole();
}

Certificate certify(const RunNetwork& network, std::span<const std::int32_t> seeds, int k,
                    const CertifyOptions& options) {
  // Takes no settings: the kind of network held decides which overload runs, and k is passed
  // separately from the number of seeds.
  if (const tICModel* model = network.model()) return certify(*model, seeds, k, options);
  if (const Network* whole = network.network()) return certify(*whole, seeds, k, options);
  if (const LTNetwork* lt = network.lt_network()) return certify(*lt, seeds, k, options);
  not_whole();
}

}  // namespace corvane
