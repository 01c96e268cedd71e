/*
 * Builds the _corvane extension module on import, each bind function adding its own classes or
 * functions.
 */
#include "bindings.h"

PYBIND11_MODULE(_corvane, m) {
  m.doc() = "Corvane's core: networks, seed finding and spread estimates.";
  corvane::python::bind_network(m);
  corvane::python::bind_find_seeds(m);
  corvane::python::bind_evaluate(m);
  corvane::python::bind_certify(m);
  corvane::python::bind_refine(m);
  corvane::python::bind_draw(m);
}
