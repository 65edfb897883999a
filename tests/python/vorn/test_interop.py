import networkx as nx
import pytest

import vorn


@pytest.fixture
def karate_fit(karate):
    karate.add_edge(0, 0, weight=2.0)  # a self-loop, which modularity counts in its own way
    return vorn.fit(karate, chains=2, samples=20, sweeps=2, burn=50, seed=4, progress=False)


def test_communities_and_modularity_equal_networkx(karate, karate_fit):
    communities = karate_fit.communities
    assert communities == sorted(communities, key=len, reverse=True)
    assert set().union(*communities) == set(karate.nodes)
    assert {frozenset(group) for group in communities} == {
        frozenset(karate_fit.consensus_partition[lambda p, g=g: p == g].index)
        for g in karate_fit.consensus_partition.unique()
    }
    modularity = karate_fit.modularity
    for name, partition in (("consensus", karate_fit.consensus_partition), ("mdl", karate_fit.mdl_partition)):
        groups = [set(members) for members in partition.groupby(partition).groups.values()]
        assert modularity[name] == pytest.approx(
            nx.community.modularity(karate, groups, weight="weight"), abs=1e-12
        )


def test_groups_written_to_networkx(karate, karate_fit):
    assert karate_fit.to_networkx(karate) is karate
    assert nx.get_node_attributes(karate, "group") == karate_fit.consensus_partition.to_dict()
    made = karate_fit.to_networkx(name="block", partition="mdl")
    assert nx.get_node_attributes(made, "block") == karate_fit.mdl_partition.to_dict()
    assert made.size(weight="weight") == pytest.approx(karate.size(weight="weight"))
    with pytest.raises(ValueError, match="node 'stranger' of the graph is not in the fit"):
        karate_fit.to_networkx(nx.Graph([("stranger", 0)]))


def test_igraph_clustering(karate_fit):
    igraph = pytest.importorskip("igraph")
    clustering = karate_fit.to_igraph()
    assert isinstance(clustering, igraph.VertexClustering)
    assert clustering.membership == karate_fit.consensus_partition.tolist()
    assert clustering.graph.vs["name"] == karate_fit.nodes
    assert clustering.modularity == pytest.approx(karate_fit.modularity["consensus"], abs=1e-12)
    given = igraph.Graph(n=34, edges=[(0, 1)])
    assert karate_fit.to_igraph(given, partition="mdl").membership == karate_fit.mdl_partition.tolist()
