// The check of given LT weights over the processes of one run.
//
// A single process adds the in-weights of node v in double, by source, pair
// and file order: the p of every entry that ends at v (given_in_weight_excess,
// network/lt_network.h). Under several processes those entries lie with the
// owners of their sources, which own contiguous ranges in rank order, so the
// single process's order is every process's entries into v in its own order
// of sources, pairs and file, process after process. Each node is summed by
// one process: the nodes are cut into R * rounds contiguous parts of about
// equal work (1 plus the node's in-degree, which every process holds), part
// i summed by process i mod R in round i / R; in each round every process
// sends each summing process the (target, p) of its entries into that
// process's part, and the receiver adds them in the order received, rank
// after rank. So every sum is the single process's bit for bit, and a
// process holds its own entries once more (8 bytes each) and a round's share
// of the others', never the whole network's.
#pragma once

#include <optional>

#include "mpi/transport.h"
#include "network/lt_network.h"
#include "network/network.h"

namespace corvane {

// Returns the lowest node of the whole network whose entries' p sum to more
// than 1 + kInWeightSlack, with its sum, or nothing when every node's sum is
// within it: the same on every process, each of which passes the merged
// entries of its own sources (with their probabilities) and the whole
// network's in-degrees in own.
std::optional<InWeightExcess> exchanged_given_in_weight_excess(Transport& t,
                                                               const MergedEntries& own);

}  // namespace corvane
