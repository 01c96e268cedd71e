// A network file read by several processes together. Each takes a share of
// its bytes, cut just before a token (share_cut), counts the share's tokens
// and line breaks (count_share), and, once the counts of the shares before
// it are summed, parses the share's ids knowing the index and the line of its
// first token (read_share). A share's failure is the one read_entry_blocks
// (network/edge_list.h) gives for the same fault; the first in file order is
// the first share's that has one, and a file with too few pairs is found from
// the summed counts (missing_pairs_fault).
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "base/failure.h"
#include "base/loaded.h"
#include "network/edge_list.h"

namespace corvane {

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

// Returns the entries' words among the tokens of share in the file at path
// under header (read_network_header), pairs or triples as options say:
// EntryBlocks whose blocks start at the file's word share.first_token - 2
// (the header's tokens passed), or the share's first fault. Words past the
// m-th entry are not read.
Loaded<EntryBlocks> read_share(const std::string& path, const FileShare& share,
                               const EntryBlocks& header, const ReadOptions& options = {});

// Returns the fault of the file at path whose header announces m pairs (m
// triples when probabilities) when its shares hold tokens tokens in all, the
// header's included: nothing when they hold the m entries.
std::optional<Failure> missing_pairs_fault(const std::string& path, std::int32_t m,
                                           std::uint64_t tokens, bool probabilities = false);

}  // namespace corvane
