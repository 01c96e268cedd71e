#include "network/edge_list.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>

namespace corvane {

namespace {

constexpr std::size_t kShown = 64;
const std::string kEllipsis = "\xE2\x80\xA6";  // "…"

constexpr std::array<bool, 256> kSpaces = [] {
  std::array<bool, 256> table{};
  for (unsigned char c : {' ', '\t', '\n', '\v', '\f', '\r'}) table[c] = true;
  return table;
}();

// The white space of the C locale.
bool is_space(char c) { return kSpaces[static_cast<unsigned char>(c)]; }

// LF, and CR when no LF follows it within text, end a line.
bool breaks_line(std::string_view text, std::size_t i) {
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

std::string escaped(std::string_view text) {
  std::string shown;
  for (unsigned char c : text) {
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

std::string too_long_token(std::string_view start) {
  return "the token " + quoted_start(start) + " is longer than " +
         std::to_string(kLongestToken) + " bytes.";
}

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
              std::uint64_t end = std::numeric_limits<std::uint64_t>::max())
      : fd_(fd), round_bytes_(std::max<std::size_t>(round_bytes, 1)), jobs_(jobs),
        offset_(begin), end_(end) {
    struct stat st {};
    regular_ = fstat(fd_, &st) == 0 && S_ISREG(st.st_mode);
  }

  // Reads the next round. Afterwards text() is the round (perhaps empty) and
  // tail() says what follows it.
  void next() {
    if (cut_ > 0) {
      std::memmove(buffer_.data(), buffer_.data() + cut_, len_ - cut_);
      len_ -= cut_;
      cut_ = 0;
    }
    // What is kept is a lone CR or the start of an unfinished token.
    space_end_ = len_ > 0 && buffer_[0] == '\r' ? 1 : 0;
    for (;;) {
      if (!eof_ && !failed_) read_round();
      if (eof_ && !failed_) {
        cut_ = len_;
        tail_ = Tail::end;
        return;
      }
      const bool ends_in_space = len_ > 0 && is_space(buffer_[len_ - 1]);
      cut_ = ends_in_space ? len_ - (buffer_[len_ - 1] == '\r' ? 1 : 0) : space_end_;
      if (failed_) {
        tail_ = Tail::failed;
        return;
      }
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

  std::string_view text() const { return {buffer_.data(), cut_}; }
  // The bytes behind the round: for Tail::too_long, the start of that token.
  std::string_view rest() const { return {buffer_.data() + cut_, len_ - cut_}; }
  Tail tail() const { return tail_; }

 private:
  // Appends up to one round of bytes, fewer only at the end of the file.
  void read_round() {
    const std::size_t first = len_;
    if (regular_)
      read_slices();
    else
      read_stream();
    for (std::size_t i = len_; i > first; --i) {
      if (is_space(buffer_[i - 1])) {
        space_end_ = i;
        break;
      }
    }
  }

  // Reads a stream; the buffer grows with what arrives.
  void read_stream() {
    const std::size_t want = len_ + round_bytes_;
    while (len_ < want) {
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

  // Reads a regular file in slices of 1 MiB on the workers, asking for one
  // byte more than the file holds now so that its end shows; the bytes up to
  // the first short slice count.
  void read_slices() {
    constexpr std::size_t kSlice = std::size_t{1} << 20;
    struct stat st {};
    const std::uint64_t file_size =
        fstat(fd_, &st) == 0 ? static_cast<std::uint64_t>(st.st_size) : 0;
    // A share ends at its end, not one byte later.
    const bool share = end_ < file_size;
    const std::uint64_t size = std::min(end_, file_size);
    const std::uint64_t left = size > offset_ ? size - offset_ : 0;
    const std::size_t want =
        static_cast<std::size_t>(std::min<std::uint64_t>(round_bytes_, left + (share ? 0 : 1)));
    if (buffer_.size() < len_ + want) buffer_.resize(len_ + want);
    const std::size_t slices = (want + kSlice - 1) / kSlice;
    std::vector<ssize_t> got(slices, 0);
    run_jobs(jobs_, slices, [&](std::size_t k) {
      const std::size_t begin = k * kSlice, end = std::min(want, begin + kSlice);
      for (std::size_t at = begin; at < end;) {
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
    if (share && offset_ >= end_) eof_ = true;
  }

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
  enum class Kind { none, too_long, not_a_number, outside };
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
std::vector<Piece> split(std::string_view text, std::size_t begin, std::size_t piece_bytes) {
  std::vector<Piece> pieces;
  const std::size_t end = text.size();
  piece_bytes = std::max<std::size_t>(piece_bytes, 1);
  for (std::size_t p = begin; p < end;) {
    std::size_t q = end - p > piece_bytes ? p + piece_bytes : end;
    while (q < end && !(is_space(text[q - 1]) && !is_space(text[q]))) ++q;
    Piece& piece = pieces.emplace_back();
    piece.begin = p;
    piece.end = q;
    p = q;
  }
  return pieces;
}

class NetworkFileReader {
 public:
  NetworkFileReader(const std::string& path, const ReadOptions& options)
      : path_(path), options_(options) {}

  Loaded<EntryBlocks> read() {
    const int fd = ::open(path_.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return fail(": cannot be opened.");
    Loaded<EntryBlocks> result = read_rounds(fd);
    ::close(fd);
    return result;
  }

  // Returns the header alone, or the first fault up to it.
  Loaded<EntryBlocks> read_header_only() {
    header_only_ = true;
    return read();
  }

  // Returns the ids of share under the header (n, m): the file's tokens 0
  // and 1 are the header's and are passed.
  Loaded<EntryBlocks> read_share(const FileShare& share, std::int32_t n, std::int32_t m) {
    const std::uint64_t first_token = share.first_token;
    begin_ = share.begin;
    end_ = share.end;
    share_ = true;
    header_tokens_ = 2;
    list_.node_count = n;
    list_.edge_count = m;
    skip_ = first_token < 2 ? static_cast<std::size_t>(2 - first_token) : 0;
    ids_read_ = std::min<std::size_t>(ids_wanted(), first_token + skip_ - 2);
    line_ = share.first_line;
    if (ids_read_ == ids_wanted()) return done();
    return read();
  }

  // Returns the tokens and line breaks of the file's bytes [begin, end);
  // after a token too long to read nothing more is counted.
  Loaded<ShareCount> count_share(std::uint64_t begin, std::uint64_t end) {
    const int fd = ::open(path_.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return Loaded<ShareCount>::failure(path_ + ": cannot be opened.");
    RoundReader rounds(fd, options_.round_bytes, options_.jobs, begin, end);
    ShareCount count;
    for (;;) {
      rounds.next();
      const std::string_view text = rounds.text();
      std::vector<Piece> pieces = split(text, 0, options_.piece_bytes);
      run_jobs(options_.jobs, pieces.size(), [&](std::size_t j) { count_piece(text, pieces[j]); });
      for (const Piece& piece : pieces) {
        count.tokens += piece.tokens;
        count.lines += piece.lines;
      }
      if (rounds.tail() == Tail::more) continue;
      if (rounds.tail() == Tail::too_long) ++count.tokens;
      break;
    }
    ::close(fd);
    if (rounds.tail() == Tail::failed)
      return Loaded<ShareCount>::failure(path_ + ": cannot be read.");
    Loaded<ShareCount> result;
    result.value = count;
    return result;
  }

 private:
  using Tail = RoundReader::Tail;

  Loaded<EntryBlocks> fail(const std::string& what) const {
    return Loaded<EntryBlocks>::failure(path_ + what);
  }
  Loaded<EntryBlocks> fail_at(long line, const std::string& what) const {
    return fail(" line " + std::to_string(line) + ": " + what);
  }
  std::size_t ids_wanted() const { return 2 * static_cast<std::size_t>(list_.edge_count); }

  Loaded<EntryBlocks> read_rounds(int fd) {
    RoundReader rounds(fd, options_.round_bytes, options_.jobs, begin_, end_);
    for (;;) {
      rounds.next();
      const std::string_view text = rounds.text();
      std::size_t pos = 0;
      if (header_tokens_ < 2) {
        std::optional<Loaded<EntryBlocks>> fault = read_header(text, pos);
        if (fault) return std::move(*fault);
        if (header_tokens_ == 2 && (header_only_ || ids_wanted() == 0)) return done();
      }
      if (skip_ > 0) skip_tokens(text, pos);
      if (header_tokens_ == 2 && skip_ == 0) {
        std::optional<Loaded<EntryBlocks>> fault = read_ids(text, pos);
        if (fault) return std::move(*fault);
        if (ids_read_ == ids_wanted()) return done();
      }
      switch (rounds.tail()) {
        case Tail::more:
          continue;
        case Tail::failed:
          return fail(": cannot be read.");
        case Tail::too_long:
          return fail_at(line_, too_long_token(rounds.rest()));
        case Tail::end:
          break;
      }
      break;
    }
    if (share_) return done();  // the shares after it hold the rest
    if (header_tokens_ == 0) return fail(": the file has no header.");
    if (header_tokens_ == 1) return fail(": the edge count is missing.");
    return fail(": the header announces " + std::to_string(list_.edge_count) +
                " edges, the file holds " + std::to_string(ids_read_ / 2) + ".");
  }

  // Passes over the header's tokens at the start of a share.
  void skip_tokens(std::string_view text, std::size_t& pos) {
    line_ += walk(text, pos, text.size(), [&](std::size_t start, std::size_t length, long) {
      pos = start + length;
      return --skip_ > 0;
    });
    if (skip_ > 0) pos = text.size();
  }

  // Reads header tokens from text at pos on, leaving pos behind the last
  // one; returns the report of a fault.
  std::optional<Loaded<EntryBlocks>> read_header(std::string_view text, std::size_t& pos) {
    static const char* names[2] = {"node count", "edge count"};
    static const char* articles[2] = {"a ", "an "};
    std::optional<Loaded<EntryBlocks>> fault;
    std::int32_t* counts[2] = {&list_.node_count, &list_.edge_count};
    const long lines = walk(text, 0, text.size(), [&](std::size_t start, std::size_t length,
                                                      long before) {
      const std::string_view token = text.substr(start, length);
      const long line = line_ + before;
      const int i = header_tokens_++;
      pos = start + length;
      if (length > kLongestToken) {
        fault = fail_at(line, too_long_token(token));
      } else if (!parse_int32_token(token, *counts[i])) {
        fault = fail_at(line, quoted_text(token) + " is not " + articles[i] + names[i] + ".");
      } else if (*counts[i] < 0) {
        fault = fail_at(line, std::string("the ") + names[i] + " " + std::to_string(*counts[i]) +
                                  " is negative.");
      }
      return !fault && header_tokens_ < 2;
    });
    line_ += lines;
    if (header_tokens_ < 2) pos = text.size();
    if (fault || header_tokens_ < 2) return fault;
    if (options_.check) {
      const std::string over = options_.check(list_.node_count, list_.edge_count);
      if (!over.empty()) return Loaded<EntryBlocks>::memory_failure(path_ + over);
    }
    return std::nullopt;
  }

  // Reads the ids of text[pos, end) on the workers; returns the report of
  // the first fault.
  std::optional<Loaded<EntryBlocks>> read_ids(std::string_view text, std::size_t pos) {
    std::vector<Piece> pieces = split(text, pos, options_.piece_bytes);
    if (pieces.empty()) return std::nullopt;
    run_jobs(options_.jobs, pieces.size(), [&](std::size_t j) { count_piece(text, pieces[j]); });
    std::size_t total = 0;
    for (Piece& piece : pieces) {
      piece.first = total;
      total += piece.tokens;
    }
    const std::size_t take = std::min(total, ids_wanted() - ids_read_);
    IdBlock block{std::unique_ptr<std::int32_t[]>(new std::int32_t[take]), take};
    run_jobs(options_.jobs, pieces.size(), [&](std::size_t j) {
      parse_piece(text, pieces[j], take, block.ids.get());
    });
    long line = line_;
    for (const Piece& piece : pieces) {
      if (piece.fault.kind != Fault::Kind::none) return report(text, piece.fault, line);
      line += piece.lines;
    }
    line_ = line;
    ids_read_ += take;
    if (take > 0) list_.blocks.push_back(std::move(block));
    return std::nullopt;
  }

  // Counts the tokens that begin in piece and its line breaks.
  static void count_piece(std::string_view text, Piece& piece) {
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

  // Parses and checks the tokens of piece whose index among the round's ids
  // is below take into ids, stopping at the first fault. A token of one to
  // nine digits is read on the spot; any other goes to parse_int32_token.
  void parse_piece(std::string_view text, Piece& piece, std::size_t take,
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
      while (i < piece.end && i - start < 9 && static_cast<unsigned char>(s[i] - '0') < 10)
        id = id * 10 + (s[i++] - '0');
      Fault::Kind kind = Fault::Kind::none;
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

  Loaded<EntryBlocks> report(std::string_view text, const Fault& f, long line) const {
    line += f.lines;
    const std::string_view token = text.substr(f.start, f.length);
    const std::int32_t n = list_.node_count;
    switch (f.kind) {
      case Fault::Kind::too_long:
        return fail_at(line, too_long_token(token));
      case Fault::Kind::not_a_number:
        return fail_at(line, quoted_text(token) + " is not a node id.");
      default:
        if (n == 0)
          return fail_at(line, "node " + std::to_string(f.value) +
                                   " is outside the network, which has no nodes.");
        return fail_at(line, "node " + std::to_string(f.value) + " is outside 0.." +
                                 std::to_string(n - 1) + ".");
    }
  }

  Loaded<EntryBlocks> done() {
    Loaded<EntryBlocks> result;
    result.value = std::move(list_);
    return result;
  }

  const std::string& path_;
  const ReadOptions& options_;
  EntryBlocks list_;
  int header_tokens_ = 0;
  std::size_t ids_read_ = 0;
  long line_ = 1;  // the line at the start of the unread text
  // A share of the file that several read together: its bytes, and the
  // header tokens still to pass at its start.
  std::uint64_t begin_ = 0, end_ = std::numeric_limits<std::uint64_t>::max();
  bool share_ = false, header_only_ = false;
  std::size_t skip_ = 0;
};

}  // namespace

std::string header_over_limit(std::int32_t nodes, std::int32_t entries, std::int64_t need,
                              std::int64_t memory_limit) {
  if (need <= memory_limit) return {};
  return ": the header announces " + std::to_string(nodes) + " nodes and " +
         std::to_string(entries) + " edges, which need more than the memory limit of " +
         std::to_string(memory_limit) + " bytes.";
}

std::string quoted_text(std::string_view text) {
  if (text.size() <= kShown) return "\"" + escaped(text) + "\"";
  return quoted_start(text) + " (" + std::to_string(text.size()) + " bytes)";
}

std::string quoted_start(std::string_view text) {
  return "\"" + escaped(text.substr(0, std::min(text.size(), kShown))) + kEllipsis + "\"";
}

bool parse_int32_token(std::string_view token, std::int32_t& out) {
  std::size_t i = 0;
  bool negative = false;
  if (i < token.size() && (token[i] == '+' || token[i] == '-')) {
    negative = token[i] == '-';
    ++i;
  }
  if (i == token.size()) return false;
  std::int64_t value = 0;
  for (; i < token.size(); ++i) {
    char c = token[i];
    if (c < '0' || c > '9') return false;
    value = value * 10 + (c - '0');
    if (value > 2147483648LL) return false;
  }
  if (negative) value = -value;
  if (value > 2147483647LL) return false;
  out = static_cast<std::int32_t>(value);
  return true;
}

Loaded<EntryBlocks> read_entry_blocks(const std::string& path, const ReadOptions& options) {
  return NetworkFileReader(path, options).read();
}

Loaded<EntryBlocks> read_network_header(const std::string& path, const ReadOptions& options) {
  return NetworkFileReader(path, options).read_header_only();
}

std::uint64_t share_cut(const std::string& path, std::uint64_t offset) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return offset;
  struct stat st {};
  const std::uint64_t size = fstat(fd, &st) == 0 ? static_cast<std::uint64_t>(st.st_size) : 0;
  std::uint64_t at = std::min(offset, size);
  if (at > 0 && at < size) {
    std::vector<char> chunk(std::size_t{1} << 16);
    char before = 0;
    std::size_t run = 0;  // bytes of the token that at is in
    if (::pread(fd, &before, 1, static_cast<off_t>(at - 1)) != 1) before = ' ';
    bool found = false;
    while (!found && at < size) {
      const ssize_t got = ::pread(fd, chunk.data(), chunk.size(), static_cast<off_t>(at));
      if (got <= 0) break;
      for (ssize_t i = 0; i < got; ++i, ++at) {
        const char c = chunk[static_cast<std::size_t>(i)];
        if ((is_space(before) && !is_space(c)) || run > kLongestToken) {
          found = true;
          break;
        }
        run = is_space(c) ? 0 : run + 1;
        before = c;
      }
    }
  }
  ::close(fd);
  return at;
}

Loaded<ShareCount> count_share(const std::string& path, const FileShare& share,
                               const ReadOptions& options) {
  return NetworkFileReader(path, options).count_share(share.begin, share.end);
}

Loaded<EntryBlocks> read_share(const std::string& path, const FileShare& share,
                               const EntryBlocks& header, const ReadOptions& options) {
  return NetworkFileReader(path, options).read_share(share, header.node_count,
                                                     header.edge_count);
}

std::string missing_pairs_line(const std::string& path, std::int32_t m, std::uint64_t tokens) {
  const std::uint64_t ids = tokens > 2 ? tokens - 2 : 0;
  if (ids >= 2 * static_cast<std::uint64_t>(m)) return "";
  return path + ": the header announces " + std::to_string(m) + " edges, the file holds " +
         std::to_string(ids / 2) + ".\n";
}

Loaded<EdgeList> read_edge_list(const std::string& path, const ReadOptions& options) {
  Loaded<EntryBlocks> read = read_entry_blocks(path, options);
  if (!read) return Loaded<EdgeList>::failure_of(read);
  EntryBlocks& blocks = *read.value;
  Loaded<EdgeList> result;
  EdgeList& list = result.value.emplace();
  list.node_count = blocks.node_count;
  list.edge_count = blocks.edge_count;
  list.sources.resize(static_cast<std::size_t>(list.edge_count));
  list.targets.resize(static_cast<std::size_t>(list.edge_count));
  std::vector<std::size_t> first(blocks.blocks.size() + 1, 0);
  for (std::size_t b = 0; b < blocks.blocks.size(); ++b)
    first[b + 1] = first[b] + blocks.blocks[b].size;
  run_jobs(options.jobs, blocks.blocks.size(), [&](std::size_t b) {
    const std::int32_t* ids = blocks.blocks[b].ids.get();
    for (std::size_t i = 0; i < blocks.blocks[b].size; ++i) {
      const std::size_t g = first[b] + i;
      (g % 2 == 0 ? list.sources : list.targets)[g / 2] = ids[i];
    }
  });
  return result;
}

std::string network_error_report(const std::string& error_line) {
  return "Network Error!\n" + error_line;
}

std::string memory_error_report(const std::string& error_line) {
  return "Memory Error!\n" + error_line;
}

}  // namespace corvane
