// Reading a network file: white-space separated decimal integers, the node
// count n, the entry count m, then m pairs "u v" of node ids 0..n-1; or, for
// the given weighting, m triples "u v p" whose p is the entry's probability,
// read as the pp field is read (network/float_text.h) and lying in [0, 1].
// Which of the two a file holds is the caller's choice (ReadOptions).
//
// The file is read in rounds of a few MiB that end between two tokens. Each
// round is cut at white space into pieces; every piece is scanned twice on
// the workers, first to count its tokens and line breaks, then, once the
// counts have been summed in file order, to parse and check its tokens and
// store them at their place. So every token is read whole: one that is an
// optional sign and decimal digits within the 32-bit signed range is accepted
// however long it is as an id, a probability as parse_probability_token reads
// it; any other is a fault, and one of more than kLongestToken bytes is a
// fault without being read to its end. A line break is LF, CR LF or a lone
// CR; line breaks carry no meaning beyond the line numbers of reports. Tokens
// after the m-th entry are not read. Every fault of the file (cannot be
// opened or read, no header, a token that is too long or no integer, a
// negative count, an id outside 0..n-1, a probability that is none, fewer
// than m pairs or triples) is returned as a Failure naming the file as given
// and, where it applies, the line and the token; when a file has several, the
// first in file order is reported, whatever the rounds, pieces and workers.
// Nothing is half-read.
// Reading a share of a file is network/share_read.h.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/failure.h"
#include "base/loaded.h"
#include "base/run_jobs.h"

namespace corvane {

// The most bytes of one token of a network file, and of one line of an edge
// list, a seed list or an id list.
inline constexpr std::size_t kLongestToken = std::size_t{1} << 20;
inline constexpr std::size_t kLongestLine = std::size_t{1} << 20;

// The entries of a network file exactly as the file lists them.
struct EdgeList {
  std::int32_t node_count = 0;
  std::int32_t edge_count = 0;          // m as the header announces it
  std::vector<std::int32_t> sources;    // m entries
  std::vector<std::int32_t> targets;    // m entries, parallel to sources
  std::vector<float> probabilities;     // m entries under given weighting, else empty
};

// Consecutive words of a network file's entries (ids, and the bits of
// probabilities), written in place by the workers that parse them (the array
// starts uninitialised).
struct IdBlock {
  std::unique_ptr<std::int32_t[]> ids;
  std::size_t size = 0;
};

// The words an entry takes in EntryBlocks: a pair is its source and target;
// a triple (given weighting) adds the bits of its probability (std::bit_cast);
// a placed arc, as the processes of one run exchange them, adds to a triple
// the arc's place among the arcs of the file, 2 e for entry e and 2 e + 1 for
// its reverse, which fixes the order in which the chances of a pair merge.
inline constexpr int kPairWords = 2;
inline constexpr int kTripleWords = 3;
inline constexpr int kPlacedArcWords = 4;

// The words of a network file's entries as read, in file order: word w of
// entry e is word entry_words * e + w, kept in blocks of consecutive words.
struct EntryBlocks {
  std::int32_t node_count = 0;
  std::int32_t edge_count = 0;
  int entry_words = kPairWords;
  std::vector<IdBlock> blocks;  // entry_words * m words in all, no block empty
};

// Returns no failure when a network of the given header fits, else the memory
// limit it does not fit in (header_over; the reader names the file).
using HeaderCheck =
    std::function<std::optional<Failure>(std::int32_t nodes, std::int32_t entries)>;

// Returns the check of a header of nodes and entries whose network needs need
// bytes: nothing when need is at most memory_limit.
std::optional<Failure> header_over_limit(std::int32_t nodes, std::int32_t entries,
                                         std::int64_t need, std::int64_t memory_limit);

// Returns the memory limit of memory_limit bytes that a header does not fit
// in, in the words what.
Failure header_over(std::string what, std::int64_t memory_limit);

// How a network file is read; the defaults serve every caller but the tests,
// which vary the sizes to move the cuts (the outcome never depends on them).
struct ReadOptions {
  HeaderCheck check;                        // empty: every header fits
  RunJobs jobs;                             // empty: all on the calling thread
  std::size_t round_bytes = 16 << 20;       // bytes read per round, at least 1
  std::size_t piece_bytes = 1 << 20;        // bytes per job within a round, at least 1
  bool probabilities = false;               // the entries are triples "u v p"
};

// Returns text in double quotes for a report. Every byte outside printable
// ASCII, and the quote and the backslash, is shown as \xNN (upper-case hex);
// a text of more than 64 bytes is cut after 64, marked by "…" and followed
// by its length: "0000…" (70 bytes).
std::string quoted_text(std::string_view text);

// Returns what quoted_text shows of text between the quotes: the token of a
// report.
std::string shown_token(std::string_view text);

// Returns the first 64 bytes of text quoted as by quoted_text and marked by
// "…", for a token or line whose end was never read.
std::string quoted_start(std::string_view text);

// Returns true when token is an optional sign and decimal digits whose value
// lies in the 32-bit signed range, and stores that value in out.
bool parse_int32_token(std::string_view token, std::int32_t& out);

// Returns the words of the network file at path in blocks (pairs, or triples
// when options.probabilities), or the first fault in file order. A header
// that options.check rejects is reported as a memory limit before anything
// is allocated for it.
Loaded<EntryBlocks> read_entry_blocks(const std::string& path, const ReadOptions& options = {});

// Returns the entries of the network file at path, or its first fault in
// file order, as read_entry_blocks reads them.
Loaded<EdgeList> read_edge_list(const std::string& path, const ReadOptions& options = {});

}  // namespace corvane
