"""Corvane: the k seed nodes of a network whose influence spreads furthest.

    import corvane
    net = corvane.Network.from_file("data/sample.txt")
    result = corvane.find_seeds(net, k=10)
    print(result.log)
    print(corvane.evaluate(net, result.seeds, runs=1000).text)

Network.from_file, Network.from_edges and Network.from_networkx make a
network; find_seeds chooses its seeds as the window and corvane-cli do,
evaluate estimates the expected spread of a seed list as corvane-cli
--evaluate-seeds does, and certify proves how close a seed list comes to the
best possible spread as corvane-cli --certify does. Every node taken or
given is named by the network's own label: the file's node ids (or original
ids), the labels given with the edges, or the NetworkX graph's nodes; arrays
of positions 0..n-1, as the log numbers the nodes, say so in their names.

A parameter of the wrong type raises TypeError and a value out of range
ValueError, each naming the parameter (a value the window's check rejects
raises ValueError with the check's report); a network file that cannot be
read raises NetworkError, a memory limit MemoryError, and Ctrl-C during a
run or an estimate KeyboardInterrupt.
"""

from . import _corvane
from ._api import (Certificate, Evaluation, Network, Result, certify, draw, evaluate,
                   find_seeds)
from ._errors import NetworkError
from ._version import __version__

__all__ = ["Network", "Result", "Evaluation", "Certificate", "NetworkError", "find_seeds",
           "evaluate", "certify", "draw", "__version__"]

# refine is there when the extension refines seeds.
if hasattr(_corvane, "refine"):
    from ._api import Refinement, refine
    __all__ += ["Refinement", "refine"]

# The public names are shown, and pickled, as corvane's own.
for _name in __all__:
    if _name != "__version__":
        globals()[_name].__module__ = __name__
del _name
