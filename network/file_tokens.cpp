/*
 * Turns the bytes of a network file into checked node ids and probabilities, one round at a time,
 * and words the faults met on the way. RoundReader fills a buffer and cuts it where neither a
 * token nor a CR LF pair is split. HeaderReader takes the two counts from the first rounds and
 * leaves the position and line behind them, so that IdReader can go on from there. IdReader
 * divides a round into pieces, counts their tokens in a first pass over the workers, and parses
 * them into one shared array in a second. The text of a round points into the buffer, so it lasts
 * only until next() is called again.
 */
#include "network/file_tokens.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <cstdio>
#include <bit>
#include <memory>
#include <utility>

#include "network/float_text.h"

namespace corvane::file_tokens {

namespace {

const std::string kEllipsis = "\xE2\x80\xA6";  // "…"

constexpr std::array<bool, 256> kSpaces = [] {
  std::array<bool, 256> table{};
  for (unsigned char c : {' ', '\t', '\n', '\v', '\f', '\r'}) table[c] = true;
  return table;
}();

Failure fault_at(const std::string& path, long line, std::string what, std::string token = {}) {
  return Failure::at_line(FailureKind::network_fault, path, line, std::move(what),
                          std::move(token));
}

// Takes only the start of the token because its end may not have been read yet: the unfinished
// token behind a round is reported through here too.
Failure too_long_token(const std::string& path, long line, std::string_view start) {
  return fault_at(path, line,
                  "the token " + quoted_start(start) + " is longer than " +
                      std::to_string(kLongestToken) + " bytes.",
                  shown_start(start));
}

}  // namespace

// The cast keeps bytes from 0x80 up from becoming negative indices where char is signed.
bool is_space(char c) { return kSpaces[static_cast<unsigned char>(c)]; }

// --- rounds -----------------------------------------------------------------------

RoundReader::RoundReader(int fd, std::size_t round_bytes, const RunJobs& jobs,
                         std::uint64_t begin, std::uint64_t end)
    : fd_(fd), round_bytes_(std::max<std::size_t>(round_bytes, 1)), jobs_(jobs),
      offset_(begin), end_(end) {
  // When fstat fails the file counts as a stream, which needs neither a size nor an offset.
  struct stat st {};
  regular_ = fstat(fd_, &st) == 0 && S_ISREG(st.st_mode);
}

// Each turn of the loop adds a round of bytes and looks for a cut. With "12 34\r" held, the round
// is "12 34" and the CR stays, since the next byte may be its LF; with "12 34" held, the round is
// "12 " and "34" waits for its remaining digits. If no cut is possible yet, the loop reads more.
void RoundReader::next() {
  if (cut_ > 0) {
    // The kept bytes may outnumber those dropped, so source and target can overlap, which memcpy
    // does not allow.
    std::memmove(buffer_.data(), buffer_.data() + cut_, len_ - cut_);
    len_ -= cut_;
    cut_ = 0;
  }
  // What is kept is a lone CR or the start of an unfinished token.
  space_end_ = len_ > 0 && buffer_[0] == '\r' ? 1 : 0;
  for (;;) {
    if (!eof_ && !failed_) read_round();
    // At the end of the file nothing can continue the last token or a final CR, so all that is
    // held becomes the round.
    if (eof_ && !failed_) {
      cut_ = len_;
      tail_ = Tail::end;
      return;
    }
    const bool ends_in_space = len_ > 0 && is_space(buffer_[len_ - 1]);
    cut_ = ends_in_space ? len_ - (buffer_[len_ - 1] == '\r' ? 1 : 0) : space_end_;
    // Checked only after the cut is set: the whole tokens read before the failure are still handed
    // out, and a fault in them can be reported first.
    if (failed_) {
      tail_ = Tail::failed;
      return;
    }
    // Bounds the buffer for input without white space. The cut lies just before the token, so
    // rest() begins with it.
    if (!ends_in_space && len_ - space_end_ > kLongestToken) {
      tail_ = Tail::too_long;
      return;
    }
    if (cut_ > 0) {
      tail_ = Tail::more;
      return;
    }
  }
}

void RoundReader::read_round() {
  const std::size_t first = len_;
  if (regular_)
    read_slices();
  else
    read_stream();
  // Searches only the new bytes, from the back. If they hold no white space, space_end_ keeps its
  // earlier value, which is still the last place to cut.
  for (std::size_t i = len_; i > first; --i) {
    if (is_space(buffer_[i - 1])) {
      space_end_ = i;
      break;
    }
  }
}

void RoundReader::read_stream() {
  const std::size_t want = len_ + round_bytes_;
  while (len_ < want) {
    // Grows to 64 KiB first and then doubles, up to want: a short pipe never costs a full round of
    // memory. The new size always exceeds len_, so room below is at least 1 and a read of 0 bytes
    // can only mean the end.
    if (buffer_.size() <= len_)
      buffer_.resize(std::min(want, std::max<std::size_t>(2 * len_, std::size_t{1} << 16)));
    const std::size_t room = std::min(buffer_.size(), want) - len_;
    const ssize_t got = ::read(fd_, buffer_.data() + len_, room);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) failed_ = true;
    if (got <= 0) {
      eof_ = true;
      break;
    }
    len_ += static_cast<std::size_t>(got);
  }
}

void RoundReader::read_slices() {
  constexpr std::size_t kSlice = std::size_t{1} << 20;
  struct stat st {};
  // The size is asked for again in each round, so bytes appended between rounds are seen.
  const std::uint64_t file_size =
      fstat(fd_, &st) == 0 ? static_cast<std::uint64_t>(st.st_size) : 0;
  // A share ends at its end, not one byte later.
  const bool share = end_ < file_size;
  const std::uint64_t size = std::min(end_, file_size);
  const std::uint64_t left = size > offset_ ? size - offset_ : 0;
  // A file of 100 bytes read with a larger round asks for 101 and gets 100, and that short count
  // marks the end. If exactly round_bytes_ are left, the next round asks for 1 byte and gets none.
  const std::size_t want =
      static_cast<std::size_t>(std::min<std::uint64_t>(round_bytes_, left + (share ? 0 : 1)));
  // Must come before the jobs start: they write through the buffer's address, which a resize may
  // change.
  if (buffer_.size() < len_ + want) buffer_.resize(len_ + want);
  const std::size_t slices = (want + kSlice - 1) / kSlice;
  std::vector<ssize_t> got(slices, 0);
  run_jobs(jobs_, slices, [&](std::size_t k) {
    const std::size_t begin = k * kSlice, end = std::min(want, begin + kSlice);
    for (std::size_t at = begin; at < end;) {
      // pread takes its own offset, so the workers can share fd_ without moving a common file
      // position.
      const ssize_t n = ::pread(fd_, buffer_.data() + len_ + at, end - at,
                                static_cast<off_t>(offset_ + at));
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) {
        if (n < 0) got[k] = -1;
        return;
      }
      got[k] += n;
      at += static_cast<std::size_t>(n);
    }
  });
  // Slices count in file order only up to the first short or failed one; bytes behind it would
  // leave a gap in the buffer.
  for (std::size_t k = 0; k < slices; ++k) {
    if (got[k] < 0) {
      failed_ = eof_ = true;
      break;
    }
    len_ += static_cast<std::size_t>(got[k]);
    offset_ += static_cast<std::uint64_t>(got[k]);
    if (static_cast<std::size_t>(got[k]) < std::min(want, (k + 1) * kSlice) - k * kSlice) {
      eof_ = true;
      break;
    }
  }
  // A share asks for no extra byte, so no slice comes up short at its end and the end is
  // recognised by the offset instead.
  if (share && offset_ >= end_) eof_ = true;
}

// --- tokens as reports show them ---------------------------------------------------

std::string escaped(std::string_view text) {
  std::string shown;
  for (unsigned char c : text) {
    // The quote and the backslash are escaped too, so that a shown \x22 cannot be confused with
    // the closing quote of a report.
    if (c < 0x20 || c >= 0x7f || c == '"' || c == '\\') {
      char hex[8];
      std::snprintf(hex, sizeof hex, "\\x%02X", c);
      shown += hex;
    } else {
      shown.push_back(static_cast<char>(c));
    }
  }
  return shown;
}

// Cuts before escaping, so no \xNN is split; 64 bytes can thus show as up to 256 characters. The
// ellipsis is added afterwards and stays unescaped.
std::string shown_start(std::string_view text) {
  return escaped(text.substr(0, std::min(text.size(), kShownBytes))) + kEllipsis;
}

// --- pieces -----------------------------------------------------------------------

std::vector<Piece> split(std::string_view text, std::size_t begin, std::size_t piece_bytes) {
  // With piece_bytes 4, "12 345 6" gives "12 345 " and "6": the cut moves on from byte 4 to the
  // next token's start. As a cut has white space before it and a token after it, it never
  // separates a CR from its LF.
  std::vector<Piece> pieces;
  const std::size_t end = text.size();
  piece_bytes = std::max<std::size_t>(piece_bytes, 1);
  for (std::size_t p = begin; p < end;) {
    // Compares the remaining length rather than p + piece_bytes, which could overflow for a huge
    // piece size.
    std::size_t q = end - p > piece_bytes ? p + piece_bytes : end;
    while (q < end && !(is_space(text[q - 1]) && !is_space(text[q]))) ++q;
    Piece& piece = pieces.emplace_back();
    piece.begin = p;
    piece.end = q;
    p = q;
  }
  return pieces;
}

void count_piece(std::string_view text, Piece& piece) {
  const char* s = text.data();
  std::size_t tokens = 0;
  long lines = 0;
  bool after_space = true;  // a piece begins at white space or at a token
  for (std::size_t i = piece.begin; i < piece.end; ++i) {
    const bool space = is_space(s[i]);
    tokens += after_space && !space;
    after_space = space;
    if (s[i] == '\n' || (s[i] == '\r' && breaks_line(text, i))) ++lines;
  }
  piece.tokens = tokens;
  piece.lines = lines;
}

Failure cannot_open(const std::string& path) {
  return Failure::of_file(FailureKind::network_fault, path, "cannot be opened.");
}

// To be asked after the round's own text has been read, so that faults come in file order and line
// is already that of the unfinished token.
std::optional<Failure> tail_fault(const RoundReader& rounds, const std::string& path, long line) {
  switch (rounds.tail()) {
    case RoundReader::Tail::failed:
      return Failure::of_file(FailureKind::network_fault, path, "cannot be read.");
    case RoundReader::Tail::too_long:
      return too_long_token(path, line, rounds.rest());
    case RoundReader::Tail::more:
    case RoundReader::Tail::end:
      break;
  }
  return std::nullopt;
}

// The division drops an unfinished entry: 7 words of pairs are reported as 3 edges.
Failure missing_pairs(const std::string& path, std::int32_t m, std::uint64_t words,
                      int entry_words) {
  return Failure::of_file(FailureKind::network_fault, path,
                          "the header announces " + std::to_string(m) + " edges, the file holds " +
                              std::to_string(words / static_cast<std::uint64_t>(entry_words)) +
                              ".");
}

// --- the header -------------------------------------------------------------------

std::optional<Failure> HeaderReader::read(RoundReader& rounds, std::size_t& pos) {
  for (;;) {
    rounds.next();
    pos = 0;
    // The text goes before the tail, so a bad count is reported ahead of a read failure behind it.
    // tokens_ and counts_ carry over when the two counts lie in different rounds.
    if (std::optional<Failure> fault = read_tokens(rounds.text(), pos)) return fault;
    if (tokens_ == 2) return std::nullopt;
    if (std::optional<Failure> fault = tail_fault(rounds, path_, line_)) return fault;
    if (rounds.tail() == RoundReader::Tail::end)
      return Failure::of_file(FailureKind::network_fault, path_,
                              tokens_ == 0 ? "the file has no header."
                                           : "the edge count is missing.");
  }
}

EntryBlocks HeaderReader::counts() const {
  EntryBlocks header;
  header.node_count = counts_[0];
  header.edge_count = counts_[1];
  return header;
}

// Reads header tokens from text at pos on, leaving pos behind the last one;
// returns the report of a fault.
std::optional<Failure> HeaderReader::read_tokens(std::string_view text, std::size_t& pos) {
  static const char* names[2] = {"node count", "edge count"};
  static const char* articles[2] = {"a ", "an "};
  std::optional<Failure> fault;
  const long lines = walk(text, 0, text.size(), [&](std::size_t start, std::size_t length,
                                                    long before) {
    const std::string_view token = text.substr(start, length);
    const long line = line_ + before;
    // Stays below 2 because the walk stops at the second token and read() does not call again
    // after it.
    const int i = tokens_++;
    pos = start + length;
    if (length > kLongestToken) {
      fault = too_long_token(path_, line, token);
    } else if (!parse_int32_token(token, counts_[i])) {
      fault = fault_at(path_, line, quoted_text(token) + " is not " + articles[i] + names[i] + ".",
                       shown_token(token));
    } else if (counts_[i] < 0) {
      fault = fault_at(path_, line,
                       std::string("the ") + names[i] + " " + std::to_string(counts_[i]) +
                           " is negative.",
                       std::to_string(counts_[i]));
    }
    return !fault && tokens_ < 2;
  });
  // Line breaks behind the second count are not included; they lie at or after pos and are counted
  // by whoever reads on from there.
  line_ += lines;
  if (tokens_ < 2) pos = text.size();
  if (fault || tokens_ < 2) return fault;
  if (options_.check) {
    if (std::optional<Failure> over = options_.check(counts_[0], counts_[1])) {
      over->file = path_;
      return over;
    }
  }
  return std::nullopt;
}

// --- the ids ----------------------------------------------------------------------

IdReader::IdReader(const std::string& path, const ReadOptions& options,
                   const EntryBlocks& header, std::size_t ids_read, long line)
    : path_(path), options_(options), line_(line) {
  list_.node_count = header.node_count;
  list_.edge_count = header.edge_count;
  list_.entry_words = options.probabilities ? kTripleWords : kPairWords;
  // Needs the counts and entry_words set above. The limit keeps ids_wanted() - ids_read_, an
  // unsigned difference, from wrapping round.
  ids_read_ = std::min(ids_read, ids_wanted());
}

void IdReader::skip(std::string_view text, std::size_t& pos, std::size_t& skip) {
  line_ += walk(text, pos, text.size(), [&](std::size_t start, std::size_t length, long) {
    pos = start + length;
    // Stops on the last token to pass. With skip 3, "1 2\n3 4" leaves pos at 5, just behind the 3,
    // and line_ one higher. A skip of 0 would wrap round, hence the minimum of 1.
    return --skip > 0;
  });
  if (skip > 0) pos = text.size();
}

std::optional<Failure> IdReader::read(std::string_view text, std::size_t pos) {
  std::vector<Piece> pieces = split(text, pos, options_.piece_bytes);
  if (pieces.empty()) return std::nullopt;
  run_jobs(options_.jobs, pieces.size(), [&](std::size_t j) { count_piece(text, pieces[j]); });
  std::size_t total = 0;
  // Running sums give each piece its place in the array: token counts 3, 4 and 2 give first 0, 3
  // and 7, so the jobs write disjoint ranges without locks.
  for (Piece& piece : pieces) {
    piece.first = total;
    total += piece.tokens;
  }
  // Tokens beyond the announced entries are neither parsed nor checked, as the parsers stop at
  // index take.
  const std::size_t take = std::min(total, ids_wanted() - ids_read_);
  IdBlock block{std::unique_ptr<std::int32_t[]>(new std::int32_t[take]), take};
  if (options_.probabilities)
    run_jobs(options_.jobs, pieces.size(), [&](std::size_t j) {
      parse_triple_piece(text, pieces[j], take, block.ids.get());
    });
  else
    run_jobs(options_.jobs, pieces.size(), [&](std::size_t j) {
      parse_piece(text, pieces[j], take, block.ids.get());
    });
  long line = line_;
  // Workers finish in any order, but the pieces are looked through in file order, so the earliest
  // fault is reported. The lines of the pieces before it give its line number.
  for (const Piece& piece : pieces) {
    if (piece.fault.kind != Fault::Kind::none) return report(text, piece.fault, line);
    line += piece.lines;
  }
  line_ = line;
  ids_read_ += take;
  if (take > 0) list_.blocks.push_back(std::move(block));
  return std::nullopt;
}

// Parses and checks the tokens of piece whose index among the round's ids is
// below take into ids, stopping at the first fault. A token of one to nine
// digits is read on the spot; any other goes to parse_int32_token.
void IdReader::parse_piece(std::string_view text, Piece& piece, std::size_t take,
                           std::int32_t* ids) const {
  const char* s = text.data();
  const std::int32_t n = list_.node_count;
  std::size_t index = piece.first;
  long lines = 0;
  for (std::size_t i = piece.begin; i < piece.end && index < take;) {
    if (is_space(s[i])) {
      if (s[i] == '\n' || (s[i] == '\r' && breaks_line(text, i))) ++lines;
      ++i;
      continue;
    }
    const std::size_t start = i;
    std::int32_t id = 0;
    // Nine digits reach at most 999999999, which fits in 32 bits, so the loop needs no overflow
    // check. The unsigned cast turns characters below '0' into large values, so one comparison
    // suffices.
    while (i < piece.end && i - start < 9 && static_cast<unsigned char>(s[i] - '0') < 10)
      id = id * 10 + (s[i++] - '0');
    Fault::Kind kind = Fault::Kind::none;
    // Reached by a sign, a stray character or a tenth digit: for "1234567890" the loop stops after
    // the 9, and the whole token is then read again from start.
    if (i == start || (i < piece.end && !is_space(s[i]))) {
      while (i < piece.end && !is_space(s[i])) ++i;
      if (i - start > kLongestToken)
        kind = Fault::Kind::too_long;
      else if (!parse_int32_token(text.substr(start, i - start), id))
        kind = Fault::Kind::not_a_number;
    }
    if (kind == Fault::Kind::none && (id < 0 || id >= n)) kind = Fault::Kind::outside;
    if (kind != Fault::Kind::none) {
      piece.fault = {kind, start, i - start, lines, id};
      return;
    }
    ids[index++] = id;
  }
}

// Parses and checks the tokens of piece as parse_piece does, where every
// third word of the file's entries (the first being word 0) is a probability,
// stored as its bits. An id of one to nine digits is read on the spot.
void IdReader::parse_triple_piece(std::string_view text, Piece& piece, std::size_t take,
                                  std::int32_t* words) const {
  const char* s = text.data();
  const std::int32_t n = list_.node_count;
  std::size_t index = piece.first;
  // The place within the triple, 0 and 1 for ids and 2 for the probability. With 4 words read
  // earlier and first 3, the piece starts at 7 % 3 = 1, a second id.
  int slot = static_cast<int>((ids_read_ + index) % kTripleWords);
  long lines = 0;
  for (std::size_t i = piece.begin; i < piece.end && index < take;) {
    if (is_space(s[i])) {
      if (s[i] == '\n' || (s[i] == '\r' && breaks_line(text, i))) ++lines;
      ++i;
      continue;
    }
    const std::size_t start = i;
    std::int32_t word = 0;
    if (slot != kTripleWords - 1)
      while (i < piece.end && i - start < 9 && static_cast<unsigned char>(s[i] - '0') < 10)
        word = word * 10 + (s[i++] - '0');
    // False for a probability, since the digit loop is skipped there and i is still start.
    const bool short_id = i > start && (i == piece.end || is_space(s[i]));
    while (i < piece.end && !is_space(s[i])) ++i;
    const std::string_view token = text.substr(start, i - start);
    Fault::Kind kind = Fault::Kind::none;
    if (short_id) {
      // Only digits were read, so the value cannot be negative and the upper bound is enough.
      if (word >= n) kind = Fault::Kind::outside;
    } else if (token.size() > kLongestToken) {
      kind = Fault::Kind::too_long;
    } else if (slot == kTripleWords - 1) {
      float p = 0;
      if (parse_probability_token(token, p))
        word = std::bit_cast<std::int32_t>(p);
      else
        kind = Fault::Kind::not_a_probability;
    } else if (!parse_int32_token(token, word)) {
      kind = Fault::Kind::not_a_number;
    } else if (word < 0 || word >= n) {
      kind = Fault::Kind::outside;
    }
    if (kind != Fault::Kind::none) {
      piece.fault = {kind, start, i - start, lines, word};
      return;
    }
    words[index++] = word;
    slot = slot == kTripleWords - 1 ? 0 : slot + 1;
  }
}

// line is the line at the start of the faulty piece; the breaks counted within the piece up to the
// token are added to it.
Failure IdReader::report(std::string_view text, const Fault& f, long line) const {
  line += f.lines;
  const std::string_view token = text.substr(f.start, f.length);
  const std::int32_t n = list_.node_count;
  const std::string value = std::to_string(f.value);
  switch (f.kind) {
    case Fault::Kind::too_long:
      return too_long_token(path_, line, token);
    case Fault::Kind::not_a_number:
      return fault_at(path_, line, quoted_text(token) + " is not a node id.", shown_token(token));
    case Fault::Kind::not_a_probability:
      return fault_at(path_, line, quoted_text(token) + " is not a probability in [0, 1].",
                      shown_token(token));
    default:
      // Without nodes the range below would read "0..-1".
      if (n == 0)
        return fault_at(path_, line,
                        "node " + value + " is outside the network, which has no nodes.", value);
      return fault_at(path_, line,
                      "node " + value + " is outside 0.." + std::to_string(n - 1) + ".", value);
  }
}

// Moves the list out, so it is to be called once, after the last read.
Loaded<EntryBlocks> IdReader::done() {
  Loaded<EntryBlocks> result;
  result.value = std::move(list_);
  return result;
}

}  // namespace corvane::file_tokens

namespace corvane {

std::string shown_token(std::string_view text) {
  return text.size() <= file_tokens::kShownBytes ? file_tokens::escaped(text)
                                                 : file_tokens::shown_start(text);
}

}  // namespace corvane
