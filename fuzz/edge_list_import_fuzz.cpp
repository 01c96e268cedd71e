// The edge-list import and the id lists on arbitrary bytes.
//
// Input: the file's text. It is imported as an edge list and read as an id
// list, and both outcomes are compared with a reading of the same bytes in
// memory by the rules of the formats (lines end at LF, CR LF or a lone CR):
// the exact report line of the first fault, or exactly the entries (dense
// ids in the order of the original ids, and the probabilities of a list
// whose first data line has a third column) and the skipped lines, or
// exactly the ids with their lines. An accepted edge list, written as the
// import writes it (write_import_outputs), must come back unchanged through
// read_edge_list (pairs or triples), and its original ids through
// read_id_list.
#include <stdlib.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz/check.h"
#include "fuzz/memory_file.h"
#include "network/edge_list.h"
#include "network/edge_list_import.h"
#include "network/float_text.h"

namespace {

constexpr std::size_t kShown = 64;

// The folder the import's pair is written to, made once and removed at the
// end: in /dev/shm where there is one, since every file is synced to its disk.
class OutputFolder {
 public:
  OutputFolder() {
    const std::string base = std::filesystem::is_directory("/dev/shm")
                                 ? std::string("/dev/shm")
                                 : std::filesystem::temp_directory_path().string();
    std::string pattern = base + "/corvane-fuzz-XXXXXX";
    FUZZ_CHECK(mkdtemp(pattern.data()) != nullptr, "no folder for the written files");
    path_ = pattern;
  }
  ~OutputFolder() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  OutputFolder(const OutputFolder&) = delete;
  OutputFolder& operator=(const OutputFolder&) = delete;

  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

// Returns the lines of text without their line breaks.
std::vector<std::string_view> lines_of(std::string_view text) {
  std::vector<std::string_view> lines;
  std::size_t start = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '\n' && text[i] != '\r') continue;
    lines.push_back(text.substr(start, i - start));
    if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
    start = i + 1;
  }
  if (start < text.size()) lines.push_back(text.substr(start));
  return lines;
}

bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\v' || c == '\f'; }

std::string quoted(std::string_view text) {
  auto escaped = [](std::string_view t) {
    std::string s;
    for (unsigned char c : t) {
      if (c >= 0x20 && c < 0x7f && c != '"' && c != '\\') {
        s.push_back(static_cast<char>(c));
      } else {
        static const char hex[] = "0123456789ABCDEF";
        s += "\\x";
        s.push_back(hex[c >> 4]);
        s.push_back(hex[c & 15]);
      }
    }
    return s;
  };
  if (text.size() <= kShown) return "\"" + escaped(text) + "\"";
  return "\"" + escaped(text.substr(0, kShown)) + "\xE2\x80\xA6\" (" +
         std::to_string(text.size()) + " bytes)";
}

// Splits line into its runs of characters that are not blanks.
std::vector<std::string_view> tokens_of(std::string_view line) {
  std::vector<std::string_view> tokens;
  std::size_t i = 0;
  while (i < line.size()) {
    while (i < line.size() && is_blank(line[i])) ++i;
    const std::size_t start = i;
    while (i < line.size() && !is_blank(line[i])) ++i;
    if (i > start) tokens.push_back(line.substr(start, i - start));
  }
  return tokens;
}

// Returns the id that token spells in decimal digits, if it is below 2^64.
std::optional<std::uint64_t> id_of(std::string_view token) {
  if (token.empty()) return std::nullopt;
  std::uint64_t value = 0;
  for (char c : token) {
    if (c < '0' || c > '9') return std::nullopt;
    const std::uint64_t digit = static_cast<std::uint64_t>(c - '0');
    if (value > (~std::uint64_t{0} - digit) / 10) return std::nullopt;
    value = value * 10 + digit;
  }
  return value;
}

std::string at(const std::string& path, std::size_t line) {
  return path + " line " + std::to_string(line) + ": ";
}

void check_import(std::string_view text, const std::string& path) {
  std::vector<std::uint64_t> sources, targets;
  std::vector<float> probabilities;
  std::size_t first_data_line = 0;
  bool with_probabilities = false;
  std::int64_t skipped = 0;
  std::string error;
  const std::vector<std::string_view> lines = lines_of(text);
  for (std::size_t k = 0; k < lines.size() && error.empty(); ++k) {
    const std::vector<std::string_view> tokens = tokens_of(lines[k]);
    if (tokens.empty() || tokens[0][0] == '#' || tokens[0][0] == '%') {
      ++skipped;
      continue;
    }
    std::optional<std::uint64_t> u = id_of(tokens[0]);
    std::optional<std::uint64_t> v = tokens.size() > 1 ? id_of(tokens[1]) : std::nullopt;
    if (!u || !v) {
      error = at(path, k + 1) + quoted(lines[k]) + " does not start with two integer ids.\n";
      break;
    }
    const bool third = tokens.size() > 2 && tokens[2][0] != '#' && tokens[2][0] != '%';
    if (first_data_line == 0) {
      first_data_line = k + 1;
      with_probabilities = third;
    }
    float p = 0;
    if (with_probabilities && !third)
      error = at(path, k + 1) + quoted(lines[k]) + " has no probability after its ids, as line " +
              std::to_string(first_data_line) + " has.\n";
    else if (with_probabilities && !corvane::parse_probability_token(tokens[2], p))
      error = at(path, k + 1) + quoted(tokens[2]) + " is not a probability in [0, 1].\n";
    if (with_probabilities) probabilities.push_back(p);
    sources.push_back(u.value_or(0));
    targets.push_back(v.value_or(0));
  }
  corvane::Loaded<corvane::ImportedEdgeList> imported = corvane::import_edge_list(path);
  if (!error.empty()) {
    FUZZ_CHECK(!imported, "accepted a list expected to fail with %s", error.c_str());
    FUZZ_CHECK(failure_line(imported.failure) == error, "error\n  %s  expected\n  %s",
               failure_line(imported.failure).c_str(), error.c_str());
    return;
  }
  FUZZ_CHECK(imported, "rejected a well-formed list: %s", failure_line(imported.failure).c_str());
  const corvane::ImportedEdgeList& list = *imported.value;
  std::vector<std::uint64_t> ids = sources;
  ids.insert(ids.end(), targets.begin(), targets.end());
  std::sort(ids.begin(), ids.end());
  ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
  FUZZ_CHECK(list.original_ids == ids);
  FUZZ_CHECK(list.skipped_lines == skipped);
  const corvane::EdgeList& entries = list.entries;
  FUZZ_CHECK(entries.node_count == static_cast<std::int32_t>(ids.size()));
  FUZZ_CHECK(entries.edge_count == static_cast<std::int32_t>(sources.size()));
  FUZZ_CHECK(entries.sources.size() == sources.size() && entries.targets.size() == targets.size());
  for (std::size_t e = 0; e < sources.size(); ++e) {
    FUZZ_CHECK(ids[entries.sources[e]] == sources[e] && ids[entries.targets[e]] == targets[e],
               "entry %zu", e);
  }
  FUZZ_CHECK(entries.probabilities == probabilities);

  static const OutputFolder folder;
  const std::string network = folder.path() + "/network.txt";
  FUZZ_CHECK(corvane::write_import_outputs(list, network).empty());
  corvane::ReadOptions options;
  options.probabilities = with_probabilities;
  corvane::Loaded<corvane::EdgeList> back = corvane::read_edge_list(network, options);
  FUZZ_CHECK(back, "the written network file is rejected: %s",
             failure_line(back.failure).c_str());
  FUZZ_CHECK(back.value->node_count == entries.node_count &&
             back.value->edge_count == entries.edge_count &&
             back.value->sources == entries.sources && back.value->targets == entries.targets &&
             back.value->probabilities == entries.probabilities);

  corvane::Loaded<corvane::IdList> ids_back = corvane::read_id_list(network + ".ids");
  FUZZ_CHECK(ids_back, "the written id list is rejected: %s",
             failure_line(ids_back.failure).c_str());
  FUZZ_CHECK(ids_back.value->ids == ids);
  for (std::size_t i = 0; i < ids.size(); ++i)
    FUZZ_CHECK(ids_back.value->lines[i] == static_cast<long>(i) + 1);
}

void check_id_list(std::string_view text, const std::string& path) {
  corvane::IdList want;
  std::string error;
  const std::vector<std::string_view> lines = lines_of(text);
  for (std::size_t k = 0; k < lines.size() && error.empty(); ++k) {
    std::string_view line = lines[k];
    line = line.substr(0, std::min(line.find('#'), line.size()));
    for (std::string_view token : tokens_of(line)) {
      std::optional<std::uint64_t> id = id_of(token);
      if (!id) {
        error = at(path, k + 1) + quoted(token) + " is not an id.\n";
        break;
      }
      want.ids.push_back(*id);
      want.lines.push_back(static_cast<long>(k) + 1);
    }
  }
  corvane::Loaded<corvane::IdList> got = corvane::read_id_list(path);
  if (!error.empty()) {
    FUZZ_CHECK(!got, "accepted an id list expected to fail with %s", error.c_str());
    FUZZ_CHECK(failure_line(got.failure) == error, "error\n  %s  expected\n  %s",
               failure_line(got.failure).c_str(), error.c_str());
    return;
  }
  FUZZ_CHECK(got, "rejected a well-formed id list: %s", failure_line(got.failure).c_str());
  FUZZ_CHECK(got.value->ids == want.ids && got.value->lines == want.lines);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  corvane::fuzz::MemoryFile file;
  file.write(text.data(), text.size());
  check_import(text, file.path());
  check_id_list(text, file.path());
  return 0;
}
