/*
 * Turns a network file into memory in two stages. The first opens the file, reads its header, then
 * feeds round after round of text to one id reader until it holds the announced entries, giving
 * blocks of consecutive words. The second copies those blocks into parallel arrays of sources,
 * targets and, for triples, probabilities, splitting the work by block. A fault at any step ends
 * the read and is handed up as the result. The remaining functions parse integers and word the
 * reports.
 */
#include "network/edge_list.h"

#include <fcntl.h>
#include <unistd.h>

#include <bit>
#include <utility>

#include "network/file_tokens.h"

namespace corvane {

using namespace file_tokens;

namespace {

// Reads the whole network file of rounds: the header, then the ids.
Loaded<EntryBlocks> read_rounds(RoundReader& rounds, const std::string& path,
                                const ReadOptions& options) {
  HeaderReader header(path, options);
  // Carries the place reached in the round's text from the header to the first read of ids.
  std::size_t pos = 0;
  if (std::optional<Failure> fault = header.read(rounds, pos))
    return Loaded<EntryBlocks>::failed(std::move(*fault));
  IdReader ids(path, options, header.counts(), 0, header.line());
  while (!ids.full()) {
    if (std::optional<Failure> fault = ids.read(rounds.text(), pos))
      return Loaded<EntryBlocks>::failed(std::move(*fault));
    // Tested before the tail of the round, so that nothing behind the last announced entry can
    // raise a fault.
    if (ids.full()) break;
    if (std::optional<Failure> fault = tail_fault(rounds, path, ids.line()))
      return Loaded<EntryBlocks>::failed(std::move(*fault));
    if (rounds.tail() == RoundReader::Tail::end)
      return Loaded<EntryBlocks>::failed(
          missing_pairs(path, header.counts().edge_count, ids.ids_read(), ids.entry_words()));
    rounds.next();
    // A new round holds ids from its first byte; only the header's round starts further in.
    pos = 0;
  }
  return ids.done();
}

}  // namespace

std::optional<Failure> header_over_limit(std::int32_t nodes, std::int32_t entries,
                                         std::int64_t need, std::int64_t memory_limit) {
  if (need <= memory_limit) return std::nullopt;
  return header_over("the header announces " + std::to_string(nodes) + " nodes and " +
                         std::to_string(entries) +
                         " edges, which need more than the memory limit of " +
                         std::to_string(memory_limit) + " bytes.",
                     memory_limit);
}

Failure header_over(std::string what, std::int64_t memory_limit) {
  Failure failure = Failure::of_file(FailureKind::memory_limit, {}, std::move(what));
  failure.limit = memory_limit;
  return failure;
}

std::string quoted_text(std::string_view text) {
  const std::string quoted = "\"" + shown_token(text) + "\"";
  if (text.size() <= kShownBytes) return quoted;
  return quoted + " (" + std::to_string(text.size()) + " bytes)";
}

std::string quoted_start(std::string_view text) { return "\"" + shown_start(text) + "\""; }

bool parse_int32_token(std::string_view token, std::int32_t& out) {
  std::size_t i = 0;
  bool negative = false;
  if (i < token.size() && (token[i] == '+' || token[i] == '-')) {
    negative = token[i] == '-';
    ++i;
  }
  // Refuses an empty token and a lone sign.
  if (i == token.size()) return false;
  std::int64_t value = 0;
  for (; i < token.size(); ++i) {
    char c = token[i];
    if (c < '0' || c > '9') return false;
    value = value * 10 + (c - '0');
    // Checked after every digit, so value cannot overflow however long the token is, and leading
    // zeros cost nothing. The bound is one above the largest positive result to let "-2147483648"
    // through; "2147483648" passes here too and is refused after the sign is applied.
    if (value > 2147483648LL) return false;
  }
  if (negative) value = -value;
  if (value > 2147483647LL) return false;
  out = static_cast<std::int32_t>(value);
  return true;
}

Loaded<EntryBlocks> read_entry_blocks(const std::string& path, const ReadOptions& options) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return Loaded<EntryBlocks>::failed(cannot_open(path));
  RoundReader rounds(fd, options.round_bytes, options.jobs);
  Loaded<EntryBlocks> result = read_rounds(rounds, path, options);
  ::close(fd);
  return result;
}

Loaded<EdgeList> read_edge_list(const std::string& path, const ReadOptions& options) {
  Loaded<EntryBlocks> read = read_entry_blocks(path, options);
  if (!read) return Loaded<EdgeList>::failure_of(read);
  EntryBlocks& blocks = *read.value;
  Loaded<EdgeList> result;
  EdgeList& list = result.value.emplace();
  list.node_count = blocks.node_count;
  list.edge_count = blocks.edge_count;
  // Sized before the jobs start, since they store by index and the arrays must not move meanwhile.
  // The blocks live until the return, so both copies take memory at once.
  list.sources.resize(static_cast<std::size_t>(list.edge_count));
  list.targets.resize(static_cast<std::size_t>(list.edge_count));
  // first[b] is the file-wide index of block b's first word: blocks of 4 and 5 words give 0, 4, 9.
  std::vector<std::size_t> first(blocks.blocks.size() + 1, 0);
  for (std::size_t b = 0; b < blocks.blocks.size(); ++b)
    first[b + 1] = first[b] + blocks.blocks[b].size;
  if (blocks.entry_words == kTripleWords) {
    list.probabilities.resize(static_cast<std::size_t>(list.edge_count));
    run_jobs(options.jobs, blocks.blocks.size(), [&](std::size_t b) {
      const std::int32_t* words = blocks.blocks[b].ids.get();
      for (std::size_t i = 0; i < blocks.blocks[b].size; ++i) {
        // A block may begin inside an entry, so the place comes from g, not i. With first[b] = 4
        // and i = 1, g is 5: entry 1, word 2, its probability.
        const std::size_t g = first[b] + i, e = g / kTripleWords;
        switch (g % kTripleWords) {
          case 0: list.sources[e] = words[i]; break;
          case 1: list.targets[e] = words[i]; break;
          default: list.probabilities[e] = std::bit_cast<float>(words[i]); break;
        }
      }
    });
    return result;
  }
  // Each word has its own g and so its own element, which lets the jobs write without a lock.
  run_jobs(options.jobs, blocks.blocks.size(), [&](std::size_t b) {
    const std::int32_t* ids = blocks.blocks[b].ids.get();
    for (std::size_t i = 0; i < blocks.blocks[b].size; ++i) {
      const std::size_t g = first[b] + i;
      (g % 2 == 0 ? list.sources : list.targets)[g / 2] = ids[i];
    }
  });
  return result;
}

}  // namespace corvane
