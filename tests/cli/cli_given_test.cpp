// corvane-cli --weighting given: a spread derived by hand, the same run as
// --weighting ic when every entry's p is pp (stdout with its weighting line
// aside, the result file, the estimate, the certificate, the refined seeds
// and the picture),
// and an import whose third column carries the probabilities.
#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "cli/cli_app.h"
#include "cli_support.h"
#include "tests/support/random_network.h"

namespace corvane {
namespace {

using test::mask_times;
using test::read_text;

using test::Cli;
using test::run;

std::string scratch(const std::string& name) { return ::testing::TempDir() + "given_" + name; }

// Returns text without its echo's network and weighting lines.
std::string without_source_lines(const std::string& text) {
  std::istringstream in(text);
  std::string kept;
  for (std::string line; std::getline(in, line);)
    if (line.rfind("Network : ", 0) != 0 && line.rfind("Weighting Model : ", 0) != 0)
      kept += line + "\n";
  return kept;
}

// The pairs 0 1 twice at 0.5 merge into 0.75; node 3 is reached along
// 0 1 3 (0.75 * 0.75) or 4 3 (0.125): 1 - (1 - 0.5625) * (1 - 0.125).
TEST(CliGiven, SpreadOfAHandMadeNetwork) {
  const std::string net = test::temp_file(
      "given_hand.txt", "5 5\n0 1 0.5\n0 2 0.25\n1 3 0.75\n4 3 0.125\n0 1 0.5\n");
  const std::string result = scratch("hand_result.txt");
  const Cli c = run({net, "--weighting", "given", "--pp", "0.9", "--directed", "-k", "2",
                     "--model", "ic", "--result", result});
  ASSERT_EQ(c.status, 0) << c.err;
  EXPECT_EQ(mask_times(c.out), "Network : " + net +
                                   "\nWeighting Model : given\nDirected graph\nIC model\n"
                                   "# of seeds : 2\nthreshold : 0.005\nmultiplier : 5\n" +
                                   test::kPhaseLog + test::kTableHeader + "0\t0\tE\n1\t4\tE\n");
  EXPECT_EQ(read_text(result),
            "node 0 1\nnode 1 0.75\nnode 2 0.25\nnode 3 0.6171875\nnode 4 1\n"
            "edge 0 1\nedge 0 2\nedge 1 3\nedge 4 3\n");
}

// Under LT the pair 0 1 adds its p into the weight 1, and node 3's
// in-weights add: 0.75 + 0.125 once 0 and 4 are seeds; seed 4's gain 1.125
// (itself and 0.125 of node 3) passes node 2's 0.75.
TEST(CliGiven, LTAddsTheEntriesPAsWeights) {
  const std::string net = test::temp_file(
      "given_lt.txt", "5 5\n0 1 0.5\n0 2 0.25\n1 3 0.75\n4 3 0.125\n0 1 0.5\n");
  const std::string result = scratch("lt_result.txt");
  const Cli c = run({net, "--weighting", "given", "--directed", "-k", "2", "--model", "lt",
                     "--result", result});
  ASSERT_EQ(c.status, 0) << c.err;
  EXPECT_EQ(mask_times(c.out), "Network : " + net +
                                   "\nWeighting Model : given\nDirected graph\nLT model\n"
                                   "# of seeds : 2\nthreshold : 0.005\nmultiplier : 5\n" +
                                   test::kPhaseLog + test::kTableHeader + "0\t0\tE\n1\t4\tE\n");
  EXPECT_EQ(read_text(result),
            "node 0 1\nnode 1 1\nnode 2 0.25\nnode 3 0.875\nnode 4 1\n"
            "edge 0 1\nedge 0 2\nedge 1 3\nedge 4 3\n");
}

struct Model {
  const char* name;
  std::vector<std::string> args;
};

// p = 0.05 on every entry of a network with repeated pairs and self-loops
// reads as --weighting ic --pp 0.05 for every model and direction.
TEST(CliGiven, PpOnEveryEntryRunsAsICWeighting) {
  const std::string pairs = testing::random_network_text({41, 150, 1200, 0.3, 0.03});
  std::istringstream in(pairs);
  std::int64_t n, m;
  in >> n >> m;
  std::string triples = std::to_string(n) + " " + std::to_string(m) + "\n";
  for (std::int64_t e = 0; e < m; ++e) {
    std::int64_t u, v;
    in >> u >> v;
    triples += std::to_string(u) + " " + std::to_string(v) + " 0.05\n";
  }
  const std::string pair_file = test::temp_file("given_pairs.txt", pairs);
  const std::string triple_file = test::temp_file("given_triples.txt", triples);
  const std::vector<std::string> certify = {"--certify", "--refine", "--certify-samples",
                                            "20000"};
  const std::vector<Model> models = {
      {"ic", {"--model", "ic", "--evaluate", "300"}},
      {"tic", {"--model", "tic", "-T", "3", "--alpha", "0.5", "--evaluate", "300"}},
      {"icn", {"--model", "icn", "--evaluate", "300"}},
      {"ticn", {"--model", "ticn", "--evaluate", "300"}}};
  for (const Model& model : models)
    for (bool directed : {false, true}) {
      const std::string name = std::string(model.name) + (directed ? "_directed" : "");
      SCOPED_TRACE(name);
      std::vector<std::string> args = model.args;
      args.insert(args.end(), {"-k", "5", "--threshold", "0.001", "--threads", "2"});
      if (directed) args.push_back("--directed");
      const bool certified = name == "ic" || name == "tic_directed";
      if (certified) args.insert(args.end(), certify.begin(), certify.end());
      const bool draw = name == "ic_directed";
      auto run_on = [&](const std::string& file, std::vector<std::string> weighting,
                        const std::string& tag) {
        std::vector<std::string> all = {file};
        all.insert(all.end(), weighting.begin(), weighting.end());
        all.insert(all.end(), args.begin(), args.end());
        all.insert(all.end(), {"--result", scratch(tag + ".result")});
        if (draw) all.insert(all.end(), {"--draw", scratch(tag + ".png")});
        return run(all);
      };
      const Cli ic = run_on(pair_file, {"--weighting", "ic", "--pp", "0.05"}, "ic");
      const Cli given = run_on(triple_file, {"--weighting", "given"}, "given");
      ASSERT_EQ(ic.status, 0) << ic.err;
      ASSERT_EQ(given.status, 0) << given.err;
      EXPECT_NE(given.out.find("\nWeighting Model : given\n"), std::string::npos);
      EXPECT_EQ(without_source_lines(mask_times(given.out)),
                without_source_lines(mask_times(ic.out)));
      EXPECT_NE(ic.out.find("Expected spread : "), std::string::npos);
      EXPECT_EQ(ic.out.find("\nCertified : ") != std::string::npos, certified);
      EXPECT_EQ(ic.out.find("\nRefined seeds") != std::string::npos, certified);
      EXPECT_EQ(read_text(scratch("given.result")), read_text(scratch("ic.result")));
      if (draw) {
        EXPECT_FALSE(read_text(scratch("ic.png")).empty());
        EXPECT_EQ(read_text(scratch("given.png")), read_text(scratch("ic.png")));
      }
    }
}

// An edge list with a probability on every line imports as triples that run
// under given weighting as the hand-made network does.
TEST(CliGiven, ImportedThirdColumnRunsAsTheNetworkOfTriples) {
  const std::string edges = test::temp_file(
      "given_edges.txt", "# from to p\n10 20 0.5\n10 30 0.25\n20 40 0.75\n50 40 .125\n10 20 0.5\n");
  const std::string out = scratch("imported.txt");
  const Cli imported = run({"--import-edge-list", edges, out});
  ASSERT_EQ(imported.status, 0) << imported.err;
  EXPECT_EQ(imported.out, "Nodes : 5\nEntries : 5\nSkipped lines : 1\n");
  EXPECT_EQ(read_text(out), "5 5\n0 1 0.5\n0 2 0.25\n1 3 0.75\n4 3 0.125\n0 1 0.5\n");
  const std::string result = scratch("imported_result.txt");
  const Cli c = run({out, "--weighting", "given", "--directed", "-k", "2", "--original-ids",
                     out + ".ids", "--result", result});
  ASSERT_EQ(c.status, 0) << c.err;
  EXPECT_NE(read_text(result).find("node 40 0.6171875\n"), std::string::npos) << read_text(result);
}

}  // namespace
}  // namespace corvane
