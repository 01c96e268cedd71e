// The tokens of a network file, for the readers of a whole file
// (edge_list.cpp) and of a share of one (share_read.cpp): the rounds a file
// is read in, the pieces of a round that the workers scan, and the checks of
// the header's counts and of the ids. Every fault is reported as
// read_entry_blocks reports it (network/edge_list.h).
#pragma once

#include <cstddef>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/failure.h"
#include "base/loaded.h"
#include "base/run_jobs.h"
#include "network/edge_list.h"

namespace corvane::file_tokens {

// The white space of the C locale.
bool is_space(char c);

// LF, and CR when no LF follows it within text, end a line.
inline bool breaks_line(std::string_view text, std::size_t i) {
  return text[i] == '\n' || (text[i] == '\r' && (i + 1 == text.size() || text[i + 1] != '\n'));
}

// Calls take(start, length, lines) for the tokens of text[begin, end) in
// order, lines being the line breaks from begin to the token, until take
// returns false. Returns the line breaks passed. No token may cross end.
template <typename Take>
long walk(std::string_view text, std::size_t begin, std::size_t end, Take&& take) {
  const char* s = text.data();
  long lines = 0;
  std::size_t i = begin;
  while (i < end) {
    if (is_space(s[i])) {
      if (breaks_line(text, i)) ++lines;
      ++i;
      continue;
    }
    const std::size_t start = i;
    while (i < end && !is_space(s[i])) ++i;
    if (!take(start, i - start, lines)) break;
  }
  return lines;
}

// The most bytes of a token that a report shows.
inline constexpr std::size_t kShownBytes = 64;

// Returns text as a report shows it between double quotes: every byte
// outside printable ASCII, and the quote and the backslash, as \xNN.
std::string escaped(std::string_view text);

// Returns what quoted_start shows of text between its quotes.
std::string shown_start(std::string_view text);

// Hands out a file in rounds that end between two tokens: a round ends after
// white space (but never between the CR and the LF of a line break), and the
// unfinished token behind it, if any, begins the next round. A regular file
// is read in slices on the workers; any other file (a pipe, a terminal) in
// one stream.
class RoundReader {
 public:
  enum class Tail { more, end, failed, too_long };

  // A regular file is read from begin up to end (a share of it).
  RoundReader(int fd, std::size_t round_bytes, const RunJobs& jobs, std::uint64_t begin = 0,
              std::uint64_t end = std::numeric_limits<std::uint64_t>::max());

  // Reads the next round. Afterwards text() is the round (perhaps empty) and
  // tail() says what follows it.
  void next();

  std::string_view text() const { return {buffer_.data(), cut_}; }
  // The bytes behind the round: for Tail::too_long, the start of that token.
  std::string_view rest() const { return {buffer_.data() + cut_, len_ - cut_}; }
  Tail tail() const { return tail_; }

 private:
  // Appends up to one round of bytes, fewer only at the end of the file.
  void read_round();

  // Reads a stream; the buffer grows with what arrives.
  void read_stream();

  // Reads a regular file in slices of 1 MiB on the workers, asking for one
  // byte more than the file holds now so that its end shows; the bytes up to
  // the first short slice count.
  void read_slices();

  int fd_;
  std::size_t round_bytes_;
  const RunJobs& jobs_;
  bool regular_ = false;
  std::uint64_t offset_ = 0;   // where the next bytes of a regular file are read
  std::uint64_t end_;          // where reading a regular file stops
  std::vector<char> buffer_;
  std::size_t len_ = 0;        // bytes held
  std::size_t cut_ = 0;        // end of the round
  std::size_t space_end_ = 0;  // just after the last white space held
  bool eof_ = false;
  bool failed_ = false;
  Tail tail_ = Tail::more;
};

// The first fault among the tokens of one piece.
struct Fault {
  enum class Kind { none, too_long, not_a_number, outside, not_a_probability };
  Kind kind = Kind::none;
  std::size_t start = 0;   // the token within the round
  std::size_t length = 0;
  long lines = 0;          // line breaks from the piece's start to the token
  std::int32_t value = 0;
};

// A stretch of a round that one job scans; it begins at a token or at the
// round's first unread byte and ends at a token or at the round's end.
struct Piece {
  std::size_t begin = 0;
  std::size_t end = 0;
  std::size_t tokens = 0;  // tokens that begin in it
  long lines = 0;          // line breaks in it
  std::size_t first = 0;   // the index of its first token among the round's ids
  Fault fault;
};

// Returns the pieces of text from begin on, of about piece_bytes each, every
// cut just before a token.
std::vector<Piece> split(std::string_view text, std::size_t begin, std::size_t piece_bytes);

// Returns the failure of the file at path that cannot be opened.
Failure cannot_open(const std::string& path);

// Returns the fault of what follows the round of rounds, whose unread text
// begins at line: a file that cannot be read or a token too long to read;
// none when more follows or the file ends.
std::optional<Failure> tail_fault(const RoundReader& rounds, const std::string& path, long line);

// Returns the failure of the file at path whose header announces m entries
// of entry_words tokens each when it holds only words words after the header.
Failure missing_pairs(const std::string& path, std::int32_t m, std::uint64_t words,
                      int entry_words);

// The header's two counts, read token by token across rounds and checked
// by options.check once both are read.
class HeaderReader {
 public:
  HeaderReader(const std::string& path, const ReadOptions& options)
      : path_(path), options_(options) {}

  // Reads the rounds of rounds (from its next one on) until the header is
  // whole; pos is then the first unread byte of rounds.text(). Returns the
  // first fault up to the header's end.
  std::optional<Failure> read(RoundReader& rounds, std::size_t& pos);

  // The counts read, in an EntryBlocks without blocks.
  EntryBlocks counts() const;
  // The line of the first unread byte.
  long line() const { return line_; }

 private:
  std::optional<Failure> read_tokens(std::string_view text, std::size_t& pos);

  const std::string& path_;
  const ReadOptions& options_;
  std::int32_t counts_[2] = {0, 0};
  int tokens_ = 0;
  long line_ = 1;
};

// The words of a network file's entries from some word on, read a round at a
// time: ids checked against the header's node count and, for triples
// (options.probabilities), every third word a probability.
class IdReader {
 public:
  // Reads the words from the file's word ids_read on (the header's tokens not
  // counted), the first of them on line, until the header's m entries are read.
  IdReader(const std::string& path, const ReadOptions& options, const EntryBlocks& header,
           std::size_t ids_read, long line);

  // Reads the ids of text[pos, end) on the workers; returns the first fault.
  std::optional<Failure> read(std::string_view text, std::size_t pos);
  // Passes over up to skip (at least 1) tokens of text from pos on, counting
  // their lines; pos is then the first unread byte and skip the tokens still
  // to pass in the rounds after text.
  void skip(std::string_view text, std::size_t& pos, std::size_t& skip);

  bool full() const { return ids_read_ == ids_wanted(); }
  std::size_t ids_read() const { return ids_read_; }
  int entry_words() const { return list_.entry_words; }
  long line() const { return line_; }
  // Returns the header's counts and the ids read.
  Loaded<EntryBlocks> done();

 private:
  std::size_t ids_wanted() const {
    return static_cast<std::size_t>(list_.entry_words) * static_cast<std::size_t>(list_.edge_count);
  }
  void parse_piece(std::string_view text, Piece& piece, std::size_t take,
                   std::int32_t* ids) const;
  void parse_triple_piece(std::string_view text, Piece& piece, std::size_t take,
                          std::int32_t* words) const;
  Failure report(std::string_view text, const Fault& f, long line) const;

  const std::string& path_;
  const ReadOptions& options_;
  EntryBlocks list_;
  std::size_t ids_read_;
  long line_;  // the line at the start of the unread text
};

// Counts the tokens that begin in piece and its line breaks.
void count_piece(std::string_view text, Piece& piece);

}  // namespace corvane::file_tokens
