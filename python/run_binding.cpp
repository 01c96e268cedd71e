/*
 * Runs a seed search for Python and packs its outcome into a Result. find_seeds checks the
 * settings, then call_watched runs the search, and the optional refinement after it, on a worker
 * thread. Meanwhile the calling thread takes the newest counts from a PySink and passes them to
 * the progress callback. Once the worker is joined, the fill functions copy the outcome into numpy
 * arrays of positions and Python containers of labels. The settings, seeds and record are kept
 * too, so the JSON document can be written later without another run.
 */
#include <pybind11/numpy.h>

#include <mutex>
#include <optional>

#include "bindings.h"
#include "base/thread_pool.h"
#include "influence/refine.h"
#include "runs/number_text.h"
#include "runs/run_driver.h"
#include "runs/run_json.h"
#include "runs/run_network.h"
#include "runs/run_parameters.h"
#include "runs/seed_table.h"

namespace corvane::python {

namespace {

// Keeps the Results text of a run as the window would hold it, and the
// newest counts of the phase in progress for the calling thread to pass on.
class PySink : public RunProgress {
 public:
  struct Tick {
    Phase phase;
    std::int64_t done, total;
  };

  // The log opens with the echoed settings, ahead of what the run adds.
  explicit PySink(const RunParameters& settings) {
    for (const std::string& line : echo_lines(settings)) text_ += line;
  }
  void status(const std::string&) override {}
  void log(const std::string& text) override { text_ += text; }
  void error(const Failure& failure) override { text_ += failure_report(failure); }
  // The row names the node by its number, even when the network has labels.
  void seed_row(int index, std::int32_t node, std::int64_t elapsed) override {
    write_seed_row(*this, index, int_text(node), elapsed);
  }
  // Runs on the working side while take_tick runs on the calling thread, hence the mutex. New
  // counts replace old ones: if 10, 20 and 30 arrive during one wait, Python sees just 30.
  void tick(Phase phase, std::int64_t done, std::int64_t total) override {
    std::lock_guard lock(mutex_);
    latest_ = Tick{phase, done, total};
  }
  // Returns the counts not yet passed on, if any.
  std::optional<Tick> take_tick() {
    std::lock_guard lock(mutex_);
    // Emptying latest_ in the same step keeps the same counts from being passed on twice.
    return std::exchange(latest_, std::nullopt);
  }
  // Takes no lock, so it is to be read after the worker has been joined.
  const std::string& text() const { return text_; }

 private:
  std::string text_;
  std::mutex mutex_;
  std::optional<Tick> latest_;
};

// The arrays hold node positions, whereas seeds, influence and next_nodes hold labels; the two
// agree when the network has no labels.
struct PyResult {
  py::list seeds;  // (node, elapsed seconds) in the order chosen
  py::array_t<std::int32_t> seed_nodes;
  py::array_t<std::int64_t> seed_times;
  py::array_t<std::int32_t> influence_nodes;
  py::array_t<float> influence_values;
  py::array_t<std::int32_t> edges;
  py::dict influence;   // node -> influence
  py::dict next_nodes;  // node -> [next node, ...]
  py::dict times;       // phase -> seconds
  py::dict counts;
  py::str log;
  RunReport report;  // for the run's JSON document
  py::object refined = py::none();  // corvane.Refined with refine=True
};

void fill_seeds(PyResult& r, const PyNetwork& network, const RunOutcome& outcome) {
  const auto k = static_cast<py::ssize_t>(outcome.seeds.size());
  r.seed_nodes = py::array_t<std::int32_t>(k);
  r.seed_times = py::array_t<std::int64_t>(k);
  auto nodes = r.seed_nodes.mutable_unchecked<1>();
  auto times = r.seed_times.mutable_unchecked<1>();
  for (py::ssize_t i = 0; i < k; ++i) {
    const ChosenSeed& s = outcome.seeds[static_cast<std::size_t>(i)];
    nodes(i) = s.node;
    times(i) = s.elapsed;
    r.seeds.append(py::make_tuple(network.label(s.node), s.elapsed));
  }
}

// influence is filled in the order of node_influence. Python dicts keep insertion order, and
// drawable in draw_binding.cpp relies on it to pair labels with nodes.
void fill_influence(PyResult& r, const PyNetwork& network, const InfluenceNetwork& W) {
  const auto n = static_cast<py::ssize_t>(W.node_influence.size());
  r.influence_nodes = py::array_t<std::int32_t>(n);
  r.influence_values = py::array_t<float>(n);
  auto nodes = r.influence_nodes.mutable_unchecked<1>();
  auto values = r.influence_values.mutable_unchecked<1>();
  for (py::ssize_t i = 0; i < n; ++i) {
    const auto& [node, value] = W.node_influence[static_cast<std::size_t>(i)];
    nodes(i) = node;
    values(i) = value;
    r.influence[network.label(node)] = py::float_(value);
  }
  const auto e = static_cast<py::ssize_t>(W.next_node.size());
  r.edges = py::array_t<std::int32_t>({e, py::ssize_t{2}});
  auto edges = r.edges.mutable_unchecked<2>();
  for (py::ssize_t i = 0; i < e; ++i) {
    const auto& [a, b] = W.next_node[static_cast<std::size_t>(i)];
    edges(i, 0) = a;
    edges(i, 1) = b;
    py::object from = network.label(a);
    // The list is made at a node's first arc and shared afterwards: arcs (3, 5) and (3, 8) give
    // {3: [5, 8]}. A node without outgoing arcs has no key.
    if (!r.next_nodes.contains(from)) r.next_nodes[from] = py::list();
    r.next_nodes[from].cast<py::list>().append(network.label(b));
  }
}

void fill_record(PyResult& r, const RunRecord& record) {
  r.times["mount"] = record.mount;
  r.times["records"] = record.records;
  r.times["expansion"] = record.expansion;
  r.times["distribution"] = record.distribution;
  r.times["selection"] = record.selection;
  r.times["result"] = record.result;
  r.times["cleanup"] = record.cleanup;
  r.counts["paths_created"] = record.paths_created;
  r.counts["paths_held"] = record.paths_held;
  r.counts["peak_path_bytes"] = record.peak_path_bytes;
  r.counts["nodes"] = record.node_count;
  r.counts["arcs"] = record.arc_count;
  r.counts["threads"] = record.threads;
}

// Raises the exception of a run that did not complete: MemoryError for the
// memory limit, NetworkError for a network that the model cannot use (LT
// in-weights above 1), RuntimeError with the report of any other failure,
// and with no text for a cancelled run.
[[noreturn]] void raise_run_failure(const RunOutcome& outcome) {
  if (!outcome.failure) throw std::runtime_error("");
  // MemoryError carries no path, so None is enough here. raise_failure throws in each of its
  // branches, so control does not go on to the next test.
  if (outcome.failure->kind == FailureKind::memory_limit)
    raise_failure(*outcome.failure, py::none());
  if (outcome.failure->kind == FailureKind::network_fault)
    raise_failure(*outcome.failure, python_text(outcome.failure->file));
  throw std::runtime_error(failure_report(*outcome.failure));
}

PyResult find_seeds(const PyNetwork& network, const std::string& model, const py::object& k,
                    const py::object& threshold, const py::object& multiplier,
                    const py::object& T, const py::object& alpha,
                    const py::object& quality_factor, const py::object& threads,
                    const py::object& progress, const py::object& memory_limit, bool refine) {
  ParameterTexts texts;
  texts.k = field_text(k);
  texts.threshold = field_text(threshold);
  texts.multiplier = field_text(multiplier);
  texts.T = field_text(T);
  texts.alpha = field_text(alpha);
  texts.quality_factor = field_text(quality_factor);
  const RunParameters settings = checked_settings(network, model, std::move(texts));
  // Refuses a model without refinement before any thread is started.
  if (refine) check_refinement_offered(settings);
  const unsigned workers = worker_count(threads);
  // One pool serves both the search and the refinement, and it has to outlive call_watched.
  ThreadPool pool(workers);
  PySink sink(settings);
  std::atomic<bool> cancel{false};
  RunOptions options;
  options.pool = &pool;
  options.cancel = &cancel;
  // Without an argument the default of RunOptions stands, and the report below records whichever
  // limit applied.
  if (!memory_limit.is_none()) options.memory_limit = memory_limit.cast<std::int64_t>();
  // The refinement works on the mounted network, so the run is asked to keep it.
  options.keep_network = refine;
  RunOutcome outcome;
  Certificate refined;
  // The first callback runs on the worker without the GIL and must not touch Python objects; the
  // second runs on the calling thread with the GIL held.
  call_watched(
      [&] {
        outcome = run(settings, sink, options);
        // A run that failed or was cancelled is not refined; refined then keeps its default state.
        if (!refine || !outcome.completed() || !outcome.network) return;
        CertifyOptions certifying;
        certifying.pool = &pool;
        // The kept network still occupies memory, so its bytes come off the limit: with a limit of
        // 1000 and a network of 300, the refinement gets 700.
        certifying.memory_limit = options.memory_limit - outcome.network->bytes();
        certifying.refine = true;
        // The same flag that stops the run stops the refinement, so Ctrl-C works in both.
        certifying.cancelled = [&cancel] { return cancel.load(); };
        const std::vector<std::int32_t> seeds = outcome.seed_nodes();
        refined = certify(*outcome.network, seeds, settings.k, certifying);
      },
      [&] {
        std::optional<PySink::Tick> t = sink.take_tick();
        // The counts are taken even when there is no callback. A phase other than expansion is
        // reported as "selection". If progress raises, call_watched cancels the work and passes
        // the exception on.
        if (t && !progress.is_none())
          progress(t->phase == Phase::expansion ? "expansion" : "selection", t->done, t->total);
      },
      cancel);
  // Has to come before the fill functions, as outcome.result is dereferenced below.
  if (!outcome.completed()) raise_run_failure(outcome);
  PyResult r;
  fill_seeds(r, network, outcome);
  fill_influence(r, network, *outcome.result);
  fill_record(r, outcome.record);
  // The worker has been joined by now, so the sink's text can be read without a lock.
  r.log = python_text(sink.text());
  // Raises MemoryError when the refinement ran out of memory, in which case no Result is returned.
  if (refine) r.refined = refined_of(network, refined);
  r.report.settings = settings;
  r.report.threads = workers;
  r.report.memory_limit = options.memory_limit;
  r.report.seeds = outcome.seeds;
  r.report.record = outcome.record;
  if (refine) {
    r.report.refine = true;
    // The refinement left confidence at its default, so a fresh CertifyOptions gives the value
    // that was used.
    r.report.confidence = CertifyOptions{}.confidence;
    r.report.certificate = refined;
  }
  return r;
}

}  // namespace

void bind_find_seeds(py::module_& m) {
  py::class_<PyResult>(m, "Result")
      .def_readonly("seeds", &PyResult::seeds)
      .def_readonly("seed_nodes", &PyResult::seed_nodes)
      .def_readonly("seed_times", &PyResult::seed_times)
      .def_readonly("influence_nodes", &PyResult::influence_nodes)
      .def_readonly("influence_values", &PyResult::influence_values)
      .def_readonly("edges", &PyResult::edges)
      .def_readonly("influence", &PyResult::influence)
      .def_readonly("next_nodes", &PyResult::next_nodes)
      .def_readonly("times", &PyResult::times)
      .def_readonly("counts", &PyResult::counts)
      .def_readonly("log", &PyResult::log)
      .def(
          "json",
          [](const PyResult& r, const py::object& original_ids) {
            std::vector<std::uint64_t> ids;
            if (!original_ids.is_none())
              for (const py::handle id : original_ids) ids.push_back(id.cast<std::uint64_t>());
            // None and an empty list differ: None leaves the ids out, while an empty list is a
            // fault unless the network has no nodes.
            if (!original_ids.is_none() &&
                ids.size() != static_cast<std::size_t>(r.report.record.node_count))
              throw py::value_error("original_ids: one id per node");
            return py::str(run_json(r.report, original_ids.is_none() ? nullptr : &ids));
          },
          py::arg("original_ids") = py::none(),
          "Returns the run's JSON document as corvane-cli --json writes it, naming the nodes "
          "also by original_ids (one per node) when they are given.")
      .def_readonly("refined", &PyResult::refined)
      .def("__repr__", [](const PyResult& r) {
        // The counts decide between singular and plural: 1 and 12 give "1 seed, 12 influenced
        // nodes".
        const std::size_t seeds = py::len(r.seeds), influenced = py::len(r.influence);
        return "corvane.Result(" + std::to_string(seeds) + (seeds == 1 ? " seed, " : " seeds, ") +
               std::to_string(influenced) +
               (influenced == 1 ? " influenced node)" : " influenced nodes)");
      });
  // Defaults come from kRunDefaults and RunParameters, so they follow the core's own. k, T and the
  // other run fields may be given as numbers or as text, since field_text converts both.
  m.def("find_seeds", &find_seeds, py::arg("network"),
        py::arg("model") = model_name(kDiffusionModelNames, RunParameters{}.diffusion_model),
        py::arg("k") = kRunDefaults.k, py::arg("threshold") = kRunDefaults.threshold,
        py::arg("multiplier") = kRunDefaults.multiplier, py::arg("T") = kRunDefaults.T,
        py::arg("alpha") = kRunDefaults.alpha,
        py::arg("quality_factor") = kRunDefaults.quality_factor,
        py::arg("threads") = py::none(), py::arg("progress") = py::none(),
        py::arg("memory_limit") = py::none(), py::arg("refine") = false);
}

}  // namespace corvane::python
