"""Generated hostile arguments for every entry point of the module.

Each generated call runs in a child process (child_runner.py). It passes when
the call returns or raises an ordinary Python exception; it fails when the
child dies (segfault, abort, exit, sanitizer report) or hangs. Most arguments
of a case are valid and a few are hostile, so that the calls get past the
argument conversion into the native checks and computations. Requests that
are valid but long are interrupted by the worker after a short budget, and
allocations are capped per child, so every case ends quickly.

The number of cases per entry point is VORN_HOSTILE_EXAMPLES (default 1000);
the generation is derandomised, so a run is reproducible.
"""

import json
import os
import time

import pytest
from child_runner import CaseRunner, Src, call_source, render
from hypothesis import HealthCheck, given, settings
from hypothesis import strategies as st

EXAMPLES = int(os.environ.get("VORN_HOSTILE_EXAMPLES", "1000"))
HOSTILE = settings(
    max_examples=EXAMPLES,
    deadline=None,
    derandomize=True,
    database=None,
    suppress_health_check=list(HealthCheck),
)

nan = float("nan")
inf = float("inf")

# ---------------------------------------------------------------- leaves


def mostly(valid, hostile):
    """Three parts valid, one part hostile."""
    return st.one_of(valid, valid, valid, hostile)


WRONG_TYPES = st.sampled_from(
    [
        Src("None"),
        Src("object()"),
        Src("Raising()"),
        Src("WrongResult()"),
        "3",
        b"3",
        2.5,
        [],
        {},
        Src("np.array([1, 2])"),
        Src("1j"),
    ]
)
BIG_INTS = st.sampled_from([2**31 - 1, -(2**31), 2**31, -(2**31) - 1, 2**63, -(2**64), 10**30])


def int_forms(values):
    """The same integers written as the kinds of object an int parameter accepts."""
    return st.one_of(
        values,
        values,
        values,
        values.map(lambda v: Src(f"Index({v})")),
        values.map(lambda v: Src(f"IntOnly({v})")),
        values.map(lambda v: Src(f"np.int64({v})")),
        st.sampled_from([True, False]),
    )


def hostile_int(small):
    return st.one_of(
        small, st.integers(-(2**31), 2**31 - 1), BIG_INTS, WRONG_TYPES, st.sampled_from([0, -1, 1.0, nan])
    )


SPECIAL_FLOATS = st.sampled_from(
    [nan, inf, -inf, 0.0, -0.0, 1e-300, 1e300, -1e300, 5e-324, 2.0**31, -1.0, 0.5, 2.5, 1.0]
)


def hostile_float():
    return st.one_of(
        SPECIAL_FLOATS,
        st.floats(),
        WRONG_TYPES.filter(lambda v: not isinstance(v, float)),
        st.sampled_from([Src("FloatOnly(0.25)"), Src("np.float32(0.5)"), Src("10**400")]),
    )


FLAGS = st.sampled_from([True, False, None, 0, 1, Src("np.bool_(True)"), 2.0])
HOSTILE_FLAGS = st.one_of(FLAGS, WRONG_TYPES, st.sampled_from(["no", [True], Src("Raising()")]))


def as_container(items):
    """A list of items in one of the container forms a list parameter accepts."""
    return st.sampled_from(["list", "list", "list", "tuple", "generator"]).map(
        lambda form: (
            items if form == "list" else tuple(items) if form == "tuple" else Src(f"gen({source(items)})")
        )
    )


def source(value):
    """Source text of a value built from plain data and Src leaves without setup."""
    setup = []
    text = render(value, setup)
    assert not setup
    return text


def hostile_list(items):
    """A list parameter given as something that is not quite a list of items."""
    return st.one_of(
        WRONG_TYPES,
        st.sampled_from(["", "abc", b"abc", Src("range(3)"), Src("iter([0, 1])"), Src("{0: 1}")]),
        items.map(lambda xs: Src(f"LyingSequence({source(xs)}, {len(xs) + 3})")),
        items.map(lambda xs: Src(f"raising_gen({source(xs)})")),
        items.map(lambda xs: Src("_owner", f"_owner = {source(xs)}\n_owner.append(Clearing(_owner))")),
    )


# ---------------------------------------------------------------- graphs

NODE_COUNTS = st.integers(1, 8)
VALID_WEIGHTS = st.one_of(
    st.just(1.0), st.just(1.0), st.sampled_from([1, 2, 3, 0.0, 0.5, 0.4, 2.5, 1e-300, 7.0]), st.floats(0, 10)
)
# Fractional test weights often make a block weight whose double is odd, which
# scoring refuses; mostly whole ones get further.
TEST_WEIGHTS = st.one_of(
    st.just(1.0), st.sampled_from([1, 2, 3, 0.0, 4.0]), st.sampled_from([0.5, 2.5, 1e-300])
)
FIT_WEIGHTS = st.one_of(VALID_WEIGHTS, st.sampled_from([nan, inf, -inf]))  # taken as 1.0
HOSTILE_WEIGHTS = st.one_of(hostile_float(), st.sampled_from([-1.0, -0.5, 2.0**31, 1e10, 2**40]))


def node_index(num_nodes):
    return st.integers(0, num_nodes - 1)


def hostile_index(num_nodes):
    return st.one_of(
        st.sampled_from([num_nodes, -1, num_nodes + 1, 2**31 - 1, -(2**31)]),
        hostile_int(st.integers(-2, num_nodes + 2)),
    )


def chance(draw, rate):
    """True with the given rate; False is what the generation shrinks to."""
    return draw(st.integers(0, 99)) >= 100 * (1 - rate)


@st.composite
def edge_lists(draw, num_nodes, weights=FIT_WEIGHTS, hostile_rate=0.0, even_loops=False):
    """Edges among num_nodes nodes; with hostile_rate > 0 some edges are broken.
    With even_loops, self-loops carry even whole weights, which scoring needs."""
    edges = []
    for _ in range(draw(st.integers(0, 12))):
        u = draw(node_index(num_nodes))
        v = draw(st.one_of(node_index(num_nodes), st.just(u)))  # self-loops are common
        edge = (u, v, draw(weights))
        if even_loops and u == v:
            edge = (u, v, 2.0 * draw(st.integers(0, 3)))
        if chance(draw, hostile_rate):
            edge = draw(
                st.one_of(
                    st.tuples(hostile_index(num_nodes), node_index(num_nodes), weights),
                    st.tuples(node_index(num_nodes), hostile_index(num_nodes), weights),
                    st.tuples(node_index(num_nodes), node_index(num_nodes), HOSTILE_WEIGHTS),
                    st.sampled_from(
                        [
                            (0, 1),
                            (0, 1, 1.0, 1.0),
                            (),
                            "abc",
                            None,
                            3,
                            {0: 1},
                            Src("np.array([0, 1, 1.0])"),
                            Src("(0.0, 1, 1.0)"),
                            Src("[Index(0), IntOnly(1), FloatOnly(1.0)]"),
                        ]
                    ),
                )
            )
        elif draw(st.booleans()):
            edge = list(edge)
        edges.append(edge)
    if edges and chance(draw, 0.1):
        edges = edges * draw(st.sampled_from([2, 1000]))  # many duplicates
    return edges


def hostile_edges(num_nodes):
    return st.one_of(
        edge_lists(num_nodes, hostile_rate=0.5),
        hostile_list(edge_lists(num_nodes)),
        st.sampled_from([Src("[(0, 1, 1.0)] * 200000"), Src("[(0, 0, 2.0)] * 100000")]),
    )


# ---------------------------------------------------------------- fit_backend

MODELS = [
    "vorn",
    "general_canonical",
    "general_unified",
    "simple_vorn",
    "general_vorn",
    "hybrid_vorn",
    "planted_partition",
    "traditional_SBM",
    "traditional_DCSBM",
    "traditional_GDCSBM",
    "microcanonical_SBM",
    "microcanonical_DCSBM",
]


@st.composite
def model_names(draw):
    name = draw(st.sampled_from(MODELS))
    name = "".join(c.upper() if draw(st.booleans()) else c for c in name) if draw(st.booleans()) else name
    form = draw(st.sampled_from(["str", "str", "bytes", "bytearray"]))
    if form == "bytes":
        return name.encode()
    if form == "bytearray":
        return Src(f"bytearray({name.encode()!r})")
    return name


HOSTILE_MODELS = st.one_of(
    st.text(max_size=20),
    st.binary(max_size=20),
    WRONG_TYPES,
    st.sampled_from(
        [
            "",
            " vorn",
            "vorn ",
            "vorn\x00",
            "VORN\x00x",
            "\ud800",
            b"\xff\xfe",
            Src("'v' * 10**6"),
            Src("bytearray(b'vorn') * 3"),
            "ｖｏｒｎ",
            "vorn\n",
        ]
    ),
)

SCHEDULE = ["sweeps", "burn_sweeps", "num_chains", "samples_per_chain", "thinning"]
SCHEDULE_VALID = {
    "sweeps": st.integers(1, 3),
    "burn_sweeps": st.integers(0, 3),
    "num_chains": st.integers(1, 3),
    "samples_per_chain": st.integers(1, 3),
    "thinning": st.integers(1, 3),
}
# Valid but large: interrupted by the budget (the chains stop after a sweep),
# or refused for the memory they would take.
SCHEDULE_LARGE = {name: st.sampled_from([2**31 - 1, 2**30, 10**6]) for name in SCHEDULE}
SCHEDULE_LARGE["num_chains"] = st.sampled_from([2**31 - 1, 2**30, 1000, 64])


def fit_argument_strategies(num_nodes):
    """Valid and hostile strategies for the arguments fit_backend and fit_chains share."""
    valid = {
        "num_nodes": int_forms(st.just(num_nodes)),
        "edges": st.booleans()
        .flatmap(lambda even: edge_lists(num_nodes, even_loops=even))
        .flatmap(as_container),
        "model": model_names(),
        "degree_correction": FLAGS,
        **{name: int_forms(values) for name, values in SCHEDULE_VALID.items()},
        "seed": int_forms(st.one_of(st.integers(-5, 5), st.sampled_from([2**31 - 1, -(2**31)]))),
        "show_progress": st.sampled_from([False] * 19 + [True]),
        "initial_partition": st.one_of(
            st.just([]),
            st.just(()),
            st.lists(st.integers(-3, 2 * num_nodes), min_size=num_nodes, max_size=num_nodes),
            st.lists(st.sampled_from([0, 2**31 - 1, -(2**31), 7]), min_size=num_nodes, max_size=num_nodes),
        ),
        "num_groups_fixed": FLAGS,
        "store_posterior_predictive_data": FLAGS,
    }
    hostile = {
        # Beyond the memory cap, or large but quick to sweep: a sweep cannot be
        # interrupted, and one over a million nodes takes a minute.
        "num_nodes": st.one_of(
            hostile_int(st.integers(-2, 10)), st.sampled_from([0, 2**31 - 1, 2**30, 3000])
        ),
        "edges": hostile_edges(num_nodes),
        "model": HOSTILE_MODELS,
        "degree_correction": HOSTILE_FLAGS,
        **{name: st.one_of(hostile_int(st.integers(-3, 0)), SCHEDULE_LARGE[name]) for name in SCHEDULE},
        "seed": hostile_int(st.integers(-5, 5)),
        "show_progress": HOSTILE_FLAGS,
        "initial_partition": st.one_of(
            hostile_list(st.lists(st.integers(0, 3), min_size=num_nodes, max_size=num_nodes)),
            st.lists(st.integers(0, 3), max_size=num_nodes + 3),
            st.lists(hostile_int(st.integers(-3, 3)), min_size=num_nodes, max_size=num_nodes),
            st.just(Src(f"list(range({num_nodes}))")),
        ),
        "num_groups_fixed": HOSTILE_FLAGS,
        "store_posterior_predictive_data": HOSTILE_FLAGS,
    }
    return valid, hostile


@st.composite
def fit_backend_calls(draw):
    valid, hostile = fit_argument_strategies(draw(NODE_COUNTS))
    return call_source("_vorn.fit_backend", draw(arguments(valid, hostile)), ["touch_fit(result)"])


MOVES = st.sampled_from(["merge_split", "fit_backend"])
HOSTILE_MOVES = st.one_of(
    WRONG_TYPES,
    st.text(max_size=12),
    st.sampled_from(
        [
            "",
            "MERGE_SPLIT",
            "merge_split ",
            "merge_split\x00",
            b"merge_split",
            "\ud800",
            Src("bytearray(b'fit_backend')"),
            Src("'m' * 10**6"),
        ]
    ),
)
PROGRESS = st.sampled_from(
    [None, None, Src("lambda phase, done, total: None"), Src("lambda *a: Raising()"), Src("lambda *a: a")]
)
HOSTILE_PROGRESS = st.one_of(
    WRONG_TYPES,
    st.sampled_from(
        [
            Src("raising_progress"),
            Src("progress_failing_at(2)"),
            Src("lambda: None"),
            Src("lambda *a: 1 / 0"),
            Src("nested_fit_progress"),
            Src("_vorn.MCMC"),
            Src("_vorn.FitResult"),
            "abc",
            3,
            Src("print.__self__"),
        ]
    ),
)

# fit_chains' stop callable, polled while the chains run: raising stops them.
STOP = st.sampled_from([None, None, Src("lambda: None"), Src("lambda: Raising()")])
HOSTILE_STOP = st.one_of(
    WRONG_TYPES,
    st.sampled_from(
        [
            Src("lambda: 1 / 0"),
            Src("lambda x: None"),
            Src("lambda: nested_fit_progress('sampling', 0, 0)"),
            Src("_vorn.FitResult"),
            "abc",
        ]
    ),
)


# fit_chains reads its edges from two arrays: ends (m x 2 integers) and weights (m reals).
END_DTYPES = st.sampled_from(["np.int64", "np.int32", "np.uint16", "'>i8'", "np.intp"])
WEIGHT_DTYPES = st.sampled_from(["np.float64", "np.float32", "np.int64", "'>f8'", "np.uint8"])
# Layouts that keep the rows: copies, transposed storage, strided and reversed views.
LAYOUTS = st.sampled_from(
    ["{}", "{}", "np.asfortranarray({})", "{}[::-1]", "np.repeat({}, 2, axis=0)[::2]", "{}.copy()"]
)


def edge_array_strategies(num_nodes, edges, repeat=1):
    """Valid and hostile strategies for fit_chains' ends and weights, built on
    one edge list so that valid ones agree in length. The arrays hold the list
    `repeat` times over, written as a tiling: a literal of millions of rows
    would cost the child's compiler gigabytes and tens of seconds, which no
    budget can interrupt."""
    pairs = [[u, v] for u, v, _ in edges]
    weights = [float(w) for _, _, w in edges]
    m = len(edges) * repeat

    def end_array(dtype):
        array = f"np.array({pairs!r}, dtype={dtype}).reshape(-1, 2)"
        return array if repeat == 1 else f"np.tile({array}, ({repeat}, 1))"

    def weight_array(dtype):
        array = f"np.array({weights!r}, dtype={dtype})"
        return array if repeat == 1 else f"np.tile({array}, {repeat})"

    def repeated_list(items):
        return Src(f"{source(items)} * {repeat}") if repeat > 1 else items

    valid = {
        "ends": st.tuples(END_DTYPES, LAYOUTS).map(lambda form: Src(form[1].format(end_array(form[0])))),
        "weights": st.tuples(WEIGHT_DTYPES, LAYOUTS).map(
            lambda form: (
                Src(form[1].format(weight_array(form[0])))
                if form[0] in ("np.float64", "np.float32", "'>f8'")
                else Src(form[1].format(f"np.ones({m}, dtype={form[0]})"))
            )
        ),
    }
    index_values = [num_nodes, -1, 2**31 - 1, 2**31, 2**40, -(2**63), 2**63 - 1]
    hostile = {
        "ends": st.one_of(
            WRONG_TYPES,
            st.just(repeated_list(pairs)),
            st.sampled_from(["float", "bool", "object", "complex", "np.float16"]).map(
                lambda dtype: Src(end_array(dtype))
            ),
            st.sampled_from(
                [
                    f"{end_array('np.int64')}.reshape(-1)",
                    f"{end_array('np.int64')}.T",
                    f"np.zeros(({m}, 3), dtype=np.int64)",
                    f"np.zeros(({m}, 2, 1), dtype=np.int64)",
                    f"np.zeros(({m + 1}, 2), dtype=np.int64)",
                    "np.empty((0, 2), dtype=np.int64)",
                    f"np.full(({m}, 2), 2**64 - 1, dtype=np.uint64)",
                    f"np.broadcast_to(np.array([[0, {num_nodes}]]), ({m}, 2))",
                    f"np.ma.masked_array(np.zeros(({m}, 2), dtype=np.int64), mask=True)",
                    f"np.zeros(({m}, 2), dtype=[('a', np.int64)])",
                    "np.int64(0)",
                ]
            ).map(Src),
            st.sampled_from(index_values).map(
                lambda value: Src(f"np.full(({m}, 2), {value}, dtype=np.int64)")
            ),
        ),
        "weights": st.one_of(
            WRONG_TYPES,
            st.just(repeated_list(weights)),
            st.sampled_from([nan, inf, -inf, -1.0, -0.0, 1e308, 2.0**31, 5e-324, 1e10]).map(
                lambda value: Src(f"np.full({m}, {source(value)})")
            ),
            st.sampled_from(
                [
                    f"np.ones({m + 1})",
                    f"np.ones(({m}, 1))",
                    "np.ones(0)",
                    f"np.ones({m}, dtype=complex)",
                    f"np.ones({m}, dtype=object)",
                    f"np.ones({m}, dtype=bool)",
                    f"np.ones({m}, dtype=np.float16)",
                    f"np.array(['1'] * {m})",
                    f"np.broadcast_to(np.float64(2.0**40), ({m},))",
                ]
            ).map(Src),
        ),
    }
    return valid, hostile


@st.composite
def fit_chains_calls(draw):
    num_nodes = draw(NODE_COUNTS)
    valid, hostile = fit_argument_strategies(num_nodes)
    del valid["show_progress"], hostile["show_progress"], valid["edges"], hostile["edges"]
    edges = draw(edge_lists(num_nodes, weights=VALID_WEIGHTS, even_loops=draw(st.booleans())))
    # Many duplicates: with those edge_lists makes, up to 12 million rows.
    repeat = draw(st.sampled_from([2, 1000])) if edges and chance(draw, 0.1) else 1
    valid_arrays, hostile_arrays = edge_array_strategies(num_nodes, edges, repeat)
    valid.update(valid_arrays)
    hostile.update(hostile_arrays)
    # Partitions that fix the number of groups at an odd value.
    hostile["initial_partition"] = st.one_of(
        hostile["initial_partition"],
        st.sampled_from(
            [[0] * num_nodes, list(range(num_nodes)), [5] * num_nodes, [2 * i for i in range(num_nodes)]]
        ),
    )
    valid.update(moves=MOVES, progress=PROGRESS, stop=STOP)
    hostile.update(moves=HOSTILE_MOVES, progress=HOSTILE_PROGRESS, stop=HOSTILE_STOP)
    return call_source(
        "_engine.fit_chains",
        draw(arguments(valid, hostile)),
        ["touch_fit(result)", "_engine.fit_result_arrays(result)"],
    )


@st.composite
def descend_calls(draw):
    """A partition lowered at a parameter point: the graph and partition
    arguments are fit_chains', the point a sample's five parameters."""
    num_nodes = draw(NODE_COUNTS)
    valid, hostile = fit_argument_strategies(num_nodes)
    edges = draw(edge_lists(num_nodes, weights=VALID_WEIGHTS, even_loops=draw(st.booleans())))
    valid_arrays, hostile_arrays = edge_array_strategies(num_nodes, edges)
    shares = st.one_of(st.sampled_from([0.0, 0.5, 1.0, 1e-300]), st.floats(0, 1))
    valid = {
        "num_nodes": valid["num_nodes"],
        **valid_arrays,
        "partition": partitions(num_nodes),
        "density_in": st.one_of(st.sampled_from([0.1, 1e-300, 3.0]), st.floats(1e-3, 10)),
        "density_out": st.one_of(st.sampled_from([0.1, 1e-300, 3.0]), st.floats(1e-3, 10)),
        "variation_in": shares,
        "variation_out": shares,
        "degree_correction_value": shares,
        "model": valid["model"],
        "degree_correction": FLAGS,
        "keep_num_groups": FLAGS,
        "seed": valid["seed"],
    }
    hostile = {
        "num_nodes": hostile["num_nodes"],
        **hostile_arrays,
        "partition": st.one_of(hostile["initial_partition"], st.just([])),
        "density_in": HOSTILE_DENSITIES,
        "density_out": HOSTILE_DENSITIES,
        "variation_in": HOSTILE_VARIATIONS,
        "variation_out": HOSTILE_VARIATIONS,
        "degree_correction_value": HOSTILE_VARIATIONS,
        "model": HOSTILE_MODELS,
        "degree_correction": HOSTILE_FLAGS,
        "keep_num_groups": HOSTILE_FLAGS,
        "seed": hostile["seed"],
    }
    return call_source(
        "_engine.descend",
        draw(arguments(valid, hostile)),
        ["touch_fit(result)", "_engine.fit_result_arrays(result)"],
    )


# ---------------------------------------------------------------- restore_fit_result

PER_SAMPLE = [
    "chain_id",
    "num_groups",
    "density_in",
    "density_out",
    "variation_in",
    "variation_out",
    "degree_correction",
    "H_b",
    "H_M",
    "H_k",
    "H_A_G_k_M_b",
    "H_A_G_b",
    "description_length",
    "concentration_in",
    "concentration_out",
    "degree_correction_concentration",
]
ARRAY_NAMES = [*PER_SAMPLE, "partition", "node_counts", "edge_counts", "training_degrees"]
BAD_VALUES = st.sampled_from(
    [-1, 0, 1, 2**31 - 1, 2**31, -(2**31) - 1, -(2**63), 2**63 - 1, 10**6, nan, inf, -inf, 1e300, 0.5]
)


@st.composite
def array_breakages(draw):
    """A statement that spoils the arrays `a` of a real result."""
    name = draw(st.sampled_from(ARRAY_NAMES))
    item = f"a[{name!r}]"
    return draw(
        st.one_of(
            st.just(f"a.pop({name!r}, None)"),
            st.sampled_from([None, "abc", [1, 2], Src("object()"), Src("Raising()"), 3, 2.5, Src("{}")]).map(
                lambda value: f"{item} = {source(value)}"
            ),
            st.sampled_from(
                [
                    "float64",
                    "float32",
                    "int8",
                    "int16",
                    "uint8",
                    "uint64",
                    "int64",
                    "bool",
                    "complex128",
                    "object",
                    "str",
                    "datetime64[s]",
                ]
            ).map(lambda dtype: f"{item} = np.asarray({item}).astype({dtype!r})"),
            st.sampled_from(
                [
                    f"{item}.tolist()",
                    f"{item}[:-1]",
                    f"np.concatenate([{item}, {item}[:1]])",
                    f"{item}.reshape(-1, 1)",
                    f"{item}[None]",
                    f"{item}.ravel()",
                    f"{item}[::-1]",
                    f"np.asfortranarray({item})",
                    f"{item}.T",
                    f"{item}[..., :0]",
                    f"np.empty(0, {item}.dtype)",
                    f"np.zeros({item}.shape, {item}.dtype)",
                    f"np.ones({item}.shape, {item}.dtype)",
                    f"{item}.astype(np.int64) + 2**40",
                    f"np.broadcast_to({item}[:1], {item}.shape)",
                ]
            ).map(lambda expression: f"{item} = {expression}"),
            BAD_VALUES.map(
                lambda value: (
                    f"{item} = {item}.astype(np.result_type({item}, type({source(value)})))\n"
                    f"if {item}.size: {item}.flat[{draw(st.integers(-3, 3))} % {item}.size]"
                    f" = {source(value)}"
                )
            ),
            # Consistent in itself, refused or accepted as a whole.
            st.sampled_from(
                [
                    "a['edge_counts'] = a['edge_counts'].copy()\nif a['edge_counts'].size > 1:"
                    " a['edge_counts'][1] += 1",
                    "a.pop('node_counts', None), a.pop('edge_counts', None)",
                    "a['training_degrees'] = a['training_degrees'][:0]",
                    "a = {k: v[:0] for k, v in a.items() if k != 'training_degrees'} | {'training_degrees': "
                    "a['training_degrees']}",
                    "a['partition'] = a['partition'] * 0\na['num_groups'] = a['num_groups'] * 0 + 1\n"
                    "a.pop('node_counts', None), a.pop('edge_counts', None)",
                    "a['num_groups'] = a['num_groups'] + 1\na.pop('node_counts', None), a.pop('edge_counts', None)",
                    "a['num_groups'] = a['num_groups'] * 0 + a['partition'].shape[1]\n"
                    "a.pop('node_counts', None), a.pop('edge_counts', None)",
                ]
            ),
        )
    )


@st.composite
def restore_fit_result_calls(draw):
    """A real small fit taken apart, spoiled and put back together."""
    num_nodes = draw(NODE_COUNTS)
    edges = draw(edge_lists(num_nodes, weights=TEST_WEIGHTS, even_loops=True))
    fit = call_source(
        "_engine.fit_chains",
        {
            "num_nodes": num_nodes,
            "ends": Src(f"np.array({[[u, v] for u, v, _ in edges]!r}, dtype=np.int64).reshape(-1, 2)"),
            "weights": Src(f"np.array({[float(w) for _, _, w in edges]!r})"),
            "sweeps": 1,
            "burn_sweeps": draw(st.integers(0, 1)),
            "num_chains": draw(st.integers(1, 2)),
            "samples_per_chain": draw(st.integers(1, 3)),
            "seed": draw(st.integers(0, 100)),
            "degree_correction": draw(st.booleans()),
            "moves": draw(MOVES),
            "store_posterior_predictive_data": draw(st.sampled_from([True, True, False])),
        },
    )
    steps = [fit.replace("result = ", "fitted = ", 1), "a = dict(_engine.fit_result_arrays(fitted))"]
    # A step may refer to an array an earlier one removed: a KeyError then ends the case early.
    steps += draw(st.lists(array_breakages(), min_size=1, max_size=2))
    arrays = draw(
        st.sampled_from(
            [Src("a")] * 30 + [Src("list(a.items())"), Src("PlainMapping(a)"), None, Src("np.array([1])")]
        )
    )
    count = draw(st.one_of(*[st.just(num_nodes)] * 4, hostile_int(st.integers(-1, num_nodes + 2))))
    restore = call_source(
        "_engine.restore_fit_result",
        {"num_nodes": count, "arrays": arrays},
        ["touch_fit(result)", "_engine.fit_result_arrays(result)"],
    )
    return "\n".join([*steps, restore])


@st.composite
def arguments(draw, valid, hostile):
    """Valid values for all names but a few, which get hostile ones."""
    names = list(valid)
    spoiled = draw(st.lists(st.sampled_from(names), max_size=2, unique=True))
    chosen = {name: draw(hostile[name] if name in spoiled else valid[name]) for name in names}
    if chance(draw, 0.03):
        chosen["unknown_keyword"] = 1
    elif chance(draw, 0.03):
        del chosen[draw(st.sampled_from(names))]
    return chosen


# ---------------------------------------------------------------- MCMC


@st.composite
def neighbor_maps(draw, num_nodes, hostile_rate=0.0):
    """Symmetric maps of a random graph (a self-loop once, at its node); with
    hostile_rate > 0 some entries are broken."""
    maps = [{} for _ in range(num_nodes)]
    for u, v, w in draw(edge_lists(num_nodes, weights=VALID_WEIGHTS, even_loops=True)):
        maps[u][v] = w
        maps[v][u] = w
    if chance(draw, hostile_rate):
        node = draw(node_index(num_nodes))
        breakage = draw(st.sampled_from(["key", "weight", "asymmetric", "short", "long", "entry"]))
        if breakage == "key":
            maps[node][draw(hostile_index(num_nodes))] = 1.0
        elif breakage == "weight":
            other = draw(node_index(num_nodes))
            w = draw(HOSTILE_WEIGHTS)
            maps[node][other] = w
            maps[other][node] = w
        elif breakage == "asymmetric":
            maps[node][draw(node_index(num_nodes))] = draw(VALID_WEIGHTS)
        elif breakage == "short":
            maps = maps[: draw(st.integers(0, num_nodes - 1))]
        elif breakage == "long":
            maps = maps + [{draw(st.integers(-3, 2**31 - 1)): draw(HOSTILE_WEIGHTS)}]
        else:
            maps[node] = draw(
                st.one_of(
                    WRONG_TYPES,
                    st.sampled_from(
                        [
                            Src("PlainMapping({0: 1.0})"),
                            Src("RaisingMapping({})"),
                            [1, 2],
                            "ab",
                            {0.5: 1.0},
                            {0: "w"},
                            {True: 1.0},
                            Src("{Index(0): FloatOnly(1.0)}"),
                        ]
                    ),
                )
            )
    form = draw(st.sampled_from(["list", "list", "tuple", "mapping"]))
    if form == "tuple":
        return tuple(maps)
    if form == "mapping":
        return [Src(f"PlainMapping({source(m)})") if isinstance(m, dict) else m for m in maps]
    return maps


@st.composite
def partitions(draw, num_nodes):
    """Labels 0..B-1 all in use, or (one time in four) with a gap."""
    labels = draw(st.lists(st.integers(0, num_nodes - 1), min_size=num_nodes, max_size=num_nodes))
    order = {label: index for index, label in enumerate(dict.fromkeys(labels))}
    labels = [order[label] for label in labels]
    if chance(draw, 0.25):
        labels = [label + 1 if label > 0 else 0 for label in labels]
    return labels


VARIATIONS = st.one_of(st.sampled_from([0.0, 0.5, 1.0, 0.25, 0.999999, 1e-300]), st.floats(0, 1))
HOSTILE_VARIATIONS = st.one_of(hostile_float(), st.sampled_from([-1e-300, 1.0000000001, -0.0]))
DENSITIES = st.one_of(st.sampled_from([-1.0, -1.0, 0.5, 0.1, 1e-300, 3.0]), st.floats(1e-3, 10))
HOSTILE_DENSITIES = st.one_of(hostile_float(), st.sampled_from([-inf, nan, inf, 1e308, 0.0, 5e-324, -5.0]))


def mcmc_arguments(num_nodes):
    valid = {
        "neighbors": neighbor_maps(num_nodes),
        "partition": partitions(num_nodes).flatmap(as_container),
        "num_groups": int_forms(st.integers(-2, 10)),
        "num_groups_fixed": FLAGS,
        "assortative": FLAGS,
        "variation_in": VARIATIONS,
        "variation_in_fixed": FLAGS,
        "variation_out": VARIATIONS,
        "variation_out_fixed": FLAGS,
        # Mostly below 1, where the degree term is a number and the sampler can sweep.
        "degree_correction": st.one_of(st.floats(0, 0.99), st.sampled_from([0.0, 0.5, 1.0])),
        "degree_correction_fixed": FLAGS,
        "seed": int_forms(st.one_of(st.integers(-5, 5), st.sampled_from([2**31 - 1, -(2**31)]))),
        "density_in": DENSITIES,
        "density_out": DENSITIES,
    }
    hostile = {
        "neighbors": st.one_of(
            neighbor_maps(num_nodes, hostile_rate=1.0), hostile_list(st.just([{}] * num_nodes))
        ),
        "partition": st.one_of(
            hostile_list(partitions(num_nodes)),
            st.lists(st.integers(-2, num_nodes + 2), max_size=num_nodes + 2),
            st.lists(hostile_int(st.integers(-2, num_nodes)), min_size=num_nodes, max_size=num_nodes),
            st.sampled_from(
                [
                    [],
                    Src(f"[0] * {num_nodes - 1} + [2**31 - 1]"),
                    Src("list(range(20000))"),
                    Src("[0] * 200000"),
                ]
            ),
        ),
        "num_groups": hostile_int(st.integers(-2, 10)),
        "num_groups_fixed": HOSTILE_FLAGS,
        "assortative": HOSTILE_FLAGS,
        "variation_in": HOSTILE_VARIATIONS,
        "variation_in_fixed": HOSTILE_FLAGS,
        "variation_out": HOSTILE_VARIATIONS,
        "variation_out_fixed": HOSTILE_FLAGS,
        "degree_correction": HOSTILE_VARIATIONS,
        "degree_correction_fixed": HOSTILE_FLAGS,
        "seed": hostile_int(st.integers(-5, 5)),
        "density_in": HOSTILE_DENSITIES,
        "density_out": HOSTILE_DENSITIES,
    }
    return arguments(valid, hostile)


@st.composite
def mcmc_calls(draw):
    chosen = draw(mcmc_arguments(draw(NODE_COUNTS)))
    # The self-check only in its repair mode: its check mode ends the process
    # on an inconsistent state by design (an empty group, for one).
    return call_source(
        "_vorn.MCMC",
        chosen,
        ["touch_mcmc(result)", "result.check_state_bookkeeping(False)", "touch_mcmc(result)"],
    )


BETAS = st.one_of(st.sampled_from([1.0, 1.0, 0.0, 0.5, 2.0, 100.0]), st.floats(0, 5))
HOSTILE_BETAS = st.one_of(hostile_float(), st.sampled_from([-1.0, -inf, nan, inf, 1e308, -1e308]))


@st.composite
def mcmc_sweep_calls(draw):
    """A sampler, then a few sweeps at assorted inverse temperatures."""
    chosen = draw(mcmc_arguments(draw(NODE_COUNTS)))
    after = ["touch_mcmc(result)"]
    for _ in range(draw(st.integers(1, 4))):
        beta = draw(mostly(BETAS, HOSTILE_BETAS))
        after += [f"result.MCMC_sweep({source(beta)})", "touch_mcmc(result)"]
        if chance(draw, 0.25):
            after.append("result.check_state_bookkeeping(False)")
    return call_source("_vorn.MCMC", chosen, after)


# ---------------------------------------------------------------- scoring

F_VALUES = st.one_of(st.sampled_from([None, 0.5, 1.0, 2.0]), st.floats(0, 10))
HOSTILE_F = st.one_of(hostile_float(), st.sampled_from([nan, inf, -inf, 0.0, -1.0]))


@st.composite
def log_posterior_predictive_calls(draw):
    """A quick fit, then its predictive score of hostile test edges."""
    num_nodes = draw(NODE_COUNTS)
    fit = call_source(
        "_vorn.fit_backend",
        {
            "num_nodes": num_nodes,
            "edges": draw(edge_lists(num_nodes, weights=TEST_WEIGHTS, even_loops=True)),
            "sweeps": 1,
            "burn_sweeps": draw(st.integers(0, 2)),
            "num_chains": draw(st.integers(1, 2)),
            "samples_per_chain": draw(st.integers(1, 3)),
            "seed": draw(st.integers(0, 100)),
            "degree_correction": draw(st.booleans()),
            "model": draw(st.sampled_from(MODELS)),
            "store_posterior_predictive_data": draw(st.sampled_from([True, True, True, False])),
        },
    )
    valid = {
        "test_edges": edge_lists(num_nodes, weights=TEST_WEIGHTS, even_loops=True).flatmap(as_container),
        "f": F_VALUES,
    }
    hostile = {"test_edges": hostile_edges(num_nodes), "f": HOSTILE_F}
    chosen = draw(arguments(valid, hostile))
    score = call_source("result.log_posterior_predictive", chosen).replace("result = ", "score = ", 1)
    return fit + "\n" + score


@st.composite
def log_posterior_predictive_at_point_calls(draw):
    num_nodes = draw(NODE_COUNTS)
    positive = st.one_of(st.sampled_from([0.5, 1.0, 0.1, 1e-12, 1e13, inf, 0.0]), st.floats(0, 100))
    valid = {
        "num_nodes": int_forms(st.just(num_nodes)),
        "train_edges": edge_lists(num_nodes, weights=VALID_WEIGHTS).flatmap(as_container),
        "test_edges": edge_lists(num_nodes, weights=TEST_WEIGHTS, even_loops=True).flatmap(as_container),
        "partition": st.one_of(
            partitions(num_nodes), st.lists(st.integers(0, 20), min_size=num_nodes, max_size=num_nodes)
        ),
        "density_in": positive,
        "density_out": positive,
        "concentration_in": positive,
        "concentration_out": positive,
        "degree_correction_concentration": positive,
        "f": positive,
    }
    hostile = {
        "num_nodes": st.one_of(hostile_int(st.integers(-2, 10)), st.sampled_from([0, 2**31 - 1])),
        "train_edges": st.one_of(edge_lists(num_nodes, weights=HOSTILE_WEIGHTS), hostile_edges(num_nodes)),
        "test_edges": st.one_of(edge_lists(num_nodes, weights=HOSTILE_WEIGHTS), hostile_edges(num_nodes)),
        "partition": st.one_of(
            hostile_list(partitions(num_nodes)),
            st.lists(st.integers(-2, num_nodes + 2), max_size=num_nodes + 2),
            st.lists(
                st.one_of(BIG_INTS, st.sampled_from([8191, 8192, -1, 10**6])),
                min_size=num_nodes,
                max_size=num_nodes,
            ),
        ),
        **{
            name: hostile_float()
            for name in [
                "density_in",
                "density_out",
                "concentration_in",
                "concentration_out",
                "degree_correction_concentration",
                "f",
            ]
        },
    }
    return call_source("_vorn.log_posterior_predictive_at_point", draw(arguments(valid, hostile)))


# ---------------------------------------------------------------- the tests


@pytest.fixture(scope="module")
def runner():
    runner = CaseRunner()
    yield runner
    runner.close()


# Set to a file name to keep every call and its outcome, for a look at what
# the generation reaches.
LOG = os.environ.get("VORN_HOSTILE_LOG")


def check(runner, code):
    began = time.monotonic()
    outcome = runner.run(code)
    if LOG:
        with open(LOG, "a") as log:
            log.write(
                json.dumps(
                    {
                        "code": code,
                        "outcome": outcome.describe(),
                        "seconds": round(time.monotonic() - began, 3),
                        "cpu": outcome.cpu,
                    }
                )
                + "\n"
            )
    assert outcome.sound, f"the call\n{code}\nended badly: {outcome.describe()}"


@HOSTILE
@given(code=fit_backend_calls())
def test_fit_backend(runner, code):
    check(runner, code)


@HOSTILE
@given(code=fit_chains_calls())
def test_fit_chains(runner, code):
    check(runner, code)


@HOSTILE
@given(code=descend_calls())
def test_descend(runner, code):
    check(runner, code)


@HOSTILE
@given(code=restore_fit_result_calls())
def test_restore_fit_result(runner, code):
    check(runner, code)


@HOSTILE
@given(code=mcmc_calls())
def test_mcmc_constructor(runner, code):
    check(runner, code)


@HOSTILE
@given(code=mcmc_sweep_calls())
def test_mcmc_sweep(runner, code):
    check(runner, code)


@HOSTILE
@given(code=log_posterior_predictive_calls())
def test_log_posterior_predictive(runner, code):
    check(runner, code)


@HOSTILE
@given(code=log_posterior_predictive_at_point_calls())
def test_log_posterior_predictive_at_point(runner, code):
    check(runner, code)
