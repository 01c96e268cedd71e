/*
 * Carries the exchanges between the processes as nonblocking MPI operations polled against a
 * deadline, so that a lost partner ends the run instead of hanging it. An exchange starts its
 * request and calls wait, which goes through wait_for to poll_until and, past the limit, to
 * waited_too_long and abort. MPI matches collectives by their order on a communicator, so all
 * processes must make the same calls in the same order, and a buffer handed to MPI must stay valid
 * until the wait returns.
 */
#include "mpi/transport.h"

#include <algorithm>
#include <charconv>
#include <chrono>
#include <iostream>
#include <thread>

#include "base/exit_status.h"

namespace corvane {

namespace {

using Clock = std::chrono::steady_clock;

// Returns the time seconds from now. The clock counts nanoseconds in 64 bits,
// about 292 years; a limit past half of what is left of that (infinity
// included) never comes, and is the clock's last time.
Clock::time_point deadline_after(double seconds) {
  const Clock::time_point now = Clock::now();
  const double room = std::chrono::duration<double>(Clock::time_point::max() - now).count();
  // Written with ! so that a NaN takes this way too. Converting a larger value could overflow the
  // clock's count: 1e10 s is past the 9.2e9 s it can hold and becomes max().
  if (!(seconds < room / 2)) return Clock::time_point::max();
  return now + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
}

// Returns seconds in the fewest digits that read back as the same number.
std::string seconds_text(double seconds) {
  char text[32];
  const auto [end, ec] = std::to_chars(text, text + sizeof text, seconds);
  return ec == std::errc() ? std::string(text, end) : std::string("?");
}

// The longest sleep between two polls of a wait: a message of many
// fragments moves only while the process polls, so a wait for one (bulk)
// sleeps a little only.
constexpr std::chrono::microseconds quiet_pause(1000), bulk_pause(20);

// Calls done() until it returns true or deadline passes; returns whether it
// did. The first polls follow each other at once, for the quick exchanges;
// then the process sleeps between polls, from a microsecond doubling to
// most, so that a process that waits long leaves its core to those that work.
template <typename Done>
bool poll_until(Clock::time_point deadline, std::chrono::microseconds most, Done done) {
  std::chrono::microseconds pause(1);
  for (int polls = 0;;) {
    // Tested before the clock, so a request that is complete counts even past the deadline, and
    // done runs at least once.
    if (done()) return true;
    if (Clock::now() > deadline) return false;
    if (polls < 64) {
      ++polls;
      continue;
    }
    std::this_thread::sleep_for(pause);
    // With bulk_pause the sleeps are 1, 2, 4, 8, 16 and then 20 microseconds; with quiet_pause
    // they double to 512 and then stay at 1000.
    pause = std::min(2 * pause, most);
  }
}

}  // namespace

Transport::Transport() {
  MPI_Comm_rank(MPI_COMM_WORLD, &rank_);
  MPI_Comm_size(MPI_COMM_WORLD, &size_);
  MPI_Comm local;
  // Groups the processes that can share memory; the communicator serves for its size alone. This
  // call and the dup below are blocking collectives, so every process must construct its
  // Transport, and no wait limit covers them.
  MPI_Comm_split_type(MPI_COMM_WORLD, MPI_COMM_TYPE_SHARED, rank_, MPI_INFO_NULL, &local);
  MPI_Comm_size(local, &local_size_);
  MPI_Comm_free(&local);
  MPI_Comm_dup(MPI_COMM_WORLD, &finish_);
}

Transport::~Transport() = default;

void Transport::abort(const std::string& report, int status) const {
  std::cerr << report << std::flush;
  MPI_Abort(MPI_COMM_WORLD, status);
  std::_Exit(status);  // MPI_Abort does not return; this only satisfies [[noreturn]]
}

void Transport::waited_too_long(const std::string& what) const {
  abort("corvane-mpi: process " + std::to_string(rank_) + " waited more than " +
            seconds_text(timeout_) + " s for " + what +
            "; another process has failed or stopped answering.\n",
        exit_process_lost);
}

// On false the request is still pending and MPI may yet write to its buffers, so the callers end
// the run instead of returning.
bool Transport::wait_for(MPI_Request& request, double seconds, bool bulk) {
  const Clock::time_point start = Clock::now();
  int done = 0;
  if (!poll_until(deadline_after(seconds), bulk ? bulk_pause : quiet_pause, [&] {
        MPI_Test(&request, &done, MPI_STATUS_IGNORE);
        return done != 0;
      }))
    return false;
  waited_ += std::chrono::duration<double>(Clock::now() - start).count();
  return true;
}

void Transport::wait(MPI_Request& request, const char* what, bool bulk) {
  if (!wait_for(request, timeout_, bulk)) waited_too_long(what);
}

void Transport::finish(int status, const std::string& report) {
  int mine = status, all = 0;
  MPI_Request request;
  // Serves as a barrier: the result in all is not read. On finish_ it cannot match an exchange in
  // which the others are still busy.
  MPI_Iallreduce(&mine, &all, 1, MPI_INT, MPI_MAX, finish_, &request);
  // With the default 600 s a failed process waits 10 s, with a limit of 3 s just 3; one that
  // succeeded waits the whole limit, as the others may still be working.
  if (wait_for(request, status == 0 ? timeout_ : std::min(timeout_, 10.0))) return;
  if (status == 0) waited_too_long("the others to end");
  abort(report + "corvane-mpi: process " + std::to_string(rank_) +
            " failed on its own; the run ends.\n",
        status);
}

std::int64_t Transport::reduce(std::int64_t value, MPI_Op op, const char* what) {
  std::int64_t out = 0;
  MPI_Request request;
  MPI_Iallreduce(&value, &out, 1, MPI_INT64_T, op, MPI_COMM_WORLD, &request);
  messages_ += size_ - 1;
  bytes_ += 8 * (size_ - 1);
  wait(request, what);
  return out;
}

std::int64_t Transport::sum(std::int64_t value) { return reduce(value, MPI_SUM, "a sum"); }

std::int64_t Transport::max(std::int64_t value) { return reduce(value, MPI_MAX, "a maximum"); }

// Goes through the virtual max, so an override of max covers min as well: for 5 and 3, -max(-5,
// -3) is 3. The least 64-bit integer has no negation and must not be passed.
std::int64_t Transport::min(std::int64_t value) { return -max(-value); }

void Transport::sum_each(std::vector<std::uint32_t>& values) {
  MPI_Request request;
  MPI_Iallreduce(MPI_IN_PLACE, values.data(), static_cast<int>(values.size()), MPI_UINT32_T,
                 MPI_SUM, MPI_COMM_WORLD, &request);
  messages_ += size_ - 1;
  bytes_ += static_cast<std::int64_t>(values.size()) * 4 * (size_ - 1);
  wait(request, "a sum of counts", true);
}

std::vector<char> Transport::gather_bytes(const void* data, std::size_t bytes,
                                          std::vector<int>& counts) {
  int mine = static_cast<int>(bytes);
  MPI_Request request;
  // A full counts skips the exchange of sizes, so the processes must agree on whether they pass
  // one, or their collectives would not match.
  const bool known = counts.size() == static_cast<std::size_t>(size_);
  if (!known) {
    counts.assign(static_cast<std::size_t>(size_), 0);
    MPI_Iallgather(&mine, 1, MPI_INT, counts.data(), 1, MPI_INT, MPI_COMM_WORLD, &request);
    wait(request, "the sizes of a gather");
  }
  std::vector<int> displacements(static_cast<std::size_t>(size_), 0);
  std::size_t total = 0;
  for (int r = 0; r < size_; ++r) {
    // Counts 8, 0 and 4 give displacements 0, 8 and 8 and a total of 12; MPI takes them as int, so
    // each start must fit in one.
    displacements[r] = static_cast<int>(total);
    total += static_cast<std::size_t>(counts[r]);
  }
  std::vector<char> all(total);
  MPI_Iallgatherv(data, mine, MPI_BYTE, all.data(), counts.data(), displacements.data(), MPI_BYTE,
                  MPI_COMM_WORLD, &request);
  messages_ += (known ? 1 : 2) * (size_ - 1);
  bytes_ += static_cast<std::int64_t>(mine + (known ? 0 : 4)) * (size_ - 1);
  wait(request, "a gather", true);
  return all;
}

void Transport::exchange(const void* data, const std::vector<int>& bytes, std::vector<int>& got,
                         const std::function<void*(std::size_t)>& allocate) {
  got.assign(static_cast<std::size_t>(size_), 0);
  MPI_Request request;
  MPI_Ialltoall(bytes.data(), 1, MPI_INT, got.data(), 1, MPI_INT, MPI_COMM_WORLD, &request);
  wait(request, "the sizes of an exchange");
  std::vector<int> send_at(static_cast<std::size_t>(size_), 0), receive_at(send_at);
  std::size_t send_total = 0, receive_total = 0;
  for (int r = 0; r < size_; ++r) {
    send_at[r] = static_cast<int>(send_total);
    send_total += static_cast<std::size_t>(bytes[r]);
    receive_at[r] = static_cast<int>(receive_total);
    receive_total += static_cast<std::size_t>(got[r]);
  }
  // Called once, even for a total of 0, when the sizes are known and before the data moves.
  void* in = allocate(receive_total);
  MPI_Ialltoallv(data, bytes.data(), send_at.data(), MPI_BYTE, in, got.data(), receive_at.data(),
                 MPI_BYTE, MPI_COMM_WORLD, &request);
  messages_ += 2 * (size_ - 1);
  // What a process sends itself is left out; the 4 bytes to each other process are for the sizes.
  bytes_ += static_cast<std::int64_t>(send_total - static_cast<std::size_t>(bytes[rank_])) +
            4 * (size_ - 1);
  wait(request, "an exchange", true);
}

void Transport::broadcast_bytes(void* data, std::size_t bytes, int root) {
  MPI_Request request;
  MPI_Ibcast(data, static_cast<int>(bytes), MPI_BYTE, root, MPI_COMM_WORLD, &request);
  if (rank_ == root) {
    messages_ += size_ - 1;
    bytes_ += static_cast<std::int64_t>(bytes) * (size_ - 1);
  }
  wait(request, "a broadcast", true);
}

void Transport::send(const std::vector<char>& bytes, int to) {
  MPI_Request request;
  MPI_Isend(bytes.data(), static_cast<int>(bytes.size()), MPI_BYTE, to, 1, MPI_COMM_WORLD,
            &request);
  ++messages_;
  bytes_ += static_cast<std::int64_t>(bytes.size());
  // Completion means that bytes may be reused, not that the receiver has the message.
  wait(request, "a message to the next process", true);
}

std::vector<char> Transport::receive(int from) {
  MPI_Status status;
  int arrived = 0;
  if (!poll_until(deadline_after(timeout_), quiet_pause, [&] {
        // Probing gives the length before the buffer is allocated. The Irecv below then takes the
        // probed message, as MPI keeps the order of messages with the same source and tag.
        MPI_Iprobe(from, 1, MPI_COMM_WORLD, &arrived, &status);
        return arrived != 0;
      }))
    waited_too_long("a message of process " + std::to_string(from));
  int count = 0;
  MPI_Get_count(&status, MPI_BYTE, &count);
  std::vector<char> bytes(static_cast<std::size_t>(count));
  MPI_Request request;
  MPI_Irecv(bytes.data(), count, MPI_BYTE, from, 1, MPI_COMM_WORLD, &request);
  wait(request, "a message of the previous process", true);
  return bytes;
}

}  // namespace corvane
