/*
 * Draws the influence network of a Python Result to an SVG or PNG file, chosen by the path's
 * suffix. draw checks the path first, then drawable copies the result's arrays and labels into C++
 * containers, and the renderer works on those copies with the GIL released. A failure comes back
 * as a value and is raised as an exception once the GIL is held again.
 */
#include <pybind11/numpy.h>

#include <cctype>
#include <optional>

#include "bindings.h"
#include "drawing/render.h"
#include "drawing/svg_drawing.h"
#include "influence/influence_network.h"

namespace corvane::python {

namespace {

template <typename T>
using Array = py::array_t<T, py::array::c_style | py::array::forcecast>;

// Returns text as UTF-8, with what cannot be encoded as backslash escapes.
std::string utf8(const py::handle& text) {
  PyObject* bytes = PyUnicode_AsEncodedString(text.ptr(), "utf-8", "backslashreplace");
  if (!bytes) throw py::error_already_set();
  return py::reinterpret_steal<py::bytes>(bytes).cast<std::string>();
}

// The influence network of a Result and what its SVG names: the seeds, and
// the labels of the nodes when the network has labels of its own.
struct Drawable {
  InfluenceNetwork W;
  SvgNames names;
};

// Accepts instances of the corvane package's Result and reads them by attribute. Seeds and edges
// are stored as node positions; labels are carried apart, in names.
Drawable drawable(const py::object& result) {
  const py::object type = py::module_::import("corvane").attr("Result");
  if (!py::isinstance(result, type))
    throw py::type_error("result must be a corvane.Result, not " +
                         py::str(py::type::of(result).attr("__name__")).cast<std::string>());
  Drawable d;
  const auto nodes =
      result.attr("influence_positions").cast<Array<std::int32_t>>().unchecked<1>();
  const auto values = result.attr("influence_values").cast<Array<float>>().unchecked<1>();
  const auto edges = result.attr("edge_positions").cast<Array<std::int32_t>>().unchecked<2>();
  const auto seeds = result.attr("seed_positions").cast<Array<std::int32_t>>().unchecked<1>();
  for (py::ssize_t i = 0; i < nodes.shape(0); ++i)
    d.W.node_influence.emplace_back(nodes(i), values(i));
  for (py::ssize_t i = 0; i < edges.shape(0); ++i)
    d.W.next_node.emplace_back(edges(i, 0), edges(i, 1));
  for (py::ssize_t i = 0; i < seeds.shape(0); ++i) d.names.seeds.push_back(seeds(i));
  // influence holds the label of every node of node_influence, in its order.
  bool labelled = false;
  std::size_t i = 0;
  // The dict's order has to match node_influence, since i pairs the two.
  for (const auto& [label, value] : result.attr("influence").cast<py::dict>()) {
    // A label counts as the network's own unless it is an integer equal to the node's position:
    // for node 7, the label 7 does not count, while 8 or "7" does. One such label is enough to set
    // names.other.
    const bool own = !py::isinstance<py::int_>(label) ||
                     !label.equal(py::int_(d.W.node_influence[i].first));
    labelled = labelled || own;
    d.names.names.push_back(utf8(py::str(label)));
    ++i;
  }
  if (labelled) d.names.other = "label";
  return d;
}

// Returns true when path ends with suffix, in any case.
bool ends_with(const std::string& path, const std::string& suffix) {
  if (path.size() < suffix.size()) return false;
  // The path's characters alone are lowered, so suffix must be given in lower case: "A.SVG"
  // matches ".svg".
  for (std::size_t i = 0; i < suffix.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(path[path.size() - suffix.size() + i])) !=
        suffix[i])
      return false;
  return true;
}

void draw(const py::object& result, const py::object& path) {
  const py::object os = py::module_::import("os");
  // fspath takes a str, bytes or path object and raises TypeError for others; fsencode then gives
  // the bytes the file system uses.
  const py::object given = os.attr("fspath")(path);
  const std::string file = os.attr("fsencode")(given).cast<std::string>();
  // A C string ends at the first NUL, so the suffix tested below might not be that of the file
  // opened.
  if (file.find('\0') != std::string::npos)
    throw py::value_error("path must not hold a NUL byte");
  const bool svg = ends_with(file, ".svg");
  if (!svg && !ends_with(file, ".png"))
    throw py::value_error("path must end with .svg or .png, not " +
                          py::repr(given).cast<std::string>());
  const Drawable d = drawable(result);
  std::optional<Failure> failure;
  {
    py::gil_scoped_release release;
    failure = svg ? draw_influence_svg(d.W, d.names, file) : draw_influence_network(d.W, file);
  }
  if (!failure) return;
  // If a signal handler raises, as Ctrl-C does by default, its exception takes precedence over the
  // drawing's message.
  if (PyErr_CheckSignals() != 0) throw py::error_already_set();  // Ctrl-C ended the drawing
  std::string line = failure_line(*failure);
  // Takes off the line's last character, so failure_line must not return an empty string.
  line.pop_back();
  const py::str message = python_text("drawing failed: " + line);
  // pybind11 turns std::runtime_error into RuntimeError; failures that are not about the run
  // become OSError.
  if (failure->about_run) throw std::runtime_error(message.cast<std::string>());
  PyErr_SetObject(PyExc_OSError, message.ptr());
  throw py::error_already_set();
}

}  // namespace

void bind_draw(py::module_& m) {
  m.def("draw", &draw, py::arg("result"), py::arg("path"),
        R"(Draws the influence network of result to path.

A path ending in .svg gets an SVG in the layout of the PNG: every node
filled by its influence, its id in its <title> and "node ID, influence V"
in its tooltip (with "label L" for a network with labels of its own), and
the seeds outlined in blue, named beside them and marked "seed S of K".
A path ending in .png gets the PNG that corvane-cli --draw writes. The
file is replaced whole or not at all.

Raises ValueError for any other suffix, TypeError when result is no
corvane.Result, OSError when path cannot be written and RuntimeError when
Graphviz fails, each with corvane-cli's message ("drawing failed: PATH
cannot be written.").

    corvane.draw(corvane.find_seeds(net, k=10), "influence.svg"))");
}

}  // namespace corvane::python
