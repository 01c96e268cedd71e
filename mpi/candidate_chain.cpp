/*
 * Carries the running candidate set and its held bytes from one node range to the next. take
 * replays figures against the budget, bytes packs the outcome, and read replaces a chain's state
 * with it before the next take. Members of set_ and members_ change together, since members()
 * looks up each ordered node.
 */
#include "mpi/candidate_chain.h"

#include <algorithm>
#include <cstring>

namespace corvane {

CandidateChain::CandidateChain(int k, float multiplier, std::int64_t budget,
                               std::int64_t per_path)
    : limited_(multiplier != 0.0f),
      limit_(static_cast<double>(multiplier) * static_cast<double>(k)),
      budget_(budget),
      per_path_(per_path) {}

void CandidateChain::insert(const ChainMember& member) {
  set_.insert(member.value, member.node);
  members_[member.node] = member;
}

void CandidateChain::take(std::int32_t first, const std::vector<NodeFigure>& figures) {
  for (std::size_t i = 0; i < figures.size() && stopped_at_ < 0; ++i) {
    const NodeFigure& f = figures[i];
    const std::int32_t v = first + static_cast<std::int32_t>(i);
    created_ += f.paths;
    // The stopping node's paths are already in created_. With budget 100, held 40 and 8 bytes a
    // path, 7 paths (56) pass and 8 (64) stop.
    if (f.over_budget || !(f.paths * per_path_ <= budget_ - held_)) {
      stopped_at_ = v;
      return;
    }
    if (f.bytes < 0) continue;
    held_ += f.bytes;
    // Taken before any drop, so the peak counts both the entering record and the one it displaces.
    peak_ = std::max(peak_, held_);
    if (!limited_) continue;
    insert(ChainMember{f.value, v, f.bytes, f.kept_paths, f.kept_groups});
    // With k = 3 and multiplier 1.5 the limit is 4.5, so a fifth record forces a drop back to
    // four.
    if (static_cast<double>(set_.size()) > limit_) {
      const auto dropped = members_.find(set_.take_last());
      held_ -= dropped->second.bytes;
      members_.erase(dropped);
    }
  }
}

namespace {

struct Head {
  std::int64_t held, peak, created, stopped_at, members;
};

}  // namespace

std::vector<char> CandidateChain::bytes() const {
  const Head head{held_, peak_, created_, stopped_at_, static_cast<std::int64_t>(set_.size())};
  std::vector<char> out(sizeof head + set_.size() * sizeof(ChainMember));
  std::memcpy(out.data(), &head, sizeof head);
  char* at = out.data() + sizeof head;
  for (const ChainMember& m : members()) {
    std::memcpy(at, &m, sizeof m);
    at += sizeof m;
  }
  return out;
}

// The limit and budget are not in the bytes, so the reading chain must be built with the same
// ones.
void CandidateChain::read(const std::vector<char>& bytes) {
  Head head{};
  std::memcpy(&head, bytes.data(), sizeof head);
  held_ = head.held;
  peak_ = head.peak;
  created_ = head.created;
  stopped_at_ = head.stopped_at;
  set_ = CandidateSet();
  members_.clear();
  const char* at = bytes.data() + sizeof head;
  for (std::int64_t i = 0; i < head.members; ++i, at += sizeof(ChainMember)) {
    ChainMember m;
    std::memcpy(&m, at, sizeof m);
    insert(m);
  }
}

std::vector<ChainMember> CandidateChain::members() const {
  std::vector<ChainMember> out;
  out.reserve(set_.size());
  set_.visit_in_order([&](std::int32_t node) {
    out.push_back(members_.at(node));
    return true;
  });
  return out;
}

}  // namespace corvane
