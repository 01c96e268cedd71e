// The network a run computes on, and what else uses it once it is mounted.
//
// IC and IC-N runs mount a Network, t-IC and t-IC-N runs a tICModel; which
// one follows from the RunSettings alone. mount_network reads the settings' source
// (a file, or entries in memory) once; the run, the spread estimate and any
// later use share what it built, so a command reads its network file once.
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
#include "network/network.h"
#include "network/tic_model.h"
#include "runs/run_settings.h"

namespace corvane {

class RunNetwork {
 public:
  explicit RunNetwork(Network network) : network_(std::move(network)) {}
  explicit RunNetwork(tICModel model) : network_(std::move(model)) {}
  // The network of a computation spread over several processes: part is this
  // process's share, known only to that computation and holding bytes bytes,
  // of a network of nodes nodes and arcs arcs.
  RunNetwork(std::shared_ptr<const void> part, std::int32_t nodes, std::int64_t arcs,
             std::int64_t bytes = 0)
      : network_(Part{std::move(part), nodes, arcs, bytes}) {}

  std::int32_t node_count() const;
  std::int64_t arc_count() const;
  // Returns the bytes that the network's arrays hold in this process.
  std::int64_t bytes() const;
  // Returns the Network of an IC or IC-N run, or null.
  const Network* network() const { return std::get_if<Network>(&network_); }
  // Returns the tICModel of a t-IC or t-IC-N run, or null.
  const tICModel* model() const { return std::get_if<tICModel>(&network_); }
  // Returns the share of a network spread over several processes, or null.
  const void* part() const {
    const Part* p = std::get_if<Part>(&network_);
    return p ? p->part.get() : nullptr;
  }

 private:
  struct Part {
    std::shared_ptr<const void> part;
    std::int32_t nodes;
    std::int64_t arcs;
    std::int64_t held;
    std::int32_t node_count() const { return nodes; }
    std::int64_t arc_count() const { return arcs; }
    std::int64_t bytes() const { return held; }
  };
  std::variant<Network, tICModel, Part> network_;
};

// Returns the bytes of the arrays of the whole network of settings' model with
// nodes nodes and arcs distinct arcs, as Network::bytes() and
// tICModel::bytes() count them, whatever process holds which part.
std::int64_t network_array_bytes(const RunSettings& settings, std::int32_t nodes,
                                 std::int64_t arcs);

// Returns the network of settings' model built from settings' source on the
// workers of pool (null: the calling thread), or the failure of the read: a
// fault of the file, or a header (or entries) that need more than
// memory_limit bytes.
Loaded<RunNetwork> mount_network(const RunSettings& settings, std::int64_t memory_limit,
                                 ThreadPool* pool = nullptr);

// Returns the estimated spread of seeds on network under settings' diffusion
// model (signs and the quality factor for IC-N and t-IC-N).
Evaluation evaluate_spread(const RunNetwork& network, const RunSettings& settings,
                           std::span<const std::int32_t> seeds, const EvaluationOptions& options);

// Returns the certificate of seeds on network against the best k seeds, under
// settings' model (IC or t-IC: certificate_offered(settings.diffusion_model)).
Certificate certify(const RunNetwork& network, std::span<const std::int32_t> seeds, int k,
                    const CertifyOptions& options);

}  // namespace corvane
