// The network readers on arbitrary bytes: read_edge_list, Network::load and
// tICModel::load.
//
// Built twice from this file:
//   network_file          input: one byte of options, then the file's text
//     options bit 0     read as undirected
//     options bit 1     IC weighting (pp) instead of WC / in-degree weighting
//     options bits 4-7  the time limit T of the tICModel; with bit 2 set, T is
//                       2^31 - 1 shifted right by them (a huge limit, which
//                       the memory limit rejects, naming T)
//   network_file_long     input: one byte that places the text, then the text;
//     the text is put behind just under or just over 1 MiB of line breaks,
//     of blanks, or of digits '0' that lengthen its first token to about the
//     longest token allowed, and read in rounds of about 1 MiB, so that the
//     rounds end inside that run and near the text. Only read_edge_list runs.
//
// Every reading is repeated with rounds and pieces of a few bytes whose jobs
// run last first, and must give the same outcome. That outcome is compared
// with a reading of the same bytes in memory, by the rules of the file
// format: every fault gives one report line naming the file, and every
// accepted file gives exactly its entries. Both loaders must give the
// reader's error for a rejected file and, for an accepted one, a network
// whose every edge is the merge of the file's entries by the formulas of the
// models, computed here one entry at a time.
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "fuzz/check.h"
#include "fuzz/memory_file.h"
#include "network/edge_list.h"
#include "network/models.h"
#include "network/network.h"
#include "network/tic_model.h"
#include "tests/support/jobs.h"

namespace {

using corvane::EdgeList;

constexpr std::size_t kLongest = std::size_t{1} << 20;  // the longest token
constexpr std::size_t kShown = 64;                        // the most bytes quoted
// The memory limit handed to the loaders: a header that needs more is
// rejected by them before they allocate.
constexpr std::int64_t kMemoryLimit = std::int64_t{4} << 20;

bool is_space(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

std::string hex_escaped(std::string_view text) {
  std::string shown;
  for (unsigned char c : text) {
    if (c >= 0x20 && c < 0x7f && c != '"' && c != '\\') {
      shown.push_back(static_cast<char>(c));
    } else {
      static const char hex[] = "0123456789ABCDEF";
      shown += "\\x";
      shown.push_back(hex[c >> 4]);
      shown.push_back(hex[c & 15]);
    }
  }
  return shown;
}

std::string quoted(std::string_view token) {
  if (token.size() <= kShown) return "\"" + hex_escaped(token) + "\"";
  return "\"" + hex_escaped(token.substr(0, kShown)) + "\xE2\x80\xA6\" (" +
         std::to_string(token.size()) + " bytes)";
}

std::string too_long(std::string_view token) {
  return "the token \"" + hex_escaped(token.substr(0, kShown)) +
         "\xE2\x80\xA6\" is longer than 1048576 bytes.";
}

// The expected outcome of a reading.
struct Expected {
  std::optional<EdgeList> value;
  std::string error;
  bool over_memory = false;
};

// Returns what the header check of a loader says about a header: empty when
// it fits.
using Check = std::function<std::string(std::int32_t, std::int32_t)>;

// Reads text under the given path name by the rules of the format, token
// by token from the start.
Expected expected_outcome(std::string_view text, const std::string& path, const Check& check = {}) {
  std::size_t pos = 0;
  long line = 1;
  struct Token {
    std::string_view text;
    long line;
  };
  auto next = [&](Token& token) {
    while (pos < text.size() && is_space(text[pos])) {
      const bool cr_alone = text[pos] == '\r' && (pos + 1 == text.size() || text[pos + 1] != '\n');
      if (text[pos] == '\n' || cr_alone) ++line;
      ++pos;
    }
    if (pos == text.size()) return false;
    const std::size_t start = pos;
    while (pos < text.size() && !is_space(text[pos])) ++pos;
    token = {text.substr(start, pos - start), line};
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
    if (!next(token))
      return fail(i == 0 ? ": the file has no header." : ": the edge count is missing.");
    if (token.text.size() > kLongest) return fail(at(token) + too_long(token.text));
    if (!corvane::parse_int32_token(token.text, counts[i]))
      return fail(at(token) + quoted(token.text) + " is not " + articles[i] + names[i] + ".");
    if (counts[i] < 0)
      return fail(at(token) + "the " + names[i] + " " + std::to_string(counts[i]) +
                  " is negative.");
  }
  if (check) {
    const std::string over = check(counts[0], counts[1]);
    if (!over.empty()) {
      out.over_memory = true;
      return fail(over);
    }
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
      if (token.text.size() > kLongest) return fail(at(token) + too_long(token.text));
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

std::string over_limit(std::int32_t n, std::int32_t m, std::int64_t need) {
  if (need <= kMemoryLimit) return {};
  return ": the header announces " + std::to_string(n) + " nodes and " + std::to_string(m) +
         " edges, which need more than the memory limit of " + std::to_string(kMemoryLimit) +
         " bytes.";
}

void check_read(const corvane::Loaded<EdgeList>& read, const Expected& expected,
                const char* how) {
  if (!expected.value) {
    FUZZ_CHECK(!read, "%s: accepted a file expected to fail with: %s", how,
               expected.error.c_str());
    FUZZ_CHECK(failure_line(read.failure) == expected.error, "%s: error\n  %s  expected\n  %s", how,
               failure_line(read.failure).c_str(), expected.error.c_str());
    return;
  }
  FUZZ_CHECK(read, "%s: rejected a well-formed file: %s", how, failure_line(read.failure).c_str());
  const EdgeList& got = *read.value;
  const EdgeList& want = *expected.value;
  FUZZ_CHECK(got.node_count == want.node_count && got.edge_count == want.edge_count, "%s", how);
  FUZZ_CHECK(got.sources == want.sources && got.targets == want.targets, "%s", how);
}

// The entries of list merged by hand: per ordered pair its entries, per node
// the entries that end at it.
struct Pairs {
  std::map<std::pair<std::int32_t, std::int32_t>, std::int64_t> count;
  std::vector<std::int64_t> in_degree;
};

Pairs pairs_of(const EdgeList& list, bool undirected) {
  Pairs p;
  p.in_degree.assign(static_cast<std::size_t>(list.node_count), 0);
  for (std::size_t e = 0; e < list.sources.size(); ++e) {
    const std::int32_t u = list.sources[e], v = list.targets[e];
    ++p.count[{u, v}];
    ++p.in_degree[v];
    if (undirected) {
      ++p.count[{v, u}];
      ++p.in_degree[u];
    }
  }
  return p;
}

void check_network(const corvane::Network& net, const EdgeList& list, bool undirected,
                   int weighting, float pp) {
  const std::int32_t n = list.node_count;
  FUZZ_CHECK(net.node_count() == n);
  FUZZ_CHECK(net.edge_count() == list.edge_count);
  const Pairs pairs = pairs_of(list, undirected);
  FUZZ_CHECK(net.arc_count() == static_cast<std::int64_t>(pairs.count.size()));
  auto pair = pairs.count.begin();
  for (std::int32_t u = 0; u < n; ++u) {
    auto ids = net.neighbours(u);
    auto probs = net.probabilities(u);
    auto order = net.by_probability(u);
    FUZZ_CHECK(probs.size() == ids.size() && order.size() == ids.size());
    float best = 0.0f;
    std::vector<bool> seen(ids.size(), false);
    for (std::size_t j = 0; j < ids.size(); ++j, ++pair) {
      FUZZ_CHECK(pair->first == std::make_pair(u, ids[j]), "node %d lists %d", u, ids[j]);
      // 1 - (1 - w)^c, the base rounded to float and raised by squaring.
      float base =
          weighting == corvane::WeightingModel::IC
              ? 1.0f - pp
              : static_cast<float>(1.0 - 1.0 / static_cast<double>(pairs.in_degree[ids[j]]));
      float power = 1.0f;
      for (std::int64_t c = pair->second; c > 0; c >>= 1) {
        if (c & 1) power = power * base;
        base = base * base;
      }
      FUZZ_CHECK(probs[j] == 1.0f - power, "node %d -> %d: %g, expected %g", u, ids[j], probs[j],
                 1.0f - power);
      FUZZ_CHECK(order[j] < ids.size() && !seen[order[j]]);
      seen[order[j]] = true;
      if (j > 0) {
        const float a = probs[order[j - 1]], b = probs[order[j]];
        FUZZ_CHECK(a > b || (a == b && order[j - 1] < order[j]), "node %d: order", u);
      }
      best = std::max(best, probs[j]);
    }
    FUZZ_CHECK(net.max_probability(u) == best);
    FUZZ_CHECK(net.in_degree(u) == pairs.in_degree[u]);
  }
}

void check_tic(const corvane::tICModel& model, const EdgeList& list, bool undirected,
               int weighting, float pp, int T, float alpha) {
  const std::int32_t n = list.node_count;
  FUZZ_CHECK(model.node_count() == n);
  FUZZ_CHECK(model.edge_count() == list.edge_count);
  FUZZ_CHECK(model.T() == T && model.stride() == static_cast<std::size_t>(T) + 1);
  const Pairs pairs = pairs_of(list, undirected);
  FUZZ_CHECK(model.arc_count() == static_cast<std::int64_t>(pairs.count.size()));
  std::vector<float> d(model.stride());
  for (std::size_t t = 0; t < d.size(); ++t)
    d[t] = t == 0 ? 1.0f
                  : static_cast<float>(std::exp(static_cast<double>(
                        alpha * static_cast<float>(-static_cast<std::int64_t>(t)))));
  auto pair = pairs.count.begin();
  for (std::int32_t u = 0; u < n; ++u) {
    for (std::uint64_t e = model.first_edge(u); e < model.first_edge(u + 1); ++e, ++pair) {
      const std::int32_t v = model.target(e);
      FUZZ_CHECK(pair->first == std::make_pair(u, v), "node %d lists %d", u, v);
      const float w = weighting == corvane::WeightingModel::IC
                          ? pp
                          : static_cast<float>(1.0 / static_cast<double>(pairs.in_degree[v]));
      float r = 1.0f;
      for (std::size_t t = 0; t < d.size(); ++t) {
        float product = 1.0f;
        for (std::int64_t c = 0; c < pair->second; ++c) product = product * (1.0f - d[t] * w);
        const float activation = 1.0f - product;
        FUZZ_CHECK(model.activation(e)[t] == activation, "%d -> %d at %zu: %g, expected %g", u,
                   v, t, model.activation(e)[t], activation);
        FUZZ_CHECK(model.delay(e)[t] == activation * r);
        r = r * (1.0f - activation);
      }
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return -1;  // not kept in the corpus
  std::string_view body(reinterpret_cast<const char*>(data + 1), size - 1);
#ifdef CORVANE_FUZZ_LONG
  const std::uint8_t place = data[0];
  const std::uint8_t options = 0;
  const char pads[3] = {'\n', ' ', '0'};
  std::string text(kLongest - 64 + place / 2, pads[place % 3]);
  corvane::ReadOptions options_default;
  options_default.round_bytes = kLongest - 37 * (place >> 6);
#else
  const std::uint8_t options = data[0];
  std::string text;
  corvane::ReadOptions options_default;
#endif
  text.append(body);
  const bool undirected = options & 1;
  const int weighting = (options & 2) ? corvane::WeightingModel::IC : corvane::WeightingModel::WC;
  const int T = (options & 4) ? (0x7fffffff >> (options >> 4)) : (options >> 4);
  const float pp = 0.3f;
  const float alpha = 0.5f;

  corvane::fuzz::MemoryFile file;
  file.write(text.data(), text.size());
  const std::string& path = file.path();

  // The same reading cut into rounds and pieces of a few bytes, jobs last first.
  corvane::ReadOptions small;
  small.round_bytes = 1 + size % 13;
  small.piece_bytes = 1 + size % 5;
  small.jobs = corvane::testing::reversed_jobs();
#ifdef CORVANE_FUZZ_LONG
  small.round_bytes = 4096 + size % 13;
#endif

  const Expected expected = expected_outcome(text, path);
  check_read(corvane::read_edge_list(path, options_default), expected, "default reading");
  check_read(corvane::read_edge_list(path, small), expected, "small rounds");
#ifdef CORVANE_FUZZ_LONG
  return 0;
#endif

  const Expected net_expected = expected_outcome(text, path, [&](auto n, auto m) {
    return over_limit(n, m, corvane::Network::bytes_needed(n, m, undirected));
  });
  corvane::Loaded<corvane::Network> net = corvane::Network::load(
      path, weighting, undirected, pp, kMemoryLimit, corvane::testing::reversed_jobs());
  FUZZ_CHECK(bool(net) == bool(net_expected.value), "network: %s",
             failure_line(net.failure).c_str());
  if (!net) {
    FUZZ_CHECK(failure_line(net.failure) == net_expected.error,
               "network error\n  %s  expected\n  %s", failure_line(net.failure).c_str(),
               net_expected.error.c_str());
    FUZZ_CHECK((net.failure.kind == corvane::FailureKind::memory_limit) ==
               net_expected.over_memory);
  } else {
    check_network(*net.value, *net_expected.value, undirected, weighting, pp);
  }

  const Expected tic_expected = expected_outcome(text, path, [&](auto n, auto m) {
    const std::int64_t need = corvane::tICModel::bytes_needed(n, m, undirected, T);
    if (need > kMemoryLimit && corvane::tICModel::bytes_needed(n, m, undirected, 0) <= kMemoryLimit)
      return ": with the time limit T = " + std::to_string(T) + ", the header's " +
             std::to_string(n) + " nodes and " + std::to_string(m) +
             " edges need more than the memory limit of " + std::to_string(kMemoryLimit) +
             " bytes.";
    return over_limit(n, m, need);
  });
  corvane::Loaded<corvane::tICModel> tic = corvane::tICModel::load(
      path, weighting, undirected, pp, T, alpha, 0.9f, kMemoryLimit,
      corvane::testing::reversed_jobs());
  FUZZ_CHECK(bool(tic) == bool(tic_expected.value), "t-IC: %s", failure_line(tic.failure).c_str());
  if (!tic) {
    FUZZ_CHECK(failure_line(tic.failure) == tic_expected.error, "t-IC error\n  %s  expected\n  %s",
               failure_line(tic.failure).c_str(), tic_expected.error.c_str());
    FUZZ_CHECK((tic.failure.kind == corvane::FailureKind::memory_limit) ==
               tic_expected.over_memory);
  } else {
    check_tic(*tic.value, *tic_expected.value, undirected, weighting, pp, T, alpha);
  }
  return 0;
}
