/*
 * Runs each exchange between the processes of the run as a nonblocking MPI call followed by a
 * polled wait with a deadline. Collectives pass through wait, which either returns with the
 * request complete or ends the run, so the code after it can use the buffers at once. Exchanges of
 * varying length take two steps, first the sizes and then the bytes laid out by them. Collectives
 * on one communicator match by call order, so every process must make the same calls in the same
 * sequence. The counters tally payload as if sent directly to each receiver, whatever route MPI
 * takes.
 */
#include "mpi/transport.h"

#include <chrono>
#include <iostream>
#include <thread>

namespace corvane {

Transport::Transport(double timeout_seconds) : timeout_(timeout_seconds) {
  MPI_Comm_rank(MPI_COMM_WORLD, &rank_);
  MPI_Comm_size(MPI_COMM_WORLD, &size_);
  MPI_Comm local;
  // Passing rank_ as the key orders the processes of a machine by their global rank.
  MPI_Comm_split_type(MPI_COMM_WORLD, MPI_COMM_TYPE_SHARED, rank_, MPI_INFO_NULL, &local);
  MPI_Comm_rank(local, &local_rank_);
  MPI_Comm_size(local, &local_size_);
  MPI_Comm_free(&local);
  // Duplicating is itself collective, so every process must construct its Transport. A process
  // that fails midway can then enter finish while the others are still in another collective,
  // without the two being paired.
  MPI_Comm_dup(MPI_COMM_WORLD, &finish_);
}

void Transport::abort(const std::string& report, int status) const {
  // Flushed first, since MPI_Abort kills the process and would lose buffered text.
  std::cerr << report << std::flush;
  MPI_Abort(MPI_COMM_WORLD, status);
  std::_Exit(status);  // MPI_Abort does not return; this only satisfies [[noreturn]]
}

// On false the request is still active and MPI may still use its buffers, so both callers end the
// run instead of returning. Only completed waits add to waited_.
bool Transport::wait_for(MPI_Request& request, double seconds) {
  using Clock = std::chrono::steady_clock;
  const Clock::time_point start = Clock::now();
  const Clock::time_point deadline =
      start + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
  int done = 0;
  // Poll at once for the quick exchanges, then back off to at most a
  // millisecond so that a waiting process leaves the cores to the workers of
  // the others.
  for (int polls = 0;; ++polls) {
    MPI_Test(&request, &done, MPI_STATUS_IGNORE);
    if (done) break;
    if (Clock::now() > deadline) return false;
    // Polls 0 to 64 spin, 65 to 1024 sleep 50 microseconds each, and later ones a millisecond; the
    // long sleep thus starts after at least 960 * 50 microseconds, or 48 ms.
    if (polls > 64)
      std::this_thread::sleep_for(std::chrono::microseconds(polls > 1024 ? 1000 : 50));
  }
  waited_ += std::chrono::duration<double>(Clock::now() - start).count();
  return true;
}

void Transport::wait(MPI_Request& request, const char* what) {
  if (!wait_for(request, timeout_))
    abort("corvane-mpi: process " + std::to_string(rank_) + " waited more than " +
              std::to_string(static_cast<long long>(timeout_)) + " s for " + what +
              "; another process has failed or stopped answering.\n",
          7);
}

void Transport::finish(int status, const std::string& report) {
  int mine = status, all = 0;
  MPI_Request request;
  // Serves as a barrier with a deadline: it can complete only once every process has entered
  // finish.
  MPI_Iallreduce(&mine, &all, 1, MPI_INT, MPI_MAX, finish_, &request);
  // With a time-out of 600 s, a failed process waits 10 s and a successful one 600 s; a time-out
  // of 3 s holds for both.
  if (wait_for(request, status == 0 ? timeout_ : std::min(timeout_, 10.0))) return;
  if (status == 0)
    abort("corvane-mpi: process " + std::to_string(rank_) + " waited more than " +
              std::to_string(static_cast<long long>(timeout_)) +
              " s for the others to end; another process has failed or stopped answering.\n",
          7);
  abort(report + "corvane-mpi: process " + std::to_string(rank_) +
            " failed on its own; the run ends.\n",
        status);
}

std::int64_t Transport::reduce(std::int64_t value, MPI_Op op, const char* what) {
  std::int64_t out = 0;
  MPI_Request request;
  MPI_Iallreduce(&value, &out, 1, MPI_INT64_T, op, MPI_COMM_WORLD, &request);
  // With 4 processes this counts 3 messages and 24 bytes.
  messages_ += size_ - 1;
  bytes_ += 8 * (size_ - 1);
  wait(request, what);
  return out;
}

std::int64_t Transport::sum(std::int64_t value) { return reduce(value, MPI_SUM, "a sum"); }

std::int64_t Transport::max(std::int64_t value) { return reduce(value, MPI_MAX, "a maximum"); }

// The smallest value is the negated largest negation: 3 and 5 give -max(-3, -5) = 3.
std::int64_t Transport::min(std::int64_t value) { return -max(-value); }

// Sums in place, element by element, so values must have the same length on every process.
void Transport::sum_each(std::vector<std::uint32_t>& values) {
  MPI_Request request;
  MPI_Iallreduce(MPI_IN_PLACE, values.data(), static_cast<int>(values.size()), MPI_UINT32_T,
                 MPI_SUM, MPI_COMM_WORLD, &request);
  messages_ += size_ - 1;
  bytes_ += static_cast<std::int64_t>(values.size()) * 4 * (size_ - 1);
  wait(request, "a sum of counts");
}

std::vector<char> Transport::gather_bytes(const void* data, std::size_t bytes,
                                          std::vector<int>& counts) {
  int mine = static_cast<int>(bytes);
  counts.assign(static_cast<std::size_t>(size_), 0);
  MPI_Request request;
  MPI_Iallgather(&mine, 1, MPI_INT, counts.data(), 1, MPI_INT, MPI_COMM_WORLD, &request);
  wait(request, "the sizes of a gather");
  std::vector<int> displacements(static_cast<std::size_t>(size_), 0);
  std::size_t total = 0;
  for (int r = 0; r < size_; ++r) {
    // Counts of 3, 0 and 5 give displacements 0, 3, 3 and a total of 8; an empty share takes no
    // room.
    displacements[r] = static_cast<int>(total);
    total += static_cast<std::size_t>(counts[r]);
  }
  std::vector<char> all(total);
  MPI_Iallgatherv(data, mine, MPI_BYTE, all.data(), counts.data(), displacements.data(), MPI_BYTE,
                  MPI_COMM_WORLD, &request);
  messages_ += 2 * (size_ - 1);
  bytes_ += static_cast<std::int64_t>(mine + 4) * (size_ - 1);
  wait(request, "a gather");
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
  // Called once, when the total is known; the buffer must stay valid until the last wait returns.
  void* in = allocate(receive_total);
  MPI_Ialltoallv(data, bytes.data(), send_at.data(), MPI_BYTE, in, got.data(), receive_at.data(),
                 MPI_BYTE, MPI_COMM_WORLD, &request);
  messages_ += 2 * (size_ - 1);
  // A process's share for itself is left out: rank 1 of 3 sending 10, 20 and 30 bytes counts 60 -
  // 20 + 8 = 48.
  bytes_ += static_cast<std::int64_t>(send_total - static_cast<std::size_t>(bytes[rank_])) +
            4 * (size_ - 1);
  wait(request, "an exchange");
}

void Transport::broadcast_bytes(void* data, std::size_t bytes, int root) {
  MPI_Request request;
  MPI_Ibcast(data, static_cast<int>(bytes), MPI_BYTE, root, MPI_COMM_WORLD, &request);
  // Only the root sends its own data, so the others count nothing.
  if (rank_ == root) {
    messages_ += size_ - 1;
    bytes_ += static_cast<std::int64_t>(bytes) * (size_ - 1);
  }
  wait(request, "a broadcast");
}

void Transport::send(const std::vector<char>& bytes, int to) {
  MPI_Request request;
  MPI_Isend(bytes.data(), static_cast<int>(bytes.size()), MPI_BYTE, to, 1, MPI_COMM_WORLD,
            &request);
  ++messages_;
  bytes_ += static_cast<std::int64_t>(bytes.size());
  // Completion means that bytes may be reused, not that the receiver has the message.
  wait(request, "a message to the next process");
}

std::vector<char> Transport::receive(int from) {
  using Clock = std::chrono::steady_clock;
  const Clock::time_point deadline = Clock::now() + std::chrono::duration_cast<Clock::duration>(
                                                        std::chrono::duration<double>(timeout_));
  MPI_Status status;
  int arrived = 0;
  for (int polls = 0; !arrived; ++polls) {
    // Probing leaves the message queued and reveals its length, which sizes the buffer before the
    // receive is posted.
    MPI_Iprobe(from, 1, MPI_COMM_WORLD, &arrived, &status);
    if (arrived) break;
    if (Clock::now() > deadline)
      abort("corvane-mpi: process " + std::to_string(rank_) + " waited more than " +
                std::to_string(static_cast<long long>(timeout_)) + " s for a message of process " +
                std::to_string(from) + "; another process has failed or stopped answering.\n",
            7);
    if (polls > 64)
      std::this_thread::sleep_for(std::chrono::microseconds(polls > 1024 ? 1000 : 50));
  }
  int count = 0;
  MPI_Get_count(&status, MPI_BYTE, &count);
  std::vector<char> bytes(static_cast<std::size_t>(count));
  MPI_Request request;
  // Messages from one sender with the same tag keep their order, so this receives the very message
  // that was probed.
  MPI_Irecv(bytes.data(), count, MPI_BYTE, from, 1, MPI_COMM_WORLD, &request);
  wait(request, "a message of the previous process");
  return bytes;
}

}  // namespace corvane
