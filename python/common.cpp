/*
 * Helpers shared by the binding files. They map node labels to positions and back, turn Python
 * arguments into checked RunParameters, raise failures as Python exceptions and run long work on a
 * second thread. Settings arrive as text: field_text makes each field, and checked_settings
 * gathers the faults found into a single ValueError. call_watched leaves the calling thread free
 * to pass on progress and notice signals while the work goes on.
 */
#include <chrono>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <thread>

#include "bindings.h"
#include "base/thread_pool.h"
#include "runs/run_parameters.h"

namespace corvane::python {

py::object PyNetwork::label(std::int32_t i) const {
  if (labels.is_none()) return py::int_(i);
  return labels.cast<py::tuple>()[static_cast<std::size_t>(i)];
}

// With labels, the lookup goes through index by Python hash and equality; without them, the label
// has to be an integer in 0..node_count-1.
std::int32_t PyNetwork::node_of(const py::handle& label) const {
  if (!labels.is_none()) {
    if (!index.contains(label))
      throw py::value_error("the network has no node " + py::repr(label).cast<std::string>());
    return index[label].cast<std::int32_t>();
  }
  if (!py::isinstance<py::int_>(label) && !py::hasattr(label, "__index__"))
    throw py::value_error("a node is a number, not " + py::repr(label).cast<std::string>());
  // PyNumber_Index also takes integer-like objects such as numpy.int64. It returns a new
  // reference, hence the steal.
  const long long node = py::reinterpret_steal<py::object>(PyNumber_Index(label.ptr()))
                             .cast<long long>();
  if (node < 0 || node >= entries->node_count)
    throw py::value_error("node " + std::to_string(node) + " is outside 0.." +
                          std::to_string(static_cast<long long>(entries->node_count) - 1));
  return static_cast<std::int32_t>(node);
}

namespace {

int diffusion_model_of(const std::string& model) {
  if (std::optional<int> named = diffusion_model_named(model)) return *named;
  const std::vector<std::string> names = model_name_list(kDiffusionModelNames);
  std::string listed;
  // Names a, b and c are listed as 'a', 'b' and 'c'.
  for (std::size_t i = 0; i < names.size(); ++i)
    listed += (i == 0 ? "" : i + 1 == names.size() ? " and " : ", ") + ("'" + names[i] + "'");
  throw py::value_error("model must be one of " + listed + ", not '" + model + "'");
}

}  // namespace

// None becomes an empty text; other values go through str(), so 10 and "10" give the same field.
std::string field_text(const py::object& value) {
  if (value.is_none()) return std::string();
  return py::str(value).cast<std::string>();
}

RunParameters checked_settings(const PyNetwork& network, const std::string& model,
                               ParameterTexts texts) {
  texts.network = network.shown;
  texts.pp = field_text(network.pp);
  std::vector<std::string> report;
  std::optional<RunParameters> settings = checked_run(
      network.weighting_model, network.undirected, diffusion_model_of(model), texts, report);
  if (!settings) {
    std::string joined;
    for (const std::string& line : report) joined += line;
    throw py::value_error(joined);
  }
  // The check saw just the display text as the network; the run gets the entries already in
  // memory.
  settings->network = NetworkSource::memory(network.entries, network.shown);
  return std::move(*settings);
}

void check_whole_number(const char* name, std::int64_t value, std::int64_t low, std::int64_t high) {
  const WholeNumber n = whole_number_in(value, low, high);
  if (!n.fault.empty()) throw py::value_error(std::string(name) + ": " + n.fault);
}

unsigned worker_count(const py::object& threads) {
  if (threads.is_none()) return ThreadPool::hardware_threads();
  const long long n = threads.cast<long long>();
  check_whole_number("threads", n, 1, kMostThreads);
  return static_cast<unsigned>(n);
}

// Bytes that are not UTF-8, as in some file names, become lone surrogates instead of an error:
// 0xFF turns into U+DCFF.
py::str python_text(const std::string& text) {
  PyObject* decoded = PyUnicode_DecodeUTF8(text.data(), static_cast<Py_ssize_t>(text.size()),
                                           "surrogateescape");
  if (!decoded) throw py::error_already_set();
  return py::reinterpret_steal<py::str>(decoded);
}

void raise_failure(const Failure& failure, const py::object& path) {
  const py::str report = python_text(failure_report(failure));
  if (failure.kind == FailureKind::memory_limit) {
    PyErr_SetObject(PyExc_MemoryError, report.ptr());
    throw py::error_already_set();
  }
  if (failure.kind != FailureKind::network_fault) {
    PyErr_SetObject(PyExc_ValueError, report.ptr());
    throw py::error_already_set();
  }
  py::object type = py::module_::import("corvane._errors").attr("NetworkError");
  const py::object line = failure.line > 0 ? py::object(py::int_(failure.line)) : py::none();
  const py::object token =
      failure.token.empty() ? py::none() : py::object(python_text(failure.token));
  py::object exception = type(report, path, line, token);
  PyErr_SetObject(type.ptr(), exception.ptr());
  throw py::error_already_set();
}

void raise_memory_error(const std::string& report) {
  PyErr_SetObject(PyExc_MemoryError, python_text(report).ptr());
  throw py::error_already_set();
}

// The caller must hold the GIL. It wakes at least every 100 ms to call deliver, and once more
// after the work has ended, so the last progress still arrives.
void call_watched(const std::function<void()>& work, const std::function<void()>& deliver,
                  std::atomic<bool>& cancel) {
  std::mutex mutex;
  std::condition_variable ended;
  bool done = false;
  std::exception_ptr failure;
  std::thread worker([&] {
    try {
      work();
    } catch (...) {
      // An exception leaving a thread's function would end the process, so it is kept and rethrown
      // on the calling thread.
      failure = std::current_exception();
    }
    std::lock_guard lock(mutex);
    done = true;
    ended.notify_all();
  });
  auto join = [&] {
    py::gil_scoped_release release;
    worker.join();
  };
  for (bool finished = false; !finished;) {
    {
      // Destruction runs in reverse, so the mutex is unlocked before the GIL is awaited and the
      // worker can finish meanwhile.
      py::gil_scoped_release release;
      std::unique_lock lock(mutex);
      finished = ended.wait_for(lock, std::chrono::milliseconds(100), [&] { return done; });
    }
    try {
      deliver();
      if (PyErr_CheckSignals() != 0) throw py::error_already_set();
    } catch (...) {
      // The worker uses variables of this frame and of the caller, so it is told to stop and
      // joined before the exception leaves.
      cancel.store(true);
      join();
      throw;
    }
  }
  join();
  if (failure) std::rethrow_exception(failure);
}

}  // namespace corvane::python
