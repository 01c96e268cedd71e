// Edge lists as public collections publish them, and the id lists that go
// with an imported network.
//
// Both are read line by line; a line ends at LF, CR LF or a lone CR, and a
// line of more than kLongestLine bytes is a fault of the file (reported with
// its start, without reading on). In an edge list, a line whose first
// character that is not a blank or tab is '#' or '%' is a comment, a line of
// blanks and tabs only is blank, and both are skipped. Every other line starts
// with two non-negative decimal ids (up to 2^64 - 1) separated by blanks or
// tabs. When the first such line has a third column (a token that does not
// begin with '#' or '%'), every such line must have one, a probability in
// [0, 1] read as parse_probability_token reads it, and the network is written
// as triples "u v p"; otherwise what follows the ids is ignored. Every such
// line is one entry, repeated pairs and self-loops included. The ids are
// renumbered densely: node i is the i-th smallest id that occurs.
//
// An id list is a sequence of non-negative decimal ids separated by white
// space, where '#' starts a comment that runs to the end of its line.
//
// A report quotes a line or token as quoted_text shows it: bytes outside
// printable ASCII escaped, cut after 64 bytes with its length.
#pragma once

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "network/edge_list.h"

namespace corvane {

struct ImportedEdgeList {
  EdgeList entries;                         // renumbered ids, one entry per data line, file order,
                                            // and their probabilities when the lines give them
  std::vector<std::uint64_t> original_ids;  // the original id of node i, ascending
  std::int64_t skipped_lines = 0;           // comment and blank lines
};

// Returns the edge list of the file at path, or its first fault (a network
// fault): the file cannot be opened or read, a line that is too long or does
// not start with two ids (naming its number and showing its text), a third
// column that is no probability or missing where the first data line has one
// (naming the line, and the token), or more
// entries or nodes than 32-bit ids hold; or a memory limit: more entries than
// memory_limit bytes hold.
Loaded<ImportedEdgeList> import_edge_list(
    const std::string& path,
    std::int64_t memory_limit = std::numeric_limits<std::int64_t>::max());

// Writes the network file of imported to out and its original ids to
// out + ".ids", both complete before either replaces an earlier file. Both
// renames happen under an exclusive flock(2) of out's folder, so that
// imports to the same out running at once leave the pair of one of them.
// Returns the empty text when both were written, else the path that could
// not be written; then neither earlier file was replaced.
std::string write_import_outputs(const ImportedEdgeList& imported, const std::string& out);

struct IdList {
  std::vector<std::uint64_t> ids;
  std::vector<long> lines;  // the line of each id, from 1
};

// Returns the ids of the file at path in file order, or the list fault of
// the first token that is not an id or of a line that is too long (naming
// its line).
Loaded<IdList> read_id_list(const std::string& path);

// Returns the id list at path as original ids, the id of node i at i, or its
// failure: a fault of the list or an id listed twice. Its length is checked
// against the network once it is mounted.
Loaded<std::vector<std::uint64_t>> read_original_ids(const std::string& path);

}  // namespace corvane
