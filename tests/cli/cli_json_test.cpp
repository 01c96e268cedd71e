// corvane-cli --json and --seeds-out, run in-process: the document against
// the Results text of the same run (seeds, counts, estimate, certificate),
// the hand-derived gains and counts of the end-to-end run, --json - on
// stdout with the Results text on stderr, the seed file read back by
// --evaluate-seeds, and the outputs that name an input or another output.
#include <algorithm>
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <sstream>
#include <string>
#include <vector>

#include "base/exit_status.h"
#include "cli/cli_app.h"
#include "runs/report_text.h"
#include "runs/run_json.h"
#include "tests/cli/cli_support.h"

namespace corvane {
namespace {

using Json = nlohmann::json;
using test::kEndToEnd;
using test::mask_times;
using test::read_text;

const std::string kSnap = std::string(CORVANE_TEST_DATA) + "/snap_style";

using test::Cli;
using test::run;

// Returns the network imported from the SNAP-style edge list (ids 3 7 10 20
// 10^12 as nodes 0..4), with its ids beside it as NAME.ids.
std::string imported_network() {
  const std::string network = ::testing::TempDir() + "json_imported.txt";
  EXPECT_EQ(run({"--import-edge-list", kSnap + "/edges.txt", network}).status, 0);
  return network;
}

// Returns the rows of every seed table of text as (index, node id) texts.
std::vector<std::pair<std::string, std::string>> table_rows(const std::string& text) {
  std::vector<std::pair<std::string, std::string>> rows;
  std::istringstream in(text);
  std::string line;
  bool table = false;
  while (std::getline(in, line)) {
    if (line == "index\tnode_id\ttime") {
      table = true;
      continue;
    }
    std::istringstream fields(line);
    std::string index, node, time;
    if (table && std::getline(fields, index, '\t') && std::getline(fields, node, '\t') &&
        std::getline(fields, time) && test::all_digits(index))
      rows.emplace_back(index, node);
    else
      table = false;
  }
  return rows;
}

// Returns the rows of the table of refined seeds of text as (rank, node id,
// original id or "") texts.
std::vector<std::vector<std::string>> refined_rows(const std::string& text) {
  std::vector<std::vector<std::string>> rows;
  std::istringstream in(text);
  bool table = false;
  for (std::string line; std::getline(in, line);) {
    if (line.rfind("rank\tnode_id", 0) == 0) {
      table = true;
      continue;
    }
    std::vector<std::string> fields;
    std::istringstream cells(line);
    for (std::string cell; std::getline(cells, cell, '\t');) fields.push_back(cell);
    if (table && fields.size() >= 2 && test::all_digits(fields[0])) {
      fields.resize(3);
      rows.push_back(fields);
    } else {
      table = false;
    }
  }
  return rows;
}

// Returns the node's id as a seed table shows it: its original id when there is one.
std::string shown_id(const Json& node) {
  return node["original_id"].is_null() ? node["id"].dump() : node["original_id"].dump();
}

Evaluation evaluation_of(const Json& j) {
  Evaluation e;
  e.spread = {j["spread"].get<double>(), j["spread_error"].get<double>(), j["runs"].get<std::int64_t>()};
  e.activated = {j["activated"].get<double>(), j["activated_error"].get<double>(),
                 j["runs"].get<std::int64_t>()};
  e.signed_model = j["signed"].get<bool>();
  return e;
}

// Returns the certificate whose figures the document holds, for its lines.
Certificate certificate_of(const Json& j) {
  Certificate c;
  c.confidence = j["confidence"].get<double>();
  c.k = j["k"].get<std::int64_t>();
  c.seed_count = j["seed_count"].get<std::int64_t>();
  c.lower = j["lower"].get<double>();
  c.upper = j["upper"].get<double>();
  c.ratio = j["ratio"].get<double>();
  c.has_greedy = !j["greedy_lower"].is_null();
  if (c.has_greedy) {
    c.greedy_lower = j["greedy_lower"].get<double>();
    for (const Json& seed : j["greedy_seeds"]) c.greedy_seeds.push_back(seed["id"].get<int>());
  }
  c.samples = j["samples"].get<std::int64_t>();
  c.rounds = j["rounds"].get<int>();
  c.max_rounds = j["max_rounds"].get<int>();
  const std::string stop = j["stop"].get<std::string>();
  for (CertifyStop s : {CertifyStop::converged, CertifyStop::sample_budget,
                        CertifyStop::memory_limit, CertifyStop::time_limit,
                        CertifyStop::fixed_samples})
    if (stop == certify_stop_name(s)) c.stop = s;
  return c;
}

// Returns doc with the times of the run and of every seed, and the bytes of
// its certificate, as 0.
Json masked(Json doc) {
  if (doc["times"].is_object())
    for (auto& [phase, seconds] : doc["times"].items()) seconds = 0;
  for (Json& seed : doc["seeds"])
    if (!seed["seconds"].is_null()) seed["seconds"] = 0;
  // The most bytes a certificate counted at once depend on how its workers
  // interleave.
  for (const char* part : {"certificate", "refined"})
    if (doc[part].is_object() && doc[part].contains("bytes")) doc[part]["bytes"] = 0;
  return doc;
}

struct JsonCase {
  std::string name;
  std::vector<std::string> args;  // "@net" is the imported network, "@ids" its ids
};

void PrintTo(const JsonCase& c, std::ostream* os) { *os << c.name; }

class CliJson : public ::testing::TestWithParam<JsonCase> {};

// The document of a run holds what its Results text shows: the seed table's
// rows, the estimate's and the certificate's lines; --json adds nothing to
// the Results text, and --json - gives the same document.
TEST_P(CliJson, HoldsWhatTheResultsTextShows) {
  const JsonCase& jc = GetParam();
  const std::string network = imported_network();
  std::vector<std::string> args;
  for (const std::string& a : jc.args)
    args.push_back(a == "@net" ? network : a == "@ids" ? network + ".ids" : a);
  const Cli plain = run(args);
  ASSERT_EQ(plain.status, 0) << plain.err;
  const std::string file = ::testing::TempDir() + "json_" + jc.name + ".json";
  std::vector<std::string> with_json = args;
  with_json.insert(with_json.end(), {"--json", file});
  const Cli c = run(with_json);
  ASSERT_EQ(c.status, 0) << c.err;
  EXPECT_EQ(mask_times(c.out), mask_times(plain.out));
  EXPECT_EQ(test::without_round_lines(c.err), "");
  const std::string text = read_text(file);
  ASSERT_EQ(text.back(), '\n');
  const Json doc = Json::parse(text);

  const auto rows = table_rows(c.out);
  ASSERT_EQ(rows.size(), doc["seeds"].size()) << c.out;
  EXPECT_EQ(doc["counts"]["seeds_chosen"].get<std::size_t>(), rows.size());
  for (std::size_t i = 0; i < rows.size(); ++i) {
    EXPECT_EQ(rows[i].first, doc["seeds"][i]["index"].dump());
    EXPECT_EQ(rows[i].second, shown_id(doc["seeds"][i]));
  }
  if (doc["estimate"].is_null())
    EXPECT_EQ(c.out.find("Expected spread"), std::string::npos);
  else
    EXPECT_NE(c.out.find(evaluation_text(evaluation_of(doc["estimate"]))), std::string::npos)
        << doc["estimate"];
  if (doc["certificate"].is_null()) {
    EXPECT_EQ(c.out.find("Certified"), std::string::npos);
  } else {
    const Certificate certificate = certificate_of(doc["certificate"]);
    EXPECT_NE(c.out.find(certificate_report(certificate)), std::string::npos)
        << certificate_report(certificate);
  }

  if (doc["refined"].is_null()) {
    EXPECT_EQ(c.out.find("Refined"), std::string::npos);
  } else {
    const Json& refined = doc["refined"];
    const auto ranks = refined_rows(c.out);
    ASSERT_EQ(ranks.size(), refined["seeds"].size()) << c.out;
    for (std::size_t i = 0; i < ranks.size(); ++i) {
      const Json& seed = refined["seeds"][i];
      EXPECT_EQ(ranks[i][0], seed["index"].dump());
      EXPECT_EQ(ranks[i][1], seed["id"].dump());
      EXPECT_EQ(ranks[i][2], seed["original_id"].is_null() ? "" : seed["original_id"].dump());
    }
    Certificate certificate;
    certificate.stop = CertifyStop::converged;
    certificate.has_refined = true;
    certificate.k = doc["settings"]["k"].get<std::int64_t>();
    certificate.confidence = doc["settings"]["confidence"].get<double>();
    certificate.refined_lower = refined["lower"].get<double>();
    certificate.upper = refined["upper"].get<double>();
    certificate.refined_ratio = refined["ratio"].get<double>();
    certificate.samples = refined["samples"].get<std::int64_t>();
    certificate.rounds = 1;
    // The refined seeds' estimate, when there is one, right before their line.
    EXPECT_EQ(refined["estimate"].is_null(), doc["estimate"].is_null());
    const std::string lines =
        (refined["estimate"].is_null() ? "" : evaluation_text(evaluation_of(refined["estimate"]))) +
        refined_line(certificate);
    EXPECT_NE(c.out.find(lines), std::string::npos) << lines;
  }

  std::vector<std::string> to_stdout = args;
  to_stdout.insert(to_stdout.end(), {"--json", "-"});
  const Cli s = run(to_stdout);
  ASSERT_EQ(s.status, 0) << s.err;
  EXPECT_EQ(mask_times(test::without_round_lines(s.err)), mask_times(plain.out));
  EXPECT_EQ(masked(Json::parse(s.out)), masked(doc));
}

INSTANTIATE_TEST_SUITE_P(
    Runs, CliJson,
    ::testing::Values(
        JsonCase{"plain", {kEndToEnd, "--weighting", "ic", "--pp", "0.5", "--directed", "-k", "2"}},
        JsonCase{"original_ids", {"@net", "--directed", "-k", "3", "--original-ids", "@ids"}},
        JsonCase{"evaluate",
                 {"@net", "-k", "3", "--model", "icn", "--evaluate", "500", "--rng-seed", "5"}},
        JsonCase{"certify", {"@net", "--directed", "-k", "2", "--original-ids", "@ids",
                             "--certify", "--certify-samples", "3000"}},
        JsonCase{"certify_doubling", {"@net", "-k", "2", "--certify", "--evaluate", "100"}},
        JsonCase{"refine", {"@net", "--directed", "-k", "2", "--original-ids", "@ids",
                            "--refine", "--evaluate", "300", "--certify-samples", "3000"}},
        JsonCase{"certify_and_refine", {std::string(CORVANE_SAMPLE_NETWORK), "-k", "4",
                                        "--certify", "--refine", "--certify-samples", "5000"}}),
    [](const ::testing::TestParamInfo<JsonCase>& info) { return info.param.name; });

// The end-to-end run by hand (0->1, 0->2, 1->3, 4->3, p 0.5, directed, k 2):
// seed 0 gains 1 + 0.5 + 0.5 + 0.25 = 2.25; seed 4 gains 1 for itself and,
// for node 3, (1 - (1 - 0.5)(1 - 0.25)) - 0.25 = 0.375. The settings are the
// run's, the floats widened to double; what the model does not use is null.
TEST(CliJsonDocument, HoldsTheHandDerivedGainsAndTheRunsSettings) {
  const std::string file = ::testing::TempDir() + "json_by_hand.json";
  const Cli c = run({kEndToEnd, "--weighting", "ic", "--pp", "0.5", "--directed", "-k", "2",
                     "--threads", "3", "--memory-limit", "64M", "--json", file});
  ASSERT_EQ(c.status, 0) << c.err;
  const Json doc = Json::parse(read_text(file));
  const Json& seeds = doc["seeds"];
  ASSERT_EQ(seeds.size(), 2u);
  EXPECT_EQ(seeds[0]["id"], 0);
  EXPECT_EQ(seeds[0]["gain"].get<double>(), 2.25);
  EXPECT_EQ(seeds[1]["id"], 4);
  EXPECT_EQ(seeds[1]["gain"].get<double>(), 1.375);
  EXPECT_EQ(doc["network"], Json::parse(R"({"source": ")" + kEndToEnd +
                                        R"(", "nodes": 5, "entries": 4, "arcs": 4})"));
  const Json& s = doc["settings"];
  EXPECT_EQ(s["model"], "ic");
  EXPECT_EQ(s["weighting"], "ic");
  EXPECT_EQ(s["directed"], true);
  EXPECT_EQ(s["pp"].get<double>(), 0.5);
  EXPECT_EQ(s["threshold"].get<double>(), static_cast<double>(0.005f));
  EXPECT_EQ(s["multiplier"].get<double>(), 5.0);
  EXPECT_EQ(s["threads"], 3);
  EXPECT_EQ(s["memory_limit"], 64 << 20);
  for (const char* unused : {"T", "alpha", "quality_factor", "rng_seed", "evaluate_runs",
                             "confidence", "certify_samples", "certify_seconds"})
    EXPECT_TRUE(s[unused].is_null()) << unused;
  EXPECT_EQ(doc["counts"]["seeds_chosen"], 2);
  EXPECT_GT(doc["counts"]["paths_created"].get<std::int64_t>(), 0);
  for (const char* none : {"seed_list", "estimate", "certificate", "refined"})
    EXPECT_TRUE(doc[none].is_null()) << none;
}

// --seeds-out writes the table's ids, which --evaluate-seeds reads back to
// the run's own estimate, with and without original ids; with --refine, the
// refined seeds' table.
TEST(CliSeedsOut, ReadsBackThroughEvaluateSeeds) {
  const std::string network = imported_network();
  for (const bool original : {false, true}) {
    SCOPED_TRACE(original ? "original ids" : "node ids");
    std::vector<std::string> ids;
    if (original) ids = {"--original-ids", network + ".ids"};
    const std::string seeds = ::testing::TempDir() + "json_seeds_out.txt";
    std::vector<std::string> args = {network, "--directed", "-k", "3", "--evaluate", "800",
                                     "--seeds-out", seeds};
    args.insert(args.end(), ids.begin(), ids.end());
    const Cli chosen = run(args);
    ASSERT_EQ(chosen.status, 0) << chosen.err;
    std::string listed;
    for (const auto& [index, node] : table_rows(chosen.out)) listed += node + "\n";
    EXPECT_EQ(read_text(seeds), listed);
    EXPECT_EQ(listed.find("1000000000000") != std::string::npos, original) << listed;
    // "-" is the standard output, the Results text then going to stderr.
    std::vector<std::string> to_stdout = args;
    *std::find(to_stdout.begin(), to_stdout.end(), seeds) = "-";
    const Cli piped = run(to_stdout);
    ASSERT_EQ(piped.status, 0) << piped.err;
    EXPECT_EQ(piped.out, listed);
    EXPECT_NE(piped.err.find(chosen.out.substr(chosen.out.find("Expected spread"))),
              std::string::npos);

    args = {network, "--directed", "--evaluate", "800", "--evaluate-seeds", seeds};
    args.insert(args.end(), ids.begin(), ids.end());
    const Cli again = run(args);
    ASSERT_EQ(again.status, 0) << again.err;
    const std::string estimate = again.out.substr(again.out.find("Expected spread"));
    EXPECT_EQ(chosen.out.substr(chosen.out.size() - estimate.size()), estimate);

    // With --refine the file holds the refined seeds, also of a seed list.
    for (const bool listed_seeds : {false, true}) {
      const std::string out = seeds + ".refined";
      args = {network, "--directed", "--refine", "--certify-samples", "2000", "--seeds-out", out};
      if (listed_seeds) args.insert(args.end(), {"--evaluate-seeds", seeds});
      else args.insert(args.end(), {"-k", "3"});
      args.insert(args.end(), ids.begin(), ids.end());
      const Cli refined = run(args);
      ASSERT_EQ(refined.status, 0) << refined.err;
      std::string ranked;
      for (const std::vector<std::string>& row : refined_rows(refined.out))
        ranked += (original ? row[2] : row[1]) + "\n";
      EXPECT_FALSE(ranked.empty()) << refined.out;
      EXPECT_EQ(read_text(out), ranked);
    }
  }
}

// A seed list's document names the list and its seeds, without gains or
// phase times.
TEST(CliJsonDocument, OfASeedListNamesTheListAndItsSeeds) {
  const std::string network = imported_network();
  const std::string list = test::temp_file("json_listed.txt", "20 1000000000000 20\n");
  const std::string file = ::testing::TempDir() + "json_listed.json";
  const Cli c = run({network, "--directed", "--original-ids", network + ".ids",
                     "--evaluate-seeds", list, "--evaluate", "300", "--json", file});
  ASSERT_EQ(c.status, 0) << c.err;
  const Json doc = Json::parse(read_text(file));
  EXPECT_EQ(doc["seed_list"], list);
  EXPECT_EQ(doc["seeds"], Json::parse(R"([
      {"index": 0, "id": 3, "original_id": 20, "gain": null, "seconds": null},
      {"index": 1, "id": 4, "original_id": 1000000000000, "gain": null, "seconds": null}])"));
  EXPECT_TRUE(doc["times"].is_null());
  EXPECT_TRUE(doc["counts"].is_null());
  EXPECT_EQ(doc["settings"]["evaluate_runs"], 300);
  EXPECT_NE(c.out.find(evaluation_text(evaluation_of(doc["estimate"]))), std::string::npos);
}

struct Refused {
  std::string name;
  std::vector<std::string> args;  // "@a" and "@b" are files of the test's folder
  std::string line;               // the usage error, after "corvane-cli: "
};

void PrintTo(const Refused& r, std::ostream* os) { *os << r.name; }

class CliJsonRefuses : public ::testing::TestWithParam<Refused> {};

TEST_P(CliJsonRefuses, AnOutputThatNamesAnInputOrAnotherOutput) {
  const Refused& r = GetParam();
  const std::string a = test::temp_file("json_refused_a.txt", "2 1\n0 1\n");
  const std::string b = test::temp_file("json_refused_b.txt", "0\n");
  auto named = [&](std::string text) {
    for (const auto& [mark, path] : {std::pair{"@a", a}, std::pair{"@b", b}})
      for (std::size_t at; (at = text.find(mark)) != std::string::npos;)
        text.replace(at, 2, path);
    return text;
  };
  std::vector<std::string> args;
  for (const std::string& arg : r.args) args.push_back(named(arg));
  const Cli c = run(args);
  EXPECT_EQ(c.status, exit_usage);
  EXPECT_EQ(c.out, "");
  EXPECT_EQ(c.err.rfind("corvane-cli: " + named(r.line), 0), 0u) << c.err;
  EXPECT_EQ(read_text(a), "2 1\n0 1\n");
  EXPECT_EQ(read_text(b), "0\n");
}

INSTANTIATE_TEST_SUITE_P(
    Outputs, CliJsonRefuses,
    ::testing::Values(
        Refused{"json_naming_the_network", {"@a", "--json", "@a"},
                "--json @a names the same file as NETWORK_FILE @a."},
        Refused{"seeds_out_naming_the_network", {"@a", "--seeds-out", "@a"},
                "--seeds-out @a names the same file as NETWORK_FILE @a."},
        Refused{"json_naming_the_ids", {"@a", "--original-ids", "@b", "--json", "@b"},
                "--json @b names the same file as --original-ids @b."},
        Refused{"seeds_out_naming_the_json", {"@a", "--json", "@b", "--seeds-out", "@b"},
                "--seeds-out @b names the same file as --json @b."},
        Refused{"json_naming_the_result", {"@a", "--result", "@b", "--json", "@b"},
                "--json @b names the same file as --result @b."},
        Refused{"seeds_out_naming_the_svg", {"@a", "--draw-svg", "@b", "--seeds-out", "@b"},
                "--seeds-out @b names the same file as --draw-svg @b."},
        Refused{"json_naming_the_seed_list", {"@a", "--evaluate-seeds", "@b", "--json", "@b"},
                "--json @b names the same file as --evaluate-seeds @b."},
        Refused{"both_to_the_standard_output", {"@a", "--json", "-", "--seeds-out", "-"},
                "--json - and --seeds-out - would both write to the standard output"},
        Refused{"seeds_out_of_a_seed_list", {"@a", "--evaluate-seeds", "@b", "--seeds-out", "s"},
                "--seeds-out writes the last seed table, and --evaluate-seeds prints one only "
                "with --refine"}),
    [](const ::testing::TestParamInfo<Refused>& info) { return info.param.name; });

}  // namespace
}  // namespace corvane
