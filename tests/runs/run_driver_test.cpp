// The two run drivers: the order of their status texts, log lines, event
// points and result, recorded through a progress sink with times masked.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cstdint>
#include <fstream>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "network/models.h"
#include "runs/run_driver.h"
#include "runs/seed_table.h"
#include "influence/expansion.h"

namespace corvane {
namespace {

// Runs whole seed selections through run() on small networks and checks what reaches the caller:
// the callbacks, the RunOutcome and the held result. Recorder turns callbacks into strings in a
// single list, so a test can compare the order across different kinds of callback, while QuietSink
// serves the tests that look at the outcome alone. settings_of builds the parameters, and run_into
// passes one Recorder as both progress sink and result holder. Later tests cancel runs, squeeze
// the memory limit and vary the thread count, which must not change the seeds or the point where a
// run stops.
const std::string kData = CORVANE_TEST_DATA;
const std::string kEndToEnd = kData + "/end_to_end/network.txt";

// An empty string is not a number here. The unsigned char parameter matters because isdigit is
// undefined for negative char values.
bool all_digits(const std::string& s) {
  return !s.empty() && std::all_of(s.begin(), s.end(), [](unsigned char c) { return std::isdigit(c); });
}

// Replaces an elapsed time by E: in "... at time : 12\n" and in the third
// insertion of a seed row, "12\n".
std::string mask_time(const std::string& text) {
  const std::string label = "time : ";
  std::size_t at = text.find(label);
  if (at != std::string::npos && text.back() == '\n') {
    // For "at time : 12\n" the label is found at 3 and is 7 long, so the digits start at 10 and 13
    // - 1 - 3 - 7 = 2 characters remain, without the newline.
    std::string digits = text.substr(at + label.size(), text.size() - 1 - at - label.size());
    if (all_digits(digits)) return text.substr(0, at + label.size()) + "E\n";
  }
  // The index and node cells of a row end in a tab, as in "4\t", so they stay readable and just
  // the time cell is masked.
  if (text.size() > 1 && text.back() == '\n' && all_digits(text.substr(0, text.size() - 1)))
    return "E\n";
  return text;
}

// Records the sink's calls and holds the result the way the window does.
class Recorder : public RunProgress, public ResultHolder {
 public:
  void status(const std::string& text) override { events.push_back("status " + text); }
  // The masked text goes to events, where exact comparison needs it; the raw text goes to logged,
  // for the test that reads the times themselves.
  void log(const std::string& text) override {
    events.push_back("log " + mask_time(text));
    logged.push_back(text);
  }
  void scroll_to_end() override { events.push_back("scroll"); }
  void process_events() override { events.push_back("events"); }
  void error(const Failure& failure) override {
    events.push_back("error " + failure_report(failure));
  }
  // Feeds the row back through write_seed_row with this object as the sink, so a row shows up in
  // events as the log, scroll and event calls that it is written with, not as one entry.
  void seed_row(int index, std::int32_t node, std::int64_t elapsed) override {
    write_seed_row(*this, index, std::to_string(node), elapsed);
  }
  void discard() override { events.push_back("discard"); }
  void hold(std::unique_ptr<InfluenceNetwork> r) override {
    events.push_back("store");
    result = std::move(r);
  }
  // Ticks are kept out of events, so the exact sequences the tests expect do not depend on how
  // often progress is reported.
  void tick(Phase phase, std::int64_t done, std::int64_t total) override {
    ticks.push_back({phase, done, total});
  }

  // Returns only the log texts, masked.
  std::vector<std::string> log_lines() const {
    std::vector<std::string> out;
    // rfind with position 0 can match just at the start, so a text that contains "log " further on
    // is not picked up; substr(4) then drops the prefix.
    for (const std::string& e : events)
      if (e.rfind("log ", 0) == 0) out.push_back(e.substr(4));
    return out;
  }
  std::vector<std::string> statuses() const {
    std::vector<std::string> out;
    for (const std::string& e : events)
      if (e.rfind("status ", 0) == 0) out.push_back(e.substr(7));
    return out;
  }

  struct Tick {
    Phase phase;
    std::int64_t done, total;
  };
  std::vector<std::string> events;
  std::vector<std::string> logged;
  std::vector<Tick> ticks;
  // Null until hold is called, which the tests use as the sign that a run stored nothing.
  std::unique_ptr<InfluenceNetwork> result;
};

using Lines = std::vector<std::string>;

// Returns the run of model on the file at path, k seeds, threshold 0.005,
// T 2 and alpha 0 for the time-constrained models.
RunParameters settings_of(const std::string& path, int model, int weighting, bool undirected,
                        float pp, int k, float multiplier = 5.0f) {
  RunParameters settings;
  settings.network = NetworkSource::file(path);
  settings.weighting_model = weighting;
  settings.undirected = undirected;
  settings.pp = pp;
  settings.diffusion_model = model;
  settings.k = k;
  settings.threshold = 0.005f;
  // A multiplier of 0 sets no bound on the candidates; the tests that ask for many seeds rely on
  // it.
  settings.multiplier = multiplier;
  settings.T = 2;
  settings.alpha = 0.0f;
  return settings;
}

// Returns the outcome of settings reported to and held by r.
RunOutcome run_into(Recorder& r, const RunParameters& settings) {
  RunOptions options;
  // With a holder set, the finished network is moved into r.result, and tests read it there
  // instead of in the returned outcome.
  options.holder = &r;
  return run(settings, r, options);
}

// The end-to-end fixture, directed with pp 0.5 and k 2, chooses seeds 0 and 4
// (the derivation is in the command-line tests).
RunStatus run_ic_fixture(Recorder& r, int k = 2, float multiplier = 5.0f) {
  return run_into(r, settings_of(kEndToEnd, DiffusionModel::IC, WeightingModel::IC, false, 0.5f, k,
                                 multiplier))
      .status;
}
// Same network, pp and seed count as the IC fixture. With T 2 and alpha 0 the tests expect the
// same two seeds, so both drivers can share kTwoRows.
RunStatus run_tic_fixture(Recorder& r, int k = 2, float multiplier = 5.0f) {
  return run_into(r, settings_of(kEndToEnd, DiffusionModel::tIC, WeightingModel::IC, false, 0.5f, k,
                                 multiplier))
      .status;
}

// What both drivers report up to the end of path distribution. Each status or log text is followed
// by an event point; the leading discard is not.
const Lines kPhases = {
    "discard",
    "status Mounting graph on memory.", "events",
    "log \nMounting graph data on memory.\n", "events",
    "log Graph data mounted at time : E\n", "events",
    "status Expansioning paths.", "events",
    "log Expansioning paths.\n", "events",
    "log Path expansioning finished at time : E\n", "events",
    "status Distributing paths.", "events",
    "log Distributing paths\n", "events",
    "log Path distributing at time : E\n", "events",
};

// The header arrives together with row 0. Each row is three log insertions (index, node, time)
// followed by one scroll and one event point, so the second row reads 1, 4, E.
const Lines kTwoRows = {
    "log \nindex\tnode_id\ttime\n", "scroll", "events",
    "log 0\t", "log 0\t", "log E\n", "scroll", "events",
    "log 1\t", "log 4\t", "log E\n", "scroll", "events",
};

Lines concat(std::initializer_list<Lines> parts) {
  Lines out;
  for (const Lines& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

// Compares the full list, so an extra, missing or swapped callback fails. The result is stored
// before "Ready." appears, and here no event point follows that last status.
TEST(ICDriver, AnnouncesEveryPhaseAndProcessesEventsAfterEachVisibleChange) {
  Recorder r;
  ASSERT_EQ(run_ic_fixture(r), RunStatus::completed);
  EXPECT_EQ(r.events, concat({kPhases,
                              {"status Finding seed nodes.", "events"},
                              kTwoRows,
                              {"store", "status Ready."}}));
}

TEST(tICDriver, ShowsProcessingFirstNeverShowsFindingSeedsAndProcessesEventsAfterReady) {
  Recorder r;
  ASSERT_EQ(run_tic_fixture(r), RunStatus::completed);
  Lines expected = kPhases;
  // begin() + 1 puts the extra status behind "discard", which stays first. The expected list then
  // goes from distribution straight to the table, with no "Finding seed nodes." between them.
  expected.insert(expected.begin() + 1, {"status processing", "events"});
  EXPECT_EQ(r.events, concat({expected, kTwoRows, {"store", "status Ready.", "events"}}));
}

TEST(Drivers, StatusLinePassesThroughThePhaseNames) {
  Recorder ic;
  run_ic_fixture(ic);
  EXPECT_EQ(ic.statuses(), (Lines{"Mounting graph on memory.", "Expansioning paths.",
                                  "Distributing paths.", "Finding seed nodes.", "Ready."}));
  Recorder tic;
  run_tic_fixture(tic);
  EXPECT_EQ(tic.statuses(), (Lines{"processing", "Mounting graph on memory.",
                                   "Expansioning paths.", "Distributing paths.", "Ready."}));
}

TEST(Drivers, ElapsedTimesAreWholeSeconds) {
  Recorder r;
  run_ic_fixture(r);
  // mask_time serves as the detector: a text that it changes holds an elapsed time, and the others
  // are skipped.
  for (const std::string& text : r.logged) {
    std::string masked = mask_time(text);
    if (masked != text) {
      // Takes what follows the last blank or tab. A bare time cell such as "0\n" has neither, so
      // find_last_of gives npos, and npos + 1 wraps to 0, which selects the whole text.
      std::string digits = text.substr(text.find_last_of(" \t") + 1);
      // Drops the newline, which would otherwise fail the digit check.
      digits.pop_back();
      EXPECT_TRUE(all_digits(digits)) << text;
      EXPECT_LE(std::stoll(digits), 60) << text;
    }
  }
}

TEST(ICDriver, ResultOfTheFixture) {
  Recorder r;
  run_ic_fixture(r);
  ASSERT_TRUE(r.result);
  // Nodes 0 and 4 are seeds and have influence 1. Node 3 is reached from 0 through 1 with 0.5 x
  // 0.5 = 0.25 and from 4 with 0.5, which gives 1 - 0.75 x 0.5 = 0.625.
  EXPECT_EQ(r.result->node_influence,
            (std::vector<std::pair<std::int32_t, float>>{
                {0, 1.0f}, {1, 0.5f}, {2, 0.5f}, {3, 0.625f}, {4, 1.0f}}));
  EXPECT_EQ(r.result->next_node,
            (std::vector<std::pair<std::int32_t, std::int32_t>>{{0, 1}, {0, 2}, {1, 3}, {4, 3}}));
}

// With k 0 the run still goes through its phases and stores a result that exists but is empty. The
// table header belongs to the first row, so it is absent too.
TEST(Drivers, ZeroSeedsWritesNoTableAndBuildsAnEmptyResult) {
  Recorder ic;
  run_ic_fixture(ic, 0);
  EXPECT_EQ(ic.events, concat({kPhases, {"status Finding seed nodes.", "events", "store",
                                         "status Ready."}}));
  EXPECT_TRUE(ic.result->node_influence.empty());
  EXPECT_TRUE(ic.result->next_node.empty());

  Recorder tic;
  run_tic_fixture(tic, 0);
  EXPECT_EQ(tic.log_lines().back(), "Path distributing at time : E\n");
  EXPECT_TRUE(tic.result->node_influence.empty());
  EXPECT_TRUE(tic.result->next_node.empty());
}

TEST(Drivers, TableHeaderComesBeforeRowsZeroTenAndTwenty) {
  const std::string path = ::testing::TempDir() + "thirty_nodes.txt";
  // Thirty nodes and no entries: the nodes tie in value, which makes the order of choice
  // predictable.
  std::ofstream(path) << "30 0\n";
  Recorder r;
  run_into(r, settings_of(path, DiffusionModel::IC, WeightingModel::WC, true, 0.0f, 25, 0.0f));
  Lines rows;
  Lines logs = r.log_lines();
  // Skips the log lines of the earlier phases, so the comparison starts at the first table header.
  auto first_row = std::find(logs.begin(), logs.end(), "\nindex\tnode_id\ttime\n");
  ASSERT_NE(first_row, logs.end());
  Lines expected;
  // Builds 25 rows of three cells with a header before rows 0, 10 and 20, which makes 78 log
  // lines.
  for (int i = 0; i < 25; ++i) {
    if (i % 10 == 0) expected.push_back("\nindex\tnode_id\ttime\n");
    expected.push_back(std::to_string(i) + "\t");
    expected.push_back(std::to_string(i) + "\t");  // 30 equal nodes: node order
    expected.push_back("E\n");
  }
  EXPECT_EQ(Lines(first_row, logs.end()), expected);
}

// Seven seeds are asked of a network of five nodes. Running out of candidates is not an error: the
// status is completed, and the five seeds found still give a stored result.
TEST(Drivers, FewerCandidatesThanSeedsEndsWithTheOnlyLine) {
  Recorder ic;
  ASSERT_EQ(run_ic_fixture(ic, 7, 0.0f), RunStatus::completed);
  Lines logs = ic.log_lines();
  ASSERT_GE(logs.size(), 2u);
  EXPECT_EQ(logs[logs.size() - 2], "E\n");  // the time of row 4
  EXPECT_EQ(logs.back(), "Only 5 of 7 seeds could be chosen.\n");
  EXPECT_EQ(ic.result->node_influence.size(), 5u);
  // The last event is the "Ready." status, so the entry before it must be the store. The tIC
  // driver ends with one more event point, so this offset would not fit it.
  EXPECT_EQ(ic.events.end()[-2], "store");

  Recorder tic;
  run_tic_fixture(tic, 7, 0.0f);
  EXPECT_EQ(tic.log_lines().back(), "Only 5 of 7 seeds could be chosen.\n");
}

TEST(Drivers, MultiplierKeepingNoCandidateWritesTheOnlyLineWithoutATable) {
  for (bool time_constrained : {false, true}) {
    Recorder r;
    if (time_constrained)
      run_tic_fixture(r, 2, 0.1f);
    else
      run_ic_fixture(r, 2, 0.1f);  // 0.1 x 2 < 1: the candidate set ends empty
    Lines logs = r.log_lines();
    ASSERT_GE(logs.size(), 2u);
    // The "Only" line follows the distribution time directly, which shows that no table header was
    // written between them.
    EXPECT_EQ(logs[logs.size() - 2], "Path distributing at time : E\n") << time_constrained;
    EXPECT_EQ(logs.back(), "Only 0 of 2 seeds could be chosen.\n") << time_constrained;
    ASSERT_TRUE(r.result);
    EXPECT_TRUE(r.result->node_influence.empty());
  }
}

TEST(Drivers, RejectedNetworkFileStopsBeforeAnyComputation) {
  const std::string path = kData + "/network_errors/node_outside_range/network.txt";
  Recorder ic;
  EXPECT_EQ(run_into(ic, settings_of(path, DiffusionModel::IC, WeightingModel::WC, true, 0.01f, 5))
                .status,
            RunStatus::network_error);
  // The log ends with the announcement of mounting: the line with the mounting time and the later
  // phases must not appear.
  EXPECT_EQ(ic.log_lines(), (Lines{"\nMounting graph data on memory.\n"}));
  // Counting, rather than finding, makes a failure reported twice fail the test as well.
  EXPECT_EQ(std::count(ic.events.begin(), ic.events.end(),
                       "error Network Error!\n" + path + " line 4: node 17 is outside 0..9.\n"),
            1);
  // A failed run also returns the status line to "Ready.", and since discard is the first event,
  // an earlier result is dropped even though no new one follows.
  EXPECT_EQ(ic.statuses().back(), "Ready.");
  EXPECT_FALSE(ic.result);
  EXPECT_EQ(ic.events.front(), "discard");

  Recorder tic;
  EXPECT_EQ(
      run_into(tic, settings_of(path, DiffusionModel::tIC, WeightingModel::WC, true, 0.01f, 5))
          .status,
      RunStatus::network_error);
  EXPECT_EQ(tic.log_lines(), (Lines{"\nMounting graph data on memory.\n"}));
  EXPECT_EQ(std::count(tic.events.begin(), tic.events.end(),
                       "error Network Error!\n" + path + " line 4: node 17 is outside 0..9.\n"),
            1);
  EXPECT_EQ(tic.statuses(), (Lines{"processing", "Mounting graph on memory.", "Ready."}));
  EXPECT_FALSE(tic.result);
}

TEST(Drivers, MissingFileIsReportedNotReadAsEmpty) {
  const std::string path = kData + "/no_such_dir/network.txt";
  Recorder r;
  EXPECT_EQ(
      run_into(r, settings_of(path, DiffusionModel::IC, WeightingModel::WC, true, 0.01f, 5)).status,
      RunStatus::network_error);
  // A file that cannot be opened is reported with its path but no line number, unlike a fault
  // found in its content.
  EXPECT_NE(std::find(r.events.begin(), r.events.end(),
                      "error Network Error!\n" + path + ": cannot be opened.\n"),
            r.events.end());
}

// A network without nodes is valid input: the run completes, reports that it found none of the
// three seeds, and stores an empty result.
TEST(Drivers, EmptyNetworkRunsToTheEndWithNoSeeds) {
  Recorder r;
  EXPECT_EQ(run_into(r, settings_of(kData + "/empty_network/network.txt", DiffusionModel::IC,
                                    WeightingModel::WC, true, 0.01f, 3))
                .status,
            RunStatus::completed);
  EXPECT_EQ(r.log_lines().back(), "Only 0 of 3 seeds could be chosen.\n");
  EXPECT_TRUE(r.result->node_influence.empty());
}

TEST(Drivers, TicksReportExpansionAndSelectionProgress) {
  Recorder r;
  run_ic_fixture(r);
  ASSERT_FALSE(r.ticks.empty());
  // The number of expansion ticks is left open. What is required is a total equal to the 5 nodes
  // and at least one tick that reaches it.
  bool expansion_done = false;
  std::vector<std::int64_t> selection;
  for (const Recorder::Tick& t : r.ticks) {
    if (t.phase == Phase::expansion) {
      EXPECT_EQ(t.total, 5);
      EXPECT_TRUE(selection.empty()) << "expansion ticks come before selection ticks";
      expansion_done = expansion_done || t.done == 5;
    } else {
      EXPECT_EQ(t.total, 2);
      selection.push_back(t.done);
    }
  }
  EXPECT_TRUE(expansion_done);
  // Selection is stricter: exactly one tick per chosen seed, counting 1 then 2, with k as the
  // total.
  EXPECT_EQ(selection, (std::vector<std::int64_t>{1, 2}));
}

// --- the outcome ------------------------------------------------------------------

class QuietSink : public RunProgress {
 public:
  // The callbacks not overridden here (scrolling, event points, ticks) keep the behaviour of the
  // base class.
  void status(const std::string&) override {}
  void log(const std::string&) override {}
  void error(const Failure& failure) override {
    errors += failure_report(failure);
    failures.push_back(failure);
  }
  // Counts rows without formatting them; the tests read node numbers from the outcome.
  void seed_row(int, std::int32_t, std::int64_t) override { ++rows; }
  std::string errors;
  std::vector<Failure> failures;
  int rows = 0;
};

TEST(RunOutcome, HoldsTheSeedsAsNumbersAndTheResultWhenNoHolderTakesIt) {
  for (int model : {DiffusionModel::IC, DiffusionModel::tIC}) {
    QuietSink sink;
    // No options are passed, so there is no holder and the caller owns the result through
    // o.result.
    RunOutcome o = run(settings_of(kEndToEnd, model, WeightingModel::IC, false, 0.5f, 2), sink);
    ASSERT_TRUE(o.completed()) << model;
    ASSERT_EQ(o.seeds.size(), 2u);
    EXPECT_EQ(o.seeds[0].index, 0);
    EXPECT_EQ(o.seeds[1].index, 1);
    EXPECT_EQ(o.seed_nodes(), (std::vector<std::int32_t>{0, 4})) << model;
    // Elapsed times are whole seconds, so two seeds of a fast run usually carry the same time; the
    // check allows equality.
    EXPECT_GE(o.seeds[1].elapsed, o.seeds[0].elapsed);
    EXPECT_EQ(sink.rows, 2);
    ASSERT_TRUE(o.result);
    EXPECT_EQ(o.result->node_influence.size(), 5u);
    EXPECT_EQ(o.record.node_count, 5);
    EXPECT_FALSE(o.network) << "the network is freed unless it is asked for";
  }
}

TEST(RunOutcome, KeepsTheMountedNetworkOfTheModelWhenAsked) {
  for (int model : {DiffusionModel::IC, DiffusionModel::ICN, DiffusionModel::tIC,
                    DiffusionModel::tICN, DiffusionModel::LT}) {
    QuietSink sink;
    RunOptions options;
    // The accessors must agree with the model: model() is set exactly for the time-constrained
    // ones and lt_network() exactly for LT. LT accepts this fixture because the two entries into
    // node 3 sum to 0.5 + 0.5 = 1, the most that it allows.
    options.keep_network = true;
    RunOutcome o =
        run(settings_of(kEndToEnd, model, WeightingModel::IC, false, 0.5f, 2), sink, options);
    ASSERT_TRUE(o.network) << model;
    EXPECT_EQ(o.network->node_count(), 5);
    EXPECT_EQ(o.network->model() != nullptr, is_time_constrained(model)) << model;
    EXPECT_EQ(o.network->lt_network() != nullptr, is_linear_threshold(model)) << model;
  }
}

TEST(RunOutcome, EntriesInMemoryRunLikeTheirFile) {
  Loaded<EdgeList> entries = read_edge_list(kEndToEnd);
  ASSERT_TRUE(entries);
  for (int model : {DiffusionModel::IC, DiffusionModel::tICN, DiffusionModel::LT}) {
    RunParameters from_file = settings_of(kEndToEnd, model, WeightingModel::WC, true, 0.0f, 3);
    // Copying the parameters and replacing just the network makes the source of the entries the
    // one difference between the two runs.
    RunParameters in_memory = from_file;
    in_memory.network =
        NetworkSource::memory(std::make_shared<const EdgeList>(*entries.value), "memory");
    QuietSink a, b;
    RunOutcome fa = run(from_file, a);
    RunOutcome fb = run(in_memory, b);
    // Influence values are compared as exact floats, so entries from memory must lead to the same
    // arithmetic as the file, not merely to close results.
    EXPECT_EQ(fa.seed_nodes(), fb.seed_nodes());
    EXPECT_EQ(fa.result->node_influence, fb.result->node_influence);
    EXPECT_EQ(fa.result->next_node, fb.result->next_node);
  }
}

TEST(RunOutcome, EntriesInMemoryBeyondTheLimitAreAMemoryStop) {
  Loaded<EdgeList> entries = read_edge_list(kEndToEnd);
  ASSERT_TRUE(entries);
  RunParameters settings =
      settings_of(kEndToEnd, DiffusionModel::IC, WeightingModel::WC, true, 0.0f, 3);
  // The second argument names the source; the failure below carries it where a file path would
  // otherwise stand.
  settings.network = NetworkSource::memory(std::make_shared<const EdgeList>(*entries.value), "mem");
  QuietSink sink;
  RunOptions options;
  options.memory_limit = 10;
  RunOutcome o = run(settings, sink, options);
  EXPECT_EQ(o.status, RunStatus::memory_limit);
  // rfind at position 0 equal to 0 is a prefix test, which leaves the wording after the name open.
  EXPECT_EQ(sink.errors.rfind("Memory Error!\nmem: ", 0), 0u) << sink.errors;
  ASSERT_TRUE(o.failure);
  EXPECT_EQ(o.failure->kind, FailureKind::memory_limit);
  EXPECT_EQ(o.failure->file, "mem");
  EXPECT_EQ(o.failure->limit, 10);
  // The sink receives one failure, equal to the one in the outcome.
  EXPECT_EQ(sink.failures, std::vector<Failure>{*o.failure});
}

TEST(RunOutcome, MountedNetworkRejectedByTheCallerStopsBeforeExpansion) {
  Recorder r;
  RunOptions options;
  options.holder = &r;
  // Runs once the network is mounted, so it can judge the node count. A returned failure stops the
  // run; an empty optional would let it go on.
  options.on_mounted = [](const RunNetwork& n) -> std::optional<Failure> {
    return Failure::of_file(FailureKind::list_fault, "ids",
                            "refused " + std::to_string(n.node_count()));
  };
  RunOutcome o = run(settings_of(kEndToEnd, DiffusionModel::IC, WeightingModel::IC, false, 0.5f, 2),
                     r, options);
  EXPECT_EQ(o.status, RunStatus::rejected);
  EXPECT_EQ(o.failure, Failure::of_file(FailureKind::list_fault, "ids", "refused 5"));
  EXPECT_EQ(std::count_if(r.events.begin(), r.events.end(),
                          [](const std::string& e) { return e.rfind("error ", 0) == 0; }),
            0)
      << "the caller reports the failure it returned";
  // The line with the mounting time is missing, so the callback's refusal takes effect before that
  // line is logged.
  EXPECT_EQ(r.log_lines(), (Lines{"\nMounting graph data on memory.\n"}));
  EXPECT_EQ(r.statuses().back(), "Ready.");
  EXPECT_FALSE(r.result);
}

// Sets the cancellation flag at the first tick of one phase, as a caller on
// another thread would.
class Canceller : public Recorder {
 public:
  explicit Canceller(Phase at) : at_(at) {}
  void tick(Phase phase, std::int64_t done, std::int64_t total) override {
    Recorder::tick(phase, done, total);
    // Later ticks of the phase set the flag again, which changes nothing. It is atomic because the
    // run may read it from a worker thread.
    if (phase == at_) flag.store(true);
  }
  // The run gets the address of this flag in its options, so the object must outlive the run.
  std::atomic<bool> flag{false};

 private:
  Phase at_;
};

struct CancelCase {
  int model;
  Phase at;
  std::size_t rows;  // seed rows written before the run stopped
};

class CancelledRun : public ::testing::TestWithParam<CancelCase> {};

TEST_P(CancelledRun, StopsAtTheNextNodeOrGainHoldsNothingAndEndsReady) {
  Canceller r(GetParam().at);
  RunOptions options;
  options.holder = &r;
  options.cancel = &r.flag;
  RunOutcome o =
      run(settings_of(kEndToEnd, GetParam().model, WeightingModel::IC, false, 0.5f, 2), r, options);
  // Cancelling is a status of its own and not a failure, so o.failure stays empty. Seeds chosen
  // before the stop remain in the outcome, but no influence network is built from them.
  EXPECT_EQ(o.status, RunStatus::cancelled);
  EXPECT_FALSE(o.failure);
  EXPECT_EQ(o.seeds.size(), GetParam().rows);
  EXPECT_FALSE(r.result);
  EXPECT_FALSE(o.result);
  EXPECT_EQ(r.statuses().back(), "Ready.");
  const Lines logged = r.log_lines();
  const bool expanded =
      std::find(logged.begin(), logged.end(), "Path expansioning finished at time : E\n") !=
      logged.end();
  // The line that ends expansion is logged just when the cancellation came later, in selection.
  EXPECT_EQ(expanded, GetParam().at == Phase::selection);
  // A cancelled run has fewer seeds than asked for, yet the "Only ... seeds could be chosen" line
  // must not appear: it is for runs that ran out of candidates.
  for (const std::string& line : logged) EXPECT_EQ(line.find("Only "), std::string::npos);
}

// Selection cases expect one row: the flag is set at the tick of the first seed, and the run stops
// before the second of k 2.
INSTANTIATE_TEST_SUITE_P(
    Phases, CancelledRun,
    ::testing::Values(CancelCase{DiffusionModel::IC, Phase::expansion, 0},
                      CancelCase{DiffusionModel::IC, Phase::selection, 1},
                      CancelCase{DiffusionModel::tIC, Phase::expansion, 0},
                      CancelCase{DiffusionModel::tIC, Phase::selection, 1}));

// --- the memory limit --------------------------------------------------------------

// A sink whose first seed row finds no memory, as a failed allocation in the
// middle of selection would.
class NoMemoryAtTheFirstRow : public Recorder {
 public:
  void seed_row(int, std::int32_t, std::int64_t) override { throw std::bad_alloc(); }
};

TEST(RunMemory, AFailedAllocationIsAMemoryErrorThatNamesThePhase) {
  for (int model : {DiffusionModel::IC, DiffusionModel::tIC}) {
    // The exception leaves the sink in the middle of selection. run() must turn it into a status
    // and a report instead of letting it reach the caller, for both drivers.
    NoMemoryAtTheFirstRow r;
    RunOptions options;
    options.holder = &r;
    RunOutcome o =
        run(settings_of(kEndToEnd, model, WeightingModel::IC, false, 0.5f, 2), r, options);
    EXPECT_EQ(o.status, RunStatus::memory_limit) << model;
    EXPECT_EQ(o.failure, Failure::of_run(FailureKind::memory_limit,
                                         "There was not enough memory to choose the seeds."));
    EXPECT_EQ(std::count(r.events.begin(), r.events.end(),
                         "error Memory Error!\nThere was not enough memory to choose the seeds.\n"),
              1);
    EXPECT_EQ(r.statuses().back(), "Ready.");
    // One seed was already being written when memory ran out, but a partial selection must not be
    // stored as a result.
    EXPECT_FALSE(r.result);
  }
}

// What the network and the run's arrays take comes first; the rest is shared
// by the paths, the workers' scratch and the records that wait.
TEST(RunMemory, TheNetworkAndTheRunsArraysMustLeaveRoom) {
  // Mounted separately, under a limit of 1 GiB, just to learn the byte count that the error text
  // below has to quote.
  Loaded<RunNetwork> mounted = mount_network(
      settings_of(kEndToEnd, DiffusionModel::IC, WeightingModel::IC, false, 0.5f, 2), 1 << 30);
  ASSERT_TRUE(mounted);
  QuietSink sink;
  RunOptions options;
  // Enough for the header's estimate, not for the network and the arrays.
  options.memory_limit = Network::bytes_needed(5, 4, false);
  RunOutcome o = run(settings_of(kEndToEnd, DiffusionModel::IC, WeightingModel::IC, false, 0.5f, 2),
                     sink, options);
  EXPECT_EQ(o.status, RunStatus::memory_limit);
  ASSERT_TRUE(o.failure);
  EXPECT_TRUE(o.failure->about_run);
  EXPECT_EQ(o.failure->limit, options.memory_limit);
  // The text is checked up to the size of the arrays, which the test does not compute; the
  // network's size must match exactly.
  EXPECT_EQ(sink.errors.rfind("Memory Error!\nThe network (" +
                                  std::to_string(mounted.value->bytes()) +
                                  " bytes) and the run's arrays for 5 nodes (",
                              0),
            0u)
      << sink.errors;
  EXPECT_EQ(sink.failures, std::vector<Failure>{*o.failure});
}

TEST(RunMemory, ScratchForManyWorkersUsesFewerWorkersWithTheSameSeeds) {
  const std::string path = ::testing::TempDir() + "isolated_nodes.txt";
  std::ofstream(path) << "20000 0\n";
  const RunParameters settings =
      settings_of(path, DiffusionModel::IC, WeightingModel::WC, true, 0.0f, 5);
  // Far more workers than the limited run can give scratch to, so it has to reduce their number.
  ThreadPool many(64);
  QuietSink wide, narrow;
  RunOptions unlimited;
  unlimited.pool = &many;
  RunOutcome all = run(settings, wide, unlimited);
  RunOptions limited = unlimited;
  // Room for the arrays and a few workers' scratch (8 bytes a node each).
  const std::int64_t header = Network::bytes_needed(20000, 0, true);
  // Scratch may take 20 % of what the network and the arrays leave. If the network took just the
  // header's estimate, 25 scratches would remain, less the arrays, and a fifth of that is at most
  // 5 workers' worth, well below 64.
  limited.memory_limit = header + 5 * 5 * scratch_bytes(20000);
  RunOutcome few = run(settings, narrow, limited);
  ASSERT_TRUE(all.completed());
  ASSERT_TRUE(few.completed()) << (few.failure ? failure_report(*few.failure) : "");
  // Using fewer workers may cost time but must not alter which seeds are chosen.
  EXPECT_EQ(few.seed_nodes(), all.seed_nodes());
  // With nothing added to the estimate, the share cannot hold even one worker's scratch, and the
  // run stops instead of exceeding the limit.
  limited.memory_limit = header;
  RunOutcome none = run(settings, narrow, limited);
  EXPECT_EQ(none.status, RunStatus::memory_limit);
  ASSERT_TRUE(none.failure);
  EXPECT_EQ(none.failure->limit, header);
  EXPECT_EQ(failure_report(*none.failure).rfind(
                "Memory Error!\nThe scratch of one expansion worker (", 0),
            0u)
      << failure_report(*none.failure);
  // The report names the share it compared with.
  EXPECT_NE(failure_report(*none.failure).find(" bytes (20 % of what the network and the run's "
                                               "arrays leave of the memory limit of " +
                                               std::to_string(header) + " bytes).\n"),
            std::string::npos)
      << failure_report(*none.failure);
}

TEST(RunMemory, ALimitStopsTheRunAtTheSameNodeForEveryThreadCount) {
  const std::string path = std::string(CORVANE_TEST_DATA) + "/../../data/sample.txt";
  RunParameters settings =
      settings_of(path, DiffusionModel::IC, WeightingModel::WC, true, 0.0f, 5, 0.0f);
  settings.threshold = -1.0f;  // every simple path
  // Keeps the failure of the single-threaded run, and the runs with 3 and 8 threads must equal it.
  // The stop therefore may not depend on which worker happens to use up the memory first.
  std::optional<Failure> first;
  for (unsigned threads : {1u, 3u, 8u}) {
    ThreadPool pool(threads);
    QuietSink sink;
    RunOptions options;
    options.pool = &pool;
    // 4 << 20 is 4194304 bytes, 4 MiB, small enough that expanding the sample without a
    // probability cut-off must hit it.
    options.memory_limit = 4 << 20;
    RunOutcome o = run(settings, sink, options);
    EXPECT_EQ(o.status, RunStatus::memory_limit) << threads;
    ASSERT_TRUE(o.failure) << threads;
    if (!first) first = o.failure;
    EXPECT_EQ(o.failure, first) << threads;
  }
  EXPECT_EQ(first->limit, 4 << 20);
  const std::string report = failure_report(*first);
  // Fixes the kind of report but not the node number, which depends on how paths are counted in
  // bytes.
  EXPECT_EQ(report.rfind("Memory Error!\nPath expansion stopped at node ", 0), 0u) << report;
}

// --- the Linear Threshold model ----------------------------------------------------

TEST(LTRun, ChoosesTheSameSeedsAndResultOnEveryThreadCount) {
  const std::string path = std::string(CORVANE_TEST_DATA) + "/../../data/sample.txt";
  RunParameters settings =
      settings_of(path, DiffusionModel::LT, WeightingModel::WC, true, 0.0f, 10);
  // Replaces the 0.005 that settings_of fills in, so weaker paths are followed too.
  settings.threshold = 0.001f;
  std::optional<RunOutcome> first;
  for (unsigned threads : {1u, 3u, 8u}) {
    ThreadPool pool(threads);
    QuietSink sink;
    RunOptions options;
    options.pool = &pool;
    RunOutcome o = run(settings, sink, options);
    ASSERT_TRUE(o.completed()) << sink.errors;
    ASSERT_EQ(o.seeds.size(), 10u);
    if (!first) {
      // The first outcome is moved from, so the loop must continue here; the comparisons below
      // would read an emptied o.
      first = std::move(o);
      continue;
    }
    EXPECT_EQ(o.seed_nodes(), first->seed_nodes()) << threads;
    EXPECT_EQ(o.result->node_influence, first->result->node_influence) << threads;
    EXPECT_EQ(o.result->next_node, first->result->next_node) << threads;
  }
  // A seed is active for sure; every node's chance of activation is at most 1.
  for (const auto& [node, influence] : first->result->node_influence) {
    // Influence is summed in float, so a certain activation may come out slightly above 1; the
    // margin covers that rounding.
    EXPECT_LE(influence, 1.0f + 1e-5f) << node;
    EXPECT_GE(influence, 0.0f) << node;
  }
}

TEST(LTRun, InWeightsAboveOneStopTheRunAsANetworkError) {
  // Node 3 has two entries of pp 0.6.
  QuietSink sink;
  // 0.6 has no exact float, so twice its stored value prints as 1.20000005 with nine digits. The
  // excess is reported under the network's path and no result is built.
  RunOutcome o =
      run(settings_of(kEndToEnd, DiffusionModel::LT, WeightingModel::IC, false, 0.6f, 2), sink);
  EXPECT_EQ(o.status, RunStatus::network_error);
  EXPECT_EQ(sink.errors, "Network Error!\n" + kEndToEnd +
                             ": the in-weights of node 3 sum to 1.20000005 (2 entries of pp 0.6 "
                             "each), more than the 1 that the LT model allows.\n");
  EXPECT_FALSE(o.result);
}

}  // namespace
}  // namespace corvane
