#include "mpi/candidate_chain.h"

#include <cstring>
#include <limits>

namespace corvane {

RangeFill::RangeFill(int k, float multiplier, std::int64_t budget, std::int64_t per_path)
    : limited_(multiplier != 0.0f),
      limit_(static_cast<double>(multiplier) * static_cast<double>(k)),
      budget_(budget),
      per_path_(per_path),
      drop_at_(limited_ && !(limit_ >= 1.0) ? std::numeric_limits<float>::infinity()
                                            : -std::numeric_limits<float>::infinity()) {}

bool RangeFill::enter(Records& records, std::int32_t v, ExpandedNode& e) {
  NodeFigure& f = figures_.emplace_back();
  f.paths = e.paths;
  f.over_budget = e.over_budget;
  if (e.over_budget || (!limited_ && !(e.paths * per_path_ <= budget_ - held_))) return false;
  NodeRecord& rec = records[v];
  rec.value = e.value;
  f.value = e.value;
  if (!e.out) return true;
  f.bytes = path_bytes(*e.out);
  f.kept_paths = static_cast<std::int64_t>(e.out->paths.size());
  f.kept_groups = static_cast<std::int64_t>(e.out->groups.size());
  rec.out = std::move(e.out);
  held_ += f.bytes;
  set_.insert(rec);
  if (limited_ && static_cast<double>(set_.size()) > limit_) {
    const std::int32_t dropped = set_.take_last();
    if (dropped == v) f.bytes = -1;
    if (records[dropped].out) held_ -= path_bytes(*records[dropped].out);
    records[dropped].release_paths();
  }
  if (limited_ && !set_.empty() && static_cast<double>(set_.size() + 1) > limit_)
    drop_at_ = set_.last_value();
  return true;
}

CandidateChain::CandidateChain(const RangeFill& fill)
    : limited_(fill.limited()),
      limit_(fill.limit()),
      budget_(fill.budget()),
      per_path_(fill.per_path()) {}

void CandidateChain::take(std::int32_t first, const std::vector<NodeFigure>& figures) {
  for (std::size_t i = 0; i < figures.size() && stopped_at_ < 0; ++i) {
    const NodeFigure& f = figures[i];
    const std::int32_t v = first + static_cast<std::int32_t>(i);
    created_ += f.paths;
    if (f.over_budget || !(f.paths * per_path_ <= budget_ - held_)) {
      stopped_at_ = v;
      return;
    }
    if (f.bytes < 0) continue;
    held_ += f.bytes;
    peak_ = std::max(peak_, held_);
    if (!limited_) continue;
    set_.insert({f.value, seq_++, ChainMember{f.value, v, f.bytes, f.kept_paths, f.kept_groups}});
    if (static_cast<double>(set_.size()) > limit_) {
      auto drop = std::prev(set_.end());
      held_ -= drop->member.bytes;
      set_.erase(drop);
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
  for (const Entry& e : set_) {
    std::memcpy(at, &e.member, sizeof(ChainMember));
    at += sizeof(ChainMember);
  }
  return out;
}

void CandidateChain::read(const std::vector<char>& bytes) {
  Head head{};
  std::memcpy(&head, bytes.data(), sizeof head);
  held_ = head.held;
  peak_ = head.peak;
  created_ = head.created;
  stopped_at_ = head.stopped_at;
  set_.clear();
  const char* at = bytes.data() + sizeof head;
  for (std::int64_t i = 0; i < head.members; ++i, at += sizeof(ChainMember)) {
    ChainMember m;
    std::memcpy(&m, at, sizeof m);
    set_.insert({m.value, seq_++, m});
  }
}

std::vector<ChainMember> CandidateChain::members() const {
  std::vector<ChainMember> out;
  out.reserve(set_.size());
  for (const Entry& e : set_) out.push_back(e.member);
  return out;
}

}  // namespace corvane
