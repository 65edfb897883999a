from concurrent.futures import ThreadPoolExecutor

import pandas as pd
import pytest

import vorn
from vorn.agreement import adjusted_rand_index


def test_exact_number_of_groups_in_every_sample(karate, quick):
    fit = vorn.fit(karate, num_groups=3, **quick)
    assert set(fit.samples["num_groups"]) == {3}
    # Each chain's start is its agglomerative start brought to 3 groups,
    # drawn from its own seed, so a fit run on an executor has the same samples.
    with ThreadPoolExecutor(2) as pool:
        elsewhere = vorn.fit(karate, num_groups=3, executor=pool, **quick)
    assert elsewhere.samples.equals(fit.samples)


@pytest.mark.parametrize("seed", range(4))
def test_two_groups_of_the_karate_club_are_its_factions(karate, seed):
    # A random start with two groups gets stuck far from them (ARI near 0);
    # the agglomerative start merged down to two finds them. Under the count
    # reading: the Poisson reading of the club's weights, which "auto" picks,
    # scores the factions and the hubs apart within a nat of each other.
    fit = vorn.fit(karate, num_groups=2, seed=seed, progress=False, weights="count")
    factions = pd.Series({node: karate.nodes[node]["club"] for node in karate})
    assert adjusted_rand_index(fit.mdl_partition, factions) > 0.8


def test_exact_number_with_a_given_start(labelled_rows, quick):
    start = {label: label < "e" for u, v, _ in labelled_rows for label in (u, v)}
    fit = vorn.fit(labelled_rows, num_groups=2, initial_partition=start, **quick)
    assert fit.settings.initial_partition == (0, 0, 0, 0, 1, 1, 1, 1)
    with pytest.raises(ValueError, match="initial_partition has 2 groups, not the 3 of num_groups"):
        vorn.fit(labelled_rows, num_groups=3, initial_partition=start, **quick)


@pytest.mark.parametrize(
    "num_groups, message",
    [
        (0, "the fewest groups must be a whole number from 1"),
        (9, r"asks for up to 9 groups, but the graph has 8 nodes"),
        ((3, 2), "at least 3 groups but at most 2"),
        ((1, 2, 3), "a whole number or a \\(fewest, most\\) pair"),
        (2.0, "a whole number or a \\(fewest, most\\) pair"),
        # This sampler cannot keep a range.
        ((2, 4), "cannot keep the number of groups between 2 and 4: give num_groups=k"),
        ((None, 3), "between 1 and 3"),
    ],
)
def test_group_counts_refused(labelled_rows, quick, num_groups, message):
    with pytest.raises(ValueError, match=message):
        vorn.fit(labelled_rows, num_groups=num_groups, **quick)


def test_a_range_that_allows_everything_is_no_constraint(labelled_rows, quick):
    fit = vorn.fit(labelled_rows, num_groups=(None, None), **quick)
    assert fit.settings.num_groups is None
    assert fit.samples.equals(vorn.fit(labelled_rows, **quick).samples)
