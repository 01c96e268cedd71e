#include "drawing/render.h"

#include <fcntl.h>
#include <gvc.h>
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

std::string influence_colour(float influence) {
  int red = static_cast<int>(static_cast<double>(influence) * 223.0 + 32.0);
  char text[32];
  std::snprintf(text, sizeof text, "#%2x%2x%2x", red, 0, 0);
  return text;
}

ShownSize shown_size(int w, int h) {
  float rw = static_cast<float>(w) / 800.0f;
  float rh = static_cast<float>(h) / 800.0f;
  float r = rw > rh ? rw : rh;
  if (r > 1.0f) {
    return {static_cast<int>(static_cast<double>(w) / static_cast<double>(r)),
            static_cast<int>(static_cast<double>(h) / static_cast<double>(r))};
  }
  return {w, h};
}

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

Agraph_t* build_graph(const InfluenceNetwork& W) {
  Agraph_t* graph = agopen(const_cast<char*>("test"), Agdirected, nullptr);
  agattr(graph, AGNODE, const_cast<char*>("label"), const_cast<char*>(""));
  agattr(graph, AGNODE, const_cast<char*>("width"), const_cast<char*>("0.1"));
  agattr(graph, AGNODE, const_cast<char*>("height"), const_cast<char*>("0.1"));
  agattr(graph, AGNODE, const_cast<char*>("style"), const_cast<char*>("filled"));
  agattr(graph, AGNODE, const_cast<char*>("fillcolor"), const_cast<char*>("yellow"));
  agattr(graph, AGNODE, const_cast<char*>("color"), const_cast<char*>("yellow"));
  agattr(graph, AGEDGE, const_cast<char*>("color"), const_cast<char*>("#333333"));
  agattr(graph, AGRAPH, const_cast<char*>("outputorder"), const_cast<char*>("edgesfirst"));
  agattr(graph, AGRAPH, const_cast<char*>("bgcolor"), const_cast<char*>("#ffffff"));

  char name[16];
  for (const auto& [id, influence] : W.node_influence) {
    std::snprintf(name, sizeof name, "%d", id);
    Agnode_t* node = agnode(graph, name, 1);
    std::string colour = influence_colour(influence);
    agset(node, const_cast<char*>("color"), const_cast<char*>(colour.c_str()));
    agset(node, const_cast<char*>("fillcolor"), const_cast<char*>(colour.c_str()));
  }
  for (const auto& [a, b] : W.next_node) {
    std::snprintf(name, sizeof name, "%d", a);
    Agnode_t* from = agnode(graph, name, 0);
    std::snprintf(name, sizeof name, "%d", b);
    Agnode_t* to = agnode(graph, name, 0);
    if (from && to) agedge(graph, from, to, nullptr, 1);
  }
  return graph;
}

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

// The child's side: draws W, sends the PNG to data_fd and Graphviz's
// messages to error_fd, and ends.
[[noreturn]] void draw_in_child(const InfluenceNetwork& W, pid_t parent, int data_fd,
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
  Agraph_t* graph = build_graph(W);
  if (gvLayout(context, graph, "sfdp") != 0) _exit(no_layout);
  char* data = nullptr;
  unsigned int length = 0;
  if (gvRenderData(context, graph, "png", &data, &length) != 0) _exit(no_render);
  _exit(write_all(data_fd, data, length) ? drawn : not_sent);
}

// --- The caller's side ------------------------------------------------------

struct Drawing {
  pid_t pid = -1;
  int data = -1;    // the PNG bytes
  int errors = -1;  // Graphviz's messages
};

// Returns true when the drawing process of W was started.
bool start_drawing(const InfluenceNetwork& W, Drawing& drawing) {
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
    draw_in_child(W, parent, data[1], errors[1]);
  }
  close(data[1]);
  close(errors[1]);
  if (pid < 0) {
    close(data[0]);
    close(errors[0]);
    return false;
  }
  drawing = {pid, data[0], errors[0]};
  return true;
}

// Streams the PNG bytes into out and keeps the first 64 KiB of messages,
// until the drawing process has closed both pipes. Returns the bytes read.
std::size_t collect(Drawing& drawing, OutputFile& out, std::string& messages) {
  constexpr std::size_t kMessageLimit = 1 << 16;
  char block[1 << 16];
  std::size_t bytes = 0;
  pollfd fds[2] = {{drawing.data, POLLIN, 0}, {drawing.errors, POLLIN, 0}};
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
std::string failure_line(int status, const std::string& messages) {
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

std::string render_influence_network(const InfluenceNetwork& W, const std::string& file_name) {
  OutputFile out;
  if (!out.open(file_name)) return out.failure();
  Drawing drawing;
  if (!start_drawing(W, drawing)) return "the drawing process could not be started.";
  std::string messages;
  const std::size_t bytes = collect(drawing, out, messages);
  const int status = wait_for(drawing.pid);
  if (status != -1 && WIFEXITED(status) && WEXITSTATUS(status) == drawn && bytes > 0)
    return out.commit() ? std::string() : out.failure();
  out.abort();
  return failure_line(status, messages);
}

}  // namespace corvane
