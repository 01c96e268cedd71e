// What bounds the memory of this process, and the memory limit it gives.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace corvane {

// What bounds the memory of this process, in bytes; -1 where nothing does.
struct MemoryBounds {
  std::int64_t physical = -1;             // the machine's physical memory
  std::int64_t address_space_limit = -1;  // RLIMIT_AS
  std::int64_t mapped = 0;                // the address space in use (VmSize)
  std::int64_t data_limit = -1;           // RLIMIT_DATA
  std::int64_t data_mapped = 0;           // the data in use (VmData)
  std::int64_t cgroup_limit = -1;         // memory.max or memory.limit_in_bytes
};

// Returns the smallest of half of bounds.physical, each process limit less
// what it already counts, and the cgroup's limit (never below 0);
// std::int64_t's maximum when nothing bounds the memory.
std::int64_t memory_limit_of(const MemoryBounds& bounds);

// Returns the memory bounds of this process: sysconf, getrlimit,
// /proc/self/status and the cgroup of /proc/self/cgroup under /sys/fs/cgroup.
MemoryBounds current_memory_bounds();

// Returns the bytes that the field (such as "VmSize") of a /proc/self/status
// text gives in kB, or -1 when the text has no such field.
std::int64_t status_field_bytes(std::string_view status, std::string_view field);

// Returns the smallest memory limit of the cgroup that the /proc/self/cgroup
// text names and of its ancestors, read under cgroup_root (cgroup v2
// memory.max, or v1 memory.limit_in_bytes below its "memory" hierarchy);
// -1 when none sets one ("max", or no such file).
std::int64_t cgroup_memory_limit(std::string_view proc_self_cgroup, const std::string& cgroup_root);

// Returns the default memory limit: memory_limit_of(current_memory_bounds()).
std::int64_t default_memory_limit();

}  // namespace corvane
