"""vorn: stochastic block models for weighted, undirected graphs, fitted by MCMC.

    import vorn
    fit = vorn.fit(edges)            # rows (u, v[, w]), networkx, SciPy sparse, ...
    fit.consensus_partition          # node label -> group
    fit.diagnostics                  # R-hat and ESS across chains
    fit.node_certainty               # how sure the posterior is of each node's group
    fit.save("fit.npz"); vorn.load("fit.npz")

The native core is the module `_vorn`; `Fit.result` gives its `FitResult`.
From a shell: python -m vorn fit EDGES.csv.
"""

from importlib.metadata import PackageNotFoundError, version

from .api import fit
from .convergence import ConvergenceWarning, ess, rhat
from .graphs import from_adjacency
from .result import Fit
from .storage import load
from .weights import WeightWarning

try:
    __version__ = version("vorn")
except PackageNotFoundError:  # imported from a source tree that was never installed
    __version__ = "0+unknown"

__all__ = [
    "ConvergenceWarning",
    "Fit",
    "WeightWarning",
    "__version__",
    "ess",
    "fit",
    "from_adjacency",
    "load",
    "rhat",
]
