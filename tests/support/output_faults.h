// Helpers for tests of output files under faults: a fresh folder per test and
// the files in it, and child processes in which a file size or memory limit,
// a signal action or a kill can be tried without touching the test process.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace corvane::test {

// A new empty folder under the system's temporary folder, removed with all
// it holds (write permission given back first).
class ScratchFolder {
 public:
  ScratchFolder() {
    std::string pattern = (std::filesystem::temp_directory_path() / "corvane_out_XXXXXX").string();
    if (mkdtemp(pattern.data())) folder_ = pattern;
  }
  ~ScratchFolder() {
    std::error_code ignored;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(folder_, ignored))
      if (entry.is_directory(ignored) && !entry.is_symlink(ignored))
        chmod(entry.path().c_str(), 0700);
    chmod(folder_.c_str(), 0700);
    std::filesystem::remove_all(folder_, ignored);
  }
  ScratchFolder(const ScratchFolder&) = delete;
  ScratchFolder& operator=(const ScratchFolder&) = delete;

  bool valid() const { return !folder_.empty(); }
  const std::string& path() const { return folder_; }
  std::string path(const std::string& name) const { return folder_ + "/" + name; }

  // Returns the names in the folder (not in its subfolders), sorted.
  std::vector<std::string> names() const {
    std::vector<std::string> list;
    std::error_code ignored;
    for (const auto& entry : std::filesystem::directory_iterator(folder_, ignored))
      list.push_back(entry.path().filename().string());
    std::sort(list.begin(), list.end());
    return list;
  }

 private:
  std::string folder_;
};

inline std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

inline void write_file(const std::string& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
}

inline mode_t mode_of(const std::string& path) {
  struct stat st {};
  return stat(path.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
}

inline ino_t inode_of(const std::string& path) {
  struct stat st {};
  return stat(path.c_str(), &st) == 0 ? st.st_ino : 0;
}

// Returns the mode a new file gets here: 0666 less the umask.
inline mode_t default_file_mode() {
  const mode_t mask = umask(0);
  umask(mask);
  return 0666 & ~mask;
}

// Starts body in a child process, whose exit status is body's result; the
// child never returns into the test. With own_group the child leads a
// process group of its own, which its children join.
inline pid_t start_child(const std::function<int()>& body, bool own_group = false) {
  const pid_t pid = fork();
  if (pid == 0) {
    if (own_group) setpgid(0, 0);
    _exit(body());
  }
  if (own_group && pid > 0) setpgid(pid, pid);
  return pid;
}

// Returns the wait status of the child pid.
inline int wait_child(pid_t pid) {
  int status = 0;
  while (waitpid(pid, &status, 0) < 0)
    if (errno != EINTR) return -1;
  return status;
}

// Returns the wait status of body run in a child process.
inline int in_child(const std::function<int()>& body) { return wait_child(start_child(body)); }

inline bool exited_with(int status, int code) {
  return WIFEXITED(status) && WEXITSTATUS(status) == code;
}

inline bool ended_by(int status, int signal) {
  return WIFSIGNALED(status) && WTERMSIG(status) == signal;
}

// Returns true when all of text was written to fd.
inline bool write_text(int fd, const std::string& text) {
  std::size_t done = 0;
  while (done < text.size()) {
    const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    if (n <= 0) return false;
    done += static_cast<std::size_t>(n);
  }
  return true;
}

// Returns what can be read from fd until its end.
inline std::string read_all(int fd) {
  std::string text;
  char block[4096];
  for (ssize_t n; (n = ::read(fd, block, sizeof block)) > 0;) text.append(block, n);
  return text;
}

// In a child: files may grow to bytes only. With SIGXFSZ ignored a write past
// the limit fails with EFBIG, as on a full disk; otherwise SIGXFSZ ends the
// process.
inline void limit_file_size(rlim_t bytes, bool ignore_signal = true) {
  if (ignore_signal) signal(SIGXFSZ, SIG_IGN);
  rlimit limit{bytes, bytes};
  setrlimit(RLIMIT_FSIZE, &limit);
}

// Waits up to seconds for a name in folder that is not among known; returns
// it, or the empty text.
inline std::string wait_for_new_name(const ScratchFolder& folder,
                                     const std::vector<std::string>& known, double seconds) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  while (std::chrono::steady_clock::now() < end) {
    for (const std::string& name : folder.names())
      if (std::find(known.begin(), known.end(), name) == known.end()) return name;
    std::this_thread::sleep_for(std::chrono::microseconds(200));
  }
  return "";
}

// Stops the process group of pid (started with own_group) when a name not among known appears in
// folder, and returns that name if it is still there once the group stands
// still (else the empty text). The group is left stopped.
inline std::string stop_while_new_name(pid_t pid, const ScratchFolder& folder,
                                       const std::vector<std::string>& known) {
  const std::string name = wait_for_new_name(folder, known, 30.0);
  kill(-pid, SIGSTOP);
  int status = 0;
  waitpid(pid, &status, WUNTRACED);
  if (name.empty() || !std::filesystem::exists(folder.path(name))) return "";
  return name;
}

}  // namespace corvane::test
