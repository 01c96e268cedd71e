// corvane-mpi under mpirun against corvane-cli on the same arguments: the
// same stdout (elapsed seconds masked), --result file, --draw-svg file,
// --json document (its measured times and bytes masked), --seeds-out file, exit status and reports, for R = 1 to 4 processes; the same memory stop at the same total
// budget; refusals; corvane-mpi's own options; and a lost or silent process
// (corvane-mpi-harness --fault) ends the run.
//
// What a launch costs is kept to what it tests, since CTest runs many side by
// side: a table of cases runs in one job (corvane-mpi-harness --cases) where
// the job's own exit status is not the point, one worker per process where
// the case is not about workers, ranks
// bound to no core (Open MPI would otherwise bind every job's rank 0 to the
// same first core), waiting ranks that yield their core, and no second's
// grace between SIGTERM and SIGKILL when mpirun ends a job whose process
// failed (by then every process has written its reports: a process exits
// with a failure only after the last exchange, which all must reach).
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "tests/mpi/mpi_test_files.h"
#include "tests/support/files.h"

namespace {

using corvane::test::masked;
using corvane::test::read_text;
using corvane::test::scratch_file;

const std::string kData = CORVANE_TEST_DATA;
const std::string kShared = CORVANE_SHARED_DATA;
const std::string kHandMade = kData + "/end_to_end/network.txt";
const std::string kGrQc = kShared + "/ca-grqc.txt";

struct Process {
  int status;
  std::string out;
  std::string err;
  std::string result;  // the --result file, when asked for
};

std::string scratch(const std::string& what) { return scratch_file("mpi_", what); }

// Runs command with stdout and stderr to files; with_result adds --result.
Process run(const std::string& command, const std::string& tag, bool with_result) {
  const std::string out = scratch(tag + ".out"), err = scratch(tag + ".err"),
                    result = scratch(tag + ".result");
  std::filesystem::remove(result);
  const std::string line = command + (with_result ? " --result '" + result + "'" : "") + " > '" +
                           out + "' 2> '" + err + "' < /dev/null";
  const int raw = std::system(line.c_str());
  EXPECT_TRUE(WIFEXITED(raw)) << line;
  return {WEXITSTATUS(raw), read_text(out), read_text(err),
          with_result ? read_text(result) : std::string()};
}

Process run_cli(const std::string& args, bool with_result = true) {
  return run(std::string("'") + CORVANE_CLI + "' " + args, "cli", with_result);
}

// Returns the command line that starts program on processes processes.
std::string mpirun(int processes, const std::string& program = CORVANE_MPI) {
  return "env OMPI_ALLOW_RUN_AS_ROOT=1 OMPI_ALLOW_RUN_AS_ROOT_CONFIRM=1 '" +
         std::string(CORVANE_MPIRUN) +
         "' --oversubscribe --bind-to none --mca mpi_yield_when_idle 1"
         " --mca odls_base_sigkill_timeout 0 --mca btl_vader_single_copy_mechanism none -n " +
         std::to_string(processes) + " '" + program + "' ";
}

Process run_mpi(int processes, const std::string& args, bool with_result = true) {
  return run(mpirun(processes) + args, "mpi" + std::to_string(processes), with_result);
}

// Returns the words of text, split at spaces (an argument list without
// quotes).
std::vector<std::string> words(const std::string& text) {
  std::istringstream in(text);
  std::vector<std::string> all;
  for (std::string word; in >> word;) all.push_back(word);
  return all;
}

// Runs the commands, each an argument list, one after the other in one job
// of corvane-mpi-harness on processes processes; returns what each wrote
// and its status (the job's own must be 0).
std::vector<Process> run_table(int processes, const std::vector<std::vector<std::string>>& commands) {
  const std::string table = scratch("table" + std::to_string(processes));
  {
    std::ofstream lines(table);
    for (const std::vector<std::string>& command : commands) {
      for (std::size_t i = 0; i < command.size(); ++i) lines << (i ? "\t" : "") << command[i];
      lines << "\n";
    }
  }
  const Process job = run(mpirun(processes, CORVANE_MPI_HARNESS) + "'--cases=" + table + "'",
                          "table" + std::to_string(processes), false);
  EXPECT_EQ(job.status, 0) << job.err;
  std::vector<Process> done;
  for (std::size_t i = 1; i <= commands.size(); ++i) {
    const std::string stem = table + "." + std::to_string(i);
    const std::string status = read_text(stem + ".status");
    done.push_back({status.empty() ? -1 : std::atoi(status.c_str()), read_text(stem + ".out"),
                    read_text(stem + ".err"), ""});
  }
  return done;
}

// Returns the lines of stderr that are Corvane's: without the blocks that Open
// MPI frames in lines of dashes (its reports of a job that failed, and its
// warnings, such as where it cannot read the machine's topology), those that
// hwloc frames in lines of stars, and Open MPI's lines that start with "["
// ("[host:pid] ...").
std::string own_lines(const std::string& err) {
  std::istringstream lines(err);
  std::string own;
  char framed = 0;  // the frame's character while inside a block
  for (std::string line; std::getline(lines, line);) {
    const bool frame = line.size() >= 20 && (line[0] == '-' || line[0] == '*') &&
                       line.find_first_not_of(line[0]) == std::string::npos;
    if (frame && (framed == 0 || framed == line[0])) {
      framed = framed == 0 ? line[0] : 0;
      continue;
    }
    if (framed || line.rfind("[", 0) == 0) continue;
    own += line + "\n";
  }
  return own;
}

bool present(const std::string& path) { return std::filesystem::exists(path); }

// What Open MPI and hwloc write where they cannot read the machine's topology,
// around Corvane's report.
TEST(OwnLines, LeaveOutOpenMpiAndHwloc) {
  const std::string stars(76, '*'), dashes(74, '-');
  const std::string err =
      stars + "\n* hwloc 2.9.0 received invalid information from the operating system.\n*\n" +
      stars + "\n" + dashes + "\nWARNING: Open MPI failed to look up the peer IP address\n" +
      dashes + "\n[vm:20886] [[15720,0],0] ORTE_ERROR_LOG: Data unpack would read past end\n" +
      "Network Error!\nnetwork.txt: line 3: 7 is not a node id.\n" + dashes +
      "\nPrimary job  terminated normally, but 1 process returned\n" + dashes + "\n";
  EXPECT_EQ(own_lines(err), "Network Error!\nnetwork.txt: line 3: 7 is not a node id.\n");
  EXPECT_EQ(own_lines("corvane-mpi: process 2 waited more than 3 s for a sum.\n"),
            "corvane-mpi: process 2 waited more than 3 s for a sum.\n");
}

struct Case {
  const char* name;
  // A folder of tests/data, "grqc" for the shared ca-grqc, or "grqc_given"
  // for ca-grqc's entries with probabilities (grqc_given).
  const char* network;
  const char* args;  // "@svg" names the case's --draw-svg file
  int status = 0;    // corvane-cli's exit status
};

// Returns a file of ca-grqc's entries as triples whose p, 1 to 3 thirds of
// 1 / the larger degree of the pair's two nodes, keep every node's
// in-weights within 1 both ways, from ca-grqc (path), written once per test.
std::string grqc_given(const std::string& path) {
  const std::string triples = scratch("grqc_given.txt");
  if (present(triples)) return triples;
  std::ifstream in(path);
  std::int64_t n = 0, m = 0;
  in >> n >> m;
  std::vector<std::int64_t> entries(static_cast<std::size_t>(2 * m)), degree(n);
  for (std::int64_t& id : entries) {
    in >> id;
    ++degree[id];
  }
  std::ofstream out(triples + ".part");
  out << n << " " << m << "\n";
  for (std::size_t e = 0; e < entries.size(); e += 2) {
    const std::int64_t u = entries[e], v = entries[e + 1];
    char p[32];
    std::snprintf(p, sizeof p, "%.9g",
                  (1 + (u + v) % 3) / 3.0 / static_cast<double>(std::max(degree[u], degree[v])));
    out << u << " " << v << " " << p << "\n";
  }
  out.close();
  std::filesystem::rename(triples + ".part", triples);
  return triples;
}

// Returns the network file of case c.
std::string case_network(const Case& c) {
  const std::string network = c.network;
  if (network == "grqc") return kGrQc;
  if (network == "grqc_given") return present(kGrQc) ? grqc_given(kGrQc) : kGrQc;
  return kData + "/" + network + "/network.txt";
}

// Returns args with "@svg" as the case's SVG file of the given side.
std::string with_svg(const Case& c, const std::string& side) {
  std::string args = c.args;
  const std::size_t at = args.find("@svg");
  if (at != std::string::npos) args.replace(at, 4, scratch(std::string(c.name) + side + ".svg"));
  return args;
}


// Two cases run two workers per process, for the workers' share of the
// expansion beside the processes' shares; the others one.
const Case kCases[] = {
    {"hand_IC", "end_to_end", "-k 3 --model ic --threads 2"},
    {"hand_tIC", "end_to_end", "-k 3 --model tic --threads 1 --draw-svg @svg"},
    {"hand_ICN", "end_to_end", "-k 3 --model icn --directed --threads 1"},
    {"hand_tICN", "end_to_end", "-k 3 --model ticn --weighting ic --pp 0.3 --threads 1"},
    {"empty_network", "empty_network", "-k 2 --model tic --threads 1"},
    {"single_entry", "single_entry", "-k 2 --model icn --threads 1"},
    {"given_IC", "given_probabilities", "-k 4 --model ic --weighting given --threads 1"},
    {"given_tIC", "given_probabilities",
     "-k 4 --model tic --weighting given --directed --threads 1"},
    {"given_ICN", "given_probabilities",
     "-k 4 --model icn --weighting given --directed --threads 1"},
    {"given_tICN", "given_probabilities", "-k 4 --model ticn --weighting given --threads 1"},
    {"grqc_IC", "grqc", "-k 10 --model ic --threads 1 --draw-svg @svg"},
    {"grqc_tIC", "grqc", "-k 10 --model tic --threads 1"},
    {"grqc_ICN", "grqc", "-k 10 --model icn --threads 1"},
    {"grqc_tICN", "grqc", "-k 10 --model ticn --directed --threads 2"},
    {"hand_LT", "end_to_end", "-k 3 --model lt --weighting ic --pp 0.5 --directed --threads 1"},
    {"grqc_LT", "grqc", "-k 10 --model lt --threshold 0.001 --threads 1"},
    {"given_LT", "given_lt", "-k 4 --model lt --weighting given --threads 1 --draw-svg @svg"},
    {"given_LT_directed", "given_lt", "-k 4 --model lt --weighting given --directed --threads 2"},
    {"given_LT_over_one", "given_lt_over_one", "-k 2 --model lt --weighting given --threads 1",
     3},
    {"given_LT_over_one_early", "given_probabilities",
     "-k 2 --model lt --weighting given --directed --threads 1", 3},
    {"grqc_given_LT", "grqc_given",
     "-k 10 --model lt --weighting given --threshold 0.001 --threads 1"},
    {"grqc_no_multiplier", "grqc", "-k 5 --multiplier= --threads 1"},
    {"grqc_small_multiplier", "grqc", "-k 8 --multiplier 1.5 --threshold 0.002 --threads 1"},
    // Records wide enough that the processes share their gains.
    {"grqc_shared_IC", "grqc", "-k 10 --model ic --multiplier= --threshold 0.0001 --threads 1"},
    {"grqc_shared_tIC", "grqc", "-k 10 --model tic --threshold 0.0002 --threads 1"},
    {"grqc_shared_LT", "grqc", "-k 10 --model lt --threshold 0.0001 --threads 1"},
};

// Returns the --json document text with what is measured as 0 (the phase
// times, the seeds' seconds and the peak bytes of the paths, which the
// processes hold in their own shares), dumped again as the program dumps it.
std::string masked_document(const std::string& text) {
  nlohmann::ordered_json doc = nlohmann::ordered_json::parse(text, nullptr, false);
  if (doc.is_discarded()) return "not a document: " + text;
  for (auto& [phase, seconds] : doc["times"].items()) seconds = 0;
  doc["counts"]["peak_path_bytes"] = 0;
  for (auto& seed : doc["seeds"]) seed["seconds"] = 0;
  return doc.dump(2) + "\n";
}

// The options of the script outputs of a case's side, with the memory limit
// that the document shows set alike on both sides.
std::string script_outputs(const Case& c, const std::string& side) {
  const std::string stem = scratch(std::string(c.name) + side);
  return " --memory-limit 4G --json " + stem + ".json --seeds-out " + stem + ".seeds";
}

// The table runs in one job per process count (corvane-mpi-harness
// --cases), one command after the other, each compared with corvane-cli's.
class SameAsCli : public ::testing::TestWithParam<int> {};

TEST_P(SameAsCli, StdoutResultAndStatus) {
  const int processes = GetParam();
  const std::string table = scratch("cases");
  std::vector<const Case*> cases;
  {
    std::ofstream lines(table);
    for (const Case& c : kCases) {
      const std::string network = case_network(c);
      if (!present(network)) continue;
      cases.push_back(&c);
      const std::string result = scratch(std::string(c.name) + ".result");
      std::filesystem::remove(result);
      lines << network;
      std::filesystem::remove(scratch(std::string(c.name) + ".mpi.svg"));
      std::istringstream words(with_svg(c, ".mpi") + script_outputs(c, ".mpi"));
      for (std::string word; words >> word;) lines << '\t' << word;
      lines << "\t--result\t" << result << "\n";
    }
  }
  if (cases.empty()) GTEST_SKIP() << kGrQc << " is absent";
  const Process job = run(mpirun(processes, CORVANE_MPI_HARNESS) + "'--cases=" + table + "'",
                          "cases", false);
  ASSERT_EQ(job.status, 0) << job.err;
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const Case& c = *cases[i];
    const Process cli =
        run_cli("'" + case_network(c) + "' " + with_svg(c, ".cli") + script_outputs(c, ".cli"));
    const std::string stem = table + "." + std::to_string(i + 1);
    const std::string status = read_text(stem + ".status");
    ASSERT_EQ(cli.status, c.status) << c.name << "\n" << cli.err;
    EXPECT_EQ(status, std::to_string(cli.status) + "\n") << c.name << "\n" << read_text(stem + ".err");
    EXPECT_EQ(masked(read_text(stem + ".out")), masked(cli.out)) << c.name;
    EXPECT_EQ(read_text(scratch(std::string(c.name) + ".result")), cli.result) << c.name;
    if (c.status != 0) {
      // A refused run's report is corvane-cli's, and it writes no file.
      EXPECT_EQ(own_lines(read_text(stem + ".err")), cli.err) << c.name;
      EXPECT_NE(cli.err.find("Network Error!"), std::string::npos) << c.name;
      EXPECT_TRUE(cli.result.empty()) << c.name;
      continue;
    }
    EXPECT_EQ(cli.result.empty(), std::string(c.network) == "empty_network") << c.name;
    const std::string cli_stem = scratch(std::string(c.name) + ".cli"),
                      mpi_stem = scratch(std::string(c.name) + ".mpi");
    const std::string document = read_text(cli_stem + ".json");
    EXPECT_NE(document.find("\"seeds\""), std::string::npos) << c.name;
    EXPECT_EQ(masked_document(read_text(mpi_stem + ".json")), masked_document(document))
        << c.name;
    EXPECT_EQ(read_text(mpi_stem + ".seeds"), read_text(cli_stem + ".seeds")) << c.name;
    if (std::string(c.args).find("@svg") != std::string::npos) {
      const std::string svg = read_text(scratch(std::string(c.name) + ".cli.svg"));
      EXPECT_NE(svg.find("</svg>"), std::string::npos) << c.name;
      EXPECT_TRUE(read_text(scratch(std::string(c.name) + ".mpi.svg")) == svg) << c.name;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Table, SameAsCli, ::testing::Values(1, 2, 3, 4),
                         [](const auto& info) { return "R" + std::to_string(info.param); });

// The cascades run on the processes' parts of the network, each process its
// share of the runs.
TEST(MpiRun, EvaluationIsTheCliEstimate) {
  if (!present(kGrQc)) GTEST_SKIP() << kGrQc << " is absent";
  const char* const models[] = {"ic", "icn", "tic", "ticn", "lt"};
  std::vector<Process> cli;
  std::vector<std::vector<std::string>> commands;
  for (const char* model : models) {
    const std::string args = kGrQc + " -k 5 --threads 1 --evaluate 300 --model " + model;
    cli.push_back(run_cli(args, false));
    ASSERT_EQ(cli.back().status, 0);
    EXPECT_NE(cli.back().out.find("Expected spread : "), std::string::npos);
    commands.push_back(words(args));
  }
  for (int processes : {2, 3}) {
    const std::vector<Process> mpi = run_table(processes, commands);
    for (std::size_t i = 0; i < cli.size(); ++i) {
      EXPECT_EQ(mpi[i].status, 0) << mpi[i].err;
      EXPECT_EQ(masked(mpi[i].out), masked(cli[i].out)) << models[i] << " " << processes;
    }
  }
}

TEST(MpiRun, MoreProcessesThanNodes) {
  const std::string args = "'" + kHandMade + "' -k 2 --threads 1";
  const Process cli = run_cli(args);
  const Process mpi = run_mpi(7, args);
  EXPECT_EQ(mpi.status, 0) << mpi.err;
  EXPECT_EQ(masked(mpi.out), masked(cli.out));
  EXPECT_EQ(mpi.result, cli.result);
}

// Original ids in the seed table and the result file, and the pictures (PNG
// and SVG), are process 0's and the same as corvane-cli's.
TEST(MpiRun, OriginalIdsAndPictureAreTheCli) {
  const std::string edges = scratch("edges.txt"), network = scratch("network.txt");
  {
    std::ofstream out(edges);
    out << "100 200\n200 300\n300 100\n400 100\n500 400\n600 500\n700 200\n";
  }
  ASSERT_EQ(run_cli("--import-edge-list '" + edges + "' '" + network + "'", false).status, 0);
  const std::string args = "'" + network + "' -k 2 --threads 1 --original-ids '" + network +
                           ".ids'";
  auto pictures = [&](const std::string& side) {
    const std::string stem = scratch("picture") + side;
    return " --draw '" + stem + ".png' --draw-svg '" + stem + ".svg'";
  };
  const Process cli = run_cli(args + pictures(".cli"));
  const Process mpi = run_mpi(3, args + pictures(".mpi"));
  ASSERT_EQ(cli.status, 0) << cli.err;
  EXPECT_EQ(mpi.status, 0) << mpi.err;
  EXPECT_EQ(masked(mpi.out), masked(cli.out));
  EXPECT_EQ(mpi.result, cli.result);
  for (const char* format : {".png", ".svg"}) {
    const std::string picture = read_text(scratch("picture") + ".cli" + format);
    EXPECT_FALSE(picture.empty()) << format;
    EXPECT_TRUE(read_text(scratch("picture") + ".mpi" + format) == picture) << format;
  }
  EXPECT_NE(read_text(scratch("picture") + ".cli.svg").find(", original id "), std::string::npos);
}

// The run stops at the first node v at which the paths that the global
// candidate set holds before v plus v's working bytes pass the whole run's
// budget, the sum of the processes' limits: the stop is the same for every R
// at the same total.
TEST(MpiRun, MemoryStopIsTheSameAtTheSameTotalBudget) {
  if (!present(kGrQc)) GTEST_SKIP() << kGrQc << " is absent";
  const std::int64_t total = 2400000;  // divisible by 1, 2, 3 and 4
  const std::string args = "'" + kGrQc + "' -k 5 --multiplier= --threshold 0.001 --threads 1";
  const Process cli = run_cli(args + " --memory-limit " + std::to_string(total), false);
  ASSERT_EQ(cli.status, 4);
  ASSERT_NE(cli.err.find("Path expansion stopped at node "), std::string::npos) << cli.err;
  for (int processes = 1; processes <= 4; ++processes) {
    const Process mpi =
        run_mpi(processes, args + " --memory-limit " + std::to_string(total / processes), false);
    EXPECT_EQ(mpi.status, 4) << processes;
    EXPECT_EQ(own_lines(mpi.err), cli.err) << processes;
    EXPECT_EQ(masked(mpi.out), masked(cli.out)) << processes;
  }
}

const char* const kFaultyFiles[] = {"cannot_be_opened",     "half_pair_at_end",
                                    "long_token_not_an_id", "node_outside_range",
                                    "cr_line_endings",      "short_file"};

class FaultyFile : public ::testing::TestWithParam<int> {};

TEST_P(FaultyFile, ReportAndStatusAreTheCli) {
  const int processes = GetParam();
  std::vector<std::vector<std::string>> commands;
  std::vector<std::string> names;
  for (const char* name : kFaultyFiles) {
    names.push_back(name);
    commands.push_back(
        {kData + "/network_errors/" + name + "/network.txt", "-k", "2", "--threads", "1"});
  }
  // A network whose in-weights pass 1 under LT (node 3: two entries of 0.6).
  names.push_back("lt_in_weights_above_one");
  commands.push_back({kData + "/end_to_end/network.txt", "-k", "2", "--model", "lt",
                      "--weighting", "ic", "--pp", "0.6", "--threads", "1"});
  std::vector<Process> cli;
  for (std::size_t i = 0; i < commands.size(); ++i) {
    std::string args;
    for (const std::string& word : commands[i]) args += "'" + word + "' ";
    cli.push_back(run_cli(args, false));
    ASSERT_EQ(cli.back().status, 3) << names[i] << "\n" << cli.back().err;
  }
  const std::vector<Process> mpi = run_table(processes, commands);
  for (std::size_t i = 0; i < cli.size(); ++i) {
    EXPECT_EQ(mpi[i].status, cli[i].status) << names[i];
    EXPECT_EQ(own_lines(mpi[i].err), cli[i].err) << names[i];
    EXPECT_EQ(mpi[i].out, cli[i].out) << names[i];
  }
}

INSTANTIATE_TEST_SUITE_P(Table, FaultyFile, ::testing::Values(2, 3),
                         [](const auto& info) { return "R" + std::to_string(info.param); });

// The manual page, where help2man made one, names every exit status.
TEST(MpiProgram, ManualPageHasEveryExitStatus) {
  if (!present(CORVANE_MPI_MANUAL)) GTEST_SKIP() << "no manual page (help2man not installed)";
  const std::string page = read_text(CORVANE_MPI_MANUAL);
  EXPECT_NE(page.find("\n.SH \"EXIT STATUS\"\n"), std::string::npos);
  for (int status = 0; status <= 7; ++status)
    EXPECT_EQ(page.find("\n.B " + std::to_string(status) + "\n") != std::string::npos, status != 1)
        << status;
}

// The refusals in one job; the first also alone, for mpirun's exit status.
TEST(MpiRun, StandardInputAndOneProcessOptionsAreRefused) {
  struct Refusal {
    std::string args, says;
  };
  const std::vector<Refusal> refusals = {
      {"- -k 2", "standard input and pipes are not supported under mpirun"},
      {"/dev/stdin -k 2", "standard input and pipes are not supported under mpirun"},
      {kHandMade + " -k 2 --original-ids -",
       "--original-ids -: every process reads the id list, and standard input reaches only one"},
      {kHandMade + " -k 2 --certify", "--certify runs on one process"},
      {kHandMade + " -k 2 --refine", "--refine runs on one process: use corvane-cli"},
      {"--import-edge-list a b", "--import-edge-list runs on one process"},
      {::testing::TempDir() + " -k 2",
       " is a directory: corvane-mpi reads the network from a regular file"},
  };
  std::vector<std::vector<std::string>> commands;
  for (const Refusal& r : refusals) commands.push_back(words(r.args));
  const std::vector<Process> mpi = run_table(2, commands);
  for (std::size_t i = 0; i < refusals.size(); ++i) {
    EXPECT_EQ(mpi[i].status, 2) << refusals[i].args;
    const std::string own = own_lines(mpi[i].err);
    EXPECT_EQ(own.rfind("corvane-mpi: ", 0), 0u) << own;
    EXPECT_NE(own.find(refusals[i].says), std::string::npos) << own;
    EXPECT_EQ(own.substr(own.find('\n') + 1), "Run with --help for more information.\n") << own;
    EXPECT_EQ(mpi[i].out, "");
  }
  const Process alone = run_mpi(2, refusals[0].args, false);
  EXPECT_EQ(alone.status, 2);
  EXPECT_NE(own_lines(alone.err).find(refusals[0].says), std::string::npos) << alone.err;
  EXPECT_EQ(alone.out, "");
}

// --wait-limit SECONDS takes a number above 0, given as --wait-limit S or
// --wait-limit=S, anywhere among the arguments; one too large for the clock,
// or inf, is no limit rather than an immediate time-out. Anything else is a
// usage error that names the option.
TEST(MpiRun, WaitLimitIsANumberOfSecondsAboveZero) {
  const std::string network = kHandMade + " -k 2 --threads 1";
  const Process cli = run_cli(network, false);
  ASSERT_EQ(cli.status, 0);
  const std::vector<std::string> taken = {
      network + " --wait-limit 5",    network + " --wait-limit=5",
      network + " --wait-limit 1.5",  network + " --wait-limit 1e10",
      network + " --wait-limit 1e400", network + " --wait-limit inf",
      "--wait-limit 5 " + network};
  std::vector<std::vector<std::string>> commands;
  for (const std::string& args : taken) commands.push_back(words(args));
  const std::vector<Process> healthy = run_table(2, commands);
  for (std::size_t i = 0; i < taken.size(); ++i) {
    EXPECT_EQ(healthy[i].status, 0) << taken[i] << "\n" << healthy[i].err;
    EXPECT_EQ(masked(healthy[i].out), masked(cli.out)) << taken[i];
  }
  struct Refused {
    std::vector<std::string> given;
    const char* says;
  };
  const std::vector<Refused> refused = {
      {{"--wait-limit", "abc"}, "--wait-limit: Value abc is not a number of seconds above 0"},
      {{"--wait-limit", "-1"}, "--wait-limit: Value -1 is not a number of seconds above 0"},
      {{"--wait-limit", "0"}, "--wait-limit: Value 0 is not a number of seconds above 0"},
      {{"--wait-limit", "nan"}, "--wait-limit: Value nan is not a number of seconds above 0"},
      {{"--wait-limit", ""}, "--wait-limit: The empty text is not a number of seconds above 0"},
      {{"--wait-limit="}, "--wait-limit: "},
      {{"--wait-limit"}, "--wait-limit: "},
  };
  // Every process refuses alike before it waits for any other: one is enough.
  commands.clear();
  for (const Refused& r : refused) {
    commands.push_back(words(network));
    commands.back().insert(commands.back().end(), r.given.begin(), r.given.end());
  }
  const std::vector<Process> mpi = run_table(1, commands);
  for (std::size_t i = 0; i < refused.size(); ++i) {
    EXPECT_EQ(mpi[i].status, 2) << refused[i].says;
    EXPECT_EQ(own_lines(mpi[i].err).rfind(std::string("corvane-mpi: ") + refused[i].says, 0), 0u)
        << mpi[i].err;
    EXPECT_EQ(mpi[i].out, "");
  }
  // corvane-mpi's --help lists it, and --version names corvane-mpi.
  const std::vector<Process> asked = run_table(1, {{"--help"}, {"--version"}});
  EXPECT_EQ(asked[0].status, 0);
  EXPECT_EQ(asked[0].out.rfind("Finds the k seed nodes", 0), 0u) << asked[0].out;
  EXPECT_NE(asked[0].out.find("Usage: corvane-mpi [OPTIONS] NETWORK_FILE"), std::string::npos);
  EXPECT_NE(asked[0].out.find("\n  --wait-limit SECONDS "), std::string::npos) << asked[0].out;
  EXPECT_EQ(asked[1].status, 0);
  EXPECT_EQ(asked[1].out.rfind("corvane-mpi ", 0), 0u) << asked[1].out;
  const Process alone = run_mpi(2, network + " --wait-limit abc", false);
  EXPECT_EQ(alone.status, 2);
  EXPECT_EQ(own_lines(alone.err).rfind(std::string("corvane-mpi: ") + refused[0].says, 0), 0u)
      << alone.err;
}

// A killed process, or one that stops answering, ends the whole run with a
// report well within the wait limit (no hang); a bound, not a measurement.
// The faults come at a process's first exchange (the network's mount) and at
// its twelfth (the expansion), on a process other than 0 and on process 0.
struct Fault {
  const char* name;
  const char* fault;  // corvane-mpi-harness's --fault
  const char* says;
  bool own;    // Corvane's report says it (else Open MPI's)
  int status;  // -1: any failure
};

void PrintTo(const Fault& f, std::ostream* os) { *os << f.name; }

class LostProcess : public ::testing::TestWithParam<Fault> {};

TEST_P(LostProcess, EndsTheRun) {
  const Fault& f = GetParam();
  if (!present(kGrQc)) GTEST_SKIP() << kGrQc << " is absent";
  const auto start = std::chrono::steady_clock::now();
  const Process mpi = run(mpirun(3, CORVANE_MPI_HARNESS) + "--fault=" + f.fault + " '" + kGrQc +
                              "' -k 5 --threads 1 --wait-limit 3",
                          f.name, false);
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  EXPECT_NE(mpi.status, 0);
  if (f.status >= 0) {
    EXPECT_EQ(mpi.status, f.status);
  }
  EXPECT_NE((f.own ? own_lines(mpi.err) : mpi.err).find(f.says), std::string::npos) << mpi.err;
  EXPECT_LT(seconds, 120);
}

INSTANTIATE_TEST_SUITE_P(
    Table, LostProcess,
    ::testing::Values(Fault{"killed_in_mount", "kill:1:1", "exited on signal 9", false, -1},
                      Fault{"killed_in_expansion", "kill:1:12", "exited on signal 9", false, -1},
                      Fault{"leader_killed", "kill:0:12", "exited on signal 9", false, -1},
                      Fault{"stalled_in_mount", "stall:1:1", "waited more than 3 s for ", true, 7},
                      Fault{"stalled_in_expansion", "stall:1:12", "waited more than 3 s for ",
                            true, 7},
                      Fault{"leader_stalled", "stall:0:12", "waited more than 3 s for ", true, 7}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
