import io
import warnings

import networkx as nx
import pytest

import vorn


@pytest.fixture(autouse=True)
def quiet_about_convergence():
    """The short chains of these tests rarely agree; the tests that check the
    warning catch it explicitly."""
    warnings.simplefilter("ignore", vorn.ConvergenceWarning)


def two_cliques_edges():
    """Two labelled 4-cliques joined by one heavy edge, as (u, v, w) rows."""
    left, right = ["ann", "bob", "cy", "dee"], ["eve", "fay", "gus", "hal"]
    rows = []
    for group in (left, right):
        rows += [(a, b, 2.0) for i, a in enumerate(group) for b in group[i + 1 :]]
    return rows + [("dee", "eve", 3.0)]


@pytest.fixture
def labelled_rows():
    return two_cliques_edges()


@pytest.fixture
def karate():
    return nx.karate_club_graph()


@pytest.fixture
def quick():
    """Short chains: these tests check plumbing and exact agreement, not
    mixing; weights as counts, as the native module reads them."""
    return dict(chains=2, samples=6, sweeps=2, burn=3, progress=False, weights="count")


class TerminalBuffer(io.StringIO):
    """A text buffer that says it is a terminal, where the progress line is drawn."""

    def isatty(self):
        return True


@pytest.fixture
def make_terminal():
    """Makes terminal buffers (set as sys.stderr in the test itself: the
    output capture replaces it between a fixture and its test)."""
    return TerminalBuffer
