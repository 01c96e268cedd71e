// A file that exists only in memory, for handing fuzz inputs to readers that
// take a path: the bytes go into an anonymous memory file and the readers
// open it by its /proc/self/fd name.
#pragma once

#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdlib>
#include <cstdio>
#include <string>

namespace corvane::fuzz {

class MemoryFile {
 public:
  MemoryFile() : fd_(memfd_create("corvane-fuzz", MFD_CLOEXEC)) {
    if (fd_ < 0) {
      std::perror("memfd_create");
      std::abort();
    }
    path_ = "/proc/self/fd/" + std::to_string(fd_);
  }
  ~MemoryFile() { close(fd_); }
  MemoryFile(const MemoryFile&) = delete;
  MemoryFile& operator=(const MemoryFile&) = delete;

  // Appends bytes to the file.
  void write(const void* data, std::size_t size) {
    const char* p = static_cast<const char*>(data);
    while (size > 0) {
      ssize_t n = ::write(fd_, p, size);
      if (n <= 0) {
        std::perror("write");
        std::abort();
      }
      p += n;
      size -= static_cast<std::size_t>(n);
    }
  }

  const std::string& path() const { return path_; }

 private:
  int fd_;
  std::string path_;
};

}  // namespace corvane::fuzz
