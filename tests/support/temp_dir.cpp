// Every test program gets a folder of its own for the files its tests write.
// CTest runs the tests of one program side by side, each in its own process,
// and many tests name their files alike ("seed_one.txt"): in one shared
// folder, one test would truncate a file that another is reading. Before
// main, this makes a fresh folder and points TEST_TMPDIR, which
// ::testing::TempDir() reads, at it; the folder goes when the process that
// made it ends (not a forked child that happens to run exit handlers).
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <system_error>

namespace {

class ProcessTempDir {
 public:
  ProcessTempDir() {
    const char* base = getenv("TMPDIR");
    std::string pattern = std::string(base != nullptr && base[0] != '\0' ? base : "/tmp") +
                          "/corvane_test_XXXXXX";
    if (mkdtemp(pattern.data()) == nullptr) return;  // TempDir() stays the shared folder
    dir_ = pattern;
    setenv("TEST_TMPDIR", dir_.c_str(), 1);
  }
  ~ProcessTempDir() {
    if (dir_.empty() || getpid() != owner_) return;
    std::error_code ignored;
    std::filesystem::remove_all(dir_, ignored);
  }
  ProcessTempDir(const ProcessTempDir&) = delete;
  ProcessTempDir& operator=(const ProcessTempDir&) = delete;

 private:
  std::string dir_;
  pid_t owner_ = getpid();
};

const ProcessTempDir process_temp_dir;

}  // namespace
