/*
 * Improves a given seed set and reports the refined seeds with their bounds as a Python Refined
 * object. refine_seeds hands its arguments to certify_from_python, and refined_of turns the
 * Certificate that comes back into Python values. find_seeds uses check_refinement_offered and
 * refined_of too, so both calls report a refinement alike.
 */
#include <string>
#include <utility>

#include "bindings.h"
#include "influence/certificate.h"
#include "runs/report_text.h"

namespace corvane::python {

namespace {

struct PyRefined {
  py::list seeds;  // labels, ranked
  double lower = 0, upper = 0, ratio = 0, confidence = 0;
  std::int64_t k = 0, samples = 0;
  std::string text;  // the lines corvane-cli --refine prints
};

py::object refine_seeds(const PyNetwork& network, const py::iterable& seeds,
                       const std::string& model, const py::object& k, double confidence,
                       std::uint64_t rng_seed, py::object T, py::object alpha,
                       const py::object& threads, const py::object& samples,
                       const py::object& seconds, const py::object& memory_limit) {
  const Certificate c = certify_from_python(network, seeds, model, k, confidence, rng_seed,
                                            std::move(T), std::move(alpha), threads, samples,
                                            seconds, memory_limit, true);
  return refined_of(network, c);
}

}  // namespace

void check_refinement_offered(const RunParameters& settings) {
  if (certificate_offered(settings.diffusion_model)) return;
  const std::string line = refinement_not_offered_line();
  // The exception message leaves out the line's last character.
  throw py::value_error(line.substr(0, line.size() - 1));
}

py::object refined_of(const PyNetwork& network, const Certificate& c) {
  // Tested before the fields are read, so a certificate that ran out of memory yields a
  // MemoryError and not a Refined.
  if (c.stop == CertifyStop::no_memory) raise_memory_error(refined_memory_report(c));
  PyRefined p;
  // The certificate holds node positions; the caller gets them back as labels, in the same order.
  for (std::int32_t node : c.refined_seeds) p.seeds.append(network.label(node));
  p.lower = c.refined_lower;
  p.upper = c.upper;
  p.ratio = c.refined_ratio;
  p.confidence = c.confidence;
  p.k = c.k;
  p.samples = c.samples;
  p.text = refined_table(c, nullptr) + refined_line(c);
  // PyRefined is local to this file, so other files receive it as a plain object. The cast needs
  // the class that bind_refine registers.
  return py::cast(std::move(p));
}

void bind_refine(py::module_& m) {
  py::class_<PyRefined>(m, "Refined")
      .def_readonly("seeds", &PyRefined::seeds)
      .def_readonly("lower", &PyRefined::lower)
      .def_readonly("upper", &PyRefined::upper)
      .def_readonly("ratio", &PyRefined::ratio)
      .def_readonly("confidence", &PyRefined::confidence)
      .def_readonly("k", &PyRefined::k)
      .def_readonly("samples", &PyRefined::samples)
      .def_readonly("text", &PyRefined::text)
      .def("__repr__", [](const PyRefined& r) {
        // Searches from the end, because the refined line is appended after the table.
        const std::size_t line = r.text.rfind("Refined : ");
        // Takes the match up to, but without, the text's last character: in a text of 60
        // characters with a match at 40, that is 60 - 40 - 1 = 19 characters. Without a match the
        // whole text is shown.
        return "corvane.Refined(" +
               (line == std::string::npos ? r.text : r.text.substr(line, r.text.size() - line - 1)) +
               ")";
      });
  def_certifying(m, "refine", &refine_seeds);
}

}  // namespace corvane::python
