"""`Fit`: the outcome of `vorn.fit`, in the user's node labels."""

from __future__ import annotations

import html
import math
from functools import cached_property

import numpy as np
import pandas as pd

from . import _engine, coclustering, convergence, descent, posterior, scoring
from .edge_arrays import EdgeArrays
from .graphs import NodeIndex, index_edges, index_pairs
from .weights import as_edge_counts


class Fit:
    """The posterior samples of a fit and their summaries, in the graph's own node labels.

    `vorn.fit` makes one and `vorn.load` reads one back. Partitions are
    pandas Series from node label to group (`.to_dict()` turns one into a
    dict). Every partition, table and plot numbers its groups 1, 2, ... from
    the largest down, equal sizes in the order of their first node (see
    `number_by_size`), so group 1 is the same group on the screen, in the
    saved JSON, in the Series and in every panel.
    Summaries are over the samples of all chains together, read from a native
    result: the chains' own when they ran here, one restored from their
    samples when they ran as tasks on an executor.

    Attributes
    ----------
    settings : vorn.settings.FitSettings
        The model and schedule the fit ran with, defaults filled in.

    Examples
    --------
    >>> import networkx as nx
    >>> import vorn
    >>> fit = vorn.fit(nx.karate_club_graph(), samples=5, burn=5, progress=False)
    >>> fit.settings.model, fit.settings.chains, fit.settings.samples
    ('vorn', 2, 5)
    >>> fit.consensus_partition.index.equals(fit.mdl_partition.index)
    True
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
        """The node labels, in the order the fit numbered them.

        Examples
        --------
        >>> import networkx as nx
        >>> import vorn
        >>> fit = vorn.fit(nx.karate_club_graph(), samples=5, burn=5, progress=False)
        >>> fit.nodes[:4]
        [0, 1, 2, 3]
        """
        return list(self._nodes.labels)

    @property
    def edges(self) -> list[tuple[int, int, float]]:
        """The fitted edges as (u, v, w) triples of node positions (see `nodes`).

        Their weights are the whole edge counts the model saw; repeated edges of
        the input appear once, with their weights added.

        Examples
        --------
        >>> import networkx as nx
        >>> import vorn
        >>> fit = vorn.fit(nx.karate_club_graph(), samples=5, burn=5, progress=False)
        >>> fit.edges[0]
        (0, 1, 4.0)
        """
        return self._edges.triples()

    @property
    def num_edges(self) -> int:
        """The number of fitted edges (repeated edges of the input counted once).

        Examples
        --------
        >>> import networkx as nx
        >>> import vorn
        >>> fit = vorn.fit(nx.karate_club_graph(), samples=5, burn=5, progress=False)
        >>> fit.num_edges
        78
        """
        return len(self._edges)

    @property
    def edge_ends(self) -> np.ndarray:
        """The fitted edges' node positions (see `nodes`), an (edges x 2) int64 array.

        `edges` as an array, without Python tuples; read-only.

        Examples
        --------
        >>> import networkx as nx
        >>> import vorn
        >>> fit = vorn.fit(nx.karate_club_graph(), samples=5, burn=5, progress=False)
        >>> fit.edge_ends.shape, fit.edge_ends.flags.writeable
        ((78, 2), False)
        """
        return _read_only(self._edges.ends)

    @property
    def edge_weights(self) -> np.ndarray:
        """The fitted edges' weights, in the order of `edge_ends`: a float64 array.

        The whole edge counts the model saw; read-only.

        Examples
        --------
        >>> import networkx as nx
        >>> import vorn
        >>> fit = vorn.fit(nx.karate_club_graph(), samples=5, burn=5, progress=False)
        >>> int(fit.edge_weights.sum())
        231
        """
        return _read_only(self._edges.weights)

    @property
    def result(self):
        """The native `_vorn.FitResult` of a fit run on this machine.

        None when the chains ran on an executor (native results stay with the
        tasks). It keeps no block counts, so it cannot score test edges itself:
        use `log_posterior_predictive`, which rebuilds them from the partitions.

        Examples
        --------
        >>> import networkx as nx
        >>> import vorn
        >>> fit = vorn.fit(nx.karate_club_graph(), samples=5, burn=5, progress=False)
        >>> fit.result.summary == fit.summary
        True
        """
        return self._chains.result

    @property
    def num_chains(self) -> int:
        """The number of chains the samples come from.

        Examples
        --------
        >>> import networkx as nx
        >>> import vorn
        >>> fit = vorn.fit(nx.karate_club_graph(), samples=5, burn=5, progress=False)
        >>> fit.num_chains
        2
        """
        return self.settings.chains

    @property
    def sampled(self) -> bool:
        """Whether the fit drew posterior samples: False for ``samples=0``.

        A fit without samples is the start and the greedy descent only. It has
        `mdl_partition`, `mdl_value` and what follows from that one partition;
        its `consensus_partition` is the MDL partition. It has no posterior:
        `samples` and `partitions` are empty, `summary` counts 0 samples (NaN
        means), `diagnostics` is NaN, and the co-clustering, node certainty,
        predictive scores and posterior plots raise ValueError.

        Examples
        --------
        >>> import networkx as nx
        >>> import vorn
        >>> fit = vorn.fit(nx.karate_club_graph(), samples=0, progress=False)
        >>> fit.sampled, fit.summary["num_samples"], fit.consensus_partition.equals(fit.mdl_partition)
        (False, 0, True)
        """
        return self.settings.samples > 0

    def _posterior(self, what: str) -> None:
        """Refuses `what` for a fit without samples."""
        if not self.sampled:
            raise ValueError(
                f"this fit has no posterior samples (samples=0), so it has no {what}: "
                "fit with samples > 0 for it"
            )

    @property
    def samples(self) -> pd.DataFrame:
        """One row per sample, a copy: its ids, description length and terms, groups and parameters.

        The columns are the sample and chain ids, the description length (in
        nats) and its terms, the number of groups and the model's parameters.

        Examples
        --------
        >>> import networkx as nx
        >>> import vorn
        >>> fit = vorn.fit(nx.karate_club_graph(), samples=5, burn=5, progress=False)
        >>> list(fit.samples.columns[:4])
        ['sample_id', 'chain_id', 'description_length', 'num_groups']
        >>> len(fit.samples)  # 5 samples of each of 2 chains
        10
        """
        if not self.sampled:
            return self._samples.iloc[:0].copy()
        return self._samples.copy()

    @property
    def partitions(self) -> pd.DataFrame:
        """Every sample's partition: one row per sample, one column per node.

        Examples
        --------
        >>> import networkx as nx
        >>> import vorn
        >>> fit = vorn.fit(nx.karate_club_graph(), samples=5, burn=5, progress=False)
        >>> fit.partitions.shape
        (10, 34)
        """
        numbered = np.array([number_by_size(labels) for labels in self._sampler_partitions()], dtype=np.int64)
        return pd.DataFrame(
            numbered.reshape(-1, len(self._nodes)),
            index=self._samples.index[: len(numbered)],
            columns=self._nodes.pandas_index(),
        )

    def _sampler_partitions(self) -> np.ndarray:
        """The samples' partitions as the sampler numbered them (groups 0 .. K - 1)."""
        return self._partitions if self.sampled else self._partitions[:0]

    @property
    def summary(self) -> dict:
        """Summaries of all samples as a dict.

        Its keys are num_samples, mean_num_groups, var_num_groups,
        mean_description_length and best_description_length.

        Examples
        --------
        >>> import networkx as nx
        >>> import vorn
        >>> fit = vorn.fit(nx.karate_club_graph(), samples=5, burn=5, progress=False)
        >>> sorted(fit.summary)
        ['best_description_length', 'mean_description_length', 'mean_num_groups', 'num_samples', 'var_num_groups']
        >>> fit.summary["num_samples"]
        10
        """
        if not self.sampled:
            return {name: 0 if name == "num_samples" else math.nan for name in self._summaries.summary}
        return self._summaries.summary

    @property
    def mdl_value(self) -> float:
        """The description length of `mdl_partition`, in nats.

        At most the smallest one sampled (`summary["best_description_length"]`,
        NaN for a fit without samples, whose start the descent lowered).
        The description length of a partition is the length of a code that
        transmits the graph through it and the model's parameters (see
        `vorn.fit` for references).

        Examples
        --------
        >>> import networkx as nx
        >>> import vorn
        >>> fit = vorn.fit(nx.karate_club_graph(), samples=5, burn=5, progress=False)
        >>> fit.mdl_value <= fit.summary["best_description_length"]
        True
        """
        if self._mdl_point is not None:
            return self._mdl_point.value
        return self._summaries.mdl_value

    @property
    def mdl_partition(self) -> pd.Series:
        """The minimum-description-length partition found.

        With the merge-split engine: the sample with the smallest description
        length (the earliest on ties), lowered by a greedy descent at that
        sample's parameters (single-node moves, merges and splits, each kept only
        when it lowers the description length), since a sample lies near the
        minimum, not at it. With the fit_backend engine, or when the descent finds
        nothing lower: that sample's partition itself (see `mdl_descended`). The
        samples are left as drawn.

        Examples
        --------
        >>> import networkx as nx
        >>> import vorn
        >>> fit = vorn.fit(nx.karate_club_graph(), samples=5, burn=5, progress=False)
        >>> groups = fit.mdl_partition
        >>> len(groups), sorted(groups.unique()) == list(range(1, groups.nunique() + 1))
        (34, True)
        """
        if self._mdl_point is not None:
            return self._partition_series(self._mdl_point.partition)
        return self._partition_series(self._summaries.mdl_partition)

    @property
    def mdl_descended(self) -> bool:
        """Whether `mdl_partition` is the greedy descent's outcome, below every sample.

        False when it is the best sample itself.

        Examples
        --------
        >>> import networkx as nx
        >>> import vorn
        >>> fit = vorn.fit(nx.karate_club_graph(), engine="fit_backend", samples=5, burn=5, progress=False)
        >>> fit.mdl_descended  # the fit_backend engine's MDL partition is its best sample
        False
        """
        return self._mdl_point is not None

    @property
    def consensus_partition(self) -> pd.Series:
        """The sampled partition that minimises Binder's loss against all samples [1]_.

        With equal costs for the two kinds of error, the loss of a partition is
        the expected number of node pairs it puts together that the posterior
        separates, or apart that it joins; the earliest sample wins ties.

        A fit without samples (``samples=0``) has one partition only: its
        consensus partition is `mdl_partition`.

        References
        ----------
        .. [1] D. A. Binder, "Bayesian cluster analysis", Biometrika 65(1), 31-38
           (1978).

        Examples
        --------
        >>> import networkx as nx
        >>> import vorn
        >>> fit = vorn.fit(nx.karate_club_graph(), samples=5, burn=5, progress=False)
        >>> any(fit.partitions.iloc[k].equals(fit.consensus_partition.rename(k)) for k in range(10))
        True
        """
        if not self.sampled:
            return self.mdl_partition
        return self._partition_series(self._summaries.consensus_partition)

    @property
    def coincidence_matrix(self) -> pd.DataFrame:
        """The fraction of samples in which each two nodes share a group.

        A DataFrame indexed by node label on both axes. Its size grows with the
        square of the nodes, so above `vorn.coclustering.MAX_MATRIX_NODES`
        nodes (5000) it is not built: use `coincidence_of` for chosen nodes or
        `group_coincidence_matrix` for the means by consensus group. A fit
        without samples (``samples=0``) has none.

        Raises
        ------
        ValueError
            Above the node limit, or for a fit without samples.

        Examples
        --------
        >>> import networkx as nx
        >>> import vorn
        >>> fit = vorn.fit(nx.karate_club_graph(), samples=5, burn=5, progress=False)
        >>> import numpy as np
        >>> matrix = fit.coincidence_matrix
        >>> matrix.shape, bool(np.allclose(matrix.to_numpy().diagonal(), 1.0))
        ((34, 34), True)
        """
        self._posterior("co-clustering")
        if len(self._nodes) > coclustering.MAX_MATRIX_NODES:
            raise ValueError(
                f"the co-clustering matrix of all {len(self._nodes)} nodes is too large to build "
                f"(more than {coclustering.MAX_MATRIX_NODES} nodes): use fit.coincidence_of(nodes) for "
                "chosen nodes, or fit.group_coincidence_matrix for the means by consensus group"
            )
        index = self._nodes.pandas_index()
        return pd.DataFrame(self._summaries.coincidence_matrix, index=index, columns=index.copy())

    def coincidence_of(self, nodes) -> pd.DataFrame:
        """The fraction of samples in which each two of the given nodes share a group.

        `coincidence_matrix` restricted to `nodes`, built without the matrix of
        all nodes, so it works on fits of any size.

        Parameters
        ----------
        nodes : iterable of node labels
            Distinct nodes of the fit, at most `vorn.coclustering.MAX_MATRIX_NODES`.

        Returns
        -------
        pandas.DataFrame
            Indexed by the given nodes, in their order, on both axes.

        Raises
        ------
        ValueError
            For a node outside the fit, a repeated node, too many nodes, or a
            fit without samples (``samples=0``).

        Examples
        --------
        >>> import networkx as nx
        >>> import vorn
        >>> fit = vorn.fit(nx.karate_club_graph(), samples=5, burn=5, progress=False)
        >>> pair = fit.coincidence_of([0, 33])
        >>> pair.shape, float(pair.loc[0, 0])
        ((2, 2), 1.0)
        """
        self._posterior("co-clustering")
        chosen = list(nodes)
        if len(chosen) > coclustering.MAX_MATRIX_NODES:
            raise ValueError(
                f"{len(chosen)} nodes are too many for a co-clustering matrix (at most "
                f"{coclustering.MAX_MATRIX_NODES}): choose fewer, or use fit.group_coincidence_matrix"
            )
        index = pd.Index(chosen, dtype=object, name="node", tupleize_cols=False)
        if not index.is_unique:
            raise ValueError(f"node {index[index.duplicated()][0]!r} is given twice: give each node once")
        positions = np.array([self._node_position(node) for node in chosen], dtype=np.int64)
        matrix = coclustering.nodes_together(self._partitions, positions)
        return pd.DataFrame(matrix, index=index, columns=index.copy())

    @property
    def group_coincidence_matrix(self) -> pd.DataFrame:
        """The mean co-clustering between and within the consensus groups.

        Entry (a, b) is the mean fraction of samples that put a node of group
        a and a node of group b together, over all such pairs of two nodes;
        on the diagonal, the pairs inside the group (NaN for a group of one
        node, which has none). Built from the samples' partitions without the
        matrix of all nodes, so it works on fits of any size, but not above
        `vorn.coclustering.MAX_MATRIX_GROUPS` consensus groups (5000), whose
        table grows with their square. A fit without samples
        (``samples=0``) has none: ValueError.

        Returns
        -------
        pandas.DataFrame
            A symmetric groups x groups table, indexed by the groups of
            `consensus_partition` on both axes.

        Examples
        --------
        >>> import networkx as nx
        >>> import vorn
        >>> fit = vorn.fit(nx.karate_club_graph(), samples=5, burn=5, progress=False)
        >>> matrix = fit.group_coincidence_matrix
        >>> matrix.index.tolist() == sorted(fit.consensus_partition.unique())
        True
        """
        self._posterior("co-clustering")
        consensus = self.consensus_partition.to_numpy()
        coclustering.check_square_table(
            int(consensus.max()),
            "the co-clustering means by consensus group",
            "use fit.coincidence_of(nodes) for chosen nodes, or fit.node_certainty for how firmly each "
            "node keeps to its group",
        )
        groups, matrix = coclustering.groups_together(self._partitions, consensus)
        index = pd.Index(groups, name="group")
        return pd.DataFrame(matrix, index=index, columns=index.copy())

    def _node_position(self, node) -> int:
        try:
            return self._nodes.positions[node]
        except (KeyError, TypeError):
            raise ValueError(f"node {node!r} is not in the fit") from None

    @property
    def diagnostics(self) -> pd.DataFrame:
        """Convergence across the chains: rank-normalised split R-hat and bulk effective sample size [1]_.

        One row each for the description length and the number of groups, with
        columns "rhat" and "ess"; R-hat above 1.01 means the chains disagree.
        NaN where it cannot be told, as for a fit without samples (``samples=0``).

        References
        ----------
        .. [1] A. Vehtari, A. Gelman, D. Simpson, B. Carpenter and P.-C. Bürkner,
           "Rank-normalization, folding, and localization: an improved R-hat for
           assessing convergence of MCMC", Bayesian Analysis 16(2), 667-718 (2021).

        Examples
        --------
        >>> import networkx as nx
        >>> import vorn
        >>> fit = vorn.fit(nx.karate_club_graph(), samples=5, burn=5, progress=False)
        >>> fit.diagnostics.index.tolist(), fit.diagnostics.columns.tolist()
        (['description_length', 'num_groups'], ['rhat', 'ess'])
        """
        return convergence.convergence_table(self._samples)

    @property
    def weight_model(self) -> str:
        """What the fit read a weight as: "count" (parallel edges) or the
        distribution of the weights of each pair of groups ("exponential",
        "normal", "log-normal", "geometric", "poisson"); see
        `vorn.weight_models`. With ``weights="auto"``, the description length
        of every candidate is in ``settings.weight_candidates``.

        Examples
        --------
        >>> import vorn
        >>> rows = [("a", "b", 0.9), ("b", "c", 0.8), ("a", "c", 0.7), ("c", "x", 0.1),
        ...         ("x", "y", 0.9), ("y", "z", 0.6), ("x", "z", 0.8)]
        >>> vorn.fit(rows, samples=0, progress=False).weight_model in ("exponential", "log-normal")
        True
        """
        return self.settings.weight_model

    def weight_parameters(self, partition: str = "mdl") -> pd.DataFrame:
        """What the weights say: per pair of groups with edges, the posterior
        mean of the weight distribution's parameters.

        Parameters
        ----------
        partition : {"mdl", "consensus"}, default "mdl"
            The partition whose groups are paired.

        Returns
        -------
        pandas.DataFrame
            One row per pair of groups (``group_a`` <= ``group_b``, numbered as
            the partition numbers them) with its number of edges, ``mean_weight``
            (the posterior mean of the weights' mean) and ``spread`` (the
            variance of the weight, or of its logarithm under "log-normal";
            NaN under the models without one).

        Raises
        ------
        ValueError
            Under the count reading, whose weights are edges, not data.

        Examples
        --------
        >>> import vorn
        >>> rows = [("a", "b", 0.9), ("b", "c", 0.8), ("a", "c", 0.7), ("c", "x", 0.1),
        ...         ("x", "y", 0.9), ("y", "z", 0.6), ("x", "z", 0.8)]
        >>> table = vorn.fit(rows, weights="exponential", samples=0, progress=False).weight_parameters()
        >>> list(table.columns)
        ['group_a', 'group_b', 'edges', 'mean_weight', 'spread']
        """
        if self.weight_model == "count":
            raise ValueError(
                "the count reading has no weight parameters: its weights are parallel edges "
                "(fit with weights='auto' or a weight model to read them as data)"
            )
        numbers = self.named_partition(partition).to_numpy()
        arrays = _engine.weight_pair_parameters(
            len(self._nodes), self._edges.ends, self._edges.weights, (numbers - 1).tolist(), self.weight_model
        )
        return pd.DataFrame(
            {
                "group_a": arrays["group_a"] + 1,
                "group_b": arrays["group_b"] + 1,
                "edges": arrays["edges"],
                "mean_weight": arrays["mean"],
                "spread": arrays["spread"],
            }
        )

    def block_edge_counts(self, partition: str = "mdl") -> pd.DataFrame:
        """Summed edge weight between each two groups of a partition.

        Counted over ordered node pairs as the model counts it: an edge inside a
        group adds twice its weight to the diagonal, so each row sums to the
        group's total degree. The table grows with the square of the groups:
        above `vorn.coclustering.MAX_MATRIX_GROUPS` groups (5000) it is not
        built.

        Parameters
        ----------
        partition : {"mdl", "consensus"}, default "mdl"
            The partition whose groups are counted.

        Returns
        -------
        pandas.DataFrame
            A symmetric groups x groups table, indexed by group number on both axes.

        Raises
        ------
        ValueError
            For another partition name, or a partition of more groups than the bound.

        Examples
        --------
        >>> import networkx as nx
        >>> import vorn
        >>> fit = vorn.fit(nx.karate_club_graph(), samples=5, burn=5, progress=False)
        >>> counts = fit.block_edge_counts("consensus")
        >>> int(counts.to_numpy().sum()) == 2 * int(fit.edge_weights.sum())
        True
        """
        numbers = self.named_partition(partition).to_numpy()
        groups = int(numbers.max())
        coclustering.check_square_table(
            groups,
            f"the block edge counts of the {partition} partition",
            "count the edges between the groups you need from fit.edge_ends, fit.edge_weights and the "
            "partition",
        )
        counts = self._edges.block_counts(numbers - 1, groups)
        index = pd.RangeIndex(1, groups + 1, name="group")
        return pd.DataFrame(counts, index=index, columns=index.copy())

    def log_posterior_predictive(
        self, test_edges, f: float | None = None, weight: str | None = "weight"
    ) -> float:
        """Log of the posterior-predictive probability of held-out edges.

        The probability is averaged over all samples (the log of the mean
        probability). For a fit whose chains ran on an executor, each chain is
        run again there to score the edges (its block counts did not come back
        with its samples), so the executor must still be open and the call costs
        as much as the fit.

        Parameters
        ----------
        test_edges : rows, array, DataFrame, sparse matrix, networkx or igraph graph
            Any form `vorn.fit` takes, in this fit's node labels, counted as the
            training edges are: repeated pairs summed, weights multiplied by the
            fit's `weight_scale` and rounded to whole edges, a self-loop (u, u, w)
            being w loops. Under a weight model other than "count" the score is
            the structure's: each test edge counts as one edge, whatever its
            weight (the weights' own term is not scored).
        f : float, optional
            The ratio of test to training edge weight, above 0; by default the
            ratio of the test edges' total weight to the training graph's (the
            share held out).
        weight : str or None, default "weight"
            As for `vorn.fit`.

        Returns
        -------
        float
            The log probability, in nats.

        Raises
        ------
        ValueError
            For test edges naming a node outside the fit, bad weights, an `f`
            that is not a number above 0, a fit that kept no data to score with
            (``store_posterior_predictive_data=False``), a fit without samples
            (``samples=0``), or one with a sample of more groups than
            `vorn.coclustering.MAX_MATRIX_GROUPS` (5000), whose block counts
            grow with their square.

        Examples
        --------
        >>> import networkx as nx
        >>> import vorn
        >>> fit = vorn.fit(nx.karate_club_graph(), samples=5, burn=5, progress=False)
        >>> score = fit.log_posterior_predictive([(0, 1, 1.0), (32, 33, 2.0)])
        >>> score < 0
        True
        """
        f = self._scoring_ratio("posterior-predictive score", "test edges", f)
        indexed = index_edges(test_edges, self._nodes, weight)
        if self.weight_model != "count":
            # Under a weight model the block model scores which pairs are
            # joined: a test edge is one edge, whatever its weight.
            indexed = EdgeArrays(indexed.ends, np.ones(len(indexed)))
        if (indexed.weights < 0).any():
            first = int(np.argmax(indexed.weights < 0))
            u, v = (self._nodes.labels[int(i)] for i in indexed.ends[first])
            raise ValueError(
                f"test edge ({u!r}, {v!r}) has weight {float(indexed.weights[first])!r}: test edges are "
                f"counted as parallel edges, so their weights must be finite, non-negative numbers"
            )
        edges = as_edge_counts(indexed, self.settings.weight_scale, training=False)
        return scoring.log_mean_exp(self._chains.score_parts(scoring.EdgeSetScore(edges, f)))

    def score_pairs(self, pairs, f: float | None = None) -> np.ndarray:
        """Link prediction: for each node pair, the log posterior-predictive
        probability that one more edge of unit weight joins the two nodes.

        The probability is averaged over all samples, as in
        `log_posterior_predictive`, and is that method's value for the single
        edge; one call scores all pairs, in one pass over the samples. Higher
        means likelier, so the scores rank candidate links (a self-loop (u, u)
        is scored as one loop).

        Parameters
        ----------
        pairs : rows, array, DataFrame, networkx or igraph graph
            Node pairs in this fit's node labels, in any form `vorn.fit` takes
            (weights are ignored).
        f : float, optional
            The ratio of test to training edge weight, above 0; by default one
            edge over the training graph's total weight, the same for every pair.

        Returns
        -------
        numpy.ndarray
            One log probability (nats) per pair, in the order given.

        Raises
        ------
        ValueError
            As `log_posterior_predictive`: a pair naming a node outside the fit,
            a fit that kept no data to score with, one without samples, or one
            with a sample of too many groups.

        Examples
        --------
        >>> import networkx as nx
        >>> import vorn
        >>> fit = vorn.fit(nx.karate_club_graph(), samples=5, burn=5, progress=False)
        >>> scores = fit.score_pairs([(0, 1), (0, 33), (5, 5)])
        >>> scores.shape, bool((scores < 0).all())
        ((3,), True)
        """
        f = self._scoring_ratio("pair score", "pairs", f)
        positions = index_pairs(pairs, self._nodes)
        if len(positions) == 0:
            return np.empty(0)
        parts = self._chains.score_parts(scoring.PairScores(positions, f))
        return np.asarray(scoring.log_mean_exp(parts), dtype=np.float64)

    def _scoring_ratio(self, what: str, scored: str, f):
        """`f` checked, once the fit is known to have what scoring `scored` needs."""
        self._posterior(what)
        if not self.settings.store_posterior_predictive_data:
            raise ValueError(
                f"this fit kept no block counts to score {scored} with: "
                "fit again with store_posterior_predictive_data=True"
            )
        coclustering.check_square_table(
            int(self._samples["num_groups"].max()),
            f"the block counts of each sample, which scoring {scored} needs",
            "score a fit with fewer groups (num_groups=k fixes their number)",
        )
        return scoring.checked_ratio(f)

    def plot_description_length(self, ax=None):
        """Plot the description length per chain over the samples.

        A fit without samples (``samples=0``) has none: ValueError.

        Parameters
        ----------
        ax : matplotlib.axes.Axes, optional
            Where to draw; by default on a new pyplot figure.

        Returns
        -------
        matplotlib.axes.Axes
            The axes drawn on.

        Examples
        --------
        >>> import networkx as nx
        >>> import vorn
        >>> fit = vorn.fit(nx.karate_club_graph(), samples=5, burn=5, progress=False)
        >>> type(fit.plot_description_length()).__name__
        'Axes'
        """
        from . import plots

        self._posterior("description-length trace")
        return plots.description_length_trace(self, plots.axes_or_new(ax))

    def plot_coincidence_matrix(self, ax=None):
        """Plot the co-clustering matrix with nodes ordered by consensus group.

        Above `vorn.plots.MAX_NODES_IN_COINCIDENCE_PLOT` nodes (2000), too
        many to show one by one, plot `group_coincidence_matrix` instead, as
        the title says. A fit without samples (``samples=0``) has none: ValueError.

        Parameters
        ----------
        ax : matplotlib.axes.Axes, optional
            Where to draw; by default on a new pyplot figure.

        Returns
        -------
        matplotlib.axes.Axes
            The axes drawn on.

        Examples
        --------
        >>> import networkx as nx
        >>> import vorn
        >>> fit = vorn.fit(nx.karate_club_graph(), samples=5, burn=5, progress=False)
        >>> type(fit.plot_coincidence_matrix()).__name__
        'Axes'
        """
        from . import plots

        self._posterior("co-clustering")
        return plots.coincidence_heatmap(self, plots.axes_or_new(ax))

    def plot_block_edge_counts(self, ax=None, partition: str = "mdl"):
        """Plot the block edge-count matrix of a partition (see `block_edge_counts`).

        Parameters
        ----------
        ax : matplotlib.axes.Axes, optional
            Where to draw; by default on a new pyplot figure.
        partition : {"mdl", "consensus"}, default "mdl"
            The partition whose groups are counted.

        Returns
        -------
        matplotlib.axes.Axes
            The axes drawn on.

        Examples
        --------
        >>> import networkx as nx
        >>> import vorn
        >>> fit = vorn.fit(nx.karate_club_graph(), samples=5, burn=5, progress=False)
        >>> type(fit.plot_block_edge_counts(partition="consensus")).__name__
        'Axes'
        """
        from . import plots

        return plots.block_edge_counts_heatmap(self, plots.axes_or_new(ax), partition)

    def save_plots(self, path) -> None:
        """Write the network and the three plots above side by side to a file.

        A fit without samples (``samples=0``) has the network and the block
        edge counts only. Under a weight model other than "count" the block
        panel shows the mean weight of each pair of groups instead.

        Parameters
        ----------
        path : str or os.PathLike
            The image file; its format follows its suffix (for example .png).

        Examples
        --------
        >>> import os, tempfile
        >>> import networkx as nx
        >>> import vorn
        >>> fit = vorn.fit(nx.karate_club_graph(), samples=5, burn=5, progress=False)
        >>> with tempfile.TemporaryDirectory() as folder:
        ...     fit.save_plots(os.path.join(folder, "karate.png"))
        ...     os.path.getsize(os.path.join(folder, "karate.png")) > 0
        True
        """
        from . import plots

        plots.save_overview(self, path)

    @cached_property
    def _certainty(self) -> np.ndarray:
        from .certainty import node_certainty

        return node_certainty(self._partitions, self.consensus_partition.to_numpy() - 1)

    @property
    def node_certainty(self) -> pd.Series:
        """How sure the posterior is of each node's consensus group, from 0 to 1.

        A node's mean co-clustering with the other members of its consensus
        group minus its highest mean co-clustering with the members of another
        group (clipped at 0; 1 for a node alone in its group that no sample
        joins to another). About 1 for a node that every sample places with its
        group and with nobody else; near 0 for a node the samples share between
        two groups. A fit without samples (``samples=0``) has none: ValueError.

        Examples
        --------
        >>> import networkx as nx
        >>> import vorn
        >>> fit = vorn.fit(nx.karate_club_graph(), samples=5, burn=5, progress=False)
        >>> certainty = fit.node_certainty
        >>> len(certainty), bool(certainty.between(0, 1).all())
        (34, True)
        """
        self._posterior("node certainty")
        return pd.Series(self._certainty, index=self._nodes.pandas_index(), name="certainty")

    @property
    def communities(self) -> list[set]:
        """The consensus groups as sets of node labels, largest first.

        As networkx's community functions return them.

        Examples
        --------
        >>> import networkx as nx
        >>> import vorn
        >>> fit = vorn.fit(nx.karate_club_graph(), samples=5, burn=5, progress=False)
        >>> sum(len(group) for group in fit.communities)
        34
        """
        from . import interop

        return interop.communities(self.consensus_partition)

    @property
    def modularity(self) -> dict:
        """Weighted modularity of the "consensus" and "mdl" partitions.

        The values networkx.community.modularity gives for them.

        Examples
        --------
        >>> import networkx as nx
        >>> import vorn
        >>> fit = vorn.fit(nx.karate_club_graph(), samples=5, burn=5, progress=False)
        >>> sorted(fit.modularity)
        ['consensus', 'mdl']
        """
        from .modularity import modularity

        return {
            name: modularity(self._edges.ends, self._edges.weights, self.named_partition(name).to_numpy())
            for name in ("consensus", "mdl")
        }

    def to_networkx(self, graph=None, name: str = "group", partition: str = "consensus"):
        """A networkx graph with each node's group as a node attribute.

        Parameters
        ----------
        graph : networkx.Graph, optional
            The graph to write into (every node must be in the fit); by default
            a new weighted Graph of the fitted edges.
        name : str, default "group"
            The node attribute to write.
        partition : {"consensus", "mdl"}, default "consensus"
            The partition whose groups are written.

        Returns
        -------
        networkx.Graph
            `graph`, or the new graph.

        Examples
        --------
        >>> import networkx as nx
        >>> import vorn
        >>> fit = vorn.fit(nx.karate_club_graph(), samples=5, burn=5, progress=False)
        >>> graph = fit.to_networkx()
        >>> graph.number_of_nodes(), bool(graph.nodes[0]["group"] == fit.consensus_partition[0])
        (34, True)
        """
        from . import interop

        return interop.to_networkx(self.named_partition(partition), self.edges, self.nodes, graph, name)

    def to_igraph(self, graph=None, partition: str = "consensus"):
        """A partition as an igraph VertexClustering. Needs igraph.

        Parameters
        ----------
        graph : igraph.Graph, optional
            The graph to cluster (vertices matched by their "name" attribute,
            else their index); by default a new weighted igraph Graph of the
            fitted edges.
        partition : {"consensus", "mdl"}, default "consensus"
            The partition to give as the clustering.

        Returns
        -------
        igraph.VertexClustering
            The clustering of `graph`, or of the new graph.

        Examples
        --------
        >>> import networkx as nx
        >>> import vorn
        >>> fit = vorn.fit(nx.karate_club_graph(), samples=5, burn=5, progress=False)
        >>> clustering = fit.to_igraph(partition="mdl")
        >>> clustering.membership == fit.mdl_partition.tolist()
        True
        """
        from . import interop

        return interop.to_igraph(self.named_partition(partition), self.edges, self.nodes, graph)

    def plot_network(
        self, ax=None, partition: str = "consensus", seed: int = 0, *, pos=None, node_size=None, labels=None
    ):
        """Plot the network with nodes coloured by group.

        Nodes are sized by degree and filled by certainty (hollow: uncertain),
        in a qualitative palette named in a legend (the 14 largest groups get
        their own colours, the rest share grey). Above
        `vorn.network_plot.BLOCK_GRAPH_ABOVE` nodes (3000), unless `pos` is
        given, the block graph of the groups is drawn instead: one disc per
        group, sized by its members.

        Parameters
        ----------
        ax : matplotlib.axes.Axes, optional
            Where to draw; by default on a new pyplot figure.
        partition : {"consensus", "mdl"}, default "consensus"
            The partition whose groups colour the nodes.
        seed : int, default 0
            The seed of the layout.
        pos : dict, optional
            Node -> (x, y) for every node, as networkx's layouts return; every
            node is then drawn there, whatever their number. By default a
            seeded layout of the fitted edges.
        node_size : float, dict or sequence, optional
            Marker areas in points^2: one for all nodes, a dict node -> area,
            or one per node in the order of `nodes`. By default by degree.
        labels : bool or dict, optional
            True names every node, False none, a dict node -> name the nodes
            it holds. By default nodes are named up to 40 of them (groups of
            the block graph likewise; False leaves them unnamed too).

        Returns
        -------
        matplotlib.axes.Axes
            The axes drawn on.

        Raises
        ------
        ValueError
            For a `pos`, `node_size` or `labels` that misses or misnames a node,
            or `node_size` or `labels` for the block graph (give `pos` to draw
            the nodes).

        Examples
        --------
        >>> import networkx as nx
        >>> import vorn
        >>> graph = nx.karate_club_graph()
        >>> fit = vorn.fit(graph, samples=5, burn=5, progress=False)
        >>> type(fit.plot_network(seed=1)).__name__
        'Axes'
        >>> ax = fit.plot_network(pos=nx.circular_layout(graph), node_size=30, labels={0: "instructor"})
        >>> [text.get_text() for text in ax.texts]
        ['instructor']
        """
        from . import network_plot, plots

        return network_plot.draw_network(
            self, plots.axes_or_new(ax), partition, seed, pos=pos, node_size=node_size, labels=labels
        )

    def save(self, path) -> None:
        """Write the fit to a file, to be read back by `vorn.load`.

        The file is a NumPy .npz archive (no pickled objects) with the samples,
        settings, node labels and training edges; it gets the permissions the
        user's umask gives any new file. A pickled fit is the same arrays, so
        it unpickles as the file loads.

        Parameters
        ----------
        path : str or os.PathLike
            The file to write; it is replaced whole or not at all. On Linux
            the new file has no name until it is complete, so a save killed
            midway (even by SIGKILL) leaves nothing behind; elsewhere such a
            kill leaves a hidden ``.NAME.*.tmp`` file beside it.

        Raises
        ------
        ValueError
            For a node label that is not a str, int, float, bool, None or a tuple
            of these.
        FileNotFoundError
            For a `path` in a folder that does not exist.

        Examples
        --------
        >>> import os, tempfile
        >>> import networkx as nx
        >>> import vorn
        >>> fit = vorn.fit(nx.karate_club_graph(), samples=5, burn=5, progress=False)
        >>> with tempfile.TemporaryDirectory() as folder:
        ...     fit.save(os.path.join(folder, "karate.npz"))
        ...     os.listdir(folder)
        ['karate.npz']
        """
        from . import storage

        storage.save(self, path)

    def __reduce__(self):
        """Pickled as the arrays of its saved file (see `save`), so joblib,
        multiprocessing and caches carry any fit that `save` can write, and
        an unpickled fit is the fit `vorn.load` would read back."""
        from . import storage

        return storage.fit_from_arrays, (storage.fit_arrays(self),)

    def _repr_html_(self) -> str:
        """The notebook view: the partitions' groups and modularity, and for a
        sampled fit the summary and the convergence table, R-hat above
        `convergence.RHAT_LIMIT` marked. Its work grows with the nodes and
        edges, not their square; the consensus partition is left out while it
        is not yet computed and would compare many samples over many nodes."""
        sections = [f"<p>{html.escape(repr(self))}</p>", "<p><b>Partitions</b></p>", self._partitions_html()]
        if self.sampled:
            sections += [
                "<p><b>Summary</b></p>",
                _summary_html(self.summary),
                "<p><b>Convergence across chains</b></p>",
                _diagnostics_html(self.diagnostics),
            ]
        else:
            sections.append("<p>No posterior samples (samples=0): the start and the greedy descent only.</p>")
        return "".join(sections)

    def _partitions_html(self) -> str:
        rows = {"mdl": _partition_row(self.mdl_partition.to_numpy(), self._edges)}
        rows["mdl"]["description length (nats)"] = f"{self.mdl_value:.2f}"
        if self._consensus_is_quick():
            rows["consensus"] = _partition_row(self.consensus_partition.to_numpy(), self._edges)
        else:
            rows["consensus"] = {
                "groups": f"not computed yet: fit.consensus_partition finds it, comparing every two "
                f"of the {len(self._partitions)} samples over {len(self._nodes)} nodes"
            }
        return pd.DataFrame.from_dict(rows, orient="index").fillna("").to_html()

    def _consensus_is_quick(self) -> bool:
        """Whether the consensus partition is known, or cheap enough to find for the view."""
        steps = len(self._partitions) ** 2 * len(self._nodes) / 2
        return not self.sampled or self._summaries.consensus_known or steps <= CONSENSUS_STEPS_IN_VIEW

    def __repr__(self) -> str:
        run = (
            f"{self.num_chains} chains x {self.settings.samples} samples"
            if self.sampled
            else "no samples (start and descent)"
        )
        return (
            f"<vorn.Fit: {len(self._nodes)} nodes, {len(self._edges)} edges, model {self.settings.model!r}, "
            f"weights {self.weight_model!r}, {run}, "
            f"MDL {self.mdl_value:.3f} nats with {self.mdl_partition.nunique()} groups>"
        )

    def _partition_series(self, labels: np.ndarray) -> pd.Series:
        return pd.Series(number_by_size(labels), index=self._nodes.pandas_index(), name="group")

    def named_partition(self, name: str) -> pd.Series:
        """The "mdl" or "consensus" partition, by name.

        Parameters
        ----------
        name : {"mdl", "consensus"}
            Which partition.

        Returns
        -------
        pandas.Series
            Node label to group.

        Raises
        ------
        ValueError
            For another name.

        Examples
        --------
        >>> import networkx as nx
        >>> import vorn
        >>> fit = vorn.fit(nx.karate_club_graph(), samples=5, burn=5, progress=False)
        >>> fit.named_partition("mdl").equals(fit.mdl_partition)
        True
        """
        if name == "mdl":
            return self.mdl_partition
        if name == "consensus":
            return self.consensus_partition
        raise ValueError(f"partition must be 'mdl' or 'consensus', not {name!r}")


# The consensus partition compares every two samples over all nodes (about 6
# ns a node per pair here): the notebook view finds it up to this many steps,
# a few seconds, and otherwise leaves it to `Fit.consensus_partition`.
CONSENSUS_STEPS_IN_VIEW = 5e8
# How many group sizes the notebook view lists, largest first.
GROUP_SIZES_IN_VIEW = 5
_MARKED = "color:#c62828;font-weight:bold"


def _partition_row(numbers: np.ndarray, edges: EdgeArrays) -> dict:
    """A partition's cells in the notebook view, its groups numbered by size."""
    from .modularity import modularity

    sizes = np.bincount(numbers)[1:].tolist()
    shown = ", ".join(map(str, sizes[:GROUP_SIZES_IN_VIEW]))
    return {
        "groups": str(len(sizes)),
        "largest groups": shown + (", …" if len(sizes) > GROUP_SIZES_IN_VIEW else ""),
        "modularity": f"{modularity(edges.ends, edges.weights, numbers):.3f}",
    }


def _summary_html(summary: dict) -> str:
    values = {
        name: f"{value:.2f}" if isinstance(value, float) else str(value) for name, value in summary.items()
    }
    return pd.DataFrame({"value": pd.Series(values)}).to_html()


def _diagnostics_html(table: pd.DataFrame) -> str:
    """R-hat to 3 decimals, those above the limit marked and named in a note; ESS whole."""
    disagree = table["rhat"] > convergence.RHAT_LIMIT
    cells = pd.DataFrame(
        {
            "rhat": [
                f'<span style="{_MARKED}">{value:.3f}</span>' if bad else f"{value:.3f}"
                for value, bad in zip(table["rhat"], disagree)
            ],
            "ess": [f"{value:.0f}" for value in table["ess"]],
        },
        index=table.index,
    )
    page = cells.to_html(escape=False)
    if disagree.any():
        page += (
            f'<p style="{_MARKED}">R-hat above {convergence.RHAT_LIMIT} ({", ".join(table.index[disagree])}): '
            f"the chains disagree, so their samples are not yet from one posterior; "
            f"{convergence.LONGER_SCHEDULE}.</p>"
        )
    return page


def number_by_size(labels) -> np.ndarray:
    """Group labels renumbered 1, 2, ... from the largest group down; groups of
    equal size are numbered in the order their first node appears.

    Examples
    --------
    >>> from vorn.result import number_by_size
    >>> number_by_size([7, 3, 3, 7, 5, 3]).tolist()
    [2, 1, 1, 2, 3, 1]
    """
    labels = np.asarray(labels, dtype=np.int64)
    if labels.size == 0:
        return labels.copy()
    _, first, inverse, sizes = np.unique(labels, return_index=True, return_inverse=True, return_counts=True)
    # Largest first, then by first appearance.
    order = np.lexsort((first, -sizes))
    numbers = np.empty(len(order), dtype=np.int64)
    numbers[order] = np.arange(1, len(order) + 1)
    return numbers[inverse]


def _read_only(array: np.ndarray) -> np.ndarray:
    view = array.view()
    view.flags.writeable = False
    return view
