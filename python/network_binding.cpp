/*
 * Makes the Python Network class from an edge list file or from arrays in memory, and adds two
 * helpers that read original ids and byte counts. Both ways of building a network end in
 * network_of, which wraps the entries in a shared constant EdgeList next to the settings they are
 * to be run with. Edges are kept as node positions; labels, when given, live in a tuple and a
 * reverse dict beside them. Input faults are raised as Python exceptions before a Network is
 * returned.
 */
#include <pybind11/numpy.h>
#include <pybind11/stl.h>

#include <limits>

#include "bindings.h"
#include "base/memory_bounds.h"
#include "cli/cli_options.h"
#include "network/edge_list_import.h"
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

// Gives a network without labels; from_edges adds them afterwards. Copies of the PyNetwork share
// one EdgeList through the pointer, which is why it is constant.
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
  // Resolved before the read, so an unknown weighting fails without opening the file.
  const int weighting_model = weighting_model_of(weighting);
  Loaded<EdgeList> read;
  {
    py::gil_scoped_release release;
    ReadOptions options;
    const std::int64_t limit = default_memory_limit();
    // Lets the reader compare the bytes a Network of n nodes and m entries would need with the
    // memory limit. It captures plain values and touches no Python object, as it runs with the GIL
    // released.
    options.check = [undirected, limit, weighting_model](std::int32_t n, std::int32_t m) {
      return header_over_limit(n, m, Network::bytes_needed(n, m, undirected, weighting_model),
                               limit);
    };
    // Asks for probabilities just when the weighting is 'given'.
    options.probabilities = weighting_model == WeightingModel::given;
    read = read_edge_list(path, options);
  }
  // Raised outside the block above because building an exception needs the GIL. fsdecode gives the
  // exception a str path even when bytes or a path object came in.
  if (!read) raise_failure(read.failure, os.attr("fsdecode")(path_like));
  // The path is stored as raw bytes; python_text decodes it when Python asks for it.
  return network_of(std::make_shared<const EdgeList>(std::move(*read.value)), path, weighting,
                    std::move(pp), undirected);
}

// Returns the entries of edges, an array of shape (m, 2) or a sequence of
// pairs of node ids in 0..n-1.
EdgeList entries_of(std::int32_t n, const py::object& edges) {
  py::array given = py::module_::import("numpy").attr("asarray")(edges);
  EdgeList entries;
  entries.node_count = n;
  // numpy turns an empty list into a float64 array of shape (0,), which the checks below would
  // reject, so empty input returns first, with n nodes and no edges.
  if (given.size() == 0) return entries;
  const char kind = given.dtype().kind();
  // The cast below would cut 1.7 down to 1 without a word, so floats are refused here, and
  // booleans with them.
  if (kind != 'i' && kind != 'u')
    throw py::value_error("edges must hold integer node ids, not " +
                          py::str(given.dtype()).cast<std::string>());
  if (given.ndim() != 2 || given.shape(1) != 2)
    throw py::value_error("edges must have the shape (m, 2)");
  // edge_count is 32 bits wide, so the size is checked before it is narrowed.
  if (given.shape(0) > std::numeric_limits<std::int32_t>::max())
    throw py::value_error("at most 2147483647 edges fit a network");
  // A forced cast wraps unsigned ids from 2^63 upwards into negative numbers, for example 2^64-1
  // into -1, and the range check below then rejects them.
  auto ids = py::array_t<std::int64_t, py::array::c_style | py::array::forcecast>::ensure(given);
  auto view = ids.unchecked<2>();
  const py::ssize_t m = view.shape(0);
  entries.edge_count = static_cast<std::int32_t>(m);
  entries.sources.resize(static_cast<std::size_t>(m));
  entries.targets.resize(static_cast<std::size_t>(m));
  for (py::ssize_t e = 0; e < m; ++e)
    for (int end = 0; end < 2; ++end) {
      const std::int64_t id = view(e, end);
      // With n = 5 the pair (0, 5) in row 0 fails as "edge 0: node 5 is outside 0..4". Passing
      // this check is also what makes the narrowing to 32 bits lossless.
      if (id < 0 || id >= n)
        throw py::value_error("edge " + std::to_string(e) + ": node " + std::to_string(id) +
                              " is outside 0.." + std::to_string(static_cast<std::int64_t>(n) - 1));
      (end == 0 ? entries.sources : entries.targets)[static_cast<std::size_t>(e)] =
          static_cast<std::int32_t>(id);
    }
  return entries;
}

// Stores in entries the probabilities of its edges, m numbers that become
// floats as the pp field's text becomes one (a float's repr reads back as the
// same double), each in [0, 1]; a message names an edge by its index.
void take_probabilities(EdgeList& entries, const py::object& probabilities) {
  py::array given = py::module_::import("numpy").attr("asarray")(probabilities, "float64");
  const auto m = static_cast<std::size_t>(entries.edge_count);
  // The count must equal the number of edges, so edge e and probability e belong together by
  // index.
  if (given.ndim() != 1 || static_cast<std::size_t>(given.shape(0)) != m)
    throw py::value_error("probabilities: one number for each of the " + std::to_string(m) +
                          " edges");
  auto values = py::array_t<double, py::array::c_style | py::array::forcecast>::ensure(given);
  auto view = values.unchecked<1>();
  entries.probabilities.resize(m);
  for (std::size_t e = 0; e < m; ++e) {
    const double p = view(static_cast<py::ssize_t>(e));
    const std::optional<float> rounded = float_of_double(p);
    // Written as a negated range so that NaN, which fails both comparisons, is refused too. The
    // test is on the rounded float, the value stored, while the message shows the double that was
    // given.
    if (!rounded || !(*rounded >= 0.0f && *rounded <= 1.0f))
      throw py::value_error("probabilities: edge " + std::to_string(e) + ": " +
                            py::repr(py::float_(p)).cast<std::string>() +
                            " is not a probability in [0, 1]");
    entries.probabilities[e] = *rounded;
  }
}

PyNetwork from_edges(long long n, const py::object& edges, const std::string& weighting,
                     py::object pp, bool undirected, const py::object& labels,
                     const py::object& probabilities) {
  // Checked here because entries_of takes n as 32 bits.
  if (n < 0 || n > std::numeric_limits<std::int32_t>::max())
    throw py::value_error("n must lie in 0..2147483647");
  const bool given = weighting_model_of(weighting) == WeightingModel::given;
  // The two must agree: 'given' without probabilities and another weighting with them are both
  // faults. For 'wc' and None the test compares false with true and passes.
  if (given == probabilities.is_none())
    throw py::value_error(given ? "weighting 'given' takes probabilities"
                                : "probabilities come with weighting 'given', not '" +
                                      weighting + "'");
  EdgeList list = entries_of(static_cast<std::int32_t>(n), edges);
  if (given) take_probabilities(list, probabilities);
  auto entries = std::make_shared<const EdgeList>(std::move(list));
  // Stands where a file's path would. It is built before entries is moved from, since it reads the
  // edge count.
  std::string shown = "(in memory: " + int_text(n) + " nodes, " +
                      int_text(entries->edge_count) + " entries)";
  PyNetwork network =
      network_of(std::move(entries), std::move(shown), weighting, std::move(pp), undirected);
  // Without labels the nodes go by their numbers.
  if (labels.is_none()) return network;
  // Any iterable will do; the tuple fixes its order, so the label at place i names node i.
  py::tuple listed(labels);
  if (static_cast<long long>(listed.size()) != n)
    throw py::value_error("labels must name each of the " + int_text(n) + " nodes once");
  // The dict goes from label to node. A repeated label overwrites its earlier entry, so a, b, a
  // for n = 3 leaves two keys and fails the size check below. Python equality decides, so 1 and
  // 1.0 count as the same label.
  for (std::size_t i = 0; i < listed.size(); ++i) network.index[listed[i]] = py::int_(i);
  if (static_cast<long long>(network.index.size()) != n)
    throw py::value_error("labels must name each of the " + int_text(n) + " nodes once");
  network.labels = listed;
  return network;
}

// Copies the entries into a new array of shape (entry_count, 2), so writing to it in Python leaves
// the network unchanged.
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

// Returns the original ids of the id list at path (the .ids file of an
// import) in file order; throws the list's fault, or an id listed twice, as
// corvane-cli --original-ids reports them.
py::array_t<std::uint64_t> original_ids(const py::object& path_like) {
  py::module_ os = py::module_::import("os");
  const std::string path = os.attr("fsencode")(path_like).cast<std::string>();
  Loaded<std::vector<std::uint64_t>> list;
  {
    py::gil_scoped_release release;
    // The ids are read into a C++ vector first because creating the numpy array needs the GIL.
    list = read_original_ids(path);
  }
  if (!list) raise_failure(list.failure, os.attr("fsdecode")(path_like));
  const std::vector<std::uint64_t>& ids = *list.value;
  py::array_t<std::uint64_t> out(static_cast<py::ssize_t>(ids.size()));
  std::copy(ids.begin(), ids.end(), out.mutable_data());
  return out;
}

// Returns the bytes of a byte count as corvane-cli --memory-limit reads it
// ("800", "64K", "512M", "2G"); throws ValueError naming parameter.
std::int64_t byte_count(const std::string& text, const std::string& parameter) {
  const WholeNumber n = cli::parse_byte_count(text);
  if (!n.fault.empty()) throw py::value_error(parameter + ": " + n.fault);
  return n.value;
}

}  // namespace

void bind_network(py::module_& m) {
  // No constructor is bound, so Python code gets a Network from from_file or from_edges, and
  // Network() raises TypeError.
  py::class_<PyNetwork>(m, "Network")
      .def_static("from_file", &from_file, py::arg("path"), py::arg("weighting") = "wc",
                  py::arg("pp") = kRunDefaults.pp, py::arg("undirected") = true)
      .def_static("from_edges", &from_edges, py::arg("n"), py::arg("edges"),
                  py::arg("weighting") = "wc", py::arg("pp") = kRunDefaults.pp,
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
        // shown may hold file name bytes that are not UTF-8, which a plain conversion to str would
        // refuse.
        return python_text("corvane.Network(" + n.shown + ", " +
                           weighting_name(n) + ", " +
                           (n.undirected ? "undirected" : "directed") + ")");
      });
  m.def("original_ids", &original_ids, py::arg("path"));
  m.def("byte_count", &byte_count, py::arg("text"), py::arg("parameter"));
}

}  // namespace corvane::python
