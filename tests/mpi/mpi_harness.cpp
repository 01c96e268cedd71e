// corvane-mpi-harness: corvane-mpi over a transport in which one process fails
// on purpose, for the tests of a run that loses a process:
//   mpirun -n R corvane-mpi-harness --fault=KIND:RANK:EXCHANGE [corvane-mpi's arguments]
// Process RANK, when it comes to its EXCHANGE-th exchange (counted from 1:
// every collective and every message sent or received), either raises
// SIGKILL (KIND kill) or stops answering (KIND stall: it sleeps for an hour,
// until the others end the run). Without --fault it is corvane-mpi.
//
// With --cases=FILE instead of arguments it runs, one after the other in the
// same job, the commands whose arguments are the lines of FILE (separated by
// tabs), so that a table of cases pays for one mpirun: process 0 writes the
// N-th command's stdout, stderr and exit status (a line) to FILE.N.out,
// FILE.N.err and FILE.N.status, N counted from 1; the job's status is 0.
#include <csignal>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "mpi/mpi_main.h"

namespace {

enum class FaultKind { none, kill, stall };

struct Fault {
  FaultKind kind = FaultKind::none;
  int rank = 0;
  long exchange = 0;
};

// Returns the fault of text "KIND:RANK:EXCHANGE", or none when it is not one.
Fault parse_fault(const std::string& text) {
  Fault fault;
  char kind[8] = {};
  int rank = 0;
  long exchange = 0;
  char extra = 0;
  if (std::sscanf(text.c_str(), "%7[a-z]:%d:%ld%c", kind, &rank, &exchange, &extra) != 3 ||
      exchange < 1)
    return fault;
  const std::string k = kind;
  fault.kind = k == "kill" ? FaultKind::kill : k == "stall" ? FaultKind::stall : FaultKind::none;
  fault.rank = rank;
  fault.exchange = exchange;
  return fault;
}

// The real transport, with every exchange counted and the fault made at its
// turn on its process.
class FaultyTransport : public corvane::Transport {
 public:
  explicit FaultyTransport(Fault fault) : fault_(fault) {}

  std::int64_t sum(std::int64_t value) override {
    step();
    return Transport::sum(value);
  }
  std::int64_t max(std::int64_t value) override {
    step();
    return Transport::max(value);
  }
  void sum_each(std::vector<std::uint32_t>& values) override {
    step();
    Transport::sum_each(values);
  }
  void broadcast_bytes(void* data, std::size_t bytes, int root) override {
    step();
    Transport::broadcast_bytes(data, bytes, root);
  }
  void send(const std::vector<char>& bytes, int to) override {
    step();
    Transport::send(bytes, to);
  }
  std::vector<char> receive(int from) override {
    step();
    return Transport::receive(from);
  }

 protected:
  std::vector<char> gather_bytes(const void* data, std::size_t bytes,
                                 std::vector<int>& counts) override {
    step();
    return Transport::gather_bytes(data, bytes, counts);
  }
  void exchange(const void* data, const std::vector<int>& bytes, std::vector<int>& got,
                const std::function<void*(std::size_t)>& allocate) override {
    step();
    Transport::exchange(data, bytes, got, allocate);
  }

 private:
  // Counts one exchange, and fails here when it is the fault's.
  void step() {
    if (fault_.kind == FaultKind::none || rank() != fault_.rank || ++count_ != fault_.exchange)
      return;
    if (fault_.kind == FaultKind::kill) std::raise(SIGKILL);
    std::this_thread::sleep_for(std::chrono::hours(1));
  }

  Fault fault_;
  long count_ = 0;
};

// Runs the commands of the lines of path; returns 0.
int run_cases(const char* program, const std::string& path, corvane::Transport& transport) {
  std::ifstream lines(path);
  int n = 0;
  for (std::string line; std::getline(lines, line);) {
    std::vector<std::string> words{program};
    for (std::size_t at = 0;;) {  // every field, the empty ones too
      const std::size_t tab = line.find('\t', at);
      words.push_back(line.substr(at, tab - at));
      if (tab == std::string::npos) break;
      at = tab + 1;
    }
    std::vector<const char*> args;
    for (const std::string& word : words) args.push_back(word.c_str());
    const std::string stem = path + "." + std::to_string(++n);
    const bool leader = transport.rank() == 0;
    std::ofstream out, err;
    if (leader) {
      out.open(stem + ".out", std::ios::binary);
      err.open(stem + ".err", std::ios::binary);
    }
    const int status =
        corvane::mpi_command(static_cast<int>(args.size()), args.data(), transport, out, err, false);
    if (leader) std::ofstream(stem + ".status") << status << "\n";
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  Fault fault;
  const std::string flag = "--fault=";
  std::vector<char*> args(argv, argv + argc);
  if (args.size() > 1 && std::string(args[1]).rfind(flag, 0) == 0) {
    fault = parse_fault(args[1] + flag.size());
    if (fault.kind == FaultKind::none) {
      std::fprintf(stderr, "corvane-mpi-harness: %s is not --fault=kill|stall:RANK:EXCHANGE\n",
                   args[1]);
      return 2;
    }
    args.erase(args.begin() + 1);
  }
  const std::string cases = "--cases=";
  const bool table = args.size() == 2 && std::string(args[1]).rfind(cases, 0) == 0;
  const std::string path = table ? std::string(args[1] + cases.size()) : std::string();
  args.push_back(nullptr);  // argv's end, as MPI_Init may read it
  const int argc_left = static_cast<int>(args.size()) - 1;
  const auto make = [&] { return std::make_unique<FaultyTransport>(fault); };
  if (!table) return corvane::mpi_main(argc_left, args.data(), make);
  return corvane::mpi_session(argc_left, args.data(), make, [&](corvane::Transport& transport) {
    return run_cases(args[0], path, transport);
  });
}
