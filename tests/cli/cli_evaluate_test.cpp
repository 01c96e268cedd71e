// corvane-cli --evaluate, --evaluate-seeds, --import-edge-list,
// --original-ids and --draw-svg, run in-process: the estimate lines after the
// seed table with hand-derived values per model, the same estimate for a
// given seed list, the original ids in the table, the result file and the
// SVG, and the statuses of every rejected input.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "base/memory_bounds.h"
#include "cli/cli_app.h"
#include "influence/evaluate.h"
#include "network/network.h"
#include "network/tic_model.h"
#include "runs/number_text.h"
#include "runs/report_text.h"
#include "runs/run_network.h"
#include "tests/cli/cli_support.h"
#include "tests/support/output_faults.h"

namespace corvane {
namespace {

using test::kData;
using test::kEndToEnd;
using test::mask_times;
using test::read_text;
using test::temp_file;

// Holds an edge list together with the network and the ids its import must produce.
const std::string kSnap = std::string(CORVANE_TEST_DATA) + "/snap_style";

using test::Cli;
using test::run;

// The options of the hand-derived end-to-end run: 0->1, 0->2, 1->3, 4->3,
// p 0.5, directed, k 2; the seeds are 0 and 4.
std::vector<std::string> end_to_end_args(const std::string& model) {
  // The settings T, alpha and quality factor are given for every model, so one list serves all
  // five. The network comes first, and callers append further options to their own copy. The
  // RunParameters built in the test below repeat these values and must change with them.
  return {kEndToEnd, "--weighting", "ic", "--pp", "0.5", "--directed", "-k", "2", "--model", model,
          "-T", "2", "--alpha", "0", "--quality-factor", "0.5"};
}

// The two expectations agree for the models without signs and part for the -N models: under icn
// 3.625 nodes become active on average, but only 1.390625 of them positive.
struct ModelCase {
  std::string model;
  double spread;     // expected positive nodes for the -N models
  double activated;  // expected active nodes
};

void PrintTo(const ModelCase& m, std::ostream* os) { *os << m.model; }

class CliEvaluate : public ::testing::TestWithParam<ModelCase> {};

// Seeds 0 and 4 always count; 1 and 2 are reached with 0.5, 3 with
// 1 - 0.5 * 0.75 = 0.625 (4 -> 3, or 0 -> 1 -> 3).
// IC-N, q 0.5: seeds 0.5; 1 and 2 q p q = 0.125; 3 is reached first by 4
// (0.5, then positive with 0.5 * 0.5) or else through 1 (0.125, positive with
// 0.25 * 0.5): 0.125 + 0.015625; in all 1.390625.
// t-IC, T 2, alpha 0: a first success at attempt t has 0.5^(t+1); 1 and 2 are
// active by step 1 with 0.75, 3 with 1 - 0.25 * 0.25 (4 -> 3 by step 1, or
// 0 -> 1 -> 3 at step 1): 0.8125; in all 4.3125.
// t-IC-N, q 0.5 from the seeds: 1 and 2 0.375; 3 takes 4's sign when 4 reaches
// it at step 0 (0.5 * 0.5), both signs at step 1 when both reach it then (0.25
// * 0.25 * 0.25), 4's sign at step 1 alone (0.25 * 0.75 * 0.5), 0's sign
// through 1 alone (0.25 * 0.25 * 0.5): 0.390625; in all 2.140625.
// LT, every arc weighing 0.5: 1 and 2 0.5; 3 has 0.5 from 4 and 0.5 more when
// 1 is active: 0.5 + 0.5 * 0.5 = 0.75; in all 3.75.
TEST_P(CliEvaluate, FollowsTheSeedTableWithTheEstimateOfTheChosenSeeds) {
  const ModelCase& m = GetParam();
  std::vector<std::string> args = end_to_end_args(m.model);
  // The run without --evaluate supplies the text that must come back unchanged in front of the
  // estimate.
  Cli plain = run(args);
  for (const char* a : {"--evaluate", "40000", "--rng-seed", "9", "--threads", "3"})
    args.push_back(a);
  Cli c = run(args);
  ASSERT_EQ(c.status, 0) << c.err;
  EXPECT_EQ(c.err, "");

  // The same run is described a second time through the library, so the printed lines can be
  // compared with an evaluation that did not pass through the command line.
  RunParameters settings;
  settings.network = NetworkSource::file(kEndToEnd);
  settings.weighting_model = WeightingModel::IC;
  settings.pp = 0.5f;
  settings.undirected = false;
  // The lookup's result is dereferenced unchecked, so each model in the table of cases must be a
  // name it knows.
  settings.diffusion_model = *diffusion_model_named(m.model);
  settings.T = 2;
  settings.alpha = 0.0f;
  settings.quality_factor = 0.5f;
  Loaded<RunNetwork> network = mount_network(settings, default_memory_limit());
  ASSERT_TRUE(network) << network.failure;
  // Written by hand, not read from the table. If the selection chose other seeds, the comparison
  // of the lines would fail.
  const std::int32_t seeds[] = {0, 4};
  EvaluationOptions options;
  options.runs = 40000;
  // It has to equal the --rng-seed given to the command, as must the number of runs. Both sides
  // then draw the same random numbers and the text can be compared exactly. The thread count is
  // left at its default here while the command asked for 3, so the estimate must not depend on it.
  options.rng_seed = 9;
  const Evaluation e = evaluate_spread(*network.value, settings, seeds, options);
  std::string lines = evaluation_text(e);
  EXPECT_EQ(mask_times(c.out), mask_times(plain.out + lines));

  // The estimate is random but its seed is fixed, so the outcome repeats from run to run. Five
  // standard errors leave ample room for a correct estimator and still catch a wrong formula: over
  // 40000 runs the error is the deviation of a single run divided by 200.
  EXPECT_LE(std::abs(e.spread.mean - m.spread), 5 * e.spread.standard_error);
  EXPECT_LE(std::abs(e.activated.mean - m.activated), 5 * e.activated.standard_error);

  // The same seeds from a file, without a selection, give the same lines.
  const std::string list = temp_file("seeds_" + m.model + ".txt", "# chosen\n0\n4 0\n");
  // Built afresh, because args already holds the options of the first evaluation.
  args = end_to_end_args(m.model);
  for (const char* a : {"--evaluate-seeds", list.c_str(), "--evaluate", "40000",
                               "--rng-seed", "9"})
    args.push_back(a);
  Cli given = run(args);
  ASSERT_EQ(given.status, 0) << given.err;
  // The list holds a comment, two ids on one line and node 0 twice, and still counts as 2 seeds.
  // No times are masked, since without a selection the output is only the list's echo and the
  // estimate. No thread count is given either, and the lines must still be the same.
  EXPECT_EQ(given.out, "Seed list : " + list + " (2 seeds)\n" + lines);
}

// Each pair is the sum of the terms derived above. For lt the two seeds give 2, nodes 1 and 2 give
// 0.5 each and node 3 gives 0.75, in all 3.75. For ticn the positive nodes are 1 + 0.375 + 0.375 +
// 0.390625 = 2.140625.
INSTANTIATE_TEST_SUITE_P(Models, CliEvaluate,
                         ::testing::Values(ModelCase{"ic", 3.625, 3.625},
                                           ModelCase{"icn", 1.390625, 3.625},
                                           ModelCase{"tic", 4.3125, 4.3125},
                                           ModelCase{"ticn", 2.140625, 4.3125},
                                           ModelCase{"lt", 3.75, 3.75}),
                         [](const ::testing::TestParamInfo<ModelCase>& info) {
                           return info.param.model;
                         });

TEST(CliEvaluate, CertainSpreadHasNoErrorAndTheDefaultRunCount) {
  // One undirected entry under WC: both edges are certain.
  const std::string network = kData + "/single_entry/network.txt";
  Cli c = run({"--evaluate-seeds", temp_file("seed_one.txt", "1"), network});
  ASSERT_EQ(c.status, 0) << c.err;
  // Each run reaches both nodes, so the mean is 2 and the runs do not vary. The error is still
  // printed, as 0, because many runs were made. The run count was not given, so 10000 is the
  // default.
  EXPECT_NE(c.out.find("(1 seed)\nExpected spread : 2 \u00b1 0 (10000 runs)\n"),
            std::string::npos)
      << c.out;
}

// A standard error is estimated from the differences between runs, and a single run has none. The
// sign must then be left out, not printed with 0, which would claim certainty. One model with
// signed nodes and one without are tried.
TEST(CliEvaluate, OneRunShowsNoStandardError) {
  const std::string network = kData + "/single_entry/network.txt";
  for (const char* model : {"ic", "ticn"}) {
    Cli c = run({"--evaluate-seeds", temp_file("seed_one.txt", "1"), "--evaluate", "1",
                 "--model", model, network});
    ASSERT_EQ(c.status, 0) << c.err;
    EXPECT_EQ(c.out.find("\u00b1"), std::string::npos) << c.out;
    EXPECT_NE(c.out.find("(1 run)\n"), std::string::npos) << c.out;
  }
}

// --certify: the certificate's lines follow the seed table and the estimate,
// for chosen seeds and for a seed list, the same for every thread count; the
// rounds go to stderr.
TEST(CliCertify, FollowsTheSeedTableAndTheEstimateForChosenSeedsAndForASeedList) {
  const std::string sample = std::string(CORVANE_SAMPLE_NETWORK);
  // Three ids but two distinct seeds, which the check on the best possible spread below relies on.
  const std::string list = temp_file("certify_seeds.txt", "3\n7 3\n");
  // The cases differ in which parts come before the certificate: table and estimate, table alone,
  // or estimate alone.
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{sample, "-k", "3", "--evaluate", "50"},
        std::vector<std::string>{sample, "--model", "tic", "-k", "3"},
        std::vector<std::string>{sample, "--evaluate-seeds", list, "--evaluate", "50"}}) {
    // The two commands differ only in their thread count, so a difference in the masked output can
    // come only from how the work was divided.
    std::vector<std::string> one = args, three = args;
    for (const char* a : {"--certify", "--confidence", "0.9", "--threads", "1"}) one.push_back(a);
    for (const char* a : {"--certify", "--confidence", "0.9", "--threads", "3"}) three.push_back(a);
    Cli a = run(one), b = run(three);
    ASSERT_EQ(a.status, 0) << a.err;
    EXPECT_EQ(mask_times(a.out), mask_times(b.out));
    // A line per round on stderr, a terminal or not.
    EXPECT_EQ(a.err.rfind("Certify round 1/8: 2 \u00d7 65536 reverse samples", 0), 0u) << a.err;
    // Progress must stay out of stdout, so that a redirected result holds nothing but the results.
    EXPECT_EQ(a.out.find("Certify round"), std::string::npos) << a.out;
    // This position anchors the checks that follow. The confidence and the greedy seeds are
    // searched from here on, so earlier text cannot satisfy them.
    const std::size_t line = a.out.find("Certified : the seeds reach at least ");
    ASSERT_NE(line, std::string::npos) << a.out;
    EXPECT_NE(a.out.find("90 % confidence", line), std::string::npos) << a.out;
    EXPECT_NE(a.out.find("\nGreedy seeds : ", line), std::string::npos) << a.out;
    // A seed list prints no table and the second case asks for no estimate. Either position may
    // therefore be npos, and the order is checked only for the parts that are there.
    const std::size_t table = a.out.find(test::kTableHeader);
    const std::size_t estimate = a.out.find("Expected spread : ");
    if (table != std::string::npos) {
      EXPECT_LT(table, line);
    }
    if (estimate != std::string::npos) {
      EXPECT_LT(estimate, line);
    }
  }
  const std::string seeds_of_list = run({sample, "--evaluate-seeds", list, "--certify"}).out;
  EXPECT_NE(seeds_of_list.find("best possible spread of 2 seeds"), std::string::npos)
      << "k is the number of distinct seeds in the list";
  // With k 0 there are no seeds to bound, and the command says so in place of printing bounds.
  EXPECT_NE(run({sample, "-k", "0", "--certify"}).out.find("Certified : nothing to certify"),
            std::string::npos);
  // A given sample count replaces the doubling: the certificate reports exactly twice 5000 samples
  // and no word about a time budget.
  const std::string fixed = run({sample, "-k", "3", "--certify", "--certify-samples", "5000"}).out;
  EXPECT_NE(fixed.find("confidence, 2 \u00d7 5000 reverse samples)\n"), std::string::npos) << fixed;
  EXPECT_EQ(fixed.find("stopped the doubling"), std::string::npos) << fixed;
  // The budget is spent long before the first round can end, yet that round of 2 × 65536 samples
  // is still reported. The budget thus stops further doubling but does not take away the
  // certificate.
  const std::string timed = run({sample, "-k", "3", "--certify", "--certify-seconds", "1e-9"}).out;
  EXPECT_NE(timed.find("Certified : the time budget stopped the doubling at 2 \u00d7 65536 "
                       "reverse samples; more time may tighten the bounds\n"),
            std::string::npos)
      << timed;
}

// --refine: the design's output is unchanged up to the table Refined seeds,
// which follows the estimate and any certificate lines; the refined seeds'
// estimate (same evaluator and rng seed) comes between their table and their
// certificate line; the same on 1 and 3 threads.
TEST(CliRefine, FollowsTheResultsTextWithTheRefinedSeedsTableEstimateAndLine) {
  const std::string sample = std::string(CORVANE_SAMPLE_NETWORK);
  const std::string list = temp_file("refine_seeds.txt", "3\n7 3\n");
  // The import also writes the ids beside this file, under the same name with .ids added, and the
  // last case reads them from there.
  const std::string network = ::testing::TempDir() + "refine_original_ids.txt";
  ASSERT_EQ(run({"--import-edge-list", kSnap + "/edges.txt", network}).status, 0);
  // Describes one command without --refine and what its own output holds, from which the test
  // knows what to expect around the refined table.
  struct Case {
    std::string name;
    std::vector<std::string> args;
    bool certify;
    // Only whether it is above zero matters below: a command that asked for an estimate must get a
    // second one for the refined seeds, and one that did not must get none.
    int estimates;  // Expected spread lines before the refined seeds' table
    std::string header;
  };
  const std::vector<Case> cases = {
      {"plain", {sample, "-k", "3"}, false, 0, "rank\tnode_id\n"},
      {"certify", {sample, "-k", "3", "--certify"}, true, 0, "rank\tnode_id\n"},
      {"evaluate", {sample, "-k", "3", "--evaluate", "50"}, false, 1, "rank\tnode_id\n"},
      {"seed list", {sample, "--evaluate-seeds", list, "--evaluate", "50"}, false, 1,
       "rank\tnode_id\n"},
      {"original ids", {network, "--directed", "-k", "2", "--original-ids", network + ".ids"},
       false, 0, "rank\tnode_id\toriginal_id\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // This is the command as it stands, without --refine. Its output is what the refined run must
    // reproduce before its extra table.
    const Cli design = run(c.args);
    std::vector<std::string> one = c.args, three = c.args;
    // The sample count is fixed, so the closing line can be checked for exactly 2 × 5000 samples
    // and no run depends on a time budget.
    for (const char* a : {"--refine", "--certify-samples", "5000", "--threads", "1"})
      one.push_back(a);
    for (const char* a : {"--refine", "--certify-samples", "5000", "--threads", "3"})
      three.push_back(a);
    const Cli a = run(one), b = run(three);
    ASSERT_EQ(a.status, 0) << a.err;
    EXPECT_EQ(mask_times(a.out), mask_times(b.out));
    // The searched text runs from the title through the header into rank 0 of the first row, so a
    // table with a wrong header or without rows is not found.
    const std::size_t table = a.out.find("\nRefined seeds\n" + c.header + "0\t");
    ASSERT_NE(table, std::string::npos) << a.out;
    const std::string before = a.out.substr(0, table);
    // The certify case is left out because the design run took no --certify-samples. Its
    // certificate rests on other sample counts than the 5000 used here, so the lines differ
    // rightly. The next check still asks that the certificate is there.
    if (!c.certify) {
      EXPECT_EQ(mask_times(before), mask_times(design.out));
    }
    EXPECT_EQ(before.find("Certified : the seeds reach") != std::string::npos, c.certify);
    const std::string after = a.out.substr(table);
    const std::size_t line = after.find("Refined : the refined seeds reach at least ");
    ASSERT_NE(line, std::string::npos) << a.out;
    EXPECT_NE(after.find("confidence, 2 \u00d7 5000 reverse samples)\n", line), std::string::npos);
    // The first newline after the start of the line must be the last character of the output, so
    // nothing may be printed behind it.
    EXPECT_EQ(after.find('\n', line), after.size() - 1) << "the line ends the output";
    const std::size_t estimate = after.find("Expected spread : ");
    EXPECT_EQ(estimate != std::string::npos, c.estimates > 0) << a.out;
    if (estimate != std::string::npos) {
      EXPECT_LT(estimate, line);
    }
    if (c.name == "original ids") {
      // The position in this list is the node number: node 2, for example, was 10 in the edge
      // list.
      const std::vector<std::string> original = {"3", "7", "10", "20", "1000000000000"};
      // Cuts out the rows alone, from the end of the header to the start of the closing line. This
      // case has no estimate, so nothing else stands between the two.
      std::istringstream rows(after.substr(after.find(c.header) + c.header.size(),
                                           line - after.find(c.header) - c.header.size()));
      std::string rank, node, id;
      int count = 0;
      // A row is read as rank, node and original id, split at the tabs. The loop ends with the
      // text.
      while (std::getline(rows, rank, '\t') && std::getline(rows, node, '\t') &&
             std::getline(rows, id)) {
        EXPECT_EQ(id, original[std::stoi(node)]);
        ++count;
      }
      // Without this count a loop that read no row would pass, since its checks would never run.
      // The command asked for k 2.
      EXPECT_EQ(count, 2);
    }
  }
}

TEST(CliImport, WritesTheNetworkAndItsIdsAndReportsTheCounts) {
  const std::string out = ::testing::TempDir() + "cli_import.txt";
  Cli c = run({"--import-edge-list", kSnap + "/edges.txt", out});
  ASSERT_EQ(c.status, 0) << c.err;
  // The counts and both files are compared whole with stored expectations, so a change in the
  // order of the nodes shows as well as a wrong count.
  EXPECT_EQ(c.out, "Nodes : 5\nEntries : 8\nSkipped lines : 7\n");
  EXPECT_EQ(c.err, "");
  EXPECT_EQ(read_text(out), read_text(kSnap + "/expected_network.txt"));
  EXPECT_EQ(read_text(out + ".ids"), read_text(kSnap + "/expected_ids.txt"));
}

// Imported ids: 3 7 10 20 10^12 are nodes 0..4.
TEST(CliOriginalIds, SeedTableResultAndSeedListUseTheOriginalIds) {
  const std::string network = ::testing::TempDir() + "original_ids.txt";
  ASSERT_EQ(run({"--import-edge-list", kSnap + "/edges.txt", network}).status, 0);
  const std::string ids = network + ".ids";
  // Lists the ids in the order of the nodes, so indexing it by a node number gives the id that the
  // second run must show.
  const std::vector<std::string> original = {"3", "7", "10", "20", "1000000000000"};
  const std::string dense_result = ::testing::TempDir() + "dense_result.txt";
  const std::string shown_result = ::testing::TempDir() + "shown_result.txt";
  // Both commands make the same selection and differ only in the result file and in how the nodes
  // are shown. One output can therefore be turned into the other by translation alone.
  Cli dense = run({network, "--directed", "-k", "3", "--result", dense_result});
  Cli shown = run({network, "--directed", "-k", "3", "--result", shown_result,
                   "--original-ids", ids});
  ASSERT_EQ(dense.status, 0) << dense.err;
  ASSERT_EQ(shown.status, 0) << shown.err;

  // Translate every seed row and result line of the dense run by hand.
  auto translate = [&](const std::string& text, bool rows) {
    // Works line by line in one of two modes. For the printed output only the rows of the seed
    // table change: "1", "4" and a time, split by tabs, become "1", "1000000000000" and the same
    // time. For a result file each line changes.
    std::istringstream in(text);
    std::string out, line;
    bool table = false;
    while (std::getline(in, line)) {
      // Rows are translated only from this header on, so numbers in the lines before it stay as
      // they are.
      if (line == "index\tnode_id\ttime") table = true;
      std::istringstream fields(line);
      std::string a, b, c;
      if (rows && table && std::getline(fields, a, '\t') && std::getline(fields, b, '\t') &&
          std::getline(fields, c) && test::all_digits(a) && test::all_digits(b))
        line = a + "\t" + original[std::stoi(b)] + "\t" + c;
      // A result line starts with its kind. An edge names two nodes and both are translated. In
      // the other lines only the first number is a node, and the value after it is kept as text.
      if (!rows) {
        std::istringstream words(line);
        std::string kind, x, y;
        words >> kind >> x >> y;
        line = kind + " " + original[std::stoi(x)] + " " +
               (kind == "edge" ? original[std::stoi(y)] : y);
      }
      // A newline is added to every line, so the compared texts must end with one themselves.
      out += line + "\n";
    }
    return out;
  };
  EXPECT_EQ(mask_times(shown.out), mask_times(translate(dense.out, true)));
  // This id does not fit in 32 bits, so its presence shows that ids are carried at full width. It
  // also makes sure that the translation had something to do in the table.
  EXPECT_NE(shown.out.find("\t1000000000000\t"), std::string::npos) << shown.out;
  EXPECT_EQ(read_text(shown_result), translate(read_text(dense_result), false));

  // The ids 1000000000000 and 20 are nodes 4 and 3, so both commands evaluate the same seeds,
  // given in the same order.
  Cli by_original = run({network, "--directed", "--original-ids", ids, "--evaluate-seeds",
                         temp_file("original_seeds.txt", "1000000000000 20\n"), "--evaluate",
                         "2000"});
  Cli by_dense = run({network, "--directed", "--evaluate-seeds",
                      temp_file("dense_seeds.txt", "4 3\n"), "--evaluate", "2000"});
  ASSERT_EQ(by_original.status, 0) << by_original.err;
  ASSERT_EQ(by_dense.status, 0) << by_dense.err;
  // The first line names the seed file, which differs between the two runs, so the comparison
  // starts at the first newline.
  EXPECT_EQ(by_original.out.substr(by_original.out.find('\n')),
            by_dense.out.substr(by_dense.out.find('\n')));
}

// --draw-svg replaces its file whole, with the file's mode, and leaves no
// temporary file; the seeds are named by their original ids; every thread
// count gives the same bytes.
TEST(CliDrawSvg, ReplacesTheFileWholeAndNamesTheSeedsByTheirOriginalIds) {
  // The test needs a folder of its own, because it later compares the full list of names in it. In
  // the shared scratch folder other tests' files would appear there.
  test::ScratchFolder folder;
  const std::string network = folder.path("net.txt");
  ASSERT_EQ(run({"--import-edge-list", kSnap + "/edges.txt", network}).status, 0);
  const std::vector<std::string> original = {"3", "7", "10", "20", "1000000000000"};
  const std::string svg = folder.path("p.svg"), again = folder.path("q.svg");
  // The earlier content and the unusual mode exist so that the replacement can be told apart from
  // a new file: the old text must be gone and the mode must remain.
  test::write_file(svg, "an earlier picture");
  ASSERT_EQ(chmod(svg.c_str(), 0640), 0);
  // Draws the same picture with a chosen number of threads into a chosen file. The other picture,
  // p.png, is written by each call as well.
  auto drawn = [&](const char* threads, const std::string& file) {
    return run({network, "--directed", "-k", "2", "--threads", threads, "--original-ids",
                network + ".ids", "--draw", folder.path("p.png"), "--draw-svg", file});
  };
  const Cli c = drawn("1", svg);
  ASSERT_EQ(c.status, 0) << c.err;
  EXPECT_EQ(c.err, "");
  // The whole folder is listed, so a leftover temporary file under any name would fail here. The
  // second drawing has not been made yet, which is why q.svg is missing.
  EXPECT_EQ(folder.names(),
            (std::vector<std::string>{"net.txt", "net.txt.ids", "p.png", "p.svg"}));
  EXPECT_EQ(test::mode_of(svg), 0640u);
  const std::string text = test::read_file(svg);
  EXPECT_EQ(text.rfind("<?xml", 0), 0u);
  // The closing tag and its newline are 7 characters. Finding them at the very end shows that the
  // document was written to its end.
  EXPECT_EQ(text.substr(text.size() - 7), "</svg>\n");
  // The first seed of the table, by its original id.
  const std::size_t row = c.out.find(test::kTableHeader) + test::kTableHeader.size();
  // The first row starts with "0" and a tab, so the id begins two characters in and runs to the
  // next tab.
  const std::string first = c.out.substr(row + 2, c.out.find('\t', row + 2) - row - 2);
  // Finds the node number behind the printed id, which the title in the picture must name beside
  // it. An id outside the list would give 5, the list's length, and stop the test on the next
  // line.
  const auto node = std::find(original.begin(), original.end(), first) - original.begin();
  ASSERT_LT(node, 5) << c.out;
  EXPECT_NE(text.find("xlink:title=\"node " + std::to_string(node) + ", original id " + first +
                      ", influence "),
            std::string::npos);
  EXPECT_NE(text.find(", seed 1 of 2\""), std::string::npos);
  EXPECT_NE(text.find(">" + first + "</text>"), std::string::npos);
  ASSERT_EQ(drawn("3", again).status, 0);
  // Compares inside EXPECT_TRUE, so a difference does not print two whole pictures.
  EXPECT_TRUE(test::read_file(again) == text);
}

// One rejected command with the files it needs. The name also goes into the paths of those files,
// so cases with different names do not touch each other's input.
struct Rejected {
  std::string name;
  std::vector<std::string> args;  // "@x" is replaced by the temporary file named x
  // Pairs of a short name and a content. Only names listed here are written to disk and replaced
  // in the texts.
  std::vector<std::pair<std::string, std::string>> files;
  int status;
  // "@x" replaced likewise. Usage errors: the start of the message after
  // "corvane-cli: ". kReaderReport: the network reader's report of @net.
  std::string err;
};

// A marker, not a text the program prints. The test recognises it and fetches the real report from
// the reader, so the reader's wording is not repeated here.
const std::string kReaderReport = "reader's report";
// A memory limit's report: only its first line is checked.
const std::string kMemoryReport = "Memory Error!\n";

void PrintTo(const Rejected& r, std::ostream* os) { *os << r.name; }

// Puts the paths of the case's files in place of their keys. In case id_twice, "@ids" becomes the
// scratch folder followed by rejected_id_twice_ids. A key without a listed file stays as written,
// so "@missing" reaches the program literally and the expected message holds the same text. No
// listed name may be the beginning of another key in the case, or that key would be replaced in
// part.
std::string with_files(std::string text, const Rejected& r) {
  for (const auto& [name, content] : r.files) {
    const std::string key = "@" + name;
    const std::string path = ::testing::TempDir() + "rejected_" + r.name + "_" + name;
    for (std::size_t at; (at = text.find(key)) != std::string::npos;)
      text.replace(at, key.size(), path);
  }
  return text;
}

class CliRejects : public ::testing::TestWithParam<Rejected> {};

TEST_P(CliRejects, WithItsStatusAndReportOnStderr) {
  const Rejected& r = GetParam();
  // The files must exist before the command runs, under the same path that with_files builds. The
  // two expressions have to be changed together.
  for (const auto& [name, content] : r.files)
    temp_file("rejected_" + r.name + "_" + name, content);
  std::vector<std::string> args;
  for (const std::string& a : r.args) args.push_back(with_files(a, r));
  Cli c = run(args);
  EXPECT_EQ(c.status, r.status) << c.err;
  // A usage error must leave stdout empty. Its message is checked by its beginning only, so the
  // case may give just the part that matters.
  if (r.status == exit_usage) {
    EXPECT_EQ(c.out, "");
    EXPECT_EQ(c.err.rfind("corvane-cli: " + with_files(r.err, r), 0), 0u) << c.err;
    // After the first newline only the pointer to the help may follow, which also holds the
    // message itself to a single line.
    EXPECT_EQ(c.err.substr(c.err.find('\n') + 1), test::kHelpPointer) << c.err;
  } else if (r.err == kMemoryReport) {
    EXPECT_EQ(c.err.rfind(kMemoryReport, 0), 0u) << c.err;
  } else if (r.err == kReaderReport) {
    // The expected text comes from reading the same bad file directly, so the command must pass on
    // the reader's report without adding to it or cutting it.
    const std::string net = with_files("@net", r);
    EXPECT_EQ(c.err, failure_report(read_edge_list(net).failure));
  } else {
    // The remaining reports are compared in full, with the paths filled in on the expected side
    // too.
    EXPECT_EQ(c.err, with_files(r.err, r));
  }
}

// The smallest network the cases need: two nodes and one entry from 0 to 1. Node 2 and ids files
// that do not hold two entries are therefore already wrong.
const std::string kNet = "2 1\n0 1\n";

// Many cases sit just past a limit. Two entries of 0.6 sum in single precision to 1.20000005,
// above the 1 that LT allows, and 2147483649 samples is one more than 2^31. Confidence is refused
// at both ends, 0 and 1. The cases on replaced files name one path twice, which must be refused
// with status exit_usage and a message naming both options, the later one first.
INSTANTIATE_TEST_SUITE_P(
    Inputs, CliRejects,
    ::testing::Values(
        Rejected{"seed_not_an_id", {"@net", "--evaluate-seeds", "@seeds"},
                 {{"net", kNet}, {"seeds", "0\n1 x1\n"}}, exit_list_error,
                 "corvane-cli: @seeds line 2: \"x1\" is not an id.\n"},
        Rejected{"seed_outside_network", {"@net", "--evaluate-seeds", "@seeds"},
                 {{"net", kNet}, {"seeds", "# c\n2\n"}}, exit_list_error,
                 "corvane-cli: @seeds line 2: node 2 is not in the network (nodes 0 to 1).\n"},
        Rejected{"seed_list_missing", {"@net", "--evaluate-seeds", "@missing"}, {{"net", kNet}},
                 exit_list_error, "corvane-cli: @missing: cannot be opened.\n"},
        Rejected{"seed_not_an_original_id",
                 {"@net", "--evaluate-seeds", "@seeds", "--original-ids", "@ids"},
                 {{"net", kNet}, {"seeds", "10\n30\n"}, {"ids", "10\n20\n"}}, exit_list_error,
                 "corvane-cli: @seeds line 2: 30 is not an id of @ids.\n"},
        Rejected{"ids_too_few", {"@net", "--original-ids", "@ids"},
                 {{"net", kNet}, {"ids", "10\n"}}, exit_list_error,
                 "corvane-cli: @ids: 1 ids, but @net has 2 nodes.\n"},
        Rejected{"ids_too_few_for_a_seed_list",
                 {"@net", "--evaluate-seeds", "@seeds", "--original-ids", "@ids"},
                 {{"net", kNet}, {"seeds", "10\n"}, {"ids", "10\n"}}, exit_list_error,
                 "corvane-cli: @ids: 1 ids, but @net has 2 nodes.\n"},
        Rejected{"id_twice", {"@net", "--original-ids", "@ids", "--evaluate", "10"},
                 {{"net", kNet}, {"ids", "10\n10\n"}}, exit_list_error,
                 "corvane-cli: @ids line 2: the id 10 is listed twice.\n"},
        Rejected{"seed_list_on_a_bad_network", {"@net", "--evaluate-seeds", "@seeds"},
                 {{"net", "2 1\n0 5\n"}, {"seeds", "0\n"}}, exit_network_error, kReaderReport},
        Rejected{"lt_in_weights_above_one",
                 {"@net", "--model", "lt", "--weighting", "ic", "--pp", "0.6", "--evaluate", "5"},
                 {{"net", "3 2\n0 2\n1 2\n"}}, exit_network_error,
                 "Network Error!\n@net: the in-weights of node 2 sum to 1.20000005 (2 entries of "
                 "pp 0.6 each), more than the 1 that the LT model allows.\n"},
        Rejected{"lt_seed_list_with_in_weights_above_one",
                 {"@net", "--model", "lt", "--weighting", "ic", "--pp", "0.6", "--evaluate-seeds",
                  "@seeds"},
                 {{"net", "3 2\n0 2\n1 2\n"}, {"seeds", "0\n"}}, exit_network_error,
                 "Network Error!\n@net: the in-weights of node 2 sum to 1.20000005 (2 entries of "
                 "pp 0.6 each), more than the 1 that the LT model allows.\n"},
        Rejected{"seed_list_over_the_memory_limit",
                 {"@net", "--evaluate-seeds", "@seeds", "--memory-limit", "1"},
                 {{"net", kNet}, {"seeds", "0\n"}}, exit_memory_limit, kMemoryReport},
        Rejected{"import_bad_line", {"--import-edge-list", "@edges", "@out"},
                 {{"edges", "1 2\n3 four\n"}}, exit_network_error,
                 "Network Error!\n@edges line 2: \"3 four\" does not start with two integer "
                 "ids.\n"},
        Rejected{"import_unwritable", {"--import-edge-list", "@edges", "/nonexistent/dir/out"},
                 {{"edges", "1 2\n"}}, exit_output_error,
                 "corvane-cli: /nonexistent/dir/out cannot be written.\n"},
        Rejected{"evaluate_zero", {"@net", "--evaluate", "0"}, {{"net", kNet}}, exit_usage,
                 "--evaluate"},
        Rejected{"evaluate_not_a_count", {"@net", "--evaluate", "many"}, {{"net", kNet}},
                 exit_usage, "--evaluate"},
        Rejected{"negative_rng_seed", {"@net", "--evaluate", "5", "--rng-seed", "-1"},
                 {{"net", kNet}}, exit_usage, "--rng-seed"},
        Rejected{"seed_list_with_result", {"@net", "--evaluate-seeds", "@net", "--result", "r"},
                 {{"net", kNet}}, exit_usage, ""},
        Rejected{"import_with_network", {"@net", "--import-edge-list", "@net", "@out"},
                 {{"net", kNet}}, exit_usage, ""},
        Rejected{"import_one_file", {"--import-edge-list", "@net"}, {{"net", kNet}}, exit_usage,
                 "--import-edge-list"},
        Rejected{"certify_icn", {"@net", "--model", "icn", "--certify"}, {{"net", kNet}},
                 exit_usage, "--certify: The certificate is offered for the IC, t-IC and LT"},
        Rejected{"certify_ticn", {"@net", "--model", "ticn", "--certify"}, {{"net", kNet}},
                 exit_usage, "--certify: The certificate is offered for the IC, t-IC and LT"},
        Rejected{"confidence_one", {"@net", "--certify", "--confidence", "1"}, {{"net", kNet}},
                 exit_usage, "--confidence: 1 is not a number between 0 and 1"},
        Rejected{"confidence_zero", {"@net", "--certify", "--confidence=0"}, {{"net", kNet}},
                 exit_usage, "--confidence: 0 is not a number between 0 and 1"},
        Rejected{"confidence_not_a_number", {"@net", "--certify", "--confidence", "0.9x"},
                 {{"net", kNet}}, exit_usage, "--confidence: 0.9x is not a number between 0 and 1"},
        Rejected{"confidence_without_certify", {"@net", "--confidence", "0.9"}, {{"net", kNet}},
                 exit_usage, "--confidence requires --certify or --refine"},
        Rejected{"certify_samples_zero", {"@net", "--certify", "--certify-samples", "0"},
                 {{"net", kNet}}, exit_usage, "--certify-samples: 0 is too small (at least 1)"},
        Rejected{"certify_samples_above_2_31", {"@net", "--certify", "--certify-samples=2147483649"},
                 {{"net", kNet}}, exit_usage, "--certify-samples: 2147483649 is too large (at most 2147483648)"},
        Rejected{"certify_samples_without_certify", {"@net", "--certify-samples", "1000"},
                 {{"net", kNet}}, exit_usage, "--certify-samples requires --certify or --refine"},
        Rejected{"certify_seconds_zero", {"@net", "--certify", "--certify-seconds", "0"},
                 {{"net", kNet}}, exit_usage,
                 "--certify-seconds: 0 is not a positive number of seconds"},
        Rejected{"certify_seconds_not_a_number", {"@net", "--certify", "--certify-seconds", "2s"},
                 {{"net", kNet}}, exit_usage,
                 "--certify-seconds: 2s is not a positive number of seconds"},
        Rejected{"certify_seconds_without_certify", {"@net", "--certify-seconds", "5"},
                 {{"net", kNet}}, exit_usage, "--certify-seconds requires --certify or --refine"},
        Rejected{"certify_an_import", {"--import-edge-list", "@net", "@out", "--certify"},
                 {{"net", kNet}}, exit_usage, ""},
        Rejected{"refine_icn", {"@net", "--model", "icn", "--refine"}, {{"net", kNet}},
                 exit_usage, "--refine: The refined seeds are offered for the IC, t-IC and LT models"},
        Rejected{"refine_ticn", {"@net", "--model", "ticn", "--refine"}, {{"net", kNet}},
                 exit_usage, "--refine: The refined seeds are offered for the IC, t-IC and LT models"},
        Rejected{"refine_an_import", {"--import-edge-list", "@net", "@out", "--refine"},
                 {{"net", kNet}}, exit_usage, ""},
        Rejected{"result_replacing_the_network", {"@net", "--result", "@net"}, {{"net", kNet}},
                 exit_usage, "--result @net names the same file as NETWORK_FILE @net."},
        Rejected{"draw_replacing_the_result", {"@net", "--result", "@r", "--draw", "@r"},
                 {{"net", kNet}}, exit_usage, "--draw @r names the same file as --result @r."},
        Rejected{"draw_svg_replacing_the_network", {"@net", "--draw-svg", "@net"},
                 {{"net", kNet}}, exit_usage,
                 "--draw-svg @net names the same file as NETWORK_FILE @net."},
        Rejected{"draw_svg_replacing_the_picture", {"@net", "--draw", "@p", "--draw-svg", "@p"},
                 {{"net", kNet}}, exit_usage, "--draw-svg @p names the same file as --draw @p."},
        Rejected{"draw_svg_of_a_seed_list", {"@net", "--evaluate-seeds", "@net", "--draw-svg", "s"},
                 {{"net", kNet}}, exit_usage, ""},
        Rejected{"draw_svg_unwritable", {"@net", "--draw-svg", "/nonexistent/dir/p.svg"},
                 {{"net", kNet}}, exit_output_error,
                 "corvane-cli: drawing failed: /nonexistent/dir/p.svg cannot be written.\n"},
        Rejected{"result_replacing_the_ids", {"@net", "--original-ids", "@ids", "--result", "@ids"},
                 {{"net", kNet}, {"ids", "10\n20\n"}}, exit_usage,
                 "--result @ids names the same file as --original-ids @ids."},
        Rejected{"import_replacing_its_input", {"--import-edge-list", "@edges", "@edges"},
                 {{"edges", "1 2\n"}}, exit_usage,
                 "--import-edge-list @edges names the same file as --import-edge-list @edges."}),
    [](const ::testing::TestParamInfo<Rejected>& info) { return info.param.name; });

}  // namespace
}  // namespace corvane
