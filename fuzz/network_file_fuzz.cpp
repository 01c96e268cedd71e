// The network readers on arbitrary bytes: read_edge_list, Network::load and
// tICModel::load.
//
// Built twice from this file:
//   network_file          input: one byte of options, then the file's text
//     options bit 0     read as undirected
//     options bit 1     IC weighting (pp) instead of WC / in-degree weighting
//     options bits 4-7  the time limit T of the tICModel; with bit 2 set and
//                       CORVANE_FUZZ_HUGE_T=1 in the environment, T is
//                       2^31 - 1 shifted right by them (a huge limit). Off by
//                       default while the tICModel's memory estimate
//                       overflows for a huge T and a huge edge count, and
//                       leaves out one of its tables of T + 1 entries.
//   network_file_refill   input: one byte that places the text, then the text;
//     the text is put behind a run of white space of just under 1 MiB (line
//     breaks when the byte is odd, blanks otherwise), so that it begins 1..128
//     bytes before the end of the reader's first buffer and its tokens
//     straddle the refills. Only read_edge_list runs (a padded read is slow).
//
// The reader's outcome is compared with a reading of the same bytes in
// memory, by the rules of the file format: every fault gives one report line
// naming the file, and every accepted file gives exactly its entries. Both
// loaders must give the reader's error for a rejected file and a well-formed
// network for an accepted one.
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz/check.h"
#include "fuzz/memory_file.h"
#include "network/edge_list.h"
#include "network/models.h"
#include "network/network.h"
#include "network/tic_model.h"

namespace {

using corvane::EdgeList;

[[maybe_unused]] constexpr std::size_t kBuffer = std::size_t{1} << 20;  // the reader's buffer
constexpr std::size_t kShown = 64;                     // the longest token shown
// The memory limit handed to the loaders: a header that needs more is
// rejected by them before they allocate.
constexpr std::int64_t kMemoryLimit = std::int64_t{4} << 20;

bool is_space(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

std::string quoted(std::string_view token) {
  std::string shown = "\"";
  for (unsigned char c : token) {
    if (c < 0x20 || c == 0x7f || c == '"' || c == '\\') {
      static const char hex[] = "0123456789abcdef";
      shown += "\\x";
      shown.push_back(hex[c >> 4]);
      shown.push_back(hex[c & 15]);
    } else {
      shown.push_back(static_cast<char>(c));
    }
  }
  return shown + "\"";
}

struct Token {
  std::string_view text;  // at most kShown characters
  long line;
};

// Reads the expected outcome of the file text under the given path name.
struct Expected {
  std::optional<EdgeList> value;
  std::string error;
  bool over_memory = false;
};

// The first skip bytes of text are white space with skip_lines line breaks.
// When cost is given, a header that needs more than kMemoryLimit bytes stops
// the reading with a memory report.
Expected expected_outcome(std::string_view text, const std::string& path, std::size_t skip,
                          long skip_lines,
                          const std::function<std::int64_t(std::int32_t, std::int32_t)>& cost = {}) {
  std::size_t pos = skip;
  long line = 1 + skip_lines;
  auto next = [&](Token& token) {
    while (pos < text.size() && is_space(text[pos])) {
      if (text[pos] == '\n') ++line;
      ++pos;
    }
    if (pos == text.size()) return false;
    std::size_t start = pos;
    while (pos < text.size() && !is_space(text[pos])) ++pos;
    token.text = text.substr(start, std::min(pos - start, kShown));
    token.line = line;
    return true;
  };
  Expected out;
  auto fail = [&](const std::string& what) {
    out.error = path + what + "\n";
    return out;
  };
  auto at = [](const Token& t) { return " line " + std::to_string(t.line) + ": "; };
  Token token;
  std::int32_t counts[2];
  const char* names[2] = {"node count", "edge count"};
  const char* articles[2] = {"a ", "an "};
  for (int i = 0; i < 2; ++i) {
    if (!next(token)) return fail(": the file has no header.");
    if (!corvane::parse_int32_token(token.text, counts[i]))
      return fail(at(token) + quoted(token.text) + " is not " + articles[i] + names[i] + ".");
    if (counts[i] < 0)
      return fail(at(token) + "the " + names[i] + " " + std::to_string(counts[i]) +
                  " is negative.");
  }
  if (cost && cost(counts[0], counts[1]) > kMemoryLimit) {
    out.over_memory = true;
    return fail(": the header announces " + std::to_string(counts[0]) + " nodes and " +
                std::to_string(counts[1]) +
                " edges, which need more than the memory limit of " +
                std::to_string(kMemoryLimit) + " bytes.");
  }
  EdgeList list;
  list.node_count = counts[0];
  list.edge_count = counts[1];
  for (std::int64_t e = 0; e < list.edge_count; ++e) {
    std::int32_t ids[2];
    for (int i = 0; i < 2; ++i) {
      if (!next(token))
        return fail(": the header announces " + std::to_string(list.edge_count) +
                    " edges, the file holds " + std::to_string(e) + ".");
      if (!corvane::parse_int32_token(token.text, ids[i]))
        return fail(at(token) + quoted(token.text) + " is not a node id.");
      if (ids[i] < 0 || ids[i] >= list.node_count) {
        if (list.node_count == 0)
          return fail(at(token) + "node " + std::to_string(ids[i]) +
                      " is outside the network, which has no nodes.");
        return fail(at(token) + "node " + std::to_string(ids[i]) + " is outside 0.." +
                    std::to_string(list.node_count - 1) + ".");
      }
    }
    list.sources.push_back(ids[0]);
    list.targets.push_back(ids[1]);
  }
  out.value = std::move(list);
  return out;
}

bool is_probability(float p) { return p >= 0.0f && p <= 1.0f; }  // false for NaN

void check_network(const corvane::Network& net, const EdgeList& list, bool undirected) {
  const std::int32_t n = list.node_count;
  FUZZ_CHECK(net.node_count() == n);
  FUZZ_CHECK(net.edge_count() == list.edge_count);
  const auto& offsets = net.offsets();
  FUZZ_CHECK(offsets.size() == static_cast<std::size_t>(n) + 1);
  FUZZ_CHECK(offsets[0] == 0 && offsets[n] == net.targets().size());
  std::int64_t in_total = 0;
  for (std::int32_t u = 0; u < n; ++u) {
    FUZZ_CHECK(offsets[u] <= offsets[u + 1]);
    auto ids = net.neighbours(u);
    auto probs = net.probabilities(u);
    auto order = net.by_probability(u);
    FUZZ_CHECK(probs.size() == ids.size() && order.size() == ids.size());
    float best = 0.0f;
    std::vector<bool> seen(ids.size(), false);
    for (std::size_t j = 0; j < ids.size(); ++j) {
      FUZZ_CHECK(ids[j] >= 0 && ids[j] < n, "node %d lists %d", u, ids[j]);
      if (j > 0) FUZZ_CHECK(ids[j - 1] < ids[j], "node %d: neighbours not ascending", u);
      FUZZ_CHECK(is_probability(probs[j]), "node %d: probability %g", u, probs[j]);
      FUZZ_CHECK(order[j] < ids.size() && !seen[order[j]]);
      seen[order[j]] = true;
      if (j > 0) FUZZ_CHECK(probs[order[j - 1]] >= probs[order[j]]);
      best = std::max(best, probs[j]);
    }
    FUZZ_CHECK(net.max_probability(u) == best);
    FUZZ_CHECK(net.in_degree(u) >= 0);
    in_total += net.in_degree(u);
  }
  const std::int64_t entries = static_cast<std::int64_t>(list.sources.size());
  FUZZ_CHECK(in_total == (undirected ? 2 : 1) * entries);
}

void check_tic(const corvane::tICModel& model, const EdgeList& list, bool directed, int T) {
  const std::int32_t n = list.node_count;
  FUZZ_CHECK(model.node_count() == n);
  FUZZ_CHECK(model.T() == T && model.stride() == static_cast<std::size_t>(T) + 1);
  FUZZ_CHECK(model.edge_count() == (directed ? 1 : 2) * std::int64_t{list.edge_count});
  FUZZ_CHECK(model.offsets().size() == static_cast<std::size_t>(n) + 1);
  std::int64_t out_total = 0;
  for (std::int32_t u = 0; u < n; ++u) {
    auto node = model.node(u);
    out_total += node.out_degree;
    auto ids = model.neighbours(u);
    FUZZ_CHECK(node.edge_count() == ids.size());
    for (std::size_t j = 0; j < ids.size(); ++j) {
      auto edge = node.edge(j);
      FUZZ_CHECK(edge.target == ids[j] && edge.target >= 0 && edge.target < n);
      if (j > 0) FUZZ_CHECK(ids[j - 1] < ids[j]);
      FUZZ_CHECK(edge.activation.size() == model.stride() && edge.delay.size() == model.stride());
      float total = 0.0f;
      for (std::size_t t = 0; t < model.stride(); ++t) {
        FUZZ_CHECK(is_probability(edge.activation[t]), "activation %g", edge.activation[t]);
        FUZZ_CHECK(is_probability(edge.delay[t]), "delay %g", edge.delay[t]);
        total += edge.delay[t];
      }
      FUZZ_CHECK(total <= 1.0f + 1e-4f, "delays add up to %g", total);
    }
  }
  const std::int64_t entries = static_cast<std::int64_t>(list.sources.size());
  FUZZ_CHECK(out_total == (directed ? 1 : 2) * entries);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return -1;  // not kept in the corpus
#ifdef CORVANE_FUZZ_REFILL
  const std::uint8_t place = data[0];
  const std::uint8_t options = 0;
  // The text begins 1..128 bytes before the end of the first buffer.
  const std::size_t pad = kBuffer - 128 + place / 2;
  const bool pad_lines = place & 1;
#else
  const std::uint8_t options = data[0];
  const std::size_t pad = 0;
  const bool pad_lines = false;
#endif
  std::string_view body(reinterpret_cast<const char*>(data + 1), size - 1);
  const bool undirected = options & 1;
  const int weighting = (options & 2) ? corvane::WeightingModel::IC : corvane::WeightingModel::WC;
  static const bool huge_t_allowed = [] {
    const char* v = std::getenv("CORVANE_FUZZ_HUGE_T");
    return v && std::string_view(v) == "1";
  }();
  const int T = (huge_t_allowed && (options & 4)) ? (0x7fffffff >> (options >> 4)) : (options >> 4);
  const float pp = 0.3f;
  const float alpha = 0.5f;

  std::string text(pad, pad_lines ? '\n' : ' ');
  text.append(body);

  corvane::fuzz::MemoryFile file;
  file.write(text.data(), text.size());
  const std::string& path = file.path();

  Expected expected = expected_outcome(text, path, pad, pad_lines ? static_cast<long>(pad) : 0);
  corvane::Loaded<EdgeList> read = corvane::read_edge_list(path);
  if (!expected.value) {
    FUZZ_CHECK(!read, "accepted a file expected to fail with: %s", expected.error.c_str());
    FUZZ_CHECK(read.error == expected.error, "error\n  %s  expected\n  %s", read.error.c_str(),
               expected.error.c_str());
  } else {
    FUZZ_CHECK(read, "rejected a well-formed file: %s", read.error.c_str());
    const EdgeList& got = *read.value;
    const EdgeList& want = *expected.value;
    FUZZ_CHECK(got.node_count == want.node_count && got.edge_count == want.edge_count);
    FUZZ_CHECK(got.sources == want.sources && got.targets == want.targets);
  }
#ifdef CORVANE_FUZZ_REFILL
  return 0;
#endif

  const std::int64_t skip_lines = pad_lines ? static_cast<long>(pad) : 0;
  Expected net_expected = expected_outcome(text, path, pad, skip_lines, [&](auto n, auto m) {
    return corvane::Network::bytes_needed(n, m, undirected);
  });
  corvane::Loaded<corvane::Network> net =
      corvane::Network::load(path, weighting, undirected, pp, kMemoryLimit);
  FUZZ_CHECK(bool(net) == bool(net_expected.value), "network: %s", net.error.c_str());
  if (!net) {
    FUZZ_CHECK(net.error == net_expected.error, "network error\n  %s  expected\n  %s",
               net.error.c_str(), net_expected.error.c_str());
    FUZZ_CHECK(net.over_memory == net_expected.over_memory);
  } else {
    check_network(*net.value, *read.value, undirected);
  }

  const bool directed = !undirected;
  const int tic_weighting = weighting == corvane::WeightingModel::IC ? 0 : 1;
  Expected tic_expected = expected_outcome(text, path, pad, skip_lines, [&](auto n, auto m) {
    return corvane::tICModel::bytes_needed(n, m, directed, T);
  });
  corvane::Loaded<corvane::tICModel> tic =
      corvane::tICModel::load(path, directed, T, alpha, tic_weighting, pp, 0.9f, kMemoryLimit);
  FUZZ_CHECK(bool(tic) == bool(tic_expected.value), "t-IC: %s", tic.error.c_str());
  if (!tic) {
    FUZZ_CHECK(tic.error == tic_expected.error, "t-IC error\n  %s  expected\n  %s",
               tic.error.c_str(), tic_expected.error.c_str());
    FUZZ_CHECK(tic.over_memory == tic_expected.over_memory);
  } else {
    check_tic(*tic.value, *read.value, directed, T);
  }
  return 0;
}
