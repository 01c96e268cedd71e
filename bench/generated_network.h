// The generated networks of the benchmarks.
#pragma once

#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <string>

#include "tests/support/random_network.h"

namespace corvane::bench {

// Returns the path of the generated network of about entries entries (a
// tenth as many nodes, seed 42), written once to the temporary folder under
// the process's own name, renamed into place, and reused.
inline std::string generated_network_file(long long entries) {
  const std::string path = std::filesystem::temp_directory_path() /
                           ("corvane-bench-" + std::to_string(entries) + ".txt");
  if (!std::filesystem::exists(path)) {
    testing::RandomNetworkShape shape;
    shape.seed = 42;
    shape.entries = entries;
    shape.nodes = static_cast<std::int32_t>(std::max<long long>(10, entries / 10));
    const std::string written = path + "." + std::to_string(getpid());
    testing::write_random_network(written, shape);
    std::filesystem::rename(written, path);
  }
  return path;
}

}  // namespace corvane::bench
