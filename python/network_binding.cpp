#include <pybind11/numpy.h>
#include <pybind11/stl.h>

#include <limits>

#include "bindings.h"
#include "base/memory_bounds.h"
#include "network/float_text.h"
#include "network/network.h"
#include "runs/number_text.h"

namespace corvane::python {

namespace {

int weighting_model_of(const std::string& weighting) {
  if (std::optional<int> named = weighting_model_named(weighting)) return *named;
  throw py::value_error("weighting must be 'ic', 'wc' or 'given', not '" + weighting + "'");
}

const char* weighting_name(const PyNetwork& network) {
  return model_name(kWeightingModelNames, network.weighting_model);
}

PyNetwork network_of(std::shared_ptr<const EdgeList> entries, std::string shown,
                     const std::string& weighting, py::object pp, bool undirected) {
  PyNetwork network;
  network.weighting_model = weighting_model_of(weighting);
  network.entries = std::move(entries);
  network.shown = std::move(shown);
  network.pp = std::move(pp);
  network.undirected = undirected;
  network.labels = py::none();
  return network;
}

PyNetwork from_file(const py::object& path_like, const std::string& weighting, py::object pp,
                    bool undirected) {
  py::module_ os = py::module_::import("os");
  // The file name as bytes, as the file system takes it.
  const std::string path = os.attr("fsencode")(path_like).cast<std::string>();
  const int weighting_model = weighting_model_of(weighting);
  Loaded<EdgeList> read;
  {
    py::gil_scoped_release release;
    ReadOptions options;
    const std::int64_t limit = default_memory_limit();
    options.check = [undirected, limit, weighting_model](std::int32_t n, std::int32_t m) {
      return header_over_limit(n, m, Network::bytes_needed(n, m, undirected, weighting_model),
                               limit);
    };
    options.probabilities = weighting_model == WeightingModel::given;
    read = read_edge_list(path, options);
  }
  if (!read) raise_failure(read.failure, os.attr("fsdecode")(path_like));
  return network_of(std::make_shared<const EdgeList>(std::move(*read.value)), path, weighting,
                    std::move(pp), undirected);
}

// Returns the entries of edges, an array of shape (m, 2) or a sequence of
// pairs of node ids in 0..n-1.
EdgeList entries_of(std::int32_t n, const py::object& edges) {
  py::array given = py::module_::import("numpy").attr("asarray")(edges);
  EdgeList entries;
  entries.node_count = n;
  if (given.size() == 0) return entries;
  const char kind = given.dtype().kind();
  if (kind != 'i' && kind != 'u')
    throw py::value_error("edges must hold integer node ids, not " +
                          py::str(given.dtype()).cast<std::string>());
  if (given.ndim() != 2 || given.shape(1) != 2)
    throw py::value_error("edges must have the shape (m, 2)");
  if (given.shape(0) > std::numeric_limits<std::int32_t>::max())
    throw py::value_error("at most 2147483647 edges fit a network");
  auto ids = py::array_t<std::int64_t, py::array::c_style | py::array::forcecast>::ensure(given);
  auto view = ids.unchecked<2>();
  const py::ssize_t m = view.shape(0);
  entries.edge_count = static_cast<std::int32_t>(m);
  entries.sources.resize(static_cast<std::size_t>(m));
  entries.targets.resize(static_cast<std::size_t>(m));
  for (py::ssize_t e = 0; e < m; ++e)
    for (int end = 0; end < 2; ++end) {
      const std::int64_t id = view(e, end);
      if (id < 0 || id >= n)
        throw py::value_error("edge " + std::to_string(e) + ": node " + std::to_string(id) +
                              " is outside 0.." + std::to_string(static_cast<std::int64_t>(n) - 1));
      (end == 0 ? entries.sources : entries.targets)[static_cast<std::size_t>(e)] =
          static_cast<std::int32_t>(id);
    }
  return entries;
}

// Returns the name of edge e of entries for a message: its index, and its
// ends by their labels when labels is a tuple.
std::string edge_named(const EdgeList& entries, std::size_t e, const py::object& labels) {
  std::string name = "edge " + std::to_string(e);
  if (labels.is_none()) return name;
  const py::tuple listed = labels.cast<py::tuple>();
  auto shown = [&](std::int32_t node) {
    return py::repr(listed[static_cast<std::size_t>(node)]).cast<std::string>();
  };
  return name + " (" + shown(entries.sources[e]) + ", " + shown(entries.targets[e]) + ")";
}

// Stores in entries the probabilities of its edges, m numbers that become
// floats as the pp field's text becomes one (a float's repr reads back as the
// same double), each in [0, 1].
void take_probabilities(EdgeList& entries, const py::object& probabilities,
                        const py::object& labels) {
  py::module_ numpy = py::module_::import("numpy");
  py::array given = numpy.attr("asarray")(probabilities, "float64");
  const auto m = static_cast<std::size_t>(entries.edge_count);
  if (given.ndim() != 1 || static_cast<std::size_t>(given.shape(0)) != m)
    throw py::value_error("probabilities must hold one number for each of the " +
                          std::to_string(m) + " edges");
  auto values = py::array_t<double, py::array::c_style | py::array::forcecast>::ensure(given);
  auto view = values.unchecked<1>();
  entries.probabilities.resize(m);
  for (std::size_t e = 0; e < m; ++e) {
    const double p = view(static_cast<py::ssize_t>(e));
    const std::optional<float> rounded = float_of_double(p);
    if (!rounded || !(*rounded >= 0.0f && *rounded <= 1.0f))
      throw py::value_error(edge_named(entries, e, labels) + ": " +
                            py::repr(py::float_(p)).cast<std::string>() +
                            " is not a probability in [0, 1]");
    entries.probabilities[e] = *rounded;
  }
}

PyNetwork from_edges(long long n, const py::object& edges, const py::object& weighting_arg,
                     py::object pp, bool undirected, const py::object& labels,
                     const py::object& probabilities) {
  if (n < 0 || n > std::numeric_limits<std::int32_t>::max())
    throw py::value_error("n must lie in 0..2147483647");
  const bool carried = !probabilities.is_none();
  const std::string weighting =
      weighting_arg.is_none() ? (carried ? "given" : "wc") : weighting_arg.cast<std::string>();
  const bool given = weighting_model_of(weighting) == WeightingModel::given;
  if (carried && !given)
    throw py::value_error("probabilities come with weighting 'given', not '" + weighting + "'");
  py::object ids = edges;
  py::object chances = probabilities;
  if (given && !carried) {
    // Triples u v p, an array of shape (m, 3).
    py::array triples = py::module_::import("numpy").attr("asarray")(edges);
    if (triples.ndim() != 2 || triples.shape(1) != 3)
      throw py::value_error(
          "weighting 'given' takes probabilities, or edges of the shape (m, 3)");
    const py::ssize_t m = triples.shape(0);
    ids = triples[py::make_tuple(py::slice(0, m, 1), py::slice(0, 2, 1))];
    chances = triples[py::make_tuple(py::slice(0, m, 1), py::int_(2))];
    if (py::array(ids).dtype().kind() == 'f') {
      // The ids of an array of floats, whole numbers or refused.
      if (!ids.attr("__eq__")(ids.attr("round")()).attr("all")().cast<bool>())
        throw py::value_error("edges must hold integer node ids");
      ids = ids.attr("astype")("int64");
    }
  }
  EdgeList list = entries_of(static_cast<std::int32_t>(n), ids);
  if (given) take_probabilities(list, chances, labels.is_none() ? labels : py::tuple(labels));
  auto entries = std::make_shared<const EdgeList>(std::move(list));
  std::string shown = "(in memory: " + int_text(n) + " nodes, " +
                      int_text(entries->edge_count) + " entries)";
  PyNetwork network =
      network_of(std::move(entries), std::move(shown), weighting, std::move(pp), undirected);
  if (labels.is_none()) return network;
  py::tuple listed(labels);
  if (static_cast<long long>(listed.size()) != n)
    throw py::value_error("labels must name each of the " + int_text(n) + " nodes once");
  for (std::size_t i = 0; i < listed.size(); ++i) network.index[listed[i]] = py::int_(i);
  if (static_cast<long long>(network.index.size()) != n)
    throw py::value_error("labels must name each of the " + int_text(n) + " nodes once");
  network.labels = listed;
  return network;
}

py::array_t<std::int32_t> entry_array(const PyNetwork& network) {
  const EdgeList& e = *network.entries;
  py::array_t<std::int32_t> out({static_cast<py::ssize_t>(e.edge_count), py::ssize_t{2}});
  auto view = out.mutable_unchecked<2>();
  for (py::ssize_t i = 0; i < e.edge_count; ++i) {
    view(i, 0) = e.sources[static_cast<std::size_t>(i)];
    view(i, 1) = e.targets[static_cast<std::size_t>(i)];
  }
  return out;
}

}  // namespace

void bind_network(py::module_& m) {
  py::class_<PyNetwork>(m, "Network")
      .def_static("from_file", &from_file, py::arg("path"), py::arg("weighting") = "wc",
                  py::arg("pp") = kRunDefaults.pp, py::arg("undirected") = true)
      .def_static("from_edges", &from_edges, py::arg("n"), py::arg("edges"),
                  py::arg("weighting") = py::none(), py::arg("pp") = kRunDefaults.pp,
                  py::arg("undirected") = true, py::arg("labels") = py::none(),
                  py::arg("probabilities") = py::none())
      .def_property_readonly("node_count",
                             [](const PyNetwork& n) { return n.entries->node_count; })
      .def_property_readonly("entry_count",
                             [](const PyNetwork& n) { return n.entries->edge_count; })
      .def_property_readonly("entries", &entry_array)
      .def_property_readonly("source", [](const PyNetwork& n) { return python_text(n.shown); })
      .def_property_readonly("weighting", &weighting_name)
      .def_property_readonly("pp", [](const PyNetwork& n) { return n.pp; })
      .def_property_readonly("undirected", [](const PyNetwork& n) { return n.undirected; })
      .def_property_readonly("labels", [](const PyNetwork& n) { return n.labels; })
      .def("__repr__", [](const PyNetwork& n) {
        return python_text("corvane.Network(" + n.shown + ", " +
                           weighting_name(n) + ", " +
                           (n.undirected ? "undirected" : "directed") + ")");
      });
}

}  // namespace corvane::python
