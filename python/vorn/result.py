"""`Fit`: the outcome of `vorn.fit`, in the user's node labels."""

from __future__ import annotations

import html
from functools import cached_property

import numpy as np
import pandas as pd

from . import convergence, descent, posterior, scoring
from .edge_arrays import EdgeArrays
from .graphs import NodeIndex, index_edges
from .weights import scaled


class Fit:
    """The posterior samples of a fit and their summaries, in the graph's own node labels.

    Partitions are pandas Series from node label to group (`.to_dict()` turns
    one into a dict); groups are numbered 0, 1, ... as the sampler numbered
    them. Summaries are over the samples of all chains together, read from a
    native result: the chains' own when they ran here, one restored from their
    samples when they ran as tasks on an executor.
    """

    def __init__(
        self, nodes: NodeIndex, edges: EdgeArrays, settings, chains, mdl_point: descent.MdlPoint | None
    ):
        """`mdl_point`: the MDL point the descent found below the best sample
        (see `descent.descended`), or None to take the best sample itself."""
        self._nodes = nodes
        self._edges = edges
        self.settings = settings
        self._chains = chains
        self._samples, self._partitions = chains.samples()
        self._summaries = posterior.NativeSummaries(chains.summarised)
        self._mdl_point = mdl_point

    @property
    def nodes(self) -> list:
        """The node labels, in the order the fit numbered them."""
        return list(self._nodes.labels)

    @property
    def edges(self) -> list[tuple[int, int, float]]:
        """The fitted edges as (u, v, w) triples of node positions (see `nodes`),
        their weights the whole edge counts the model saw."""
        return self._edges.triples()

    @property
    def num_edges(self) -> int:
        """The number of fitted edges (repeated edges of the input counted once)."""
        return len(self._edges)

    @property
    def edge_ends(self) -> np.ndarray:
        """The fitted edges' node positions (see `nodes`) as a read-only
        (edges x 2) int64 array: `edges` as an array, without Python tuples."""
        return _read_only(self._edges.ends)

    @property
    def edge_weights(self) -> np.ndarray:
        """The fitted edges' weights, the whole edge counts the model saw, as a
        read-only float64 array in the order of `edge_ends`."""
        return _read_only(self._edges.weights)

    @property
    def result(self):
        """The native `_vorn.FitResult` of a fit run on this machine; None when
        the chains ran on an executor (native results stay with the tasks). It
        keeps no block counts, so it cannot score test edges itself: use
        `log_posterior_predictive`, which rebuilds them from the partitions."""
        return self._chains.result

    @property
    def num_chains(self) -> int:
        return self.settings.chains

    @property
    def samples(self) -> pd.DataFrame:
        """One row per sample: sample and chain ids, description length and its
        terms, number of groups and the model's parameters (a copy)."""
        return self._samples.copy()

    @property
    def partitions(self) -> pd.DataFrame:
        """Every sample's partition: one row per sample, one column per node."""
        return pd.DataFrame(self._partitions, index=self._samples.index, columns=self._nodes.pandas_index())

    @property
    def summary(self) -> dict:
        """num_samples, mean_num_groups, var_num_groups, mean_description_length
        and best_description_length over all samples."""
        return self._summaries.summary

    @property
    def mdl_value(self) -> float:
        """The description length of `mdl_partition`, in nats: at most the
        smallest one sampled (`summary["best_description_length"]`)."""
        if self._mdl_point is not None:
            return self._mdl_point.value
        return self._summaries.mdl_value

    @property
    def mdl_partition(self) -> pd.Series:
        """The minimum-description-length partition found. With the merge-split
        engine: the sample with the smallest description length (the earliest
        on ties), lowered by a greedy descent at that sample's parameters
        (single-node moves, merges and splits, each kept only when it lowers
        the description length), since a sample lies near the minimum, not at
        it. With the fit_backend engine, or when the descent finds nothing
        lower: that sample's partition itself. The samples are left as drawn."""
        if self._mdl_point is not None:
            return self._partition_series(self._mdl_point.partition)
        return self._partition_series(self._summaries.mdl_partition)

    @property
    def mdl_descended(self) -> bool:
        """Whether `mdl_partition` is the greedy descent's outcome, below every
        sample; False when it is the best sample itself."""
        return self._mdl_point is not None

    @property
    def consensus_partition(self) -> pd.Series:
        """The sampled partition that minimises Binder's loss against all samples (the earliest on ties)."""
        return self._partition_series(self._summaries.consensus_partition)

    @property
    def coincidence_matrix(self) -> pd.DataFrame:
        """The fraction of samples in which each two nodes share a group."""
        index = self._nodes.pandas_index()
        return pd.DataFrame(self._summaries.coincidence_matrix, index=index, columns=index.copy())

    @property
    def diagnostics(self) -> pd.DataFrame:
        """Rank-normalised split R-hat ("rhat") and bulk effective sample size
        ("ess") of the description length and of the number of groups across
        the chains; R-hat above 1.01 means the chains disagree."""
        return convergence.convergence_table(self._samples)

    def block_edge_counts(self, partition: str = "mdl") -> pd.DataFrame:
        """Summed edge weight between each two groups of the "mdl" or "consensus"
        partition, counted over ordered node pairs as the model counts it: an
        edge inside a group adds twice its weight to the diagonal, so each row
        sums to the group's total degree."""
        labels = self.named_partition(partition).to_numpy()
        groups = int(labels.max()) + 1
        counts = self._edges.block_counts(labels, groups)
        index = pd.RangeIndex(groups, name="group")
        return pd.DataFrame(counts, index=index, columns=index.copy())

    def log_posterior_predictive(
        self, test_edges, f: float | None = None, weight: str | None = "weight"
    ) -> float:
        """Log of the posterior-predictive probability of held-out edges, averaged
        over all samples (the log of the mean probability).

        `test_edges` takes any form `vorn.fit` takes, in this fit's node labels;
        their weights are multiplied by the fit's `weight_scale`.
        `f` is the ratio of test to training edge weight; by default it is the
        ratio of the test edges' total weight to the training graph's. For a fit
        whose chains ran on an executor, each chain is run again there to score
        the edges (its block counts did not come back with its samples), so the
        executor must still be open and the call costs as much as the fit.
        """
        if not self.settings.store_posterior_predictive_data:
            raise ValueError(
                "this fit kept no block counts to score test edges with: "
                "fit again with store_posterior_predictive_data=True"
            )
        edges = scaled(index_edges(test_edges, self._nodes, weight), self.settings.weight_scale)
        return scoring.log_mean_exp(self._chains.score_parts(edges, f))

    def plot_description_length(self, ax=None):
        """Description length per chain over the samples; returns the axes."""
        from . import plots

        return plots.description_length_trace(self, plots.axes_or_new(ax))

    def plot_coincidence_matrix(self, ax=None):
        """The co-clustering matrix with nodes ordered by consensus group; returns the axes."""
        from . import plots

        return plots.coincidence_heatmap(self, plots.axes_or_new(ax))

    def plot_block_edge_counts(self, ax=None, partition: str = "mdl"):
        """The block edge-count matrix of the "mdl" or "consensus" partition; returns the axes."""
        from . import plots

        return plots.block_edge_counts_heatmap(self, plots.axes_or_new(ax), partition)

    def save_plots(self, path) -> None:
        """The network and the three plots above side by side, written to `path` (the format follows its suffix, e.g. .png)."""
        from . import plots

        plots.save_overview(self, path)

    @cached_property
    def _certainty(self) -> np.ndarray:
        from .certainty import node_certainty

        return node_certainty(self._partitions, self.consensus_partition.to_numpy())

    @property
    def node_certainty(self) -> pd.Series:
        """How sure the posterior is of each node's consensus group, from 0 to 1:
        the node's mean co-clustering with the other members of its consensus
        group minus its highest mean co-clustering with the members of another
        group (clipped at 0; 1 for a node alone in its group that no sample
        joins to another). About 1 for a node that every sample places with its
        group and with nobody else; near 0 for a node the samples share between
        two groups."""
        return pd.Series(self._certainty, index=self._nodes.pandas_index(), name="certainty")

    @property
    def communities(self) -> list[set]:
        """The consensus groups as sets of node labels, largest first, as
        networkx's community functions return them."""
        from . import interop

        return interop.communities(self.consensus_partition)

    @property
    def modularity(self) -> dict:
        """Weighted modularity of the "consensus" and "mdl" partitions, the
        value networkx.community.modularity gives for them."""
        from .modularity import modularity

        return {
            name: modularity(self._edges.ends, self._edges.weights, self.named_partition(name).to_numpy())
            for name in ("consensus", "mdl")
        }

    def to_networkx(self, graph=None, name: str = "group", partition: str = "consensus"):
        """Writes each node's group of the "consensus" or "mdl" partition as the
        node attribute `name` of the networkx `graph` (every node must be in the
        fit) and returns it; without a graph, a new weighted Graph of the fitted
        edges is made."""
        from . import interop

        return interop.to_networkx(self.named_partition(partition), self.edges, self.nodes, graph, name)

    def to_igraph(self, graph=None, partition: str = "consensus"):
        """The "consensus" or "mdl" partition as an igraph VertexClustering of
        `graph` (vertices matched by their "name" attribute, else their index),
        or of a new weighted igraph Graph of the fitted edges. Needs igraph."""
        from . import interop

        return interop.to_igraph(self.named_partition(partition), self.edges, self.nodes, graph)

    def plot_network(self, ax=None, partition: str = "consensus", seed: int = 0):
        """The network with nodes coloured by group, sized by degree and filled
        by certainty (hollow: uncertain), at a layout seeded by `seed`; above a
        few thousand nodes, the block graph of the groups. Returns the axes."""
        from . import network_plot, plots

        return network_plot.draw_network(self, plots.axes_or_new(ax), partition, seed)

    def save(self, path) -> None:
        """Writes the fit to `path`, to be read back by `vorn.load`: a NumPy
        .npz archive (no pickled objects) with the samples, settings, node
        labels, training edges and, when kept, the block counts that
        `log_posterior_predictive` needs. Node labels must be str, int, float,
        bool, None or tuples of these."""
        from . import storage

        storage.save(self, path)

    def _repr_html_(self) -> str:
        summary = pd.DataFrame({"value": pd.Series(self.summary, dtype=object)})
        return (
            f"<p>{html.escape(repr(self))}</p>"
            f"<p><b>Summary</b></p>{summary.to_html()}"
            f"<p><b>Convergence across chains</b></p>{self.diagnostics.to_html(float_format='{:.3f}'.format)}"
        )

    def __repr__(self) -> str:
        return (
            f"<vorn.Fit: {len(self._nodes)} nodes, {len(self._edges)} edges, model {self.settings.model!r}, "
            f"{self.num_chains} chains x {self.settings.samples} samples, "
            f"MDL {self.mdl_value:.3f} nats with {self.mdl_partition.nunique()} groups>"
        )

    def _partition_series(self, labels: np.ndarray) -> pd.Series:
        return pd.Series(labels, index=self._nodes.pandas_index(), name="group")

    def named_partition(self, name: str) -> pd.Series:
        """The "mdl" or "consensus" partition, by name."""
        if name == "mdl":
            return self.mdl_partition
        if name == "consensus":
            return self.consensus_partition
        raise ValueError(f"partition must be 'mdl' or 'consensus', not {name!r}")


def _read_only(array: np.ndarray) -> np.ndarray:
    view = array.view()
    view.flags.writeable = False
    return view
