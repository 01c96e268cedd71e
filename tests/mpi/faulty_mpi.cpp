// corvane-mpi-faulty: corvane-mpi over a transport in which one process fails
// on purpose, for the tests of a run that loses a process:
//   mpirun -n R corvane-mpi-faulty --fault=KIND:RANK:EXCHANGE [corvane-mpi's arguments]
// Process RANK, when it comes to its EXCHANGE-th exchange (counted from 1:
// every collective and every message sent or received), either raises
// SIGKILL (KIND kill) or stops answering (KIND stall: it sleeps for an hour,
// until the others end the run). Without --fault it is corvane-mpi.
#include <csignal>
#include <chrono>
#include <cstdio>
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

}  // namespace

int main(int argc, char** argv) {
  Fault fault;
  const std::string flag = "--fault=";
  std::vector<char*> args(argv, argv + argc);
  if (args.size() > 1 && std::string(args[1]).rfind(flag, 0) == 0) {
    fault = parse_fault(args[1] + flag.size());
    if (fault.kind == FaultKind::none) {
      std::fprintf(stderr, "corvane-mpi-faulty: %s is not --fault=kill|stall:RANK:EXCHANGE\n",
                   args[1]);
      return 2;
    }
    args.erase(args.begin() + 1);
  }
  args.push_back(nullptr);  // argv's end, as MPI_Init may read it
  return corvane::mpi_main(static_cast<int>(args.size()) - 1, args.data(),
                           [&] { return std::make_unique<FaultyTransport>(fault); });
}
