// The pieces that the Python module corvane._corvane is made of: the
// private extension under the module's Python layer (corvane/_api.py), which
// checks the types of the values, keeps the labels of the nodes and passes
// nodes here as positions 0..n-1.
//
// A PyNetwork holds the entries of a network, read once from a file or given
// in memory, with the weighting and direction the user chose. Every run on it
// takes the entries from memory and names them on the echo's network line as
// the network was named when it was made. The bindings only translate: Python
// values become the field texts of the parameter check, RunOutcome and
// Evaluation become Python objects, and the core's reports become Python
// exceptions with the same text. Each binding family registers itself
// through one bind_ function, called once by the module's initialisation.
#pragma once

#include <pybind11/pybind11.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "base/failure.h"
#include "influence/certificate.h"
#include "network/edge_list.h"
#include "runs/run_parameters.h"

namespace corvane::python {

namespace py = pybind11;

struct PyNetwork {
  std::shared_ptr<const EdgeList> entries;
  std::string shown;  // what the echo's network line shows
  int weighting_model = WeightingModel::WC;
  py::object pp;      // as given; the parameter check reads its text
  bool undirected = true;
  py::object labels;  // None (as the Python layer makes every network), or a tuple of labels
  py::dict index;     // label -> node, when there are labels

  // Returns the label of node i: labels[i], or i itself without labels.
  py::object label(std::int32_t i) const;
  // Returns the node of label, or throws ValueError when the network has no
  // such node.
  std::int32_t node_of(const py::handle& label) const;
};

// Returns the text that the parameter check reads for a Python value: str()
// of it, which is repr() for a float (the shortest text that reads back as
// the same double), and the empty text for None.
std::string field_text(const py::object& value);

// Returns the run of model on network as the parameter check accepts texts,
// their network and pp those of network, with the network's entries in
// memory; throws ValueError with the check's report joined, or with the
// names that model must be one of.
RunParameters checked_settings(const PyNetwork& network, const std::string& model,
                               ParameterTexts texts);

// Throws ValueError "name: V is too small (at least L)" (or too large, at
// most H) when value lies outside [low, high], in the words of corvane-cli.
void check_whole_number(const char* name, std::int64_t value, std::int64_t low, std::int64_t high);

// Returns the worker count of a threads argument: all cores for None; throws
// ValueError outside 1..kMostThreads.
unsigned worker_count(const py::object& threads);

// Returns text as a Python string: UTF-8, with any byte that is not UTF-8
// (of a file name) as a lone surrogate, as os.fsdecode holds it, so that
// encoding with surrogateescape gives the bytes back.
py::str python_text(const std::string& text);

// Throws the exception of failure: MemoryError for a memory limit,
// corvane.NetworkError for a fault of the network file at path (as the user
// named it) with the failure's line and token, ValueError for any other;
// str() of each is the failure's report.
[[noreturn]] void raise_failure(const Failure& failure, const py::object& path);

// Throws MemoryError with the text report.
[[noreturn]] void raise_memory_error(const std::string& report);

// Calls work on a thread of its own with the interpreter lock released.
// Every 100 ms and when work ends, the calling thread takes the lock again,
// calls deliver and checks for signals; when either raises (Ctrl-C raises
// KeyboardInterrupt), cancel is set, work is waited for and the exception
// goes on. An exception of work itself is raised on the calling thread.
void call_watched(const std::function<void()>& work, const std::function<void()>& deliver,
                  std::atomic<bool>& cancel);

void bind_network(py::module_& m);
void bind_find_seeds(py::module_& m);
void bind_evaluate(py::module_& m);
void bind_certify(py::module_& m);
void bind_refine(py::module_& m);
void bind_draw(py::module_& m);

// Returns the bytes of memory_limit: None for the default, a whole number
// or a text such as "150M" as --memory-limit reads it; throws ValueError
// for anything else.
std::int64_t memory_limit_of(const py::object& memory_limit);

// Throws ValueError with the reason when the refinement does not cover
// settings' model.
void check_refinement_offered(const RunParameters& settings);

// Returns the certificate of seeds (labels of network) as certify and refine
// take their arguments, refining when refine is true: checks them in the
// command line's words (ValueError), mounts network and certifies while
// watching for Ctrl-C; raises NetworkError or MemoryError for a network that
// cannot be mounted.
Certificate certify_from_python(const PyNetwork& network, const py::iterable& seeds,
                                const std::string& model, const py::object& k, double confidence,
                                std::uint64_t rng_seed, py::object T, py::object alpha,
                                const py::object& threads, const py::object& samples,
                                const py::object& seconds, const py::object& memory_limit,
                                bool refine);

// Binds fn, which takes the arguments of certify_from_python but refine, as
// name of m, with their names and defaults.
template <typename Fn>
void def_certifying(py::module_& m, const char* name, Fn fn) {
  m.def(name, fn, py::arg("network"), py::arg("seeds"), py::arg("model") = "ic",
        py::arg("k") = py::none(), py::arg("confidence") = CertifyOptions{}.confidence,
        py::arg("rng_seed") = 1, py::arg("T") = kRunDefaults.T,
        py::arg("alpha") = kRunDefaults.alpha, py::arg("threads") = py::none(),
        py::arg("samples") = py::none(), py::arg("seconds") = py::none(),
        py::arg("memory_limit") = py::none());
}

// Returns the corvane.Refined of certificate's refined seeds, as labels of
// network; throws MemoryError with the report when not even its first round
// fit the memory limit.
py::object refined_of(const PyNetwork& network, const Certificate& certificate);

}  // namespace corvane::python
