#include "drawing/graphviz_process.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "base/output_file.h"

namespace corvane {

namespace {

// --- The drawing process ----------------------------------------------------

// How the drawing process ends.
enum DrawingStatus : int {
  drawn = 0,
  no_context = 64,
  no_layout = 65,
  no_render = 66,
  not_sent = 67,
  ended_by_graphviz = 68,
};

bool write_all(int fd, const char* data, std::size_t size) {
  while (size > 0) {
    const ssize_t n = ::write(fd, data, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    data += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

// Graphviz's messages go to standard error, which is the message pipe.
int pass_message(char* text) {
  write_all(STDERR_FILENO, text, std::strlen(text));
  return 0;
}

// Registered last, so run first by an exit inside Graphviz: leaves before
// the caller's exit handlers and stdio buffers are touched.
void leave_at_exit() { _exit(ended_by_graphviz); }

// The child's side: makes the drawing, sends its bytes to data_fd and
// Graphviz's messages to error_fd, and ends.
[[noreturn]] void draw_in_child(const GraphvizDrawing& drawing, pid_t parent, int data_fd,
                                int error_fd) {
  // The caller's cleanup handlers are its own; an ignored signal stays ignored.
  for (int signal : {SIGHUP, SIGINT, SIGTERM, SIGXFSZ, SIGPIPE}) {
    struct sigaction action {};
    if (sigaction(signal, nullptr, &action) == 0 && action.sa_handler != SIG_IGN)
      std::signal(signal, SIG_DFL);
  }
  sigset_t none;
  sigemptyset(&none);
  sigprocmask(SIG_SETMASK, &none, nullptr);
  prctl(PR_SET_PDEATHSIG, SIGKILL);
  if (getppid() != parent) _exit(not_sent);
  if (dup2(error_fd, STDERR_FILENO) < 0) _exit(not_sent);
  std::atexit(leave_at_exit);
  agseterrf(pass_message);

  GVC_t* context = gvContext();
  if (!context) _exit(no_context);
  Agraph_t* graph = drawing.laid_out(context);
  if (!graph) _exit(no_layout);
  char* data = nullptr;
  unsigned int length = 0;
  if (gvRenderData(context, graph, drawing.format, &data, &length) != 0) _exit(no_render);
  _exit(write_all(data_fd, data, length) ? drawn : not_sent);
}

// --- The caller's side ------------------------------------------------------

struct Child {
  pid_t pid = -1;
  int data = -1;    // the picture's bytes
  int errors = -1;  // Graphviz's messages
};

// Returns true when the drawing process was started.
bool start_drawing(const GraphvizDrawing& steps, Child& child) {
  int data[2], errors[2];
  if (pipe2(data, O_CLOEXEC) != 0) return false;
  if (pipe2(errors, O_CLOEXEC) != 0) {
    close(data[0]);
    close(data[1]);
    return false;
  }
  const pid_t parent = getpid();
  const pid_t pid = fork();
  if (pid == 0) {
    close(data[0]);
    close(errors[0]);
    draw_in_child(steps, parent, data[1], errors[1]);
  }
  close(data[1]);
  close(errors[1]);
  if (pid < 0) {
    close(data[0]);
    close(errors[0]);
    return false;
  }
  child = {pid, data[0], errors[0]};
  return true;
}

// Streams the picture's bytes into out and keeps the first 64 KiB of messages,
// until the drawing process has closed both pipes. Returns the bytes read.
std::size_t collect(Child& child, OutputFile& out, std::string& messages) {
  constexpr std::size_t kMessageLimit = 1 << 16;
  char block[1 << 16];
  std::size_t bytes = 0;
  pollfd fds[2] = {{child.data, POLLIN, 0}, {child.errors, POLLIN, 0}};
  while (fds[0].fd >= 0 || fds[1].fd >= 0) {
    if (poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      break;
    }
    for (pollfd& p : fds) {
      if (p.fd < 0 || p.revents == 0) continue;
      const ssize_t n = read(p.fd, block, sizeof block);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) {
        close(p.fd);
        p.fd = -1;
      } else if (&p == &fds[0]) {
        bytes += static_cast<std::size_t>(n);
        out.write(std::string_view(block, static_cast<std::size_t>(n)));
      } else if (messages.size() < kMessageLimit) {
        const std::size_t room = kMessageLimit - messages.size();
        messages.append(block, std::min(static_cast<std::size_t>(n), room));
      }
    }
  }
  for (pollfd& p : fds)
    if (p.fd >= 0) close(p.fd);
  return bytes;
}

// Returns the wait status of the drawing process.
int wait_for(pid_t pid) {
  int status = 0;
  while (waitpid(pid, &status, 0) < 0)
    if (errno != EINTR) return -1;
  return status;
}

// Returns Graphviz's messages as one line: its "Error" lines when there are
// any, else all its lines; each text once, joined by blanks, at most 400
// characters.
std::string message_line(const std::string& messages) {
  std::vector<std::string> lines;
  bool errors = false;
  std::size_t start = 0;
  while (start < messages.size()) {
    std::size_t end = messages.find('\n', start);
    if (end == std::string::npos) end = messages.size();
    std::string line = messages.substr(start, end - start);
    start = end + 1;
    while (!line.empty() && (line.back() == ' ' || line.back() == '\r')) line.pop_back();
    if (line.empty()) continue;
    const bool error = line.rfind("Error", 0) == 0;
    if (error && !errors) lines.clear();
    errors = errors || error;
    if ((error || !errors) && std::find(lines.begin(), lines.end(), line) == lines.end())
      lines.push_back(line);
  }
  std::string text;
  for (const std::string& line : lines) text += (text.empty() ? "" : " ") + line;
  if (text.size() > 400) text = text.substr(0, 397) + "...";
  return text;
}

// Returns what went wrong in a drawing process that ended with status (a
// drawing process that ended well sent no byte).
std::string what_failed(int status, const std::string& messages) {
  std::string what;
  if (status == -1) {
    what = "the drawing process was lost.";
  } else if (WIFSIGNALED(status)) {
    const char* name = sigdescr_np(WTERMSIG(status));
    what = "the drawing process was ended by signal " + std::to_string(WTERMSIG(status)) +
           (name ? std::string(" (") + name + ")." : std::string("."));
  } else {
    switch (WEXITSTATUS(status)) {
      case drawn: what = "Graphviz rendered no picture."; break;
      case no_context: what = "Graphviz could not start."; break;
      case no_layout: what = "Graphviz could not lay out the network."; break;
      case no_render: what = "Graphviz could not render the network."; break;
      case not_sent: what = "the drawing process could not pass the picture on."; break;
      case ended_by_graphviz: what = "Graphviz ended the drawing process."; break;
      default:
        what = "the drawing process ended with status " + std::to_string(WEXITSTATUS(status)) +
               ".";
    }
  }
  const std::string said = message_line(messages);
  if (said.empty()) return what;
  what.pop_back();
  return what + ": " + said;
}

}  // namespace

std::optional<Failure> draw_with_graphviz(const GraphvizDrawing& steps,
                                          const std::string& file_name) {
  OutputFile out;
  if (!out.open(file_name))
    return Failure::of_file(FailureKind::output, file_name, "cannot be written.");
  Child child;
  if (!start_drawing(steps, child))
    return Failure::of_run(FailureKind::output, "the drawing process could not be started.");
  std::string messages;
  const std::size_t bytes = collect(child, out, messages);
  const int status = wait_for(child.pid);
  if (status != -1 && WIFEXITED(status) && WEXITSTATUS(status) == drawn && bytes > 0) {
    if (out.commit()) return std::nullopt;
    return Failure::of_file(FailureKind::output, file_name, "cannot be written.");
  }
  out.abort();
  return Failure::of_run(FailureKind::output, what_failed(status, messages));
}

}  // namespace corvane
