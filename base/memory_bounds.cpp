/*
 * Derives a memory limit in bytes from the machine's physical memory, the process's resource
 * limits and its cgroups. current_memory_bounds gathers the figures and memory_limit_of reduces
 * them to the smallest. A negative figure means that a bound is absent or unknown, and smallest
 * passes over it.
 */
#include "base/memory_bounds.h"

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <fstream>
#include <limits>
#include <sstream>
#include <string>

namespace corvane {

namespace {

// Reads to the end of the stream because files under /proc report a size of zero. A missing file
// and an empty one both give an empty text.
std::string file_text(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return {};
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// Returns the decimal number that text starts with (after blanks), or -1.
std::int64_t leading_number(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
  std::int64_t value = -1;
  // from_chars skips no blanks, hence the loop above, and stops at the first character that is no
  // digit: "2048 kB" gives 2048. A number too large for 64 bits gives -1.
  auto [end, ec] = std::from_chars(text.data() + i, text.data() + text.size(), value);
  if (ec != std::errc() || end == text.data() + i) return -1;
  return value;
}

// Returns the limit in the file at path: -1 for "max", a missing file or a
// text that is no number.
std::int64_t limit_file(const std::string& path) {
  const std::string text = file_text(path);
  if (text.empty() || text.rfind("max", 0) == 0) return -1;
  return leading_number(text);
}

std::int64_t smallest(std::int64_t a, std::int64_t b) {
  if (a < 0) return b;
  if (b < 0) return a;
  return std::min(a, b);
}

// Returns the smallest limit of the files named file in dir/path and in
// every directory above it up to dir.
std::int64_t limit_along(const std::string& dir, std::string path, const std::string& file) {
  std::int64_t limit = -1;
  // For path "/a/b" this reads the file in dir/a/b, dir/a and dir, then returns. Parents count
  // because a cgroup is also bound by the limits above it.
  for (;;) {
    while (!path.empty() && path.back() == '/') path.pop_back();
    limit = smallest(limit, limit_file(dir + path + "/" + file));
    if (path.empty()) return limit;
    const std::size_t slash = path.rfind('/');
    path.erase(slash == std::string::npos ? 0 : slash);
  }
}

std::int64_t rlimit_bytes(int resource) {
  struct rlimit limit {};
  if (getrlimit(resource, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return -1;
  return limit.rlim_cur > static_cast<rlim_t>(std::numeric_limits<std::int64_t>::max())
             ? -1
             : static_cast<std::int64_t>(limit.rlim_cur);
}

}  // namespace

std::int64_t status_field_bytes(std::string_view status, std::string_view field) {
  std::size_t pos = 0;
  while (pos < status.size()) {
    std::size_t end = status.find('\n', pos);
    if (end == std::string_view::npos) end = status.size();
    const std::string_view line = status.substr(pos, end - pos);
    // The colon must follow at once, so a field that is only the start of a longer name does not
    // match. "VmSize: 2048 kB" yields 2048 * 1024 = 2097152.
    if (line.size() > field.size() && line.substr(0, field.size()) == field &&
        line[field.size()] == ':') {
      const std::int64_t kib = leading_number(line.substr(field.size() + 1));
      return kib < 0 ? -1 : kib * 1024;
    }
    pos = end + 1;
  }
  return -1;
}

std::int64_t cgroup_memory_limit(std::string_view proc_self_cgroup,
                                 const std::string& cgroup_root) {
  std::int64_t limit = -1;
  std::size_t pos = 0;
  while (pos < proc_self_cgroup.size()) {
    std::size_t end = proc_self_cgroup.find('\n', pos);
    if (end == std::string_view::npos) end = proc_self_cgroup.size();
    const std::string_view line = proc_self_cgroup.substr(pos, end - pos);
    pos = end + 1;
    // "hierarchy:controllers:path"
    const std::size_t a = line.find(':');
    const std::size_t b = a == std::string_view::npos ? a : line.find(':', a + 1);
    if (b == std::string_view::npos) continue;
    const std::string_view controllers = line.substr(a + 1, b - a - 1);
    // Everything after the second colon belongs to the path, even further colons.
    const std::string path(line.substr(b + 1));
    // This is the form of the cgroup v2 line. Its tree may be mounted at the root or, beside v1
    // controllers, under unified; a place that does not exist adds no bound.
    if (line.substr(0, a) == "0" && controllers.empty()) {
      limit = smallest(limit, limit_along(cgroup_root, path, "memory.max"));
      limit = smallest(limit, limit_along(cgroup_root + "/unified", path, "memory.max"));
      continue;
    }
    std::size_t c = 0;
    while (c <= controllers.size()) {
      std::size_t comma = controllers.find(',', c);
      if (comma == std::string_view::npos) comma = controllers.size();
      // Names are compared whole, so "cpu,memory" matches at its second entry.
      if (controllers.substr(c, comma - c) == "memory")
        limit = smallest(limit,
                         limit_along(cgroup_root + "/memory", path, "memory.limit_in_bytes"));
      c = comma + 1;
    }
  }
  return limit;
}

std::int64_t memory_limit_of(const MemoryBounds& bounds) {
  // Only half of the physical memory counts, so 16 GiB gives 8. From the two resource limits, what
  // is already mapped is subtracted: 4 GiB with 1 GiB mapped leaves 3. The difference stops at 0,
  // since a negative one would read as no bound.
  std::int64_t limit = bounds.physical < 0 ? -1 : bounds.physical / 2;
  if (bounds.address_space_limit >= 0)
    limit = smallest(limit, std::max<std::int64_t>(0, bounds.address_space_limit - bounds.mapped));
  if (bounds.data_limit >= 0)
    limit = smallest(limit, std::max<std::int64_t>(0, bounds.data_limit - bounds.data_mapped));
  limit = smallest(limit, bounds.cgroup_limit);
  return limit < 0 ? std::numeric_limits<std::int64_t>::max() : limit;
}

MemoryBounds current_memory_bounds() {
  MemoryBounds bounds;
  const long pages = sysconf(_SC_PHYS_PAGES);
  const long page = sysconf(_SC_PAGESIZE);
  if (pages > 0 && page > 0) bounds.physical = static_cast<std::int64_t>(pages) * page;
  const std::string status = file_text("/proc/self/status");
  bounds.address_space_limit = rlimit_bytes(RLIMIT_AS);
  // A missing field reads as -1, which would add a byte when subtracted, so it is raised to 0.
  bounds.mapped = std::max<std::int64_t>(0, status_field_bytes(status, "VmSize"));
  bounds.data_limit = rlimit_bytes(RLIMIT_DATA);
  bounds.data_mapped = std::max<std::int64_t>(0, status_field_bytes(status, "VmData"));
  bounds.cgroup_limit = cgroup_memory_limit(file_text("/proc/self/cgroup"), "/sys/fs/cgroup");
  return bounds;
}

std::int64_t default_memory_limit() { return memory_limit_of(current_memory_bounds()); }

}  // namespace corvane
