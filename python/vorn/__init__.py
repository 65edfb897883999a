"""vorn: stochastic block models for weighted, undirected graphs, fitted by MCMC.

    import vorn
    fit = vorn.fit(edges)            # rows (u, v[, w]), networkx, SciPy sparse, ...
    fit.consensus_partition          # node label -> group
    fit.diagnostics                  # R-hat and ESS across chains

The native core is the module `_vorn`; `Fit.result` gives its `FitResult`.
From a shell: python -m vorn fit EDGES.csv.
"""

from .api import fit
from .convergence import ConvergenceWarning, ess, rhat
from .result import Fit

__all__ = ["ConvergenceWarning", "Fit", "ess", "fit", "rhat"]
