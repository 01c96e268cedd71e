// The memory limit: the smallest of the process's bounds, the fields of
// /proc/self/status, the cgroup's limit along its path, and the limits that
// the process itself has set.
#include <gtest/gtest.h>

#include <sys/resource.h>
#include <unistd.h>

#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <limits>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "base/memory_bounds.h"
#include "tests/support/files.h"

namespace corvane {
namespace {

using test::read_text;

struct LimitCase {
  const char* name;
  // Filled by position: physical memory, address space limit, bytes mapped, data limit, data bytes
  // mapped, cgroup limit. A limit of -1 means there is none, and values left out at the end take
  // their defaults.
  MemoryBounds bounds;
  std::int64_t limit;
};

void PrintTo(const LimitCase& c, std::ostream* os) { *os << c.name; }

class MemoryLimit : public ::testing::TestWithParam<LimitCase> {};

TEST_P(MemoryLimit, IsTheSmallestBound) {
  EXPECT_EQ(memory_limit_of(GetParam().bounds), GetParam().limit);
}

constexpr std::int64_t kGiB = std::int64_t{1} << 30;
// The result when no bound exists: the largest value, so any real bound is smaller.
constexpr std::int64_t kNone = std::numeric_limits<std::int64_t>::max();

// In the "cgroup" row the candidates are 24/2 = 12, 20-1 = 19, 30-1 = 29 and 4 GiB, so 4 wins. In
// "already_past_the_limit", 1-2 would be negative, and the limit is held at 0.
INSTANTIATE_TEST_SUITE_P(
    Bounds, MemoryLimit,
    ::testing::Values(
        LimitCase{"nothing", {}, kNone},
        LimitCase{"half_of_physical", {24 * kGiB}, 12 * kGiB},
        LimitCase{"address_space_less_mapped", {24 * kGiB, 8 * kGiB, 3 * kGiB}, 5 * kGiB},
        LimitCase{"data_less_data_mapped", {24 * kGiB, -1, 3 * kGiB, 2 * kGiB, kGiB}, kGiB},
        LimitCase{"cgroup", {24 * kGiB, 20 * kGiB, kGiB, 30 * kGiB, kGiB, 4 * kGiB}, 4 * kGiB},
        LimitCase{"cgroup_alone", {-1, -1, 0, -1, 0, 123}, 123},
        LimitCase{"already_past_the_limit", {24 * kGiB, kGiB, 2 * kGiB}, 0},
        LimitCase{"physical_is_smallest", {2 * kGiB, 8 * kGiB, kGiB, 8 * kGiB, kGiB, 4 * kGiB},
                  kGiB}),
    [](const ::testing::TestParamInfo<LimitCase>& info) { return std::string(info.param.name); });

TEST(MemoryLimit, StatusFieldsAreReadInKilobytes) {
  // VmSizeX comes first to show that a field's name must match up to its colon. 3896 kB gives 3896
  // * 1024 = 3989504 bytes; an absent field, or one without a number, gives -1.
  const std::string status = "Name:\tx\nVmSizeX:\t9 kB\nVmSize:\t  3896 kB\nVmData:\t428 kB\n";
  EXPECT_EQ(status_field_bytes(status, "VmSize"), 3896 * 1024);
  EXPECT_EQ(status_field_bytes(status, "VmData"), 428 * 1024);
  EXPECT_EQ(status_field_bytes(status, "VmRSS"), -1);
  EXPECT_EQ(status_field_bytes("VmSize:\tlots kB", "VmSize"), -1);
}

struct CgroupCase {
  const char* name;
  std::string proc_self_cgroup;
  std::vector<std::pair<std::string, std::string>> files;  // under the root
  std::int64_t limit;
};

void PrintTo(const CgroupCase& c, std::ostream* os) { *os << c.name; }

class CgroupLimit : public ::testing::TestWithParam<CgroupCase> {};

TEST_P(CgroupLimit, IsTheSmallestAlongThePathToTheRoot) {
  const CgroupCase& c = GetParam();
  const std::string root = ::testing::TempDir() + "cgroup_" + c.name;
  // Files left by an earlier run would otherwise add limits to this case.
  std::filesystem::remove_all(root);
  for (const auto& [file, text] : c.files) {
    // Joined as strings because file starts with a slash: the path operator / would discard root
    // and point at the real file system.
    std::filesystem::create_directories(std::filesystem::path(root + file).parent_path());
    // The temporary stream closes at the end of the statement, so the text is on disk before the
    // limit is read.
    std::ofstream(root + file) << text;
  }
  EXPECT_EQ(cgroup_memory_limit(c.proc_self_cgroup, root), c.limit);
}

// A "0::" line leads to memory.max files, and a line listing the memory controller to
// memory.limit_in_bytes files. "max" sets no limit at its level, but the parents still count: /a/b
// with "max" under /a with 7000 gives 7000. With no usable file or line the answer is -1.
INSTANTIATE_TEST_SUITE_P(
    Hierarchies, CgroupLimit,
    ::testing::Values(
        CgroupCase{"v2", "0::/a/b\n", {{"/a/b/memory.max", "5000\n"}}, 5000},
        CgroupCase{"v2_max_below_a_limited_parent",
                   "0::/a/b\n",
                   {{"/a/b/memory.max", "max\n"}, {"/a/memory.max", "7000\n"}},
                   7000},
        CgroupCase{"v2_root", "0::/\n", {{"/memory.max", "3000\n"}}, 3000},
        CgroupCase{"v2_unlimited", "0::/a\n", {{"/a/memory.max", "max\n"}}, -1},
        CgroupCase{"v1",
                   "5:devices:/\n4:memory:/job/x\n0::/\n",
                   {{"/memory/job/x/memory.limit_in_bytes", "9223372036854771712\n"},
                    {"/memory/job/memory.limit_in_bytes", "8000\n"}},
                   8000},
        CgroupCase{"v1_shared_hierarchy",
                   "3:cpu,memory:/y\n",
                   {{"/memory/y/memory.limit_in_bytes", "6000\n"}},
                   6000},
        CgroupCase{"hybrid_unified", "0::/u\n", {{"/unified/u/memory.max", "4000\n"}}, 4000},
        CgroupCase{"none", "0::/nothing/here\n", {}, -1},
        CgroupCase{"garbage", "no colons\n::\n", {}, -1}),
    [](const ::testing::TestParamInfo<CgroupCase>& info) { return std::string(info.param.name); });

// Sets the soft limit of resource to what this process already uses (field
// of /proc/self/status) plus room, and restores it on destruction.
class SoftLimit {
 public:
  SoftLimit(int resource, const char* field, std::int64_t room) : resource_(resource) {
    getrlimit(resource_, &saved_);
    struct rlimit lower = saved_;
    lower.rlim_cur =
        static_cast<rlim_t>(status_field_bytes(read_text("/proc/self/status"), field) + room);
    // A soft limit may not exceed the hard one. If it would, or if the system refuses the change,
    // ok() is false and the test is skipped.
    ok_ = lower.rlim_cur <= saved_.rlim_max && setrlimit(resource_, &lower) == 0;
  }
  // Later tests share this process, so the lowered limit must not outlast the test.
  ~SoftLimit() { setrlimit(resource_, &saved_); }
  bool ok() const { return ok_; }

 private:
  int resource_;
  struct rlimit saved_ {};
  bool ok_ = false;
};

TEST(MemoryLimit, DefaultCountsWhatTheAddressSpaceLimitLeaves) {
  constexpr std::int64_t kRoom = std::int64_t{256} << 20;
  SoftLimit limit(RLIMIT_AS, "VmSize", kRoom);
  if (!limit.ok()) GTEST_SKIP() << "cannot lower RLIMIT_AS";
  const std::int64_t before = default_memory_limit();
  EXPECT_LE(before, kRoom);
  // Holds only if half of physical memory and any cgroup limit exceed 128 MiB; otherwise one of
  // those would be the smallest bound.
  EXPECT_GT(before, kRoom / 2);
  // Threads' stacks are mapped address space too; ten at once are more than
  // the C library keeps mapped for reuse.
  std::mutex m;
  std::condition_variable cv;
  bool measured = false;
  std::vector<std::thread> threads;
  for (int i = 0; i < 10; ++i) {
    threads.emplace_back([&] {
      std::unique_lock lock(m);
      // The predicate covers a thread that gets the lock only after the measurement: it sees
      // measured set and does not wait for a notification that has already passed.
      cv.wait(lock, [&] { return measured; });
    });
  }
  // Taken while all ten threads are unjoined and cannot finish, so their stacks are still mapped.
  const std::int64_t with_threads = default_memory_limit();
  {
    std::lock_guard lock(m);
    measured = true;
  }
  cv.notify_all();
  for (std::thread& t : threads) t.join();
  // Ten stacks must take at least 16 MiB together, about 1.6 MiB each.
  EXPECT_LE(with_threads, before - (std::int64_t{16} << 20));
}

TEST(MemoryLimit, DefaultCountsWhatTheDataLimitLeaves) {
  constexpr std::int64_t kRoom = std::int64_t{300} << 20;
  SoftLimit limit(RLIMIT_DATA, "VmData", kRoom);
  if (!limit.ok()) GTEST_SKIP() << "cannot lower RLIMIT_DATA";
  const std::int64_t got = default_memory_limit();
  // What is left can only shrink below the 300 MiB of room as the process maps more data; above
  // half of it shows that the data limit was not counted as nearly used up.
  EXPECT_LE(got, kRoom);
  EXPECT_GT(got, kRoom / 2);
}

TEST(MemoryLimit, DefaultIsAtMostHalfOfPhysicalMemory) {
  const std::int64_t physical =
      static_cast<std::int64_t>(sysconf(_SC_PHYS_PAGES)) * sysconf(_SC_PAGESIZE);
  // At most, not equal, because a cgroup or process limit may be smaller still.
  EXPECT_LE(default_memory_limit(), physical / 2);
  EXPECT_GT(default_memory_limit(), 0);
}

}  // namespace
}  // namespace corvane
