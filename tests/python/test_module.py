import copy
import importlib
import pickle
import sys

import pytest

import _vorn
from conftest import MCMC_ATTRIBUTES


def test_docstring():
    assert _vorn.__doc__ == "vorn consolidated bindings (thin wrapper over native C++)"


def test_contents_in_registration_order():
    own = [name for name in vars(_vorn) if not name.startswith("__")]
    assert own == ["MCMC", "FitResult", "fit_backend", "log_posterior_predictive_at_point"]
    names = list(vars(_vorn))
    assert names.index("__doc__") < names.index("MCMC")


@pytest.mark.parametrize(
    "cls, members",
    [
        (
            _vorn.MCMC,
            ["__init__", *MCMC_ATTRIBUTES, "MCMC_sweep", "check_state_bookkeeping"],
        ),
        (
            _vorn.FitResult,
            [
                "mdl_value",
                "mdl_partition",
                "summary",
                "samples_df",
                "consensus_partition",
                "coincidence_matrix",
                "log_posterior_predictive",
            ],
        ),
    ],
)
def test_class_members_in_registration_order(cls, members):
    registered = [name for name in vars(cls) if name in members]
    assert registered == members
    assert cls.__doc__ is None


@pytest.mark.parametrize(
    "function, first_line",
    [
        (_vorn.fit_backend, "fit_backend(num_nodes: "),
        (_vorn.log_posterior_predictive_at_point, "log_posterior_predictive_at_point(num_nodes: "),
        (_vorn.MCMC.MCMC_sweep, "MCMC_sweep(self: _vorn.MCMC, beta: "),
        (_vorn.FitResult.samples_df, "samples_df(self: _vorn.FitResult)"),
    ],
)
def test_callables_carry_only_their_generated_signature(function, first_line):
    assert function.__doc__.startswith(first_line)
    assert function.__doc__.strip().count("\n") == 0


def test_reimport_returns_the_same_module_without_running_the_body_again(monkeypatch):
    mcmc_class = _vorn.MCMC
    monkeypatch.delitem(sys.modules, "_vorn")
    again = importlib.import_module("_vorn")
    assert again is _vorn
    assert again.MCMC is mcmc_class


def test_isolated_subinterpreters_are_refused():
    interpreters = pytest.importorskip("_interpreters")
    interpreter = interpreters.create()
    try:
        failure = interpreters.run_string(interpreter, "import _vorn")
    finally:
        interpreters.destroy(interpreter)
    assert failure.type.__name__ == "ImportError"
    assert "subinterpreters" in failure.msg


def test_no_pickling_copying_or_extra_attributes(triangles):
    neighbors, partition = triangles
    sampler = _vorn.MCMC(neighbors, partition, 2)
    for clone in (pickle.dumps, copy.copy, copy.deepcopy):
        with pytest.raises(TypeError):
            clone(sampler)
    with pytest.raises(AttributeError):
        sampler.extra = 1
    assert not hasattr(sampler, "__dict__")
    result = _vorn.fit_backend(3, [], sweeps=1, burn_sweeps=0)
    with pytest.raises(TypeError):
        pickle.dumps(result)
    with pytest.raises(AttributeError):
        result.extra = 1
