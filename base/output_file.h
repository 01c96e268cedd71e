// Output files that are replaced whole or not at all.
//
// open(path) follows symbolic links from the path, each relative link read
// against the folder of the link, to the file they end at, and sorts it:
//   - a regular file, or a name that does not exist yet in an existing
//     folder, is written to a new temporary file beside it (".NAME.XXXXXX");
//     commit() writes out the buffer, syncs the file to the disk, closes it
//     and only then renames it over the name. The temporary file gets the mode
//     (and, where permitted, the owner) of the file it replaces; a new file
//     gets the default mode 0666 less the umask;
//   - a device, a FIFO or a socket is opened and written in place, never
//     replaced; /dev/stdout, /dev/stderr, /dev/fd/N and /proc/self/fd/N are
//     the process's own descriptor N, written at its offset;
//   - a directory, a file the user may not write, a folder the user may not
//     write in, a missing folder (also the folder of a dangling link) and a
//     loop of links cannot be written.
// Any failure, of open, of a write or of commit, leaves the named file as it
// was and removes the temporary file; so do abort() and the destructor of an
// output that was not committed. What an in-place output has written stays
// written.
//
// commit_together() completes every file of a set before it renames the
// first, so that files that belong together are replaced together.
//
// install_output_cleanup() covers the signals that end a process: while a
// temporary file exists its name is held in a fixed table that the signal
// handler reads without locks or allocation, removes, and then lets the
// signal end the process as it would have without the handler.
//
// same_file() and output_overlap() find outputs that would replace one of the
// command's inputs or another of its outputs, by device and inode.
#pragma once

#include <cstddef>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace corvane {

class OutputFile {
 public:
  OutputFile() = default;
  ~OutputFile();
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;

  // Returns true when path can be written and this output is open for it:
  // a temporary file beside the file that path ends at, or the device, FIFO
  // or descriptor itself. Returns false, with nothing created, when it cannot
  // be written (see the opening comment).
  bool open(const std::string& path);

  // Returns false when bytes could not be written, now or by an earlier
  // write; the bytes go through a buffer.
  bool write(std::string_view bytes);

  // Returns false when the text that format makes of the arguments (as
  // std::printf) could not be written, now or by an earlier write.
  bool printf(const char* format, ...) __attribute__((format(printf, 2, 3)));

  // Returns true when everything written reached the output and, for a
  // replaced file, the complete file took the place of the old one. On false
  // the old file is as it was and no temporary file is left.
  bool commit();

  // Drops the output: removes the temporary file and leaves the old file as
  // it was. An in-place output keeps what has reached it.
  void abort();

  // Returns true while the output is open and no write has failed.
  bool good() const { return fd_ >= 0 && !failed_; }

  // Returns true when the output is a temporary file that commit renames.
  bool replaces() const { return temp_slot_ >= 0; }

  // Returns the path given to open, as given.
  const std::string& path() const { return path_; }

  // Returns the report line of a failed output: "PATH cannot be written.".
  std::string failure() const { return path_ + " cannot be written."; }

 private:
  friend OutputFile* commit_together(std::span<OutputFile* const> outputs);

  bool open_in_place(const std::string& file);
  bool open_descriptor(int number);
  bool open_beside(const std::string& folder, const std::string& name);
  // Returns false when the bytes could not all be written, now or before.
  bool send(const char* data, std::size_t size);
  bool flush();
  // Returns true when the file is complete and closed, not yet renamed.
  bool finish();
  // Returns true when the completed temporary file took its place.
  bool publish();

  std::string path_;
  int fd_ = -1;
  int folder_fd_ = -1;     // the folder of the replaced file
  std::string name_;       // the replaced file's name in that folder
  std::string temp_name_;  // the temporary file's name in that folder
  int temp_slot_ = -1;     // the cleanup table's entry of the temporary file
  bool failed_ = false;
  std::string buffer_;
};

// Returns null when every output of outputs was completed and then renamed
// into place, in order; otherwise the first output that failed, with every
// output that was not renamed yet aborted. No output is renamed before all
// are complete.
OutputFile* commit_together(std::span<OutputFile* const> outputs);

// Installs, for SIGHUP, SIGINT, SIGTERM and SIGXFSZ where their action is the
// default, a handler that removes the temporary files of all open outputs and
// then ends the process with the signal's default action. Call it once, at
// the start of main.
void install_output_cleanup();

// Returns true when a and b, after following links, are the same existing
// regular file (the same device and inode); false when either does not
// exist or is no regular file.
bool same_file(const std::string& a, const std::string& b);

// One path of a command with the option that names it, such as
// {"--result", "r.txt"} or {"NETWORK_FILE", "net.txt"}.
struct NamedPath {
  std::string option;
  std::string path;
};

// Returns the usage line for the first output of outputs that is the same
// file as one of inputs or as an earlier output ("--result net.txt names the
// same file as NETWORK_FILE net.txt."), or the empty text when there is none.
// Inputs count when they are regular files; two outputs also count when both
// end at the same name, not yet existing, of the same folder.
std::string output_overlap(const std::vector<NamedPath>& inputs,
                           const std::vector<NamedPath>& outputs);

}  // namespace corvane
