import ast
from pathlib import Path

import pytest

import _vorn
from vorn import _engine

STUB = Path(_vorn.__file__).with_name("_vorn.pyi")
ENGINE_STUB = Path(_engine.__file__).with_name("_engine.pyi")


def stub_functions(stub=STUB):
    tree = ast.parse(stub.read_text())
    found = {}
    for node in tree.body:
        if isinstance(node, ast.FunctionDef):
            found[node.name] = node
        elif isinstance(node, ast.ClassDef):
            for member in node.body:
                if isinstance(member, ast.FunctionDef):
                    found[f"{node.name}.{member.name}"] = member
    return found


def stub_parameters(function):
    """Names and defaults, with "*" before the keyword-only ones as the binding layer writes it."""
    arguments = [a.arg for a in function.args.args if a.arg != "self"]
    defaults = [ast.literal_eval(d) for d in function.args.defaults]
    parameters = list(zip(arguments, [None] * (len(arguments) - len(defaults)) + defaults))
    if function.args.kwonlyargs:
        parameters.append(("*", None))
    for argument, default in zip(function.args.kwonlyargs, function.args.kw_defaults):
        parameters.append((argument.arg, None if default is None else ast.literal_eval(default)))
    return parameters


def top_level_split(text):
    """Splits at the commas that are not inside brackets."""
    parts, depth, current = [], 0, ""
    for char in text:
        depth += (char == "[") - (char == "]")
        if char == "," and depth == 0:
            parts.append(current.strip())
            current = ""
        else:
            current += char
    return parts + [current.strip()]


def runtime_parameters(callable_):
    """Names and defaults from the signature line the binding layer generates."""
    signature = callable_.__doc__.splitlines()[0]
    inside = signature[signature.index("(") + 1 : signature.rindex(") ->")]
    parameters = []
    for parameter in top_level_split(inside):
        name, _, default = parameter.partition(" = ")
        name = name.split(":")[0]
        if name != "self":
            parameters.append((name, ast.literal_eval(default) if default else None))
    return parameters


@pytest.mark.parametrize(
    "name, runtime",
    [
        ("fit_backend", _vorn.fit_backend),
        ("log_posterior_predictive_at_point", _vorn.log_posterior_predictive_at_point),
        ("MCMC.__init__", _vorn.MCMC.__init__),
        ("MCMC.MCMC_sweep", _vorn.MCMC.MCMC_sweep),
        ("MCMC.check_state_bookkeeping", _vorn.MCMC.check_state_bookkeeping),
        ("FitResult.log_posterior_predictive", _vorn.FitResult.log_posterior_predictive),
    ],
)
def test_installed_stub_matches_the_module(name, runtime):
    assert stub_parameters(stub_functions()[name]) == runtime_parameters(runtime)


def stub_constants(stub):
    tree = ast.parse(stub.read_text())
    return {node.target.id for node in tree.body if isinstance(node, ast.AnnAssign) and node.simple}


def test_engine_stub_is_installed_beside_the_module_and_names_every_function():
    public = {name for name in dir(_engine) if not name.startswith("_")}
    constants = stub_constants(ENGINE_STUB)
    assert set(stub_functions(ENGINE_STUB)) | constants == public
    # The exported tables are tuples, the thresholds numbers.
    assert all(isinstance(getattr(_engine, name), (tuple, float)) for name in constants)


@pytest.mark.parametrize(
    "name",
    ["fit_chains", "fit_result_arrays", "restore_fit_result", "descend", "rhat", "ess", "agreement_report"],
)
def test_engine_stub_matches_the_module(name):
    assert stub_parameters(stub_functions(ENGINE_STUB)[name]) == runtime_parameters(getattr(_engine, name))
