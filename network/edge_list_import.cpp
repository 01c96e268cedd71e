#include "network/edge_list_import.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <limits>
#include <memory>
#include <string_view>

#include "base/output_file.h"
#include "network/float_text.h"

namespace corvane {

namespace {

struct FileCloser {
  void operator()(std::FILE* f) const { std::fclose(f); }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\v' || c == '\f'; }

// Hands out the lines of a file without their line break (LF, CR LF or a
// lone CR), reading it in blocks; a line may be at most kLongestLine bytes.
class LineReader {
 public:
  enum class Next { line, end, too_long };

  explicit LineReader(std::FILE* file) : file_(file), buffer_(std::size_t{1} << 16) {}

  // Returns Next::line with the next line; Next::too_long with the start of
  // a line longer than kLongestLine (the reading ends there); Next::end at
  // the end of the file.
  Next next(std::string_view& line) {
    for (;;) {
      const char* begin = buffer_.data() + pos_;
      const char* end = buffer_.data() + len_;
      const char* brk =
          std::find_if(begin + scanned_, end, [](char c) { return c == '\n' || c == '\r'; });
      scanned_ = static_cast<std::size_t>(brk - begin);
      // A CR as the last byte held may be half of a CR LF whose LF is still unread. Taking it as a
      // lone CR would turn "7 8" CR LF into two lines, the second empty, and shift every later
      // line number. Comparing with end first keeps *brk from being read where no byte is held.
      const bool lone_cr_unsure = brk + 1 == end && *brk == '\r' && !eof_;
      if (scanned_ > kLongestLine) {
        line = std::string_view(begin, scanned_);
        return Next::too_long;
      }
      if (brk != end && !lone_cr_unsure) {
        line = std::string_view(begin, scanned_);
        pos_ += scanned_ + (*brk == '\r' && brk + 1 != end && brk[1] == '\n' ? 2 : 1);
        scanned_ = 0;
        return Next::line;
      }
      if (eof_) {
        // A file that ends in a line break has nothing left here, so no empty line is handed out
        // after its last one.
        if (pos_ == len_) return Next::end;
        line = std::string_view(begin, len_ - pos_);  // the last line has no line break
        pos_ = len_;
        scanned_ = 0;
        return Next::line;
      }
      refill();
    }
  }

  // A read error ends the lines just as the end of the file does, so callers ask this after their
  // loop, before taking the list as complete.
  bool failed() const { return std::ferror(file_) != 0; }

 private:
  // The most bytes held: a line of kLongestLine bytes, its line break and
  // the byte after it, and a block read behind them.
  static constexpr std::size_t kMostHeld = kLongestLine + 2 + (std::size_t{1} << 20);

  // Moves the unread bytes to the front and reads behind them, which invalidates views handed out
  // before; scanned_ counts from pos_, so it stays right. As next() stops at a line that is too
  // long, at most kLongestLine + 1 bytes are carried over and there is room left after the resize.
  // A read of 0 bytes thus means the end or an error, not a full buffer.
  void refill() {
    const std::size_t rest = len_ - pos_;
    if (rest > 0 && pos_ > 0) std::memmove(buffer_.data(), buffer_.data() + pos_, rest);
    pos_ = 0;
    len_ = rest;
    if (len_ == buffer_.size()) buffer_.resize(std::min(kMostHeld, 2 * buffer_.size()));
    const std::size_t got = std::fread(buffer_.data() + len_, 1, buffer_.size() - len_, file_);
    if (got == 0) eof_ = true;
    len_ += got;
  }

  std::FILE* file_;
  std::vector<char> buffer_;
  std::size_t pos_ = 0;
  std::size_t len_ = 0;
  std::size_t scanned_ = 0;  // bytes of the current line known to hold no line break
  bool eof_ = false;
};

// Returns the next run of characters that are not blanks, from pos on.
std::string_view next_token(std::string_view line, std::size_t& pos) {
  while (pos < line.size() && is_blank(line[pos])) ++pos;
  const std::size_t start = pos;
  while (pos < line.size() && !is_blank(line[pos])) ++pos;
  return line.substr(start, pos - start);
}

// Returns true when token is decimal digits only, with a value below 2^64.
bool parse_id(std::string_view token, std::uint64_t& out) {
  if (token.empty()) return false;
  for (char c : token)
    if (c < '0' || c > '9') return false;
  // The largest value taken is 18446744073709551615; one more sets ec to an out-of-range error.
  // Leading zeros are accepted.
  auto [end, ec] = std::from_chars(token.data(), token.data() + token.size(), out);
  return ec == std::errc() && end == token.data() + token.size();
}

// The bytes an imported entry takes at the most: both original ids while
// the list grows (twice while a vector moves), the sorted ids and the
// renumbered entry; a probability adds itself twice while its vector moves
// and once in the entries.
constexpr std::int64_t import_bytes_per_entry = 2 * 16 + 16 + 8;
constexpr std::int64_t import_bytes_per_probability = 2 * 4 + 4;

Failure too_long_line(FailureKind kind, const std::string& path, long line,
                      std::string_view start) {
  return Failure::at_line(kind, path, line,
                          "the line " + quoted_start(start) + " is longer than " +
                              std::to_string(kLongestLine) + " bytes.");
}

// Writes value in decimal, then the character after.
void put_number(OutputFile& out, std::uint64_t value, char after) {
  char digits[24];
  char* end = std::to_chars(digits, digits + sizeof digits - 1, value).ptr;
  *end++ = after;
  out.write(std::string_view(digits, static_cast<std::size_t>(end - digits)));
}

// Writes p as the shortest text that reads back as p, then the character
// after.
void put_probability(OutputFile& out, float p, char after) {
  char text[32];
  char* end = std::to_chars(text, text + sizeof text - 1, p).ptr;
  float back = 0;
  if (!parse_probability_token(std::string_view(text, static_cast<std::size_t>(end - text)),
                               back) ||
      std::memcmp(&back, &p, sizeof p) != 0)
    end = text + std::snprintf(text, sizeof text - 1, "%.9g", static_cast<double>(p));
  *end++ = after;
  out.write(std::string_view(text, static_cast<std::size_t>(end - text)));
}

void put_network(const EdgeList& entries, OutputFile& out) {
  put_number(out, static_cast<std::uint64_t>(entries.node_count), ' ');
  put_number(out, static_cast<std::uint64_t>(entries.sources.size()), '\n');
  const bool triples = !entries.probabilities.empty();
  for (std::size_t e = 0; e < entries.sources.size() && out.good(); ++e) {
    put_number(out, static_cast<std::uint64_t>(entries.sources[e]), ' ');
    if (!triples) {
      put_number(out, static_cast<std::uint64_t>(entries.targets[e]), '\n');
      continue;
    }
    put_number(out, static_cast<std::uint64_t>(entries.targets[e]), ' ');
    put_probability(out, entries.probabilities[e], '\n');
  }
}

void put_ids(const std::vector<std::uint64_t>& ids, OutputFile& out) {
  for (std::size_t i = 0; i < ids.size() && out.good(); ++i) put_number(out, ids[i], '\n');
}

// An exclusive flock(2) on a folder, held from construction to destruction.
// Imports to the same OUT take it on OUT's folder around the renames of OUT
// and OUT.ids, so that one import's pair replaces another's whole: without
// it two imports could each rename one file of the pair last. The lock
// belongs to the folder itself, so no lock file is made or left. A folder
// that cannot be opened for reading, or a file system without flock, holds
// no lock; the pair is then still written, each file whole.
class FolderLock {
 public:
  explicit FolderLock(const std::filesystem::path& folder)
      : fd_(::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)) {
    if (fd_ < 0) return;
    while (flock(fd_, LOCK_EX) != 0 && errno == EINTR) {
    }
  }
  ~FolderLock() {
    if (fd_ >= 0) ::close(fd_);  // closing the only descriptor releases the lock
  }
  FolderLock(const FolderLock&) = delete;
  FolderLock& operator=(const FolderLock&) = delete;

 private:
  int fd_;
};

// The entries of an edge list as its lines give them, in the file's ids.
struct ListedEntries {
  std::vector<std::uint64_t> sources, targets;
  std::vector<float> probabilities;  // one an entry when the first entry's line has a third column
  std::int64_t skipped_lines = 0;
};

// Returns the entries of the edge list at path, or its first fault in file
// order; the entries may take memory_limit bytes at most.
Loaded<ListedEntries> read_listed_entries(const std::string& path, std::int64_t memory_limit) {
  constexpr FailureKind kind = FailureKind::network_fault;
  auto fail = [&](std::string what) {
    return Loaded<ListedEntries>::failed(Failure::of_file(kind, path, std::move(what)));
  };
  auto fail_at = [&](long line, std::string what) {
    return Loaded<ListedEntries>::failed(Failure::at_line(kind, path, line, std::move(what)));
  };
  File file(std::fopen(path.c_str(), "rb"));
  if (!file) return fail("cannot be opened.");
  LineReader lines(file.get());
  ListedEntries listed;
  long first_data_line = 0;  // the line whose third column, or none, decides
  bool with_probabilities = false;
  long number = 0;
  std::string_view line;
  for (LineReader::Next got; (got = lines.next(line)) != LineReader::Next::end;) {
    ++number;
    if (got == LineReader::Next::too_long)
      return Loaded<ListedEntries>::failed(too_long_line(kind, path, number, line));
    std::size_t pos = 0;
    while (pos < line.size() && is_blank(line[pos])) ++pos;
    if (pos == line.size() || line[pos] == '#' || line[pos] == '%') {
      ++listed.skipped_lines;
      continue;
    }
    std::uint64_t u, v;
    if (!parse_id(next_token(line, pos), u) || !parse_id(next_token(line, pos), v))
      return fail_at(number, quoted_text(line) + " does not start with two integer ids.");
    std::string_view third = next_token(line, pos);
    if (!third.empty() && (third[0] == '#' || third[0] == '%')) third = {};
    if (first_data_line == 0) {
      first_data_line = number;
      with_probabilities = !third.empty();
    }
    if (with_probabilities) {
      float p = 0;
      if (third.empty())
        return fail_at(number, quoted_text(line) + " has no probability after its ids, as line " +
                                   std::to_string(first_data_line) + " has.");
      if (!parse_probability_token(third, p))
        return Loaded<ListedEntries>::failed(
            Failure::at_line(kind, path, number,
                             quoted_text(third) + " is not a probability in [0, 1].",
                             shown_token(third)));
      listed.probabilities.push_back(p);
    }
    if (listed.sources.size() ==
        static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max()))
      return fail_at(number, "more than 2147483647 entries.");
    const std::int64_t per_entry =
        import_bytes_per_entry + (with_probabilities ? import_bytes_per_probability : 0);
    if (static_cast<std::int64_t>(listed.sources.size() + 1) > memory_limit / per_entry) {
      Failure over = Failure::at_line(FailureKind::memory_limit, path, number,
                                      "the entries up to this line need more than the memory "
                                      "limit of " + std::to_string(memory_limit) + " bytes.");
      over.limit = memory_limit;
      return Loaded<ListedEntries>::failed(std::move(over));
    }
    listed.sources.push_back(u);
    listed.targets.push_back(v);
  }
  if (lines.failed()) return fail("cannot be read.");
  Loaded<ListedEntries> result;
  result.value = std::move(listed);
  return result;
}

}  // namespace

Loaded<ImportedEdgeList> import_edge_list(const std::string& path, std::int64_t memory_limit) {
  Loaded<ListedEntries> read = read_listed_entries(path, memory_limit);
  if (!read) return Loaded<ImportedEdgeList>::failure_of(read);
  ListedEntries& listed = *read.value;
  ImportedEdgeList imported;
  imported.skipped_lines = listed.skipped_lines;
  auto& ids = imported.original_ids;
  ids.reserve(listed.sources.size() * 2);
  ids.insert(ids.end(), listed.sources.begin(), listed.sources.end());
  ids.insert(ids.end(), listed.targets.begin(), listed.targets.end());
  std::sort(ids.begin(), ids.end());
  ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
  ids.shrink_to_fit();
  if (ids.size() > static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max()))
    return Loaded<ImportedEdgeList>::failed(
        Failure::of_file(FailureKind::network_fault, path, "more than 2147483647 distinct ids."));
  auto dense = [&](std::uint64_t id) {
    return static_cast<std::int32_t>(std::lower_bound(ids.begin(), ids.end(), id) - ids.begin());
  };
  EdgeList& list = imported.entries;
  list.node_count = static_cast<std::int32_t>(ids.size());
  list.edge_count = static_cast<std::int32_t>(listed.sources.size());
  list.sources.resize(listed.sources.size());
  list.targets.resize(listed.targets.size());
  for (std::size_t e = 0; e < listed.sources.size(); ++e) {
    list.sources[e] = dense(listed.sources[e]);
    list.targets[e] = dense(listed.targets[e]);
  }
  list.probabilities = std::move(listed.probabilities);
  Loaded<ImportedEdgeList> result;
  result.value = std::move(imported);
  return result;
}

std::string write_import_outputs(const ImportedEdgeList& imported, const std::string& out) {
  const std::string ids_path = out + ".ids";
  OutputFile network, ids;
  if (!network.open(out)) return out;
  if (!ids.open(ids_path)) return ids_path;
  put_network(imported.entries, network);
  put_ids(imported.original_ids, ids);
  OutputFile* const both[] = {&network, &ids};
  const FolderLock pair_lock(std::filesystem::path(out).parent_path());
  const OutputFile* failed = commit_together(both);
  return failed ? failed->path() : std::string();
}

Loaded<IdList> read_id_list(const std::string& path) {
  Loaded<IdList> result;
  constexpr FailureKind kind = FailureKind::list_fault;
  auto fail = [&](std::string what) {
    return Loaded<IdList>::failed(Failure::of_file(kind, path, std::move(what)));
  };
  File file(std::fopen(path.c_str(), "rb"));
  if (!file) return fail("cannot be opened.");
  LineReader lines(file.get());
  IdList list;
  long number = 0;
  std::string_view line;
  for (LineReader::Next got; (got = lines.next(line)) != LineReader::Next::end;) {
    ++number;
    if (got == LineReader::Next::too_long)
      return Loaded<IdList>::failed(too_long_line(kind, path, number, line));
    line = line.substr(0, std::min(line.find('#'), line.size()));
    std::size_t pos = 0;
    for (;;) {
      std::string_view token = next_token(line, pos);
      if (token.empty()) break;
      std::uint64_t id;
      if (!parse_id(token, id))
        return Loaded<IdList>::failed(Failure::at_line(
            kind, path, number, quoted_text(token) + " is not an id.", shown_token(token)));
      list.ids.push_back(id);
      list.lines.push_back(number);
    }
  }
  if (lines.failed()) return fail("cannot be read.");
  result.value = std::move(list);
  return result;
}

Loaded<std::vector<std::uint64_t>> read_original_ids(const std::string& path) {
  using Ids = Loaded<std::vector<std::uint64_t>>;
  Ids result;
  Loaded<IdList> list = read_id_list(path);
  if (!list) return Ids::failure_of(list);
  const IdList& ids = *list.value;
  std::vector<std::size_t> order(ids.ids.size());
  for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
  std::stable_sort(order.begin(), order.end(),
                   [&](std::size_t a, std::size_t b) { return ids.ids[a] < ids.ids[b]; });
  for (std::size_t i = 1; i < order.size(); ++i)
    if (ids.ids[order[i]] == ids.ids[order[i - 1]]) {
      const std::string id = std::to_string(ids.ids[order[i]]);
      return Ids::failed(Failure::at_line(FailureKind::list_fault, path, ids.lines[order[i]],
                                          "the id " + id + " is listed twice.", id));
    }
  result.value = ids.ids;
  return result;
}

}  // namespace corvane
