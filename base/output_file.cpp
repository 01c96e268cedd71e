#include "base/output_file.h"

#include <fcntl.h>
#include <pthread.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstring>

namespace corvane {

namespace {

constexpr std::size_t kBufferSize = 1 << 16;

// --- The cleanup table ------------------------------------------------------

// An entry is free, reserved by an output, or armed: its temporary file may
// exist and the signal handler removes it. The handler reads only armed
// entries, whose fields do not change while they are armed.
enum EntryState : int { entry_free = 0, entry_reserved = 1, entry_armed = 2 };

struct TempEntry {
  std::atomic<int> state{entry_free};
  int folder_fd = -1;
  char name[NAME_MAX + 1] = {};
};

constexpr int kEntries = 64;
TempEntry temp_entries[kEntries];

static_assert(std::atomic<int>::is_always_lock_free);

// Returns a reserved entry, or -1 when every entry is in use.
int reserve_entry() {
  for (int i = 0; i < kEntries; ++i) {
    int expected = entry_free;
    if (temp_entries[i].state.compare_exchange_strong(expected, entry_reserved)) return i;
  }
  return -1;
}

void arm_entry(int i, int folder_fd, const std::string& name) {
  TempEntry& e = temp_entries[i];
  e.folder_fd = folder_fd;
  std::memcpy(e.name, name.c_str(), name.size() + 1);
  e.state.store(entry_armed, std::memory_order_release);
}

void disarm_entry(int i) { temp_entries[i].state.store(entry_reserved, std::memory_order_release); }

void release_entry(int i) { temp_entries[i].state.store(entry_free, std::memory_order_release); }

constexpr int kCleanupSignals[] = {SIGHUP, SIGINT, SIGTERM, SIGXFSZ};

// Removes every armed temporary file, then raises the signal again: the
// action is the default once more (SA_RESETHAND), so it ends the process
// when the handler returns.
void remove_temporaries(int signal) {
  const int saved = errno;
  for (TempEntry& e : temp_entries)
    if (e.state.load(std::memory_order_acquire) == entry_armed) unlinkat(e.folder_fd, e.name, 0);
  errno = saved;
  raise(signal);
}

// --- Where a path ends ------------------------------------------------------

enum class TargetKind { unwritable, replaced, in_place, descriptor };

struct Target {
  TargetKind kind = TargetKind::unwritable;
  std::string file;    // in_place: the file to open
  std::string folder;  // replaced: the folder and the name in it
  std::string name;
  int descriptor = -1;
};

// Returns N when path is /proc/self/fd/N, /proc/thread-self/fd/N or
// /dev/fd/N, else -1.
int descriptor_number(const std::string& path) {
  for (const char* prefix : {"/proc/self/fd/", "/proc/thread-self/fd/", "/dev/fd/"}) {
    const std::size_t n = std::strlen(prefix);
    if (path.compare(0, n, prefix) != 0 || path.size() == n || path.size() > n + 9) continue;
    int number = 0;
    for (std::size_t i = n; i < path.size(); ++i) {
      if (path[i] < '0' || path[i] > '9') return -1;
      number = number * 10 + (path[i] - '0');
    }
    return number;
  }
  return -1;
}

std::string folder_of(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

// Returns where path ends after following its links (at most 40, as the
// kernel does).
Target resolve(const std::string& path) {
  Target target;
  std::string p = path;
  for (int hop = 0; hop <= 40; ++hop) {
    if (p.empty() || p.back() == '/') return target;
    if (int n = descriptor_number(p); n >= 0) {
      target.kind = TargetKind::descriptor;
      target.descriptor = n;
      return target;
    }
    struct stat st;
    if (lstat(p.c_str(), &st) != 0) {
      if (errno != ENOENT) return target;
      st.st_mode = S_IFREG;  // a new file
    }
    if (S_ISLNK(st.st_mode)) {
      std::string link(static_cast<std::size_t>(st.st_size) + 1 + PATH_MAX, '\0');
      const ssize_t n = readlink(p.c_str(), link.data(), link.size());
      if (n <= 0 || static_cast<std::size_t>(n) == link.size()) return target;
      link.resize(static_cast<std::size_t>(n));
      p = link[0] == '/' ? link : folder_of(p) + "/" + link;
      continue;
    }
    if (S_ISDIR(st.st_mode)) return target;
    if (!S_ISREG(st.st_mode)) {
      target.kind = TargetKind::in_place;
      target.file = p;
      return target;
    }
    target.kind = TargetKind::replaced;
    target.folder = folder_of(p);
    target.name = p.substr(p.rfind('/') + 1);
    if (target.name == "." || target.name == "..") target.kind = TargetKind::unwritable;
    return target;
  }
  return target;
}

// Returns a name for the temporary file of name: ".NAME.XXXXXX", NAME cut so
// that the whole fits in a file name.
std::string temporary_name(const std::string& name) {
  static std::atomic<std::uint64_t> counter{0};
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  std::uint64_t x = (static_cast<std::uint64_t>(getpid()) << 32) ^
                    static_cast<std::uint64_t>(now.tv_nsec) ^
                    (static_cast<std::uint64_t>(now.tv_sec) << 20) ^
                    (counter.fetch_add(1) * 0x9e3779b97f4a7c15ull);
  // splitmix64's finaliser spreads every bit of x over the six characters.
  x = (x ^ (x >> 30)) * 0xbf58476d1ce4e5b9ull;
  x = (x ^ (x >> 27)) * 0x94d049bb133111ebull;
  x ^= x >> 31;
  static const char alphabet[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  std::string suffix = ".";
  for (int i = 0; i < 6; ++i, x /= 62) suffix += alphabet[x % 62];
  return "." + name.substr(0, NAME_MAX - 1 - suffix.size()) + suffix;
}

// Runs write(2) with SIGPIPE held back: a pipe whose reader has gone makes
// the write fail with EPIPE instead of ending the process.
ssize_t write_without_sigpipe(int fd, const char* data, std::size_t size) {
  sigset_t pipe_only, old;
  sigemptyset(&pipe_only);
  sigaddset(&pipe_only, SIGPIPE);
  pthread_sigmask(SIG_BLOCK, &pipe_only, &old);
  sigset_t pending;
  sigpending(&pending);
  const bool was_pending = sigismember(&pending, SIGPIPE) == 1;
  const ssize_t n = ::write(fd, data, size);
  const int error = errno;
  if (n < 0 && error == EPIPE && !was_pending) {
    const timespec zero{};
    sigtimedwait(&pipe_only, nullptr, &zero);
  }
  pthread_sigmask(SIG_SETMASK, &old, nullptr);
  errno = error;
  return n;
}

}  // namespace

// --- OutputFile -------------------------------------------------------------

OutputFile::~OutputFile() { abort(); }

bool OutputFile::open(const std::string& path) {
  abort();
  path_ = path;
  failed_ = false;
  const Target target = resolve(path);
  switch (target.kind) {
    case TargetKind::unwritable:
      return false;
    case TargetKind::descriptor:
      return open_descriptor(target.descriptor);
    case TargetKind::in_place:
      return open_in_place(target.file);
    case TargetKind::replaced:
      return open_beside(target.folder, target.name);
  }
  return false;
}

bool OutputFile::open_descriptor(int number) {
  fd_ = fcntl(number, F_DUPFD_CLOEXEC, 0);
  return fd_ >= 0;
}

bool OutputFile::open_in_place(const std::string& file) {
  fd_ = ::open(file.c_str(), O_WRONLY | O_CLOEXEC);
  return fd_ >= 0;
}

bool OutputFile::open_beside(const std::string& folder, const std::string& name) {
  folder_fd_ = ::open(folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
  if (folder_fd_ < 0) return false;
  struct stat old;
  const bool exists = fstatat(folder_fd_, name.c_str(), &old, AT_SYMLINK_NOFOLLOW) == 0;
  if ((exists && !S_ISREG(old.st_mode)) ||
      (exists && faccessat(folder_fd_, name.c_str(), W_OK, AT_EACCESS) != 0) ||
      (temp_slot_ = reserve_entry()) < 0) {
    abort();
    return false;
  }
  name_ = name;
  for (int attempt = 0; attempt < 16; ++attempt) {
    temp_name_ = temporary_name(name);
    // Armed before the file exists, so that no moment passes in which a
    // signal would leave it behind; the name is unique to this process.
    arm_entry(temp_slot_, folder_fd_, temp_name_);
    fd_ = openat(folder_fd_, temp_name_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd_ >= 0) break;
    disarm_entry(temp_slot_);
    if (errno != EEXIST) break;
  }
  if (fd_ < 0) {
    temp_name_.clear();
    abort();
    return false;
  }
  if (exists) {
    // The owner is kept where this user may give the file to it; the mode
    // is kept always (after fchown, which may clear set-id bits).
    struct stat now;
    if (fstat(fd_, &now) == 0 && (now.st_uid != old.st_uid || now.st_gid != old.st_gid))
      (void)!fchown(fd_, old.st_uid, old.st_gid);
    if (fchmod(fd_, old.st_mode & 07777) != 0) {
      abort();
      return false;
    }
  }
  buffer_.reserve(kBufferSize);
  return true;
}

bool OutputFile::write(std::string_view bytes) {
  if (!good()) return false;
  if (buffer_.size() + bytes.size() > kBufferSize && !flush()) return false;
  if (bytes.size() >= kBufferSize) return send(bytes.data(), bytes.size());
  buffer_.append(bytes);
  return true;
}

bool OutputFile::printf(const char* format, ...) {
  if (!good()) return false;
  char text[512];
  std::va_list args;
  va_start(args, format);
  const int n = std::vsnprintf(text, sizeof text, format, args);
  va_end(args);
  if (n < 0) {
    failed_ = true;
    return false;
  }
  if (static_cast<std::size_t>(n) < sizeof text) return write(std::string_view(text, n));
  std::string long_text(static_cast<std::size_t>(n) + 1, '\0');
  va_start(args, format);
  std::vsnprintf(long_text.data(), long_text.size(), format, args);
  va_end(args);
  long_text.pop_back();
  return write(long_text);
}

bool OutputFile::send(const char* data, std::size_t size) {
  while (!failed_ && size > 0) {
    const ssize_t n =
        replaces() ? ::write(fd_, data, size) : write_without_sigpipe(fd_, data, size);
    if (n > 0) {
      data += n;
      size -= static_cast<std::size_t>(n);
    } else if (n == 0 || errno != EINTR) {
      failed_ = true;
    }
  }
  return !failed_;
}

bool OutputFile::flush() {
  const bool sent = send(buffer_.data(), buffer_.size());
  buffer_.clear();
  return sent;
}

bool OutputFile::finish() {
  if (fd_ < 0) return false;
  bool ok = flush();
  if (replaces()) ok = ok && fsync(fd_) == 0;
  ok = ::close(fd_) == 0 && ok;
  fd_ = -1;
  if (!ok) failed_ = true;
  return ok;
}

bool OutputFile::publish() {
  if (!replaces()) return !failed_;
  if (failed_ || renameat(folder_fd_, temp_name_.c_str(), folder_fd_, name_.c_str()) != 0)
    return false;
  release_entry(temp_slot_);
  temp_slot_ = -1;
  temp_name_.clear();
  ::close(folder_fd_);
  folder_fd_ = -1;
  return true;
}

bool OutputFile::commit() {
  OutputFile* self = this;
  return commit_together(std::span<OutputFile* const>(&self, 1)) == nullptr;
}

void OutputFile::abort() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  if (temp_slot_ >= 0) {
    if (!temp_name_.empty()) unlinkat(folder_fd_, temp_name_.c_str(), 0);
    release_entry(temp_slot_);
    temp_slot_ = -1;
  }
  temp_name_.clear();
  if (folder_fd_ >= 0) ::close(folder_fd_);
  folder_fd_ = -1;
  buffer_.clear();
}

OutputFile* commit_together(std::span<OutputFile* const> outputs) {
  OutputFile* failed = nullptr;
  for (OutputFile* output : outputs)
    if (!failed && !output->finish()) failed = output;
  for (OutputFile* output : outputs)
    if (!failed && !output->publish()) failed = output;
  // Aborting a renamed output changes nothing.
  if (failed)
    for (OutputFile* output : outputs) output->abort();
  return failed;
}

void install_output_cleanup() {
  struct sigaction action {};
  action.sa_handler = remove_temporaries;
  action.sa_flags = SA_RESETHAND;
  sigemptyset(&action.sa_mask);
  for (int signal : kCleanupSignals) sigaddset(&action.sa_mask, signal);
  for (int signal : kCleanupSignals) {
    struct sigaction old {};
    if (sigaction(signal, nullptr, &old) == 0 && !(old.sa_flags & SA_SIGINFO) &&
        old.sa_handler == SIG_DFL)
      sigaction(signal, &action, nullptr);
  }
}

// --- Outputs that meet inputs -----------------------------------------------

bool same_file(const std::string& a, const std::string& b) {
  struct stat sa, sb;
  return stat(a.c_str(), &sa) == 0 && stat(b.c_str(), &sb) == 0 && S_ISREG(sa.st_mode) &&
         S_ISREG(sb.st_mode) && sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

namespace {

// Returns true when a and b end at the same name of the same folder, whether
// that name exists or not.
bool same_destination(const std::string& a, const std::string& b) {
  const Target ta = resolve(a);
  const Target tb = resolve(b);
  struct stat fa, fb;
  return ta.kind == TargetKind::replaced && tb.kind == TargetKind::replaced &&
         ta.name == tb.name && stat(ta.folder.c_str(), &fa) == 0 &&
         stat(tb.folder.c_str(), &fb) == 0 && fa.st_dev == fb.st_dev && fa.st_ino == fb.st_ino;
}

std::string overlap_line(const NamedPath& output, const NamedPath& other) {
  return output.option + " " + output.path + " names the same file as " + other.option + " " +
         other.path + ".";
}

}  // namespace

std::string output_overlap(const std::vector<NamedPath>& inputs,
                           const std::vector<NamedPath>& outputs) {
  for (std::size_t i = 0; i < outputs.size(); ++i) {
    for (const NamedPath& input : inputs)
      if (same_file(outputs[i].path, input.path)) return overlap_line(outputs[i], input);
    for (std::size_t j = 0; j < i; ++j)
      if (same_file(outputs[i].path, outputs[j].path) ||
          same_destination(outputs[i].path, outputs[j].path))
        return overlap_line(outputs[i], outputs[j]);
  }
  return "";
}

}  // namespace corvane
