// corvane-cli run in-process: options and defaults, usage and input errors,
// network file errors, the result file, and one hand-derived run per model.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "cli/cli_app.h"
#include "cli_support.h"
#include "network/models.h"
#include "runs/run_driver.h"

namespace corvane {
namespace {

using test::kData;
using test::kEndToEnd;
using test::kPhaseLog;
using test::kTableHeader;
using test::mask_times;
using test::read_text;

using test::Cli;
using test::run;

// TempDir() already ends in a separator on the usual platforms, so the name is appended directly.
// Tests share this directory, so two tests that may run together need different names.
std::string temp_path(const std::string& name) { return ::testing::TempDir() + name; }

// The echo after the "Network : " line when only a network is given. It is compared byte for byte,
// so a changed default or label has to be changed here too.
const std::string kDefaultEchoTail =
    "Weighting Model : WC\n"
    "Undirected graph\n"
    "IC model\n"
    "# of seeds : 50\n"
    "threshold : 0.005\n"
    "multiplier : 5\n";

// --- help and usage errors ----------------------------------------------------------

TEST(CliHelp, PrintsTheUsageOnStdoutAndSucceeds) {
  // No network is passed, yet the status must be 0: a request for help wins over the missing
  // network, which CliUsageError expects to fail with 2 when the argument list is empty.
  for (const char* flag : {"--help", "-h"}) {
    Cli c = run({flag});
    EXPECT_EQ(c.status, 0) << flag;
    EXPECT_NE(c.out.find("Usage: corvane-cli"), std::string::npos) << c.out;
    for (const char* option : {"--weighting", "--pp", "--directed", "--model", "-k", "--threshold",
                               "--multiplier", "-T", "--alpha", "--quality-factor", "--result"})
      EXPECT_NE(c.out.find(option), std::string::npos) << option;
    EXPECT_EQ(c.err, "");
  }
}

// The parameter is the whole argument list after the program name, which run() puts in front.
// Unlike CliUsageMessage, no network is added, so the list itself can be the one at fault.
class CliUsageError : public ::testing::TestWithParam<std::vector<std::string>> {};

// Checks the shape of the report without its wording: one prefixed line, then exactly the help
// pointer. Stdout must stay empty so that a caller reading results from it sees nothing.
TEST_P(CliUsageError, GivesAOneLineMessageAndALinePointingAtHelpOnStderr) {
  Cli c = run(GetParam());
  EXPECT_EQ(c.status, 2);
  EXPECT_EQ(c.out, "");
  std::size_t first_end = c.err.find('\n');
  // This has to stop the test: with npos, first_end + 1 would wrap to 0 and the substr below would
  // compare the whole text.
  ASSERT_NE(first_end, std::string::npos) << c.err;
  // rfind with position 0 can match only at the very start, so this is a "starts with" check that
  // does not scan the text.
  EXPECT_EQ(c.err.rfind("corvane-cli: ", 0), 0u) << c.err;
  // Comparing all that remains, instead of searching in it, is what limits the message to a single
  // line.
  EXPECT_EQ(c.err.substr(first_end + 1), test::kHelpPointer) << c.err;
}

// "--model=IC" fails although "ic" is a model, so model names are case-sensitive. "--weighting="
// shows that an empty value does not fall back to the default. The last two cases are conflicts
// between values that are each well formed: "-" for both the network and the seeds, and a result
// path equal to the network path, where writing the result would overwrite the input.
INSTANTIATE_TEST_SUITE_P(
    Arguments, CliUsageError,
    ::testing::Values(std::vector<std::string>{},
                      std::vector<std::string>{"-k", "3"},
                      std::vector<std::string>{kEndToEnd, "--bogus"},
                      std::vector<std::string>{kEndToEnd, "--model", "xyz"},
                      std::vector<std::string>{kEndToEnd, "--model=IC"},
                      std::vector<std::string>{kEndToEnd, "--weighting", "foo"},
                      std::vector<std::string>{kEndToEnd, "--weighting="},
                      std::vector<std::string>{kEndToEnd, "second_file.txt"},
                      std::vector<std::string>{kEndToEnd, "-k"},
                      std::vector<std::string>{"-", "--evaluate-seeds", "-"},
                      std::vector<std::string>{kEndToEnd, "--result", kEndToEnd}));

// The first line of a usage error says what is wrong with the value as given,
// and lists unexpected arguments in the order given.
struct UsageMessageCase {
  // Becomes the suffix of the test's name, so it must be unique in the table and made of letters,
  // digits and underscores only.
  const char* name;
  // These follow a valid network path, so the fault lies in them alone.
  std::vector<std::string> args;
  // The expected first line without its "corvane-cli: " prefix and without the newline.
  std::string message;
};

// googletest finds this overload by argument-dependent lookup, so it must stay in the namespace of
// the type. Without it, failures would show the parameter as raw bytes.
void PrintTo(const UsageMessageCase& c, std::ostream* os) { *os << c.name; }

class CliUsageMessage : public ::testing::TestWithParam<UsageMessageCase> {};

TEST_P(CliUsageMessage, NamesTheFault) {
  std::vector<std::string> args = {kEndToEnd};
  args.insert(args.end(), GetParam().args.begin(), GetParam().args.end());
  Cli c = run(args);
  EXPECT_EQ(c.status, 2);
  // If stderr held no newline, find would return npos and substr would take the whole text, so a
  // missing line end gives a readable mismatch here and no exception.
  EXPECT_EQ(c.err.substr(0, c.err.find('\n')), "corvane-cli: " + GetParam().message);
}

// The byte counts sit at the edges of 64-bit arithmetic. G is 2^30, so 17179869184G is 2^34 x 2^30
// = 2^64, which would wrap to 0, and one more G would wrap to 1G, a believable limit. 8589934592G
// is 2^63, one more than a signed 64-bit integer holds. The twenty-digit numbers exceed 2^64
// before a suffix is applied, and must still be called too large, with their digits repeated as
// typed. After "--", "-k" counts as a plain argument, and the separator itself is listed.
INSTANTIATE_TEST_SUITE_P(
    Values, CliUsageMessage,
    ::testing::Values(
        UsageMessageCase{"threads_word", {"--threads", "abc"}, "--threads: abc is not a whole number"},
        UsageMessageCase{"threads_fraction", {"--threads", "1.5"},
                         "--threads: 1.5 is not a whole number"},
        UsageMessageCase{"threads_zero", {"--threads", "0"}, "--threads: 0 is too small (at least 1)"},
        UsageMessageCase{"threads_many", {"--threads", "99999999999999999999"},
                         "--threads: 99999999999999999999 is too large (at most 4096)"},
        UsageMessageCase{"evaluate_exponent", {"--evaluate", "1e3"},
                         "--evaluate: 1e3 is not a whole number"},
        UsageMessageCase{"evaluate_empty", {"--evaluate="},
                         "--evaluate: the empty text is not a whole number"},
        UsageMessageCase{"evaluate_zero", {"--evaluate", "0"},
                         "--evaluate: 0 is too small (at least 1)"},
        UsageMessageCase{"bytes_wrapping_to_1G", {"--memory-limit", "17179869185G"},
                         "--memory-limit: 17179869185G is too large for a byte count"},
        UsageMessageCase{"bytes_wrapping_to_0", {"--memory-limit", "17179869184G"},
                         "--memory-limit: 17179869184G is too large for a byte count"},
        UsageMessageCase{"bytes_2_to_63", {"--memory-limit", "8589934592G"},
                         "--memory-limit: 8589934592G is too large for a byte count"},
        UsageMessageCase{"bytes_twenty_digits", {"--memory-limit", "99999999999999999999"},
                         "--memory-limit: 99999999999999999999 is too large for a byte count"},
        UsageMessageCase{"bytes_suffix", {"--memory-limit", "12Q"},
                         "--memory-limit: 12Q is not a byte count (digits, then K, M or G)"},
        UsageMessageCase{"extras_in_order", {"a", "b"},
                         "The following arguments were not expected: a b"},
        UsageMessageCase{"extras_after_separator", {"--", "-k"},
                         "The following arguments were not expected: -- -k"}),
    [](const auto& info) { return std::string(info.param.name); });

// --- input errors ------------------------------------------------------------------------

struct InputCase {
  // Used as the test name suffix, under the same limits as UsageMessageCase::name.
  const char* name;
  // The complete argument list; the network comes first and may be the empty string, which is
  // itself a fault here.
  std::vector<std::string> args;
  // What follows the "Input Error!" line: one line for each fault, with its newline.
  std::string report;
};

void PrintTo(const InputCase& c, std::ostream* os) { *os << c.name; }

class CliInputError : public ::testing::TestWithParam<InputCase> {};

// Input errors share status 2 with usage errors but go to stdout, and stderr stays empty. The
// exact comparison also shows that no echo of the settings comes before the report.
TEST_P(CliInputError, PrintsTheReportOnStdoutAndExitsWithTwo) {
  Cli c = run(GetParam().args);
  EXPECT_EQ(c.status, 2);
  EXPECT_EQ(c.out, "Input Error!\n" + GetParam().report);
  EXPECT_EQ(c.err, "");
}

// Faults are collected, not cut off at the first: "three_faults" expects lines for network, k and
// multiplier together. Text that is no number gives "check ... again", while a number out of range
// gets its own wording. "nan" and "inf" fall in the first group even though common float parsers
// accept them. A multiplier of one space is a fault, whereas an empty one is allowed, as
// EmptyMultiplierMeansNone shows. The model or weighting is set in the cases whose field is
// checked only under that choice.
INSTANTIATE_TEST_SUITE_P(
    Fields, CliInputError,
    ::testing::Values(
        InputCase{"empty_network", {""}, "check Network again.\n"},
        InputCase{"three_faults",
                  {"", "-k", "abc", "--multiplier=-2"},
                  "check Network again.\ncheck k again.\nmultiplier cannot have negative value.\n"},
        InputCase{"negative_k", {kEndToEnd, "-k", "-3"}, "k cannot have negative value.\n"},
        InputCase{"pp_under_ic", {kEndToEnd, "--weighting", "ic", "--pp", "abc"},
                  "check pp again.\n"},
        InputCase{"pp_above_one", {kEndToEnd, "--weighting=ic", "--pp=1.5"},
                  "pp can only have value ranged [0,1].\n"},
        InputCase{"empty_pp", {kEndToEnd, "--weighting=ic", "--pp="}, "check pp again.\n"},
        InputCase{"threshold_nan", {kEndToEnd, "--threshold", "nan"}, "check threshold again.\n"},
        InputCase{"multiplier_space", {kEndToEnd, "--multiplier", " "},
                  "check multiplier again.\n"},
        InputCase{"empty_T_for_tic", {kEndToEnd, "--model", "tic", "-T", ""}, "check T again.\n"},
        InputCase{"alpha_inf", {kEndToEnd, "--model", "ticn", "--alpha=inf"},
                  "check alpha again.\n"},
        InputCase{"quality_factor", {kEndToEnd, "--model=icn", "--quality-factor=1.5"},
                  "quality factor can only have value ranged [0,1].\n"}),
    [](const ::testing::TestParamInfo<InputCase>& info) { return std::string(info.param.name); });

// With the default weighting and model, none of these four fields is used, so unreadable text in
// them must not stop the run. The same "--pp abc" is an error in CliInputError once the weighting
// is ic.
TEST(CliOptions, FieldsOfOtherModelsAreNotChecked) {
  Cli c = run({kEndToEnd, "--pp", "abc", "-T", "x", "--alpha", "x", "--quality-factor", "x",
               "-k", "1"});
  EXPECT_EQ(c.status, 0) << c.out;
}

// --- options and defaults ---------------------------------------------------------------------

TEST(CliOptions, DefaultsAreTheWindowsInitialValues) {
  Cli c = run({kEndToEnd});
  EXPECT_EQ(c.status, 0) << c.err;
  const std::string echo = "Network : " + kEndToEnd + "\n" + kDefaultEchoTail;
  // The extra character takes in the blank line that ends the echo, so an additional settings line
  // after the multiplier would fail the test.
  EXPECT_EQ(c.out.substr(0, echo.size() + 1), echo + "\n") << c.out;
}

// A path that is no UTF-8 names its file byte for byte, in the reader and in
// the echo.
TEST(CliOptions, ANetworkPathThatIsNoUTF8IsReadAndShownAsGiven) {
  // The bytes 0xff and 0xfe occur nowhere in valid UTF-8, so a conversion of the path on its way
  // through the program would change or reject it.
  const std::string path = temp_path("net_\xff\xfe.txt");
  {
    // Binary mode keeps the line ends as they are. The inner block closes the stream, so the copy
    // is fully written before the run below reads it.
    std::ofstream copy(path, std::ios::binary);
    copy << read_text(kEndToEnd);
  }
  Cli c = run({path, "-k", "1"});
  EXPECT_EQ(c.status, 0) << c.err;
  const std::string echo = "Network : " + path + "\n";
  EXPECT_EQ(c.out.substr(0, echo.size()), echo);
  // The two paths differ in length, so each output is cut after its own path. What remains must be
  // equal once the times are masked, which shows that the same graph was read.
  EXPECT_EQ(mask_times(run({kEndToEnd, "-k", "1"}).out).substr(("Network : " + kEndToEnd).size()),
            mask_times(c.out).substr(("Network : " + path).size()));
  std::remove(path.c_str());
}

// Only the long options have an equals form here; -k and -T keep a separate value in both runs.
TEST(CliOptions, EqualsFormAndSeparateValueReadTheSame) {
  Cli separate = run({kEndToEnd, "--weighting", "ic", "--pp", "0.5", "--model", "ticn", "-k", "2",
                      "--threshold", "0.01", "--multiplier", "2", "-T", "3", "--alpha", "0.5",
                      "--quality-factor", "0.8"});
  Cli equals = run({kEndToEnd, "--weighting=ic", "--pp=0.5", "--model=ticn", "-k", "2",
                    "--threshold=0.01", "--multiplier=2", "-T", "3", "--alpha=0.5",
                    "--quality-factor=0.8"});
  ASSERT_EQ(separate.status, 0) << separate.err;
  EXPECT_EQ(mask_times(equals.out), mask_times(separate.out));
  EXPECT_EQ(equals.status, 0);
  // One search string across the consecutive lines pins their order as well as their values,
  // including pp on the weighting line.
  EXPECT_NE(separate.out.find("Weighting Model : IC, pp : 0.5\nUndirected graph\nt-IC-N model\n"
                              "# of seeds : 2\nthreshold : 0.01\nmultiplier : 2\nT : 3\n"
                              "alpha : 0.5\nQuality Factor : 0.8\n"),
            std::string::npos)
      << separate.out;
}

TEST(CliOptions, EmptyMultiplierMeansNone) {
  // k is 7 on a network of five nodes, so the run must use up its candidates, and the closing
  // message then tells how many there were.
  Cli c = run({kEndToEnd, "--multiplier=", "-k", "7"});
  EXPECT_EQ(c.status, 0);
  EXPECT_NE(c.out.find("\nmultiplier : 0\n"), std::string::npos) << c.out;
  // No candidate limit: all five nodes can be chosen.
  EXPECT_NE(c.out.find("Only 5 of 7 seeds could be chosen.\n"), std::string::npos) << c.out;
  // An empty separate argument must not be taken for a missing value, which is a usage error for
  // "-k" at the end of the line.
  Cli separate = run({kEndToEnd, "--multiplier", "", "-k", "7"});
  EXPECT_EQ(mask_times(separate.out), mask_times(c.out));
}

TEST(CliOptions, DirectedFlagAndModelsChangeTheEcho) {
  Cli c = run({kEndToEnd, "--directed", "--model", "tic"});
  EXPECT_NE(c.out.find("Directed graph\nt-IC model\n"), std::string::npos) << c.out;
  // Running the match on into "Mounting" shows that nothing is echoed after alpha, such as a
  // quality factor that this model does not use.
  EXPECT_NE(c.out.find("multiplier : 5\nT : 5\nalpha : 1\n\nMounting"), std::string::npos);
  Cli n = run({kEndToEnd, "--model", "icn"});
  EXPECT_NE(n.out.find("Undirected graph\nIC-N model\n"), std::string::npos) << n.out;
  EXPECT_NE(n.out.find("multiplier : 5\nQuality Factor : 0.9\n\nMounting"), std::string::npos);
}

// A quality factor of 1 multiplies probabilities by 1, so both models must give the same seeds and
// the same result file. The expected output is derived from the IC run, not written out.
TEST(CliOptions, ICNWithQualityFactorOneRunsLikeIC) {
  const std::string a = temp_path("ic_like_a.txt"), b = temp_path("ic_like_b.txt");
  Cli ic = run({kEndToEnd, "--weighting=ic", "--pp=0.3", "--result", a});
  Cli icn = run({kEndToEnd, "--weighting=ic", "--pp=0.3", "--model=icn", "--quality-factor=1",
                 "--result", b});
  ASSERT_EQ(ic.status, 0);
  ASSERT_EQ(icn.status, 0);
  std::string expected = mask_times(ic.out);
  // 9 is the length of "IC model\n". The weighting line cannot match first, because there "IC" is
  // followed by a comma.
  expected.replace(expected.find("IC model\n"), 9, "IC-N model\n");
  // The match begins at the newline that forms the blank line, so the inserted text lands right
  // after the multiplier line and the blank line stays behind it.
  expected.insert(expected.find("\nMounting"), "Quality Factor : 1\n");
  EXPECT_EQ(mask_times(icn.out), expected);
  EXPECT_EQ(read_text(b), read_text(a));
}

// --- network file errors --------------------------------------------------------------------

struct NetworkErrorCase {
  // Name of a directory under network_errors. It also goes into the test name, so it may hold only
  // letters, digits and underscores.
  std::string fixture;
  // The value for --model; the test below knows the echo of "ic" and "tic" only.
  std::string model;
};

void PrintTo(const NetworkErrorCase& c, std::ostream* os) { *os << c.fixture << " " << c.model; }

class CliNetworkError : public ::testing::TestWithParam<NetworkErrorCase> {};

TEST_P(CliNetworkError, LeavesEchoAndMountingOnStdoutAndTheReportOnStderr) {
  const std::string dir = kData + "/network_errors/" + GetParam().fixture;
  const std::string path = dir + "/network.txt";
  std::string line = read_text(dir + "/expected.txt");
  // expected.txt must contain the placeholder FILE, since replace throws out_of_range when find
  // returns npos. The real path depends on where the test data lies, so it cannot be stored in the
  // fixture.
  line.replace(line.find("FILE"), 4, path);
  const std::string result =
      temp_path("never_written_" + GetParam().fixture + "_" + GetParam().model + ".txt");
  // A file left by an earlier run would make the check for absence fail. Fixture and model are
  // both in the name, so cases running side by side do not disturb each other.
  std::remove(result.c_str());
  Cli c = run({path, "--model", GetParam().model, "--result", result});
  EXPECT_EQ(c.status, 3);
  EXPECT_FALSE(std::ifstream(result).good()) << "no result file after a rejected network";
  std::string model_lines = GetParam().model == "ic" ? "IC model\n# of seeds : 50\nthreshold : 0.005\nmultiplier : 5\n"
                                                     : "t-IC model\n# of seeds : 50\nthreshold : 0.005\nmultiplier : 5\nT : 5\nalpha : 1\n";
  // Stdout ends with the mounting line: the settings were accepted and echoed, and reading the
  // network is where the run stopped. No "mounted" line may follow.
  EXPECT_EQ(c.out, "Network : " + path + "\nWeighting Model : WC\nUndirected graph\n" + model_lines +
                       "\nMounting graph data on memory.\n");
  EXPECT_EQ(c.err, "Network Error!\n" + line);
}

// Builds the cases from the directories on disk, so a new fixture needs only a directory with
// network.txt and expected.txt. Each one is run under two models, giving 2n cases for n
// directories. googletest calls this before the tests start, and a missing network_errors
// directory throws at that point.
std::vector<NetworkErrorCase> network_error_cases() {
  std::vector<std::string> fixtures;
  for (const auto& entry : std::filesystem::directory_iterator(kData + "/network_errors"))
    if (entry.is_directory()) fixtures.push_back(entry.path().filename().string());
  // directory_iterator gives no particular order; sorting keeps the order of the tests the same on
  // each machine.
  std::sort(fixtures.begin(), fixtures.end());
  std::vector<NetworkErrorCase> out;
  for (const std::string& f : fixtures)
    for (const char* m : {"ic", "tic"}) out.push_back({f, m});
  return out;
}

INSTANTIATE_TEST_SUITE_P(Files, CliNetworkError, ::testing::ValuesIn(network_error_cases()),
                         [](const ::testing::TestParamInfo<NetworkErrorCase>& info) {
                           return info.param.fixture + "_" + info.param.model;
                         });

// --- result file ------------------------------------------------------------------------

TEST(CliResult, UnwritableResultFileExitsWithFive) {
  // The parent directory does not exist, so opening the file fails whatever rights the user has.
  const std::string path = kData + "/no_such_dir/result.txt";
  Cli c = run({kEndToEnd, "-k", "2", "--result", path});
  // Status 5 sets a failed write apart from the 2 of bad arguments and the 3 of a bad network.
  EXPECT_EQ(c.status, 5);
  EXPECT_NE(c.err.find(path), std::string::npos) << c.err;
  EXPECT_NE(c.out.find(kTableHeader), std::string::npos) << "the run itself completed";
}

TEST(CliResult, NodeLinesRestoreTheFloatsExactlyThenEdgeLines) {
  // pp 0.3 gives influence values with long decimal expansions.
  const std::string path = temp_path("pp03_result.txt");
  Cli c = run({kEndToEnd, "--weighting=ic", "--pp=0.3", "-k", "2", "--result", path});
  ASSERT_EQ(c.status, 0) << c.err;
  // Repeats the command line's run through the library to get the floats themselves. Fields not
  // set here keep the RunParameters defaults, which therefore have to lead to the same run as the
  // command line's defaults.
  RunParameters settings;
  settings.network = NetworkSource::file(kEndToEnd);
  settings.weighting_model = WeightingModel::IC;
  settings.pp = 0.3f;
  settings.k = 2;
  SilentProgress quiet;
  // The qualification is needed: plain run would find test::run, brought in by the
  // using-declaration above.
  RunOutcome keep = corvane::run(settings, quiet);
  std::string expected;
  // Long enough for the longest line: "node ", up to 11 characters of int, a space, at most 15
  // characters from %.9g, the newline and the terminator come to 34.
  char line[64];
  for (const auto& [node, influence] : keep.result->node_influence) {
    // Nine significant digits are enough to tell any two floats apart, so reading the text back
    // gives the same float. Fewer digits could merge neighbouring values.
    std::snprintf(line, sizeof line, "node %d %.9g\n", node, static_cast<double>(influence));
    expected += line;
  }
  for (const auto& [a, b] : keep.result->next_node) expected += "edge " + std::to_string(a) + " " + std::to_string(b) + "\n";
  EXPECT_EQ(read_text(path), expected);
  std::istringstream in(read_text(path));
  std::string word;
  int node;
  std::string value;
  std::size_t i = 0;
  // Node lines come before edge lines, so the loop ends at the first "edge" or at the end of the
  // text. The index i then moves through node_influence in file order.
  while (in >> word && word == "node") {
    in >> node >> value;
    // strtof rounds once, straight to float. The comparison is exact on purpose, since a tolerance
    // would hide lost digits.
    EXPECT_EQ(std::strtof(value.c_str(), nullptr), keep.result->node_influence[i++].second) << value;
  }
  // Without this count, a file whose first word is not "node" would skip the loop and check no
  // value at all.
  EXPECT_EQ(i, keep.result->node_influence.size());
}

// --- end to end, one run per model ---------------------------------------------------------------
//
// tests/data/end_to_end/network.txt: 5 nodes, entries 0->1, 0->2, 1->3, 4->3,
// read directed with uniform pp 0.5, k 2, threshold 0.005, multiplier 5 (all
// five nodes stay candidates). Seeds are 0 then 4 under every model:
//
// IC (quality factor 1): paths of 0 are {0} 1, 0->1 .5, 0->2 .5, 0->1->3 .25,
//   value 2.25; 1 and 4 have 1.5 (one edge of .5), 2 and 3 have 1. Seed 0 first.
//   With S = {0}: gain of 1 = .5 (for 1: (1-0)-(1-.5)) + .25 (for 3: B = .5,
//   A = .75) = .75; gain of 4 = .375 (for 3: B = .5 x .75, A = .75) + 1 = 1.375,
//   still above every stored value: seed 4. Influence: 0 and 4 get 1, 1 and 2
//   get .5, 3 gets 1 - (1 - .25)(1 - .5) = .625; edges 0-1, 0-2, 1-3, 4-3.
// IC-N, quality factor .5 on every hop: start paths .5, one hop .5 x .5 x .5 =
//   .125, 0->1->3 .125 x .5 x .5 = .03125. Values .78125, .625, .625, .5, .5;
//   with S = {0} the gain of 1 is .375 + .09375 = .46875 and of 4 .12109375 + .5
//   = .62109375: seed 4. Influence 3: 1 - (1 - .03125)(1 - .125) = .15234375.
// t-IC, T 2, alpha 0: each edge's first-success profile is [.5, .25, .125]; a
//   one-hop path keeps [.5, .25] (.75), 0->1->3 is [0, .25] (.25). Values 2.75,
//   1.75, 1.75, 1, 1; gains with S = {0}: 1 -> .25 + .5 = .75, 4 -> .5625 + 1:
//   seed 4. Influence 1, 2: .75; 3: 1 - (1 - .25)(1 - .75) = .8125.
// t-IC-N, quality factor .5 once per path: start .5, one hop .375, two hops
//   .125. Gains with S = {0}: 1 -> .125 + .25 = .375, 4 -> .328125 + .5: seed 4.
//   Influence 1, 2: .375; 3: 1 - (1 - .125)(1 - .375) = .453125.
// LT, every arc weighing .5 (node 3's two in-arcs sum to 1): path sums 2.25,
//   1.5, 1, 1, 1.5; gains with S = {0}: 1 -> (1 - .5) + (.5 - .25) = .75, 4 ->
//   1 + .5: seed 4. Influence 1, 2: .5; 3: .25 + .5 = .75.

struct ModelRun {
  // Serves as the --model value, as part of the temporary file name and as the prefix of the
  // stored "_result.txt" file, so the three must agree.
  std::string model;
  std::string echo_tail;  // after the multiplier line
};

void PrintTo(const ModelRun& m, std::ostream* os) { *os << m.model; }

class CliEndToEnd : public ::testing::TestWithParam<ModelRun> {};

// Compares the complete stdout and the result file with the values derived above, so a change in
// seeds, order, influence or edges shows up under the model concerned.
TEST_P(CliEndToEnd, SeedsAndInfluenceAsDerivedByHand) {
  const ModelRun& m = GetParam();
  const std::string result = temp_path("end_to_end_" + m.model + ".txt");
  // All models get the same command line, including options they do not use. T 2, alpha 0 and
  // quality factor 0.5 are the values the derivation assumes.
  Cli c = run({kEndToEnd, "--weighting", "ic", "--pp", "0.5", "--directed", "-k", "2", "--model",
               m.model, "-T", "2", "--alpha", "0", "--quality-factor", "0.5", "--result", result});
  ASSERT_EQ(c.status, 0) << c.err;
  // The last branch takes any name not listed, so a further model needs its own branch or it will
  // be expected to echo "t-IC-N model".
  const std::string model_line = m.model == "ic"    ? "IC model\n"
                                 : m.model == "icn" ? "IC-N model\n"
                                 : m.model == "tic" ? "t-IC model\n"
                                 : m.model == "lt"  ? "LT model\n"
                                                    : "t-IC-N model\n";
  // The table header survives the masking, because its last column is the word "time" and not
  // digits. The rows hold index, node and time, so "1\t4\tE" is node 4 chosen second.
  EXPECT_EQ(mask_times(c.out), "Network : " + kEndToEnd +
                                   "\nWeighting Model : IC, pp : 0.5\nDirected graph\n" +
                                   model_line +
                                   "# of seeds : 2\nthreshold : 0.005\nmultiplier : 5\n" +
                                   m.echo_tail + kPhaseLog + kTableHeader +
                                   "0\t0\tE\n1\t4\tE\n");
  EXPECT_EQ(c.err, "");
  EXPECT_EQ(read_text(result), read_text(kData + "/end_to_end/" + m.model + "_result.txt"));
}

// The tail lists just the settings the model uses, although all of them are passed: none for ic
// and lt, the quality factor for icn, T and alpha for tic, and all three for ticn.
INSTANTIATE_TEST_SUITE_P(Models, CliEndToEnd,
                         ::testing::Values(ModelRun{"ic", ""},
                                           ModelRun{"icn", "Quality Factor : 0.5\n"},
                                           ModelRun{"tic", "T : 2\nalpha : 0\n"},
                                           ModelRun{"ticn",
                                                    "T : 2\nalpha : 0\nQuality Factor : 0.5\n"},
                                           ModelRun{"lt", ""}));

TEST(CliEndToEnd, DefaultsOnASingleUndirectedEntryChooseBothNodesAndSayHowMany) {
  // Under WC both directions of 0 1 are certain; both nodes have value 2, 0 is
  // taken first (inserted first), 1's gain is then 0 and it is the last candidate.
  const std::string path = kData + "/single_entry/network.txt";
  const std::string result = temp_path("single_entry_result.txt");
  // k stays at its default of 50 with only two nodes to choose from. Running out of candidates is
  // not an error: the status is 0 and a closing line gives the count.
  Cli c = run({path, "--result", result});
  ASSERT_EQ(c.status, 0) << c.err;
  EXPECT_EQ(mask_times(c.out), "Network : " + path + "\n" + kDefaultEchoTail + kPhaseLog +
                                   kTableHeader + "0\t0\tE\n1\t1\tE\n" +
                                   "Only 2 of 50 seeds could be chosen.\n");
  EXPECT_EQ(read_text(result), read_text(kData + "/single_entry/result.txt"));
}

// --- progress on a terminal ----------------------------------------------------------------

TEST(CliProgress, ShownOnStderrOnlyWhenItIsATerminalAndClearedAtTheEnd) {
  // One worker, so that every expanded node is counted on the calling thread.
  const std::vector<std::string> args{kEndToEnd, "--weighting=ic", "--pp=0.5", "--directed",
                                      "-k", "2", "--threads", "1"};
  Cli quiet = run(args, false);
  Cli shown = run(args, true);
  EXPECT_EQ(quiet.err, "");
  // Carriage return, then the terminal sequence that erases to the end of the line, so a shorter
  // progress line leaves no remains of a longer one.
  const std::string clear = "\r\033[K";
  // Only the start is compared, because the rate and time left that may follow depend on the
  // machine. One node of five is 20.0 %.
  EXPECT_EQ(shown.err.rfind(clear + "nodes expanded 1 of 5, 20.0 %", 0), 0u) << shown.err;
  EXPECT_NE(shown.err.find(clear + "seeds chosen "), std::string::npos) << shown.err;
  // Guards the subtraction below, which would wrap around on a shorter text.
  ASSERT_GE(shown.err.size(), clear.size());
  EXPECT_EQ(shown.err.substr(shown.err.size() - clear.size()), clear) << "the line is cleared";
  // Progress must not leak into stdout, so a run gives the same output with or without a terminal.
  EXPECT_EQ(mask_times(shown.out), mask_times(quiet.out));
}

struct ProgressCase {
  Phase phase;
  std::int64_t done, total;
  // Seconds since the phase began; at 0 no rate can be formed, and the line ends after the
  // percentage.
  double elapsed;
  const char* line;
};

class ProgressLine : public ::testing::TestWithParam<ProgressCase> {};

TEST_P(ProgressLine, ShowsPhaseCountsPercentRateAndTimeLeft) {
  const ProgressCase& c = GetParam();
  EXPECT_EQ(progress_line(c.phase, c.done, c.total, c.elapsed), c.line);
}

// Percentages are cut, not rounded: 1999 of 2000 is 99.95 % and shows 99.9, so 100.0 means
// finished. Seconds left are rounded up: 47 seeds at 1.5 per second take 31.3 s, shown as 32.
// Hours and minutes are cut: 999000 nodes at 100 per second take 9990 s, 2 h 46.5 min, shown as
// 46. The time uses the unrounded rate: 10 seeds in 60 s shows as 0.2, but the 90 left take 540 s,
// not 450. A total of 0 counts as 100.0 % and avoids a division by zero.
INSTANTIATE_TEST_SUITE_P(
    Table, ProgressLine,
    ::testing::Values(
        ProgressCase{Phase::expansion, 0, 2000, 0.0, "nodes expanded 0 of 2000, 0.0 %"},
        ProgressCase{Phase::expansion, 1, 3, 0.0, "nodes expanded 1 of 3, 33.3 %"},
        ProgressCase{Phase::expansion, 500, 2000, 2.0,
                     "nodes expanded 500 of 2000, 25.0 %, 250 nodes/s, 6 s left"},
        ProgressCase{Phase::expansion, 1999, 2000, 10.0,
                     "nodes expanded 1999 of 2000, 99.9 %, 200 nodes/s, 1 s left"},
        ProgressCase{Phase::expansion, 82168, 82168, 4.0,
                     "nodes expanded 82168 of 82168, 100.0 %, 20542 nodes/s, 0 s left"},
        ProgressCase{Phase::expansion, 1000, 1000000, 10.0,
                     "nodes expanded 1000 of 1000000, 0.1 %, 100 nodes/s, 2 h 46 min left"},
        ProgressCase{Phase::selection, 3, 50, 2.0,
                     "seeds chosen 3 of 50, 6.0 %, 1.5 seeds/s, 32 s left"},
        ProgressCase{Phase::selection, 10, 100, 60.0,
                     "seeds chosen 10 of 100, 10.0 %, 0.2 seeds/s, 9 min 0 s left"},
        ProgressCase{Phase::selection, 0, 0, 1.0, "seeds chosen 0 of 0, 100.0 %"}));

TEST(CliVersion, PrintsTheProgramAndItsVersionAndSucceeds) {
  Cli c = run({"--version"});
  EXPECT_EQ(c.status, 0);
  // The version comes from the same macro the build defines, so a new release needs no change
  // here. Exact equality rules out any further text on stdout.
  EXPECT_EQ(c.out, std::string("corvane-cli ") + CORVANE_VERSION + "\n");
  EXPECT_EQ(c.err, "");
}

}  // namespace
}  // namespace corvane
