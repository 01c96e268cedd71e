// Reading a network file: white-space separated decimal integers, the node
// count n, the entry count m, then m pairs "u v" of node ids 0..n-1.
//
// The tokenizer splits on the C locale's white space and accepts a token only
// when it is an optional sign followed by decimal digits within the 32-bit
// signed range. Tokens after the m-th pair are not read. Every fault of the
// file (cannot be opened, no header, a token that is no integer, a negative
// count, an id outside 0..n-1, fewer than m pairs) is returned as one report
// line naming the file and, where it applies, the line and the token; nothing
// is half-read.
#pragma once

#include <cstdint>
#include <functional>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace corvane {

// The entries of a network file exactly as the file lists them.
struct EdgeList {
  std::int32_t node_count = 0;
  std::int32_t edge_count = 0;          // m as the header announces it
  std::vector<std::int32_t> sources;    // m entries
  std::vector<std::int32_t> targets;    // m entries, parallel to sources
};

// Outcome of reading a network file: the value, or the error line.
template <typename T>
struct Loaded {
  std::optional<T> value;
  std::string error;           // one line ending in "\n" when value is empty
  bool over_memory = false;    // the error is a memory limit, not a fault of the file
  explicit operator bool() const { return value.has_value(); }

  // Returns the outcome of a fault reported by line (without its "\n").
  static Loaded failure(const std::string& line) {
    Loaded result;
    result.error = line + "\n";
    return result;
  }
};

// Returns the bytes that a network of the given header needs in memory, as
// estimated by the network it is read into.
using HeaderCost = std::function<std::int64_t(std::int32_t nodes, std::int32_t entries)>;

// Returns text in double quotes for a report: control characters, quotes and
// backslashes as \xNN, cut after shown_max characters (marked by "...").
std::string quoted_text(std::string_view text, std::size_t shown_max = 64);

// Returns true when token is an optional sign and decimal digits whose value
// lies in the 32-bit signed range, and stores that value in out.
bool parse_int32_token(std::string_view token, std::int32_t& out);

// Returns the entries of the file at path, or the report line of its first
// fault in file order. A header whose network would need more than
// memory_limit bytes by cost is rejected before anything is allocated.
Loaded<EdgeList> read_edge_list(const std::string& path, const HeaderCost& cost = {},
                                std::int64_t memory_limit = std::numeric_limits<std::int64_t>::max());

// Returns the report of a memory limit: "Memory Error!\n" followed by the line.
std::string memory_error_report(const std::string& error_line);

// Returns half of the machine's physical memory in bytes.
std::int64_t default_memory_limit();

// Returns the report of a network file fault: "Network Error!\n" followed by
// the reader's line.
std::string network_error_report(const std::string& error_line);

}  // namespace corvane
