// The messages between the processes of one corvane-mpi run, over MPI.
//
// Every exchange is a collective of all processes (or, for the chain of the
// candidate set, a message from one process to the next), started without
// blocking and then waited for by polling MPI_Test until a deadline; between
// polls the process sleeps, a little longer each time up to a millisecond
// (20 microseconds in a wait for data, which moves only while it polls), so
// that a waiting process leaves its core to the others. Open MPI cannot
// survive a lost process, so a wait that passes its time-out, like any fault
// that one process meets alone, ends the whole run: the process writes its
// report to stderr and calls MPI_Abort with the exit status. Only the thread
// that initialised MPI calls these functions (MPI_THREAD_FUNNELED); the
// workers never do. The messages and bytes that this process sends are
// counted for stderr and the benchmark, never for stdout.
//
// The exchanges are virtual so that the tests can wrap them in a transport
// that fails on purpose; the product uses this class as it is.
#pragma once

#include <mpi.h>

#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace corvane {

class Transport {
 public:
  // The transport of MPI_COMM_WORLD, whose waits end after 600 s until
  // set_wait_limit says otherwise. MPI must be initialised.
  Transport();
  Transport(const Transport&) = delete;
  Transport& operator=(const Transport&) = delete;
  virtual ~Transport();

  // Makes every later wait end after seconds (> 0); a limit too large for
  // the clock, infinity included, is no limit.
  void set_wait_limit(double seconds) { timeout_ = seconds; }

  int rank() const { return rank_; }
  int size() const { return size_; }
  // Returns the number of processes on this process's machine.
  int local_size() const { return local_size_; }

  // Writes report to stderr and ends the run with exit status status.
  [[noreturn]] void abort(const std::string& report, int status) const;
  // Returns when every process has ended its command. A process whose
  // command failed (status not 0) waits at most a few seconds for the
  // others, which fail alike when the fault is the run's; past that the
  // fault was its own, and it ends the run with report and status.
  void finish(int status, const std::string& report);

  // Returns the sum (the largest, the smallest value) of value over all processes.
  virtual std::int64_t sum(std::int64_t value);
  virtual std::int64_t max(std::int64_t value);
  std::int64_t min(std::int64_t value);
  // Makes every element of values its sum over all processes.
  virtual void sum_each(std::vector<std::uint32_t>& values);

  // Returns the concatenation in rank order of every process's mine; counts,
  // when given, receives each process's element count.
  template <typename T>
  std::vector<T> all_gather(const std::vector<T>& mine, std::vector<int>* counts = nullptr) {
    std::vector<int> c;
    std::vector<char> bytes = gather_bytes(mine.data(), sizeof(T) * mine.size(), c);
    std::vector<T> all(bytes.size() / sizeof(T));
    if (!all.empty()) std::memcpy(all.data(), bytes.data(), bytes.size());
    if (counts) {
      counts->resize(c.size());
      for (std::size_t r = 0; r < c.size(); ++r) (*counts)[r] = c[r] / static_cast<int>(sizeof(T));
    }
    return all;
  }

  // Returns what all_gather returns where every process knows the element
  // count of each (counts[r] for process r, counts[rank()] being mine's),
  // with one collective fewer.
  template <typename T>
  std::vector<T> all_gather_known(const std::vector<T>& mine, const std::vector<int>& counts) {
    std::vector<int> c(counts.size());
    for (std::size_t r = 0; r < c.size(); ++r) c[r] = counts[r] * static_cast<int>(sizeof(T));
    std::vector<char> bytes = gather_bytes(mine.data(), sizeof(T) * mine.size(), c);
    std::vector<T> all(bytes.size() / sizeof(T));
    if (!all.empty()) std::memcpy(all.data(), bytes.data(), bytes.size());
    return all;
  }

  // Returns what every process sent this one, in rank order, count elements
  // in all: data holds what this process sends grouped by destination,
  // counts[r] elements for process r.
  template <typename T>
  std::unique_ptr<T[]> all_to_all(const T* data, const std::vector<int>& counts,
                                  std::size_t& count) {
    std::vector<int> bytes(counts.size()), got;
    for (std::size_t r = 0; r < counts.size(); ++r)
      bytes[r] = counts[r] * static_cast<int>(sizeof(T));
    std::unique_ptr<T[]> received;
    exchange(data, bytes, got, [&](std::size_t total) {
      count = total / sizeof(T);
      received.reset(new T[count]);
      return static_cast<void*>(received.get());
    });
    return received;
  }

  // Returns what every process sent this one, in rank order, from to[r] being
  // what this process sends to process r; from, when given, receives the
  // element count from each process.
  template <typename T>
  std::vector<T> all_to_all(const std::vector<std::vector<T>>& to, std::vector<int>* from) {
    std::vector<int> counts(to.size());
    std::vector<T> data;
    for (std::size_t r = 0; r < to.size(); ++r) {
      counts[r] = static_cast<int>(to[r].size());
      data.insert(data.end(), to[r].begin(), to[r].end());
    }
    std::vector<int> bytes(to.size()), got;
    for (std::size_t r = 0; r < to.size(); ++r) bytes[r] = counts[r] * static_cast<int>(sizeof(T));
    std::vector<T> all;
    exchange(data.data(), bytes, got, [&](std::size_t total) {
      all.resize(total / sizeof(T));
      return static_cast<void*>(all.data());
    });
    if (from) {
      from->resize(got.size());
      for (std::size_t r = 0; r < got.size(); ++r)
        (*from)[r] = got[r] / static_cast<int>(sizeof(T));
    }
    return all;
  }

  // Makes data, of the same length on every process, root's.
  template <typename T>
  void broadcast(std::vector<T>& data, int root) {
    std::int64_t count = static_cast<std::int64_t>(data.size());
    broadcast_bytes(&count, sizeof count, root);
    data.resize(static_cast<std::size_t>(count));
    broadcast_bytes(data.data(), data.size() * sizeof(T), root);
  }
  virtual void broadcast_bytes(void* data, std::size_t bytes, int root);

  // Sends bytes to process to, or returns the bytes received from process
  // from (the receiver learns the length from the message).
  virtual void send(const std::vector<char>& bytes, int to);
  virtual std::vector<char> receive(int from);

  std::int64_t messages_sent() const { return messages_; }
  std::int64_t bytes_sent() const { return bytes_; }
  double seconds_waited() const { return waited_; }

 protected:
  // Returns the concatenation in rank order of every process's bytes bytes
  // at data; counts receives each process's byte count, unless it holds them
  // already (one per process), in which case they are not exchanged.
  virtual std::vector<char> gather_bytes(const void* data, std::size_t bytes,
                                         std::vector<int>& counts);
  // Sends bytes[r] bytes of data (grouped by destination) to each process r
  // and receives got[r] bytes from each into the buffer that allocate(total)
  // returns.
  virtual void exchange(const void* data, const std::vector<int>& bytes, std::vector<int>& got,
                        const std::function<void*(std::size_t)>& allocate);

 private:
  // Waits for request, or ends the run after the time-out; what names the
  // exchange, bulk when it carries data (polled more often).
  void wait(MPI_Request& request, const char* what, bool bulk = false);
  // Returns value reduced by op over all processes; what names the wait.
  std::int64_t reduce(std::int64_t value, MPI_Op op, const char* what);
  // Returns false when request has not completed within seconds.
  bool wait_for(MPI_Request& request, double seconds, bool bulk = false);
  // Ends the run with the report that this process waited longer than the
  // limit for what.
  [[noreturn]] void waited_too_long(const std::string& what) const;

  int rank_ = 0, size_ = 1, local_size_ = 1;
  MPI_Comm finish_;  // apart from the run's exchanges, so that no wait matches another
  double timeout_ = 600;
  std::int64_t messages_ = 0, bytes_ = 0;
  double waited_ = 0;
};

}  // namespace corvane
