/*
 * Keeps one process's rows of a network split by node ranges, with a cache of other nodes' rows
 * that arrive packed as 32-bit words, and finds which rows a walk above a threshold can need. An
 * owner packs a row and a receiver unpacks it at the end of the cache; the row index and the
 * per-edge arrays beside it are parallel, so they grow, shrink and empty together. The reach
 * search keeps the highest product found per node, follows the rows at hand and lists the nodes
 * whose rows are not, from which resume can carry it on later.
 */
#include "network/partitioned_network.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <cstring>

namespace corvane {

// A slot holds either the index of a cached row (0 or more) or, for a node without one, -1 minus
// its row length: a node with 3 edges starts at -4. Nodes beyond row_lengths keep -1, which reads
// as length 0.
RowCache::RowCache(std::int32_t node_count, std::span<const std::uint32_t> row_lengths)
    : slot_(static_cast<std::size_t>(node_count), -1) {
  for (std::size_t u = 0; u < row_lengths.size(); ++u)
    slot_[u] = -1 - static_cast<std::int32_t>(row_lengths[u]);
}

// Turns every cached slot back into the negative form, taking the length from the row's extent, so
// a length learnt from a cached row survives its removal. It reads nodes_ and begin_, which must
// still be whole.
void RowCache::forget_rows() {
  for (std::size_t row = 0; row < nodes_.size(); ++row)
    slot_[nodes_[row]] = -1 - static_cast<std::int32_t>(begin_[row + 1] - begin_[row]);
}

// Enters the row whose targets were just appended: its end is the present size of targets_, so the
// targets have to be in place before the call. begin_ stays one entry longer than nodes_.
void RowCache::close_row(std::int32_t u) {
  slot_[u] = static_cast<std::int32_t>(nodes_.size());
  nodes_.push_back(u);
  begin_.push_back(targets_.size());
}

// Enters a row by its end alone, before its targets exist; until the caller has grown targets_ to
// at least end, the row's extent points past the array.
void RowCache::close_row_at(std::int32_t u, std::uint64_t end) {
  slot_[u] = static_cast<std::int32_t>(nodes_.size());
  nodes_.push_back(u);
  begin_.push_back(end);
}

// An edge costs 4 bytes for its target plus per_edge for the arrays kept beside it; a row costs 4
// for its node and 8 for its end. The slots are not counted.
std::int64_t RowCache::bytes(std::int64_t per_edge) const {
  return static_cast<std::int64_t>(targets_.size()) * (4 + per_edge) +
         static_cast<std::int64_t>(nodes_.size()) * 12;
}

namespace {

// Makes room in v for more elements: exactly when v is empty, else at least
// a quarter beyond its capacity, so that rounds of rows do not copy the
// cache every time.
template <typename T>
void make_room(std::vector<T>& v, std::size_t more) {
  const std::size_t need = v.size() + more;
  if (need <= v.capacity()) return;
  // With capacity 1000, size 990 and 20 more, need is 1010 but 1250 is reserved, so the next few
  // rounds fit without another copy.
  v.reserve(v.capacity() == 0 ? need : std::max(need, v.capacity() + v.capacity() / 4));
}

// Appends to out the d elements whose bits the words at row hold.
template <typename T>
void append_bits(std::vector<T>& out, const std::int32_t* row, std::size_t d) {
  static_assert(sizeof(T) == sizeof(std::int32_t));
  const std::size_t at = out.size();
  out.resize(at + d);
  std::memcpy(out.data() + at, row, d * sizeof(T));
}

}  // namespace

void RowCache::reserve(std::size_t rows, std::size_t edges) {
  make_room(nodes_, rows);
  make_room(begin_, rows);
  make_room(targets_, edges);
}

// The slots are reset first because that needs the row extents. Swapping with fresh vectors gives
// the memory back, which a plain clear would keep, and begin_ restarts with the single 0 that the
// first row begins at.
void RowCache::clear() {
  forget_rows();
  std::vector<std::int32_t>().swap(nodes_);
  std::vector<std::uint64_t>(1, 0).swap(begin_);
  std::vector<std::int32_t>().swap(targets_);
}

namespace {

// Returns the rows and the edges of the rows packed in words, each after its
// node, that cache does not hold; a row of d edges takes 1 + d * per_edge
// words after its node, a WC row (a negative count) 2 + d + 2 words per
// exception.
std::pair<std::size_t, std::size_t> packed_extent(const RowCache& cache,
                                                  std::span<const std::int32_t> words,
                                                  std::size_t per_edge) {
  std::size_t rows = 0, edges = 0;
  for (std::size_t at = 0; at < words.size();) {
    const std::int32_t u = words[at], count = words[at + 1];
    // A negative count marks a WC row: its targets, then the exceptions.
    const auto d = static_cast<std::size_t>(count < 0 ? -1 - count : count);
    // A node packed twice in words counts twice here, since nothing is entered yet; the result is
    // then an overestimate, good enough for reserving.
    if (!cache.holds(u)) {
      ++rows;
      edges += d;
    }
    // The 2 covers node and count. A WC row with 3 targets and 1 exception adds 3 + 1 + 2, so the
    // next row starts 8 words on; the number of exceptions stands right after the targets.
    at += 2 + (count < 0 ? d + 1 + 2 * static_cast<std::size_t>(words[at + 2 + d]) : d * per_edge);
  }
  return {rows, edges};
}

}  // namespace

// Takes the rows out of own, whose arrays are indexed by the node ids of the whole network, and
// keeps those of [first, after). The counts are read in the initializers because release leaves
// own without nodes.
PartitionedNetwork::PartitionedNetwork(Network own, std::int32_t first, std::int32_t after,
                                       std::vector<float> max_probability, std::int64_t arcs,
                                       std::span<const std::uint32_t> row_lengths, bool wc_rows)
    : node_count_(own.node_count()), edge_count_(own.edge_count()), first_(first),
      after_(after), arcs_(arcs), cache_(node_count_, row_lengths) {
  // In a FlatVector, whose pages are huge: expansion reads it at random.
  max_probability_.resize(max_probability.size());
  std::copy(max_probability.begin(), max_probability.end(), max_probability_.begin());
  std::vector<float>().swap(max_probability);
  Network::Arrays rows = std::move(own).release();
  // Only the own nodes' offsets stay, the rows of the others being empty.
  if (first == 0 && after == node_count_) {
    offsets_ = std::move(rows.offsets);
  } else {
    offsets_.resize(static_cast<std::size_t>(after - first) + 1);
    // Both ends are copied, so that the last own node has an end too: first = 2 and after = 4 keep
    // offsets 2, 3 and 4. The rows before first are empty, so the copied offsets start at 0 and
    // index targets_ as they are.
    std::copy(rows.offsets.begin() + first, rows.offsets.begin() + after + 1, offsets_.begin());
  }
  targets_ = std::move(rows.targets);
  own_probabilities_ = std::move(rows.probabilities);
  own_by_probability_ = std::move(rows.by_probability);
  // Whether in_degree_ is filled decides if pack_row may use the short form. The process that
  // unpacks such a row recomputes probabilities from its own in_degree_, so wc_rows has to be the
  // same on both sides.
  if (wc_rows) in_degree_ = std::move(rows.in_degree);
}

// Appends to the three parallel arrays and then closes the row, in that order because the row's
// end is taken from the targets. order holds positions within the row, not in the cache. The
// caller makes sure that u is not held yet.
void PartitionedNetwork::add_row(std::int32_t u, std::span<const std::int32_t> targets,
                                 std::span<const float> probabilities,
                                 std::span<const std::uint32_t> order) {
  cache_.targets().insert(cache_.targets().end(), targets.begin(), targets.end());
  probabilities_.insert(probabilities_.end(), probabilities.begin(), probabilities.end());
  by_probability_.insert(by_probability_.end(), order.begin(), order.end());
  cache_.close_row(u);
}

namespace {

// Returns the probability that a single arc into w has under WC weighting,
// as Network computes it, from w's in-degree in the whole network.
float wc_probability(std::span<const std::uint32_t> in_degree, std::int32_t w) {
  // Has to repeat the rounding of Network exactly, since pack_row compares bits: an in-degree of 4
  // gives the base 0.75f and the probability 0.25f. As the target of an arc, w has an in-degree of
  // at least 1.
  const double weight = 1.0 / static_cast<double>(in_degree[w]);
  return 1.0f - power_by_squaring(static_cast<float>(1.0 - weight), 1);
}

}  // namespace

// Appends u's count and edges but not u itself, which the readers of whole batches expect in the
// word before. The short form takes 2 + d + 2e words for e exceptions, the whole form 1 + 3d, so
// the short one wins while 1 + 2e < 2d. For d = 3 the whole form takes 10 words, the short one 9
// with two exceptions and 11 with three.
void PartitionedNetwork::pack_row(std::int32_t u, std::vector<std::int32_t>& out) const {
  auto targets = own_neighbours(u);
  auto probabilities = own_probabilities(u);
  const std::size_t d = targets.size(), at = out.size();
  // The shorter form is written at once, and left for the other when the
  // exceptions make it no shorter; without in-degrees rows travel whole.
  if (!in_degree_.empty() && 1 < 2 * d) {
    out.resize(at + 2 + d);
    // The offset of 1 keeps the marker negative for every d, so the sign alone tells the two forms
    // apart.
    out[at] = -1 - static_cast<std::int32_t>(d);
    std::memcpy(out.data() + at + 1, targets.data(), 4 * d);
    std::size_t exceptions = 0;
    for (std::size_t j = 0; j < d && 1 + 2 * exceptions < 2 * d; ++j) {
      const auto bits = std::bit_cast<std::int32_t>(probabilities[j]);
      // Bits are compared rather than values because the receiver must end up with the very float
      // the owner holds. Merged repeats of a pair, for example, give another probability and
      // become exceptions.
      if (bits == std::bit_cast<std::int32_t>(wc_probability(in_degree_, targets[j]))) continue;
      out.push_back(static_cast<std::int32_t>(j));
      out.push_back(bits);
      ++exceptions;
    }
    // Written through an index, as the push_backs above may have moved the buffer.
    out[at + 1 + d] = static_cast<std::int32_t>(exceptions);
    if (1 + 2 * exceptions < 2 * d) return;
  }
  // Cuts off what the abandoned short form wrote beyond the whole form's length, or makes room
  // when no short form was tried. An empty row ends here as the single word 0.
  out.resize(at + 1 + 3 * d);
  out[at] = static_cast<std::int32_t>(d);
  std::memcpy(out.data() + at + 1, targets.data(), 4 * d);
  std::memcpy(out.data() + at + 1 + d, probabilities.data(), 4 * d);
  std::memcpy(out.data() + at + 1 + 2 * d, own_by_probability(u).data(), 4 * d);
}

// Writes one row into arrays that already have their full size, starting at edge; row points just
// past the count. It changes nothing but the row's own range, which lets add_packed_rows run it
// for different rows at the same time.
void PartitionedNetwork::unpack_row(const std::int32_t* row, std::int32_t count,
                                    std::uint64_t edge) {
  const bool wc = count < 0;
  const auto d = static_cast<std::size_t>(wc ? -1 - count : count);
  std::memcpy(cache_.targets().data() + edge, row, 4 * d);
  float* p = probabilities_.data() + edge;
  std::uint32_t* rank = by_probability_.data() + edge;
  if (!wc) {
    std::memcpy(p, row + d, 4 * d);
    std::memcpy(rank, row + 2 * d, 4 * d);
    return;
  }
  // The probabilities as the owner's Network has them, ranked as it ranks
  // them: by falling bits, ties by position.
  const auto exceptions = static_cast<std::size_t>(row[d]);
  for (std::size_t j = 0; j < d; ++j) p[j] = wc_probability(in_degree_, row[j]);
  // The exceptions overwrite the computed values, so this has to come after the loop above and
  // before the ranking below. Each is a pair of position and probability bits.
  for (std::size_t e = 0; e < exceptions; ++e)
    p[static_cast<std::size_t>(row[d + 1 + 2 * e])] = std::bit_cast<float>(row[d + 2 + 2 * e]);
  // Sorted as keys of the inverted bits above the position: a few by
  // insertion as they are made, many by std::sort.
  constexpr std::size_t few = 64;
  std::uint64_t near[few];
  std::vector<std::uint64_t> far(d > few ? d : 0);
  std::uint64_t* keys = d > few ? far.data() : near;
  for (std::uint32_t j = 0; j < d; ++j) {
    // For floats that are not negative, larger values have larger bits, so inverting them makes an
    // ascending sort run from the highest probability down. The position in the low half settles
    // ties: 0.25, 0.5, 0.25 rank as 1, 0, 2.
    const std::uint64_t key =
        static_cast<std::uint64_t>(~std::bit_cast<std::uint32_t>(p[j])) << 32 | j;
    std::size_t i = j;
    if (d <= few)
      for (; i > 0 && keys[i - 1] > key; --i) keys[i] = keys[i - 1];
    keys[i] = key;
  }
  if (d > few) std::sort(keys, keys + d);
  // The cast drops the probability half of the key and leaves the position.
  for (std::size_t j = 0; j < d; ++j) rank[j] = static_cast<std::uint32_t>(keys[j]);
}

namespace {

// Returns the index after the row packed in words at at (its count).
std::size_t packed_after(std::span<const std::int32_t> words, std::size_t at,
                         std::size_t per_edge) {
  const std::int32_t count = words[at];
  const auto d = static_cast<std::size_t>(count < 0 ? -1 - count : count);
  return at + 1 +
         (count < 0 ? d + 1 + 2 * static_cast<std::size_t>(words[at + 1 + d]) : d * per_edge);
}

}  // namespace

// at is the index of the count here, with the node already read by the caller. A row that is
// already held is stepped over, so repeats do no harm and the returned index is right either way.
std::size_t PartitionedNetwork::add_packed_row(std::int32_t u, std::span<const std::int32_t> words,
                                               std::size_t at) {
  const std::size_t after = packed_after(words, at, 3);
  if (cache_.holds(u)) return after;
  const std::int32_t count = words[at];
  const auto d = static_cast<std::size_t>(count < 0 ? -1 - count : count);
  // Taken before the arrays grow, since this is where the new row starts.
  const std::uint64_t edge = cache_.edges();
  cache_.targets().resize(edge + d);
  probabilities_.resize(edge + d);
  by_probability_.resize(edge + d);
  unpack_row(words.data() + at + 1, count, edge);
  cache_.close_row(u);
  return after;
}

// Works in two passes: the first enters the new rows one after another and fixes the place of
// each, the second fills in the edges through jobs. The places do not overlap, so the outcome does
// not depend on the order of the jobs. Returns the added nodes in the order of words.
std::vector<std::int32_t> PartitionedNetwork::add_packed_rows(std::span<const std::int32_t> words,
                                                              const RunJobs& jobs) {
  reserve_packed(words);
  // The rows are entered first, in order, and their edges written after.
  struct Placed {
    std::size_t word;    // the row's count in words
    std::uint64_t edge;  // its first edge in the cache
  };
  std::vector<Placed> placed;
  std::vector<std::int32_t> added;
  std::uint64_t edge = cache_.edges();
  for (std::size_t at = 0; at < words.size();) {
    const std::int32_t u = words[at], count = words[at + 1];
    const std::size_t after = packed_after(words, at + 1, 3);
    if (!cache_.holds(u)) {
      placed.push_back(Placed{at + 1, edge});
      edge += static_cast<std::uint64_t>(count < 0 ? -1 - count : count);
      // Entering the row at once makes a second copy of u later in words count as held, so it is
      // skipped.
      cache_.close_row_at(u, edge);
      added.push_back(u);
    }
    at = after;
  }
  // All three arrays get their final size before any job starts; growing them during the jobs
  // would move memory that others write to.
  cache_.targets().resize(edge);
  probabilities_.resize(edge);
  by_probability_.resize(edge);
  // Pieces of unpack_rows rows each.
  constexpr std::size_t unpack_rows = 2048;
  // The division rounds up: 5000 rows make three pieces of 2048, 2048 and 904, and no rows make no
  // piece.
  run_jobs(jobs, (placed.size() + unpack_rows - 1) / unpack_rows, [&](std::size_t piece) {
    const std::size_t end = std::min(placed.size(), (piece + 1) * unpack_rows);
    for (std::size_t i = piece * unpack_rows; i < end; ++i)
      unpack_row(words.data() + placed[i].word + 1, words[placed[i].word], placed[i].edge);
  });
  return added;
}

void PartitionedNetwork::reserve_packed(std::span<const std::int32_t> words) {
  const auto [rows, edges] = packed_extent(cache_, words, 3);
  reserve_rows(rows, edges);
}

void PartitionedNetwork::reserve_rows(std::size_t rows, std::size_t edges) {
  cache_.reserve(rows, edges);
  make_room(probabilities_, edges);
  make_room(by_probability_, edges);
}

void PartitionedNetwork::clear_cache() {
  cache_.clear();
  std::vector<float>().swap(probabilities_);
  std::vector<std::uint32_t>().swap(by_probability_);
}

// The cache decides which rows stay and reports each move, which is repeated here on the arrays
// beside it. The forward copy is right for overlapping ranges only when to lies before from.
void PartitionedNetwork::keep_cached(std::span<const std::int32_t> nodes) {
  cache_.keep(nodes, [&](std::uint64_t from, std::uint64_t to, std::uint64_t count) {
    std::copy_n(probabilities_.begin() + static_cast<std::ptrdiff_t>(from), count,
                probabilities_.begin() + static_cast<std::ptrdiff_t>(to));
    std::copy_n(by_probability_.begin() + static_cast<std::ptrdiff_t>(from), count,
                by_probability_.begin() + static_cast<std::ptrdiff_t>(to));
  });
  // Comes after keep, so that edges() is already the kept number and the leftover tail is cut.
  probabilities_.resize(cache_.edges());
  by_probability_.resize(cache_.edges());
}

PartitionedtICModel::PartitionedtICModel(tICModel own, std::int32_t first, std::int32_t after,
                                         std::int64_t arcs)
    : own_(own_rows(std::move(own), first, after)), first_(first), after_(after), arcs_(arcs),
      cache_(own_.node_count(), {}) {}

// Reads the counts and settings before release takes the arrays out of the model. Offsets are cut
// to the own nodes as in PartitionedNetwork, so rows.first is needed to find a node's entry.
PartitionedtICModel::OwnRows PartitionedtICModel::own_rows(tICModel own, std::int32_t first,
                                                           std::int32_t after) {
  OwnRows rows;
  rows.nodes = own.node_count();
  rows.edge_count = own.edge_count();
  rows.first = first;
  rows.time_limit = own.T();
  rows.quality = own.quality_factor();
  tICModel::Arrays arrays = std::move(own).release();
  // Only the own nodes' offsets stay, the rows of the others being empty.
  if (first == 0 && after == rows.nodes) {
    rows.offsets = std::move(arrays.offsets);
  } else {
    rows.offsets.resize(static_cast<std::size_t>(after - first) + 1);
    std::copy(arrays.offsets.begin() + first, arrays.offsets.begin() + after + 1,
              rows.offsets.begin());
  }
  rows.targets = std::move(arrays.targets);
  rows.activations = std::move(arrays.activation);
  rows.delays = std::move(arrays.delay);
  return rows;
}

// profiles must hold stride() floats for each target, edge after edge, as later reads find an
// edge's floats by multiplying its index by the stride.
void PartitionedtICModel::add_row(std::int32_t u, std::span<const std::int32_t> targets,
                                  std::span<const float> profiles) {
  cache_.targets().insert(cache_.targets().end(), targets.begin(), targets.end());
  profiles_.insert(profiles_.end(), profiles.begin(), profiles.end());
  cache_.close_row(u);
}

// Writes the count, the targets and then stride() floats per edge: with a stride of 5, a row of 2
// edges takes 1 + 2 + 10 words. Neither the stride nor the kind of profile is in the words, so the
// receiver has to use the same profile_.
void PartitionedtICModel::pack_row(std::int32_t u, std::vector<std::int32_t>& out) const {
  auto targets = own_.neighbours(u);
  out.push_back(static_cast<std::int32_t>(targets.size()));
  out.insert(out.end(), targets.begin(), targets.end());
  if (targets.empty()) return;
  const std::uint64_t first = own_.first_edge(u);
  const float* d = profile_ == Profile::delay ? own_.delay(first) : own_.activation(first);
  for (std::size_t i = 0; i < targets.size() * stride(); ++i)
    out.push_back(std::bit_cast<std::int32_t>(d[i]));
}

std::size_t PartitionedtICModel::add_packed_row(std::int32_t u,
                                                std::span<const std::int32_t> words,
                                                std::size_t at) {
  const auto d = static_cast<std::size_t>(words[at++]);
  const std::size_t floats = d * stride();
  if (cache_.holds(u)) return at + d + floats;
  const std::int32_t* row = words.data() + at;
  cache_.targets().insert(cache_.targets().end(), row, row + d);
  append_bits(profiles_, row + d, floats);
  cache_.close_row(u);
  return at + d + floats;
}

std::vector<std::int32_t> PartitionedtICModel::add_packed_rows(
    std::span<const std::int32_t> words, const RunJobs& jobs) {
  (void)jobs;
  reserve_packed(words);
  std::vector<std::int32_t> added;
  for (std::size_t word = 0; word < words.size();) {
    const std::int32_t u = words[word];
    // Asked before the call, because add_packed_row enters u and would make every row look held.
    if (!cache_.holds(u)) added.push_back(u);
    word = add_packed_row(u, words, word + 1);
  }
  return added;
}

void PartitionedtICModel::reserve_packed(std::span<const std::int32_t> words) {
  const auto [rows, edges] = packed_extent(cache_, words, 1 + stride());
  reserve_rows(rows, edges);
}

void PartitionedtICModel::reserve_rows(std::size_t rows, std::size_t edges) {
  cache_.reserve(rows, edges);
  make_room(profiles_, edges * stride());
}

void PartitionedtICModel::clear_cache() {
  cache_.clear();
  std::vector<float>().swap(profiles_);
}

void PartitionedtICModel::keep_cached(std::span<const std::int32_t> nodes) {
  const std::uint64_t floats = stride();
  // The cache counts in edges, so start and length are both scaled by the stride.
  cache_.keep(nodes, [&](std::uint64_t from, std::uint64_t to, std::uint64_t count) {
    std::copy_n(profiles_.begin() + static_cast<std::ptrdiff_t>(from * floats), count * floats,
                profiles_.begin() + static_cast<std::ptrdiff_t>(to * floats));
  });
  profiles_.resize(cache_.edges() * floats);
}

RowReach::RowReach(const PartitionedNetwork& network, float threshold, float factor,
                   bool through_cache)
    : n_(network), threshold_(threshold), factor_(factor), through_cache_(through_cache),
      bound_(static_cast<std::size_t>(network.node_count()), 0.0f),
      noted_(static_cast<std::size_t>(network.node_count()), 0) {}

// Tells whether even u's best edge would pass the threshold after a walk of bound p. With
// threshold 0.01, p = 0.1, highest probability 0.05 and factor 1 it is 0.005, so u's row is not
// needed. The product is formed as in follow, in the same order and precision, so both agree on
// the best edge.
bool RowReach::reads(std::int32_t u, float p) const {
  return threshold_ < static_cast<double>(p) * static_cast<double>(n_.max_probability(u)) * factor_;
}

// The shift keeps the exponent and the top two mantissa bits, which gives four bands to each power
// of two: 0.5 falls into band 504 and 1.0 into 508. A higher band means higher bounds, and top is
// never below the highest band in use.
void RowReach::Worker::push(float p, std::int32_t u) {
  const std::size_t band = std::bit_cast<std::uint32_t>(p) >> 21;
  if (bands.size() <= band) bands.resize(band + 1);
  bands[band].emplace_back(p, u);
  top = std::max(top, band);
}

bool RowReach::Worker::empty() const {
  for (std::size_t band = 0; band <= top && band < bands.size(); ++band)
    if (!bands[band].empty()) return false;
  return true;
}

void RowReach::Worker::take_all(std::vector<Queued>& out) {
  for (std::size_t band = 0; band <= top && band < bands.size(); ++band) {
    out.insert(out.end(), bands[band].begin(), bands[band].end());
    bands[band].clear();
  }
  top = 0;
}

// Raises u's bound to p unless another worker has already reached p or more; a failed exchange
// reloads was, so the test is repeated on the newer value. Only a successful raise queues u.
// Relaxed order is enough, since nothing but the bound itself is passed on through it.
void RowReach::raise(Worker& worker, std::int32_t u, float p) {
  std::atomic_ref<float> bound(bound_[static_cast<std::size_t>(u)]);
  float was = bound.load(std::memory_order_relaxed);
  while (was < p)
    if (bound.compare_exchange_weak(was, p, std::memory_order_relaxed)) {
      // Just one exchange can replace the 0, so each node is recorded once for clear, whichever
      // worker gets there first.
      if (was == 0.0f) worker.touched.push_back(u);
      worker.push(p, u);
      return;
    }
}

void RowReach::push(std::int32_t u, float bound) { workers_[0].push(bound, u); }

void RowReach::add(std::int32_t v, float start) {
  queue(v, start);
  settle();
}

// Raises the start without following it, so that many starts can share one settle; until then the
// lists do not reflect it.
void RowReach::queue(std::int32_t v, float start) {
  // A factor above 1 would let a walk's bound grow round a cycle.
  if (factor_ <= 1.0 && bound_[v] < start) raise(workers_[0], v, start);
}

// Meant for a node whose row was not at hand when it was reached: it is queued again with its
// present bound, which follow accepts because only lower bounds are stale. A bound of 0 means the
// search never reached u.
void RowReach::resume(std::int32_t u) {
  if (factor_ > 1.0 || bound_[u] == 0.0f) return;
  push(u, bound_[u]);
  settle();
}

void RowReach::resume(std::span<const std::int32_t> nodes, const RunJobs& jobs,
                      std::size_t parts) {
  if (factor_ > 1.0) return;
  for (std::int32_t u : nodes)
    if (bound_[u] != 0.0f) push(u, bound_[u]);
  settle(jobs, parts);
}

// Empties one worker's queue, highest band first, so that nodes tend to have their final bound
// before their edges are followed. A bound raised later queues the node again, so the order
// affects the work done and not the final bounds.
void RowReach::follow(Worker& worker) {
  MissLog none;
  const PartitionedNetwork::View view(n_, none);
  for (;;) {
    if (worker.bands.empty()) return;
    while (worker.top > 0 && worker.bands[worker.top].empty()) --worker.top;
    if (worker.bands[worker.top].empty()) return;
    // The nodes raised within the band while it is followed wait for the next turn.
    worker.taken.clear();
    worker.taken.swap(worker.bands[worker.top]);
    for (const auto& [p, u] : worker.taken) {
      const auto at = static_cast<std::size_t>(u);
      // An entry below the node's present bound is stale: a newer entry with the higher bound was
      // queued when it was raised.
      if (p < std::atomic_ref<float>(bound_[at]).load(std::memory_order_relaxed) || !reads(u, p))
        continue;
      const bool followed = n_.owns(u) || (through_cache_ && n_.cached(u));
      std::uint8_t none_yet = 0;
      // The exchange lets one worker list the node, and a node that is followed again is not
      // listed twice. It stays in the list it first entered, even if its row is cached later.
      if (std::atomic_ref<std::uint8_t>(noted_[at]).compare_exchange_strong(
              none_yet, 1, std::memory_order_relaxed))
        (!followed ? worker.others : n_.owns(u) ? worker.owned : worker.cached).push_back(u);
      if (!followed) continue;
      auto nbrs = view.neighbours(u);
      auto probs = view.probabilities(u);
      for (std::uint32_t j : view.by_probability(u)) {
        const double q = static_cast<double>(p) * static_cast<double>(probs[j]) * factor_;
        // The edges come by falling probability, so the first one that fails ends the row. With p
        // = 0.5, factor 1 and threshold 0.01, edges of 0.3, 0.05 and 0.01 give 0.15, 0.025 and
        // 0.005, and the last one stops the loop.
        if (!(threshold_ < q)) break;
        raise(worker, nbrs[j], static_cast<float>(q));
      }
    }
  }
}

// Follows all that is queued and gathers the workers' findings into the common lists. Without
// jobs, or with nothing queued, a single worker runs on the calling thread.
void RowReach::settle(const RunJobs& jobs, std::size_t parts) {
  if (!jobs) parts = 1;
  if (parts > 1 && !workers_[0].empty()) {
    if (workers_.size() < parts) workers_.resize(parts);
    // The queued nodes are dealt out in turn.
    std::vector<Queued> queued;
    workers_[0].take_all(queued);
    // Taking everything out of worker 0 first lets it receive its share like the others: with 3
    // parts, entries 0 and 3 go to worker 0.
    for (std::size_t i = 0; i < queued.size(); ++i)
      workers_[i % parts].push(queued[i].first, queued[i].second);
    run_jobs(jobs, parts, [&](std::size_t w) { follow(workers_[w]); });
  } else {
    parts = 1;
    follow(workers_[0]);
  }
  // Marks where this settle's additions begin, for the sort at the end.
  const std::size_t others = others_.size(), owned = owned_.size(), cached = cached_.size();
  auto take = [](std::vector<std::int32_t>& to, std::vector<std::int32_t>& from) {
    to.insert(to.end(), from.begin(), from.end());
    from.clear();
  };
  // The queues, which a settle fills with many bounds, free their room.
  for (Worker& worker : workers_) {
    take(others_, worker.others);
    take(owned_, worker.owned);
    take(cached_, worker.cached);
    take(touched_, worker.touched);
    std::vector<std::vector<Queued>>().swap(worker.bands);
    std::vector<Queued>().swap(worker.taken);
    worker.top = 0;
  }
  // Which worker lists a node depends on timing, so the new part of each list is sorted to give a
  // fixed order; earlier entries keep their places. touched_ serves only to reset entries and
  // needs no order.
  if (parts > 1)
    for (auto [list, from] : {std::pair{&others_, others}, std::pair{&owned_, owned},
                              std::pair{&cached_, cached}})
      std::sort(list->begin() + static_cast<std::ptrdiff_t>(from), list->end());
}

// Resets just the entries that were raised, so the cost follows the size of the search and not the
// number of nodes. Nodes queued but not settled are still in the workers' own lists, which is why
// these are gathered and the queues emptied first.
void RowReach::clear() {
  for (Worker& worker : workers_) {
    touched_.insert(touched_.end(), worker.touched.begin(), worker.touched.end());
    worker.touched.clear();
    std::vector<Queued> dropped;
    worker.take_all(dropped);
  }
  for (std::int32_t u : touched_) {
    bound_[u] = 0.0f;
    noted_[u] = 0;
  }
  touched_.clear();
  others_.clear();
  owned_.clear();
  cached_.clear();
}

}  // namespace corvane
