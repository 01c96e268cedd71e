// A picture made by Graphviz in a child process, written whole to a file.
//
// Graphviz runs in a child process made by fork for each drawing. Graphviz
// ends the process that calls it when it cannot allocate memory (its
// allocators print and exit or abort) and in several of its plugins' error
// paths, and it keeps global state from drawing to drawing; in-process, none
// of that could be ruled out. The child is a copy of the caller, so the
// network needs no encoding and no helper program has to be found. It builds
// the graph, lays it out, renders it, sends the bytes through a pipe and
// Graphviz's messages through another, and ends with _exit, never running
// the caller's exit handlers (an exit inside Graphviz is turned into _exit
// too). The caller streams the bytes into the output file
// (base/output_file.h), which replaces the earlier file only when the child
// ended well and every byte was written; a child that fails, dies or is
// killed leaves it intact.
#pragma once

#include <gvc.h>

#include <functional>
#include <optional>
#include <string>

#include "base/failure.h"

namespace corvane {

// A drawing, made in the child process: laid_out builds a graph and lays it
// out with the context, returning it (nullptr when Graphviz could not lay it
// out), and that graph is then rendered in format.
struct GraphvizDrawing {
  std::function<Agraph_t*(GVC_t*)> laid_out;
  const char* format = "png";
};

// Returns nothing when the drawing was made and its bytes written to
// file_name, whole or not at all; else its failure, of kind output: about
// file_name ("FILE cannot be written.") when the file cannot be written,
// otherwise about the run, saying what went wrong in Graphviz, followed by
// Graphviz's own messages where it gave any. On failure an earlier
// file_name is as it was.
std::optional<Failure> draw_with_graphviz(const GraphvizDrawing& drawing,
                                          const std::string& file_name);

}  // namespace corvane
