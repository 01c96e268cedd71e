/*
 * Turns a Python call for a certificate into a run of the core and its result back into a Python
 * object. Arguments are checked and converted first, while the interpreter lock is held; mounting
 * and certifying then run on a separate thread without it, sharing the settings, options and
 * cancel flag of the waiting call. Failures found there are stored and raised once that thread has
 * ended. The conversion and the run serve plain certifying and refining alike, while the result
 * object built here is for plain certifying.
 */
#include <algorithm>
#include <atomic>
#include <limits>
#include <cmath>
#include <string>
#include <vector>

#include "bindings.h"
#include "base/memory_bounds.h"
#include "base/thread_pool.h"
#include "influence/certificate.h"
#include "runs/report_text.h"
#include "runs/run_json.h"
#include "runs/run_network.h"

namespace corvane::python {

namespace {

// Holds its own copies of the results, so it doesn't depend on the core's certificate.
// greedy_seeds is a Python list, so making, copying or destroying this struct needs the
// interpreter lock.
struct PyCertificate {
  double lower = 0, upper = 0, ratio = 0, greedy_lower = 0, confidence = 0;
  std::int64_t k = 0, samples = 0;
  int rounds = 0;
  std::string stop;
  py::list greedy_seeds;
  std::string text;  // the lines corvane-cli --certify prints
};

}  // namespace

// Returns the bytes of memory_limit: None for the default, a whole number
// or a text such as "150M" as --memory-limit reads it.
std::int64_t memory_limit_of(const py::object& memory_limit) {
  if (memory_limit.is_none()) return default_memory_limit();
  WholeNumber bytes;
  if (py::isinstance<py::str>(memory_limit)) {
    bytes = parse_byte_count(memory_limit.cast<std::string>());
  } else {
    // Python's bool is a subclass of int, so True would pass as 1 byte without its own test. The
    // sign is compared between Python integers, before any narrowing to 64 bits.
    if (!py::isinstance<py::int_>(memory_limit) || py::isinstance<py::bool_>(memory_limit) ||
        memory_limit.cast<py::int_>() < py::int_(0))
      throw py::value_error("memory_limit: " + py::repr(memory_limit).cast<std::string>() +
                            " is not a byte count (digits, then K, M or G)");
    bytes = whole_number_in(memory_limit.cast<std::int64_t>(), 0,
                            std::numeric_limits<std::int64_t>::max());
  }
  // Both branches leave their range or syntax fault in bytes, so one test here covers text and
  // whole numbers.
  if (!bytes.fault.empty()) throw py::value_error("memory_limit: " + bytes.fault);
  return bytes.value;
}

Certificate certify_from_python(const PyNetwork& network, const py::iterable& seeds,
                                const std::string& model, const py::object& k, double confidence,
                                std::uint64_t rng_seed, py::object T, py::object alpha,
                                const py::object& threads, const py::object& samples,
                                const py::object& seconds, const py::object& memory_limit,
                                bool refine) {
  // T and alpha alone are filled in here; checked_settings takes the network and pp from network.
  ParameterTexts texts;
  texts.T = field_text(T);
  texts.alpha = field_text(alpha);
  const RunParameters settings = checked_settings(network, model, std::move(texts));
  if (refine) {
    check_refinement_offered(settings);
  } else if (!certificate_offered(settings.diffusion_model)) {
    const std::string line = certificate_not_offered_line();
    throw py::value_error(line.substr(0, line.size() - 1));
  }
  if (std::string fault =
          confidence_fault(confidence, py::repr(py::float_(confidence)).cast<std::string>());
      !fault.empty())
    throw py::value_error("confidence: " + fault);
  std::vector<std::int32_t> nodes;
  for (const py::handle& seed : seeds) {
    const std::int32_t node = network.node_of(seed);
    // A repeated seed counts once and the first occurrence keeps its place: labels a, b, a give
    // two nodes, and k then defaults to 2. The search is linear, so the cost grows with the square
    // of the number of seeds.
    if (std::find(nodes.begin(), nodes.end(), node) == nodes.end()) nodes.push_back(node);
  }
  const int best_of = k.is_none() ? static_cast<int>(nodes.size()) : k.cast<int>();
  if (best_of < 0) throw py::value_error("k cannot have negative value.");
  CertifyOptions options;
  if (!samples.is_none()) {
    const WholeNumber n = whole_number_in(samples.cast<std::int64_t>(), 1, std::int64_t{1} << 31);
    if (!n.fault.empty()) throw py::value_error("samples: " + n.fault);
    options.samples = n.value;
  }
  if (!seconds.is_none()) {
    options.seconds = seconds.cast<double>();
    // Written as a negated comparison so that NaN, for which every comparison is false, is
    // rejected along with zero and negatives; isfinite then rules out infinity.
    if (!(options.seconds > 0) || !std::isfinite(options.seconds))
      throw py::value_error("seconds: " + py::repr(seconds).cast<std::string>() +
                            " is not a positive number of seconds");
  }
  const std::int64_t limit = memory_limit_of(memory_limit);
  ThreadPool pool(worker_count(threads));
  options.confidence = confidence;
  options.rng_seed = rng_seed;
  options.pool = &pool;
  options.refine = refine;
  // The worker's lambdas hold references to these locals. That is sound because call_watched waits
  // for the work to end even when an exception such as KeyboardInterrupt passes through.
  std::atomic<bool> cancel{false};
  options.cancelled = [&] { return cancel.load(); };
  Loaded<RunNetwork> mounted;
  Certificate c;
  call_watched(
      [&] {
        mounted = mount_network(settings, limit, &pool);
        if (!mounted) return;
        // The mounted network counts against the same limit: with a limit of 1000 bytes and a
        // network of 300, certify gets 700.
        options.memory_limit = limit - mounted.value->bytes();
        c = certify(*mounted.value, nodes, best_of, options);
      },
      [] {}, cancel);
  // Raised here rather than in the work because building a Python exception needs the lock, which
  // this thread holds again. After a failed mount c is still the default certificate and must not
  // be returned.
  if (!mounted) raise_failure(mounted.failure, python_text(network.shown));
  return c;
}

namespace {

PyCertificate certify_seeds(const PyNetwork& network, const py::iterable& seeds,
                            const std::string& model, const py::object& k, double confidence,
                            std::uint64_t rng_seed, py::object T, py::object alpha,
                            const py::object& threads, const py::object& samples,
                            const py::object& seconds, const py::object& memory_limit) {
  const Certificate c = certify_from_python(network, seeds, model, k, confidence, rng_seed,
                                            std::move(T), std::move(alpha), threads, samples,
                                            seconds, memory_limit, false);
  // Running out of memory while certifying arrives as a stop reason, not an exception, so each
  // caller of certify_from_python has to look at c.stop itself.
  if (c.stop == CertifyStop::no_memory) raise_memory_error(certificate_memory_report(c));
  PyCertificate p;
  p.lower = c.lower;
  p.upper = c.upper;
  p.ratio = c.ratio;
  p.greedy_lower = c.greedy_lower;
  p.confidence = c.confidence;
  p.k = c.k;
  p.samples = c.samples;
  p.rounds = c.rounds;
  p.stop = certify_stop_name(c.stop);
  for (std::int32_t node : c.greedy_seeds) p.greedy_seeds.append(network.label(node));
  p.text = certificate_report(c);
  return p;
}

}  // namespace

void bind_certify(py::module_& m) {
  py::class_<PyCertificate>(m, "Certificate")
      .def_readonly("lower", &PyCertificate::lower)
      .def_readonly("upper", &PyCertificate::upper)
      .def_readonly("ratio", &PyCertificate::ratio)
      .def_readonly("greedy_lower", &PyCertificate::greedy_lower)
      .def_readonly("greedy_seeds", &PyCertificate::greedy_seeds)
      .def_readonly("confidence", &PyCertificate::confidence)
      .def_readonly("k", &PyCertificate::k)
      .def_readonly("samples", &PyCertificate::samples)
      .def_readonly("rounds", &PyCertificate::rounds)
      .def_readonly("stop", &PyCertificate::stop)
      .def_readonly("text", &PyCertificate::text)
      .def("__repr__", [](const PyCertificate& c) {
        // Shows the first line of text; without a line break find gives npos and substr takes the
        // whole text.
        return "corvane.Certificate(" + c.text.substr(0, c.text.find('\n')) + ")";
      });
  // certify_seeds must keep the parameter order that def_certifying names, since the names and
  // defaults are matched to it by position.
  def_certifying(m, "certify", &certify_seeds);
}

}  // namespace corvane::python
