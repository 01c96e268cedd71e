// Reading a network file: white-space separated decimal integers, the node
// count n, the entry count m, then m pairs "u v" of node ids 0..n-1.
//
// The file is read in rounds of a few MiB that end between two tokens. Each
// round is cut at white space into pieces; every piece is scanned twice on
// the workers, first to count its tokens and line breaks, then, once the
// counts have been summed in file order, to parse and check its tokens and
// store them at their place. So every token is read whole: one that is an
// optional sign and decimal digits within the 32-bit signed range is
// accepted however long it is, any other is a fault, and one of more than
// kLongestToken bytes is a fault without being read to its end. A line break
// is LF, CR LF or a lone CR; line breaks carry no meaning beyond the line
// numbers of reports. Tokens after the m-th pair are not read. Every fault of
// the file (cannot be opened or read, no header, a token that is too long or
// no integer, a negative count, an id outside 0..n-1, fewer than m pairs) is
// returned as one report line naming the file as given and, where it applies,
// the line and the token; when a file has several, the first in file order is
// reported, whatever the rounds, pieces and workers. Nothing is half-read.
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
};

// Consecutive ids of a network file, written in place by the workers that
// parse them (the array starts uninitialised).
struct IdBlock {
  std::unique_ptr<std::int32_t[]> ids;
  std::size_t size = 0;
};

// The ids of a network file's entries as read, in file order: source and
// target of entry e are ids 2e and 2e + 1, kept in blocks of consecutive ids.
struct EntryBlocks {
  std::int32_t node_count = 0;
  std::int32_t edge_count = 0;
  std::vector<IdBlock> blocks;  // 2 m ids in all, no block empty
};

// Returns the empty string when a network of the given header fits, else the
// text of the report line after the path (from ": " on).
using HeaderCheck = std::function<std::string(std::int32_t nodes, std::int32_t entries)>;

// Returns the check text of a header of nodes and entries whose network needs
// need bytes: empty when need is at most memory_limit.
std::string header_over_limit(std::int32_t nodes, std::int32_t entries, std::int64_t need,
                              std::int64_t memory_limit);

// How a network file is read; the defaults serve every caller but the tests,
// which vary the sizes to move the cuts (the outcome never depends on them).
struct ReadOptions {
  HeaderCheck check;                        // empty: every header fits
  RunJobs jobs;                             // empty: all on the calling thread
  std::size_t round_bytes = 16 << 20;       // bytes read per round, at least 1
  std::size_t piece_bytes = 1 << 20;        // bytes per job within a round, at least 1
};

// Returns text in double quotes for a report. Every byte outside printable
// ASCII, and the quote and the backslash, is shown as \xNN (upper-case hex);
// a text of more than 64 bytes is cut after 64, marked by "…" and followed
// by its length: "0000…" (70 bytes).
std::string quoted_text(std::string_view text);

// Returns the first 64 bytes of text quoted as by quoted_text and marked by
// "…", for a token or line whose end was never read.
std::string quoted_start(std::string_view text);

// Returns true when token is an optional sign and decimal digits whose value
// lies in the 32-bit signed range, and stores that value in out.
bool parse_int32_token(std::string_view token, std::int32_t& out);

// Returns the ids of the network file at path in blocks, or the report line
// of its first fault in file order. A header that options.check rejects is
// reported as a memory limit before anything is allocated for it.
Loaded<EntryBlocks> read_entry_blocks(const std::string& path, const ReadOptions& options = {});

// Returns the entries of the network file at path, or the report line of its
// first fault in file order, as read_entry_blocks reads them.
Loaded<EdgeList> read_edge_list(const std::string& path, const ReadOptions& options = {});

// A network file read by several processes together. Each takes a share of
// its bytes, cut just before a token (share_cut), counts the share's tokens
// and line breaks (count_share), and, once the counts of the shares before
// it are summed, parses the share's ids knowing the index and the line of its
// first token (read_share). A share's report is the one read_entry_blocks
// gives for the same fault; the first in file order is the first share's
// that has one, and a file with too few pairs is found from the summed counts.

// Returns the header of the file at path (the counts of an EntryBlocks
// without blocks), or the first fault up to it as read_entry_blocks reports it.
Loaded<EntryBlocks> read_network_header(const std::string& path, const ReadOptions& options = {});

// Returns the first offset at or after offset at which a token of the file
// at path begins, or its size. Inside a run of more than kLongestToken bytes
// without white space (a token too long to read) the cut may fall anywhere.
std::uint64_t share_cut(const std::string& path, std::uint64_t offset);

// One share of a network file.
struct FileShare {
  std::uint64_t begin = 0, end = 0;  // its bytes [begin, end)
  std::uint64_t first_token = 0;     // the file's index of its first token
  long first_line = 1;               // the line on which it begins
};

struct ShareCount {
  std::uint64_t tokens = 0;  // tokens that begin in the share
  std::int64_t lines = 0;    // line breaks in the share
};

// Returns the counts of the bytes of share in the file at path, or its fault
// (cannot be opened or read). After a token too long to read nothing more is
// counted: nothing behind it is read anyway.
Loaded<ShareCount> count_share(const std::string& path, const FileShare& share,
                               const ReadOptions& options = {});

// Returns the entry ids among the tokens of share in the file at path under
// header (read_network_header): EntryBlocks whose blocks start at the file's
// id share.first_token - 2 (the header's tokens passed), or the report of the
// share's first fault. Ids past the m-th pair are not read.
Loaded<EntryBlocks> read_share(const std::string& path, const FileShare& share,
                               const EntryBlocks& header, const ReadOptions& options = {});

// Returns the report line (with "\n") of the file at path whose header
// announces m pairs when its shares hold tokens tokens in all, the header's
// included: empty when they hold the m pairs.
std::string missing_pairs_line(const std::string& path, std::int32_t m, std::uint64_t tokens);

// Returns the report of a memory limit: "Memory Error!\n" followed by the line.
std::string memory_error_report(const std::string& error_line);

// Returns the report of a network file fault: "Network Error!\n" followed by
// the reader's line.
std::string network_error_report(const std::string& error_line);

}  // namespace corvane
