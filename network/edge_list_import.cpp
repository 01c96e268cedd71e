#include "network/edge_list_import.h"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <limits>
#include <memory>
#include <string_view>

#include "network/output_file.h"

namespace corvane {

namespace {

struct FileCloser {
  void operator()(std::FILE* f) const { std::fclose(f); }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f'; }

// Hands out the lines of a file without their "\n", reading it in blocks.
class LineReader {
 public:
  explicit LineReader(std::FILE* file) : file_(file), buffer_(1 << 20) {}

  // Returns false at the end of the file; otherwise the next line.
  bool next(std::string_view& line) {
    for (;;) {
      const char* begin = buffer_.data() + pos_;
      const void* nl = std::memchr(begin, '\n', len_ - pos_);
      if (nl) {
        const char* end = static_cast<const char*>(nl);
        line = std::string_view(begin, static_cast<std::size_t>(end - begin));
        pos_ += line.size() + 1;
        return true;
      }
      if (eof_) {
        if (pos_ == len_) return false;
        line = std::string_view(begin, len_ - pos_);  // the last line has no "\n"
        pos_ = len_;
        return true;
      }
      refill();
    }
  }

  bool failed() const { return std::ferror(file_) != 0; }

 private:
  void refill() {
    const std::size_t rest = len_ - pos_;
    if (rest > 0 && pos_ > 0) std::memmove(buffer_.data(), buffer_.data() + pos_, rest);
    pos_ = 0;
    len_ = rest;
    if (len_ == buffer_.size()) buffer_.resize(buffer_.size() * 2);  // a line longer than the buffer
    const std::size_t got = std::fread(buffer_.data() + len_, 1, buffer_.size() - len_, file_);
    if (got == 0) eof_ = true;
    len_ += got;
  }

  std::FILE* file_;
  std::vector<char> buffer_;
  std::size_t pos_ = 0;
  std::size_t len_ = 0;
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
  auto [end, ec] = std::from_chars(token.data(), token.data() + token.size(), out);
  return ec == std::errc() && end == token.data() + token.size();
}

std::string at_line(const std::string& path, long line) {
  return path + " line " + std::to_string(line) + ": ";
}

// Writes value in decimal, then the character after.
void put_number(OutputFile& out, std::uint64_t value, char after) {
  char digits[24];
  char* end = std::to_chars(digits, digits + sizeof digits - 1, value).ptr;
  *end++ = after;
  out.write(std::string_view(digits, static_cast<std::size_t>(end - digits)));
}

void put_network(const EdgeList& entries, OutputFile& out) {
  put_number(out, static_cast<std::uint64_t>(entries.node_count), ' ');
  put_number(out, static_cast<std::uint64_t>(entries.sources.size()), '\n');
  for (std::size_t e = 0; e < entries.sources.size() && out.good(); ++e) {
    put_number(out, static_cast<std::uint64_t>(entries.sources[e]), ' ');
    put_number(out, static_cast<std::uint64_t>(entries.targets[e]), '\n');
  }
}

void put_ids(const std::vector<std::uint64_t>& ids, OutputFile& out) {
  for (std::size_t i = 0; i < ids.size() && out.good(); ++i) put_number(out, ids[i], '\n');
}

}  // namespace

Loaded<ImportedEdgeList> import_edge_list(const std::string& path) {
  Loaded<ImportedEdgeList> result;
  auto fail = Loaded<ImportedEdgeList>::failure;
  File file(std::fopen(path.c_str(), "rb"));
  if (!file) return fail(path + ": cannot be opened.");
  LineReader lines(file.get());
  std::vector<std::uint64_t> sources, targets;
  std::int64_t skipped = 0;
  long number = 0;
  std::string_view line;
  while (lines.next(line)) {
    ++number;
    std::size_t pos = 0;
    while (pos < line.size() && is_blank(line[pos])) ++pos;
    if (pos == line.size() || line[pos] == '#' || line[pos] == '%') {
      ++skipped;
      continue;
    }
    std::uint64_t u, v;
    if (!parse_id(next_token(line, pos), u) || !parse_id(next_token(line, pos), v))
      return fail(at_line(path, number) + quoted_text(line, 60) + " does not start with two integer ids.");
    if (sources.size() == static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max()))
      return fail(at_line(path, number) + "more than 2147483647 entries.");
    sources.push_back(u);
    targets.push_back(v);
  }
  if (lines.failed()) return fail(path + ": cannot be read.");

  ImportedEdgeList imported;
  imported.skipped_lines = skipped;
  auto& ids = imported.original_ids;
  ids.reserve(sources.size() * 2);
  ids.insert(ids.end(), sources.begin(), sources.end());
  ids.insert(ids.end(), targets.begin(), targets.end());
  std::sort(ids.begin(), ids.end());
  ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
  ids.shrink_to_fit();
  if (ids.size() > static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max()))
    return fail(path + ": more than 2147483647 distinct ids.");
  auto dense = [&](std::uint64_t id) {
    return static_cast<std::int32_t>(std::lower_bound(ids.begin(), ids.end(), id) - ids.begin());
  };
  EdgeList& list = imported.entries;
  list.node_count = static_cast<std::int32_t>(ids.size());
  list.edge_count = static_cast<std::int32_t>(sources.size());
  list.sources.resize(sources.size());
  list.targets.resize(targets.size());
  for (std::size_t e = 0; e < sources.size(); ++e) {
    list.sources[e] = dense(sources[e]);
    list.targets[e] = dense(targets[e]);
  }
  result.value = std::move(imported);
  return result;
}

bool write_network_file(const EdgeList& entries, const std::string& path) {
  OutputFile out;
  if (!out.open(path)) return false;
  put_network(entries, out);
  return out.commit();
}

bool write_id_list(const std::vector<std::uint64_t>& ids, const std::string& path) {
  OutputFile out;
  if (!out.open(path)) return false;
  put_ids(ids, out);
  return out.commit();
}

std::string write_import_outputs(const ImportedEdgeList& imported, const std::string& out) {
  const std::string ids_path = out + ".ids";
  OutputFile network, ids;
  if (!network.open(out)) return out;
  if (!ids.open(ids_path)) return ids_path;
  put_network(imported.entries, network);
  put_ids(imported.original_ids, ids);
  OutputFile* const both[] = {&network, &ids};
  const OutputFile* failed = commit_together(both);
  return failed ? failed->path() : std::string();
}

Loaded<IdList> read_id_list(const std::string& path) {
  Loaded<IdList> result;
  auto fail = Loaded<IdList>::failure;
  File file(std::fopen(path.c_str(), "rb"));
  if (!file) return fail(path + ": cannot be opened.");
  LineReader lines(file.get());
  IdList list;
  long number = 0;
  std::string_view line;
  while (lines.next(line)) {
    ++number;
    line = line.substr(0, std::min(line.find('#'), line.size()));
    std::size_t pos = 0;
    for (;;) {
      std::string_view token = next_token(line, pos);
      if (token.empty()) break;
      std::uint64_t id;
      if (!parse_id(token, id)) return fail(at_line(path, number) + quoted_text(token, 60) + " is not an id.");
      list.ids.push_back(id);
      list.lines.push_back(number);
    }
  }
  if (lines.failed()) return fail(path + ": cannot be read.");
  result.value = std::move(list);
  return result;
}

}  // namespace corvane
