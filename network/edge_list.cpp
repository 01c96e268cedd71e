#include "network/edge_list.h"

#include <cstdio>
#include <cstring>
#include <memory>

#include <unistd.h>

namespace corvane {

namespace {

bool is_space(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

struct FileCloser {
  void operator()(std::FILE* f) const { std::fclose(f); }
};

// Streams the tokens of a file with the line on which each starts. A token
// is handed out as a view into the buffer; one longer than max_token
// characters is cut short (it cannot be an integer anyway, and a report shows
// its beginning).
class Tokenizer {
 public:
  static constexpr std::size_t max_token = 64;

  explicit Tokenizer(std::FILE* file) : file_(file), buffer_(1 << 20) {}

  // Returns false at the end of the file; otherwise the next token and its line.
  bool next(std::string_view& token, long& line) {
    for (;;) {
      if (pos_ == len_ && !refill()) return false;
      char c = buffer_[pos_];
      if (!is_space(c)) break;
      if (c == '\n') ++line_;
      ++pos_;
    }
    line = line_;
    if (len_ - pos_ < max_token) refill();
    std::size_t start = pos_;
    std::size_t end = pos_;
    while (end < len_ && !is_space(buffer_[end]) && end - start < max_token) ++end;
    token = std::string_view(buffer_.data() + start, end - start);
    pos_ = end;
    // Skip the rest of an over-long token.
    for (;;) {
      while (pos_ < len_ && !is_space(buffer_[pos_])) ++pos_;
      if (pos_ < len_ || !refill_keeping(token)) break;
    }
    return true;
  }

  bool failed() const { return std::ferror(file_) != 0; }

 private:
  // Moves the unread bytes to the front and reads more behind them.
  bool refill() {
    std::size_t rest = len_ - pos_;
    if (rest > 0 && pos_ > 0) std::memmove(buffer_.data(), buffer_.data() + pos_, rest);
    pos_ = 0;
    len_ = rest;
    if (!eof_) {
      std::size_t got = std::fread(buffer_.data() + rest, 1, buffer_.size() - rest, file_);
      if (got == 0) eof_ = true;
      len_ += got;
    }
    return len_ > pos_;
  }
  // Reads on while skipping an over-long token, keeping its shown beginning.
  bool refill_keeping(std::string_view& token) {
    if (eof_) return false;
    kept_.assign(token);
    token = kept_;
    pos_ = len_;
    return refill();
  }

  std::FILE* file_;
  std::vector<char> buffer_;
  std::string kept_;
  std::size_t pos_ = 0;
  std::size_t len_ = 0;
  bool eof_ = false;
  long line_ = 1;
};


}  // namespace

std::string quoted_text(std::string_view text, std::size_t shown_max) {
  std::string shown;
  for (std::size_t i = 0; i < text.size() && i < shown_max; ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c < 0x20 || c == 0x7f || c == '"' || c == '\\') {
      char hex[8];
      std::snprintf(hex, sizeof hex, "\\x%02x", c);
      shown += hex;
    } else {
      shown.push_back(static_cast<char>(c));
    }
  }
  if (text.size() > shown_max) shown += "...";
  return "\"" + shown + "\"";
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

Loaded<EdgeList> read_edge_list(const std::string& path, const HeaderCost& cost,
                                std::int64_t memory_limit) {
  Loaded<EdgeList> result;
  auto fail = [&](const std::string& what) { return Loaded<EdgeList>::failure(path + what); };
  std::unique_ptr<std::FILE, FileCloser> file(std::fopen(path.c_str(), "rb"));
  if (!file) return fail(": cannot be opened.");
  Tokenizer tokens(file.get());
  std::string_view token;
  long line = 0;
  auto at = [&](long l) { return " line " + std::to_string(l) + ": "; };

  std::int32_t counts[2];
  const char* names[2] = {"node count", "edge count"};
  const char* articles[2] = {"a ", "an "};
  for (int i = 0; i < 2; ++i) {
    if (!tokens.next(token, line)) {
      if (tokens.failed()) return fail(": cannot be read.");
      return fail(": the file has no header.");
    }
    if (!parse_int32_token(token, counts[i]))
      return fail(at(line) + quoted_text(token) + " is not " + articles[i] + names[i] + ".");
    if (counts[i] < 0)
      return fail(at(line) + "the " + names[i] + " " + std::to_string(counts[i]) + " is negative.");
  }
  if (cost) {
    std::int64_t need = cost(counts[0], counts[1]);
    if (need > memory_limit) {
      Loaded<EdgeList> over =
          fail(": the header announces " + std::to_string(counts[0]) + " nodes and " +
               std::to_string(counts[1]) + " edges, which need more than the memory limit of " +
               std::to_string(memory_limit) + " bytes.");
      over.over_memory = true;
      return over;
    }
  }
  EdgeList list;
  list.node_count = counts[0];
  list.edge_count = counts[1];
  const std::int32_t n = list.node_count;
  // Reserve by what the file can hold, not by what its header claims.
  list.sources.reserve(std::min<std::int64_t>(list.edge_count, 1 << 20));
  list.targets.reserve(std::min<std::int64_t>(list.edge_count, 1 << 20));
  for (std::int64_t e = 0; e < list.edge_count; ++e) {
    std::int32_t ids[2];
    for (int i = 0; i < 2; ++i) {
      if (!tokens.next(token, line)) {
        if (tokens.failed()) return fail(": cannot be read.");
        return fail(": the header announces " + std::to_string(list.edge_count) +
                    " edges, the file holds " + std::to_string(e) + ".");
      }
      if (!parse_int32_token(token, ids[i]))
        return fail(at(line) + quoted_text(token) + " is not a node id.");
      if (ids[i] < 0 || ids[i] >= n) {
        if (n == 0)
          return fail(at(line) + "node " + std::to_string(ids[i]) +
                      " is outside the network, which has no nodes.");
        return fail(at(line) + "node " + std::to_string(ids[i]) + " is outside 0.." +
                    std::to_string(n - 1) + ".");
      }
    }
    list.sources.push_back(ids[0]);
    list.targets.push_back(ids[1]);
  }
  result.value = std::move(list);
  return result;
}

std::string network_error_report(const std::string& error_line) {
  return "Network Error!\n" + error_line;
}

std::string memory_error_report(const std::string& error_line) {
  return "Memory Error!\n" + error_line;
}

std::int64_t default_memory_limit() {
  long pages = sysconf(_SC_PHYS_PAGES);
  long page = sysconf(_SC_PAGESIZE);
  if (pages <= 0 || page <= 0) return std::numeric_limits<std::int64_t>::max();
  return static_cast<std::int64_t>(pages) * page / 2;
}

}  // namespace corvane
