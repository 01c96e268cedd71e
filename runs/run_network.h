// The network a run computes on, and what else uses it once it is mounted.
//
// IC and IC-N runs mount a Network, t-IC and t-IC-N runs a tICModel, LT runs
// an LTNetwork; which one follows from the RunParameters alone. A run spread over several processes
// mounts in each of them its part of either (network/partitioned_network.h).
// mount_network reads the settings' source (a file, or entries in memory)
// once; the run, the spread estimate and any later use share what it built,
// so a command reads its network file once.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <variant>

#include "influence/certificate.h"
#include "influence/evaluate.h"
#include "base/thread_pool.h"
#include "network/edge_list.h"
#include "network/lt_network.h"
#include "network/network.h"
#include "network/partitioned_network.h"
#include "network/tic_model.h"
#include "runs/run_parameters.h"

namespace corvane {

// One of the concrete networks a run computes on; a weighting or a model
// that needs a network of its own becomes one more alternative.
using RunNetworkForm = std::variant<Network, tICModel, PartitionedNetwork, PartitionedtICModel,
                                    LTNetwork, PartitionedLTNetwork>;

class RunNetwork {
 public:
  explicit RunNetwork(Network network) : network_(std::move(network)) {}
  explicit RunNetwork(tICModel model) : network_(std::move(model)) {}
  explicit RunNetwork(PartitionedNetwork part) : network_(std::move(part)) {}
  explicit RunNetwork(PartitionedtICModel part) : network_(std::move(part)) {}
  explicit RunNetwork(LTNetwork network) : network_(std::move(network)) {}
  explicit RunNetwork(PartitionedLTNetwork part) : network_(std::move(part)) {}

  std::int32_t node_count() const;
  // The entries of the network's header (m), whatever process holds them.
  std::int32_t entry_count() const;
  // The distinct arcs of the whole network, whatever process holds them.
  std::int64_t arc_count() const;
  // The bytes that the network's arrays hold in this process.
  std::int64_t bytes() const;
  // The network of an IC or IC-N run in this process alone, or null.
  const Network* network() const { return std::get_if<Network>(&network_); }
  // The tICModel of a t-IC or t-IC-N run in this process alone, or null.
  const tICModel* model() const { return std::get_if<tICModel>(&network_); }
  // The LTNetwork of an LT run in this process alone, or null.
  const LTNetwork* lt_network() const { return std::get_if<LTNetwork>(&network_); }
  // The concrete network, for a phase that visits it.
  RunNetworkForm& form() { return network_; }
  const RunNetworkForm& form() const { return network_; }

 private:
  RunNetworkForm network_;
};

// Returns the bytes of the arrays of the whole network of settings' model with
// nodes nodes and arcs distinct arcs, as Network::bytes() and
// tICModel::bytes() count them, whatever process holds which part.
std::int64_t network_array_bytes(const RunParameters& settings, std::int32_t nodes,
                                 std::int64_t arcs);

// Returns the bytes that the network of settings' model takes for a header of
// n nodes and m entries (Network::bytes_needed, tICModel::bytes_needed).
std::int64_t bytes_needed(const RunParameters& settings, std::int32_t n, std::int32_t m);

// Returns the memory limit of a header of n nodes and m entries whose network
// of settings' model needs more than limit bytes, or no failure when it fits
// (Network::header_check, tICModel::header_check).
std::optional<Failure> header_check(const RunParameters& settings, std::int64_t limit,
                                    std::int32_t n, std::int32_t m);

// Returns the network of settings' model built from settings' source on the
// workers of pool (null: the calling thread), or the failure of the read: a
// fault of the file, or a header (or entries) that need more than
// memory_limit bytes.
Loaded<RunNetwork> mount_network(const RunParameters& settings, std::int64_t memory_limit,
                                 ThreadPool* pool = nullptr);

// Returns the estimated spread of seeds on network, held whole by this
// process, under settings' diffusion model (signs and the quality factor for
// IC-N and t-IC-N).
Evaluation evaluate_spread(const RunNetwork& network, const RunParameters& settings,
                           std::span<const std::int32_t> seeds, const EvaluationOptions& options);

// Returns the certificate of seeds on network against the best k seeds, under
// settings' model (IC, t-IC or LT: certificate_offered(settings.diffusion_model)),
// on a network that this process holds whole.
Certificate certify(const RunNetwork& network, std::span<const std::int32_t> seeds, int k,
                    const CertifyOptions& options);

}  // namespace corvane
