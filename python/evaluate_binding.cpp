/*
 * Estimates the spread of a given seed set and returns it to Python as an Evaluation. The
 * arguments are checked and the seeds' labels turned into positions first; then the network is
 * mounted, and evaluate_spread runs under call_watched so that a signal can cancel it.
 */
#include <vector>

#include "bindings.h"
#include "base/memory_bounds.h"
#include "base/thread_pool.h"
#include "influence/evaluate.h"
#include "runs/report_text.h"
#include "runs/run_network.h"

namespace corvane::python {

namespace {

struct PyEvaluation {
  double spread = 0, spread_error = 0;
  double activated = 0, activated_error = 0;
  std::int64_t runs = 0;
  bool signed_model = false;
  std::string text;
};

PyEvaluation evaluate(const PyNetwork& network, const py::iterable& seeds,
                      const std::string& model, long long runs, std::uint64_t rng_seed,
                      py::object T, py::object alpha, py::object quality_factor,
                      const py::object& threads) {
  ParameterTexts texts;
  texts.T = field_text(T);
  texts.alpha = field_text(alpha);
  texts.quality_factor = field_text(quality_factor);
  const RunParameters settings = checked_settings(network, model, std::move(texts));
  // Checked ahead of the mount, so a bad count costs no loading time.
  check_whole_number("runs", runs, 1, kMostRuns);
  std::vector<std::int32_t> nodes;
  for (const py::handle& seed : seeds) nodes.push_back(network.node_of(seed));
  ThreadPool pool(worker_count(threads));
  EvaluationOptions options;
  options.runs = runs;
  options.rng_seed = rng_seed;
  options.pool = &pool;
  Loaded<RunNetwork> mounted;
  {
    // Mounting touches no Python object, so other Python threads may run; the failure is raised
    // after this block, with the GIL held.
    py::gil_scoped_release release;
    mounted = mount_network(settings, default_memory_limit());
  }
  if (!mounted) raise_failure(mounted.failure, python_text(network.shown));
  std::atomic<bool> cancel{false};
  // options keeps a pointer to this local, which stays valid because call_watched joins its thread
  // before returning or throwing.
  options.cancel = &cancel;
  Evaluation e;
  // There is no progress to deliver, but the empty callback still lets call_watched check for
  // signals.
  call_watched([&] { e = evaluate_spread(*mounted.value, settings, nodes, options); }, [] {},
               cancel);
  // The values fill PyEvaluation in its field order; swapping two double fields there would mix
  // them up without a compile error.
  return {e.spread.mean,       e.spread.standard_error, e.activated.mean,
          e.activated.standard_error, e.spread.runs, e.signed_model, evaluation_text(e)};
}

}  // namespace

void bind_evaluate(py::module_& m) {
  py::class_<PyEvaluation>(m, "Evaluation")
      .def_readonly("spread", &PyEvaluation::spread)
      .def_readonly("spread_error", &PyEvaluation::spread_error)
      .def_readonly("activated", &PyEvaluation::activated)
      .def_readonly("activated_error", &PyEvaluation::activated_error)
      .def_readonly("runs", &PyEvaluation::runs)
      .def_readonly("signed_model", &PyEvaluation::signed_model)
      .def_readonly("text", &PyEvaluation::text)
      .def("__repr__", [](const PyEvaluation& e) {
        // Shows the first line of the text, or the whole text when it has no newline.
        return "corvane.Evaluation(" + e.text.substr(0, e.text.find('\n')) + ")";
      });
  m.def("evaluate", &evaluate, py::arg("network"), py::arg("seeds"), py::arg("model") = "ic",
        py::arg("runs") = 10000, py::arg("rng_seed") = 1, py::arg("T") = kRunDefaults.T,
        py::arg("alpha") = kRunDefaults.alpha,
        py::arg("quality_factor") = kRunDefaults.quality_factor,
        py::arg("threads") = py::none());
}

}  // namespace corvane::python
