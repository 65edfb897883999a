"""Saving a fit to a file and loading it back (`Fit.save`, `vorn.load`).

The file is a NumPy .npz archive: a zip of .npy arrays, read back with
`allow_pickle=False`, so it holds data only and any NumPy can read it:

- "vorn_format": UTF-8 JSON (as uint8 bytes) with "format": "vorn-fit",
  "version": 2, "nodes" (the node labels in the fit's order), "settings" (the
  model and schedule) and "has_block_counts";
- "edge_ends" (int64, m x 2) and "edge_weights" (float64, m): the training
  edges as node positions;
- one array per sample field: "chain_id", "num_groups", "partition" (samples x
  nodes), the parameters and description-length terms ("density_in", ...,
  "description_length") and the concentrations;
- "training_degrees" (empty for a fit whose chains ran on an executor);
- "node_counts" and "edge_counts" (each sample's group sizes and B x B block
  counts, flattened sample after sample), only in a fit loaded from a file
  that held them: scoring otherwise rebuilds them from the partitions;
- "descended_partition" (int64, nodes) and "descended_description_length"
  (float64, one value) when the MDL partition is the descent's outcome
  (`Fit.mdl_descended`); without them the MDL partition is the best sample.

Version 1 files may lack the descended MDL point even when one existed; they
load as they are.

Node labels round-trip when they are str, int, float (finite), bool, None or
tuples of these, nested at most MAX_LABEL_NESTING deep; saving a fit with
any other label raises ValueError.

A loaded fit is rebuilt as a native result, so its summaries, diagnostics,
plots and predictive scores are those of the original.

`load` trusts nothing in the file: before it decompresses an array it checks
that the member is one of the arrays above, that its .npy header declares a
plain numeric array of the shape the header's node count and the other
members' lengths imply, and that its sizes in the zip agree with that shape
and with what deflate can pack into the bytes the file has. A damaged or
foreign file is refused with ValueError before it can take much memory.

A pickled fit is the same arrays (`fit_arrays`), unpickled by `fit_from_arrays`
as `load` reads a file: an unpickled fit is the fit its saved file would load.
"""

from __future__ import annotations

import dataclasses
import errno
import json
import math
import os
import reprlib
import secrets
import stat
import zipfile
import zlib
from pathlib import Path

import numpy as np

from . import _engine, posterior
from .chains import NativeChains
from .descent import MdlPoint
from .edge_arrays import EdgeArrays
from .graphs import NodeIndex
from .settings import FitSettings
from .weight_models import WEIGHT_MODELS

FORMAT_NAME = "vorn-fit"
FORMAT_VERSION = 2
# Versions this vorn reads: their layouts differ only in what may be missing.
READABLE_VERSIONS = (1, FORMAT_VERSION)
_HEADER = "vorn_format"
_DESCENDED_PARTITION = "descended_partition"
_DESCENDED_VALUE = "descended_description_length"
_LABEL_TYPES = "str, int, float (finite), bool, None or tuples of these"
# Deeper tuple labels are refused: decoding them would exhaust the stack.
MAX_LABEL_NESTING = 32
# The arrays of a saved fit (see the module docstring); any other member is refused unread.
_ARRAY_NAMES = frozenset(
    {
        _HEADER,
        "edge_ends",
        "edge_weights",
        _DESCENDED_PARTITION,
        _DESCENDED_VALUE,
        "partition",
        "node_counts",
        "edge_counts",
        "training_degrees",
        *_engine.SAMPLE_FIELDS,
    }
)
# Deflate writes at least one byte per 1032 it packs: a member that claims to
# unpack to more than this many times its packed size is damaged.
_MOST_DEFLATE_RATIO = 1032
# Bytes of a .npy header NumPy reads by default; a saved fit's are ~130.
_MOST_NPY_HEADER = 10_000
# Windows would otherwise translate line ends in the archive.
_BINARY = getattr(os, "O_BINARY", 0)
# The process's open files, by descriptor, as links (Linux).
_OPEN_FILES = "/proc/self/fd"


def save(fit, path) -> None:
    """Write `fit` to `path` (see the module docstring for the layout)."""
    # A link is followed: the file it names is the one replaced.
    path = Path(path).resolve() if Path(path).is_symlink() else Path(path)
    if not path.parent.is_dir():
        raise FileNotFoundError(f"cannot save the fit to {path}: the folder {path.parent} does not exist")
    if path.is_dir():
        raise IsADirectoryError(f"cannot save the fit to {path}: it is a folder")
    existing = path.stat() if path.exists() else None
    if existing is not None and not stat.S_ISREG(existing.st_mode):
        raise ValueError(f"cannot save the fit to {path}: it exists and is not a regular file")
    # Write-protected by its mode (which the superuser's access check ignores) or by access.
    if existing is not None and not (existing.st_mode & 0o222 and os.access(path, os.W_OK)):
        raise PermissionError(errno.EACCES, f"cannot save the fit to {path}: the file is write-protected")
    arrays = fit_arrays(fit)
    # Written beside the target and moved over it, so a failure never leaves half a file.
    try:
        handle, temporary = _new_file_beside(path)
    except OSError as error:
        raise type(error)(
            error.errno, f"cannot save the fit to {path}: {error.strerror} in {path.parent}"
        ) from None
    try:
        with os.fdopen(handle, "wb") as file:
            np.savez_compressed(file, **arrays)
            file.flush()
            if existing is not None:
                os.fchmod(handle, stat.S_IMODE(existing.st_mode))
            if temporary is None:
                temporary = _linked_beside(path, handle)
        os.replace(temporary, path)
    except BaseException:
        if temporary is not None:
            os.unlink(temporary)
        raise


def fit_arrays(fit) -> dict:
    """The arrays a saved `fit` consists of (see the module docstring); a
    pickled fit is these arrays too, so it unpickles as it would load."""
    header = {
        "format": FORMAT_NAME,
        "version": FORMAT_VERSION,
        "nodes": [_encoded_label(label) for label in fit.nodes],
        "settings": _encoded_settings(fit.settings),
    }
    arrays = _sample_arrays(fit)
    header["has_block_counts"] = "edge_counts" in arrays
    arrays["edge_ends"] = fit.edge_ends
    arrays["edge_weights"] = fit.edge_weights
    if fit.mdl_descended:
        # Groups 0 .. K - 1, as the sampler numbers them.
        arrays[_DESCENDED_PARTITION] = fit.mdl_partition.to_numpy(dtype=np.int64) - 1
        arrays[_DESCENDED_VALUE] = np.array([fit.mdl_value])
    arrays[_HEADER] = np.frombuffer(json.dumps(header, allow_nan=False).encode(), dtype=np.uint8)
    return arrays


def _new_file_beside(path: Path) -> tuple[int, str | None]:
    """A new file in the folder of `path`, open for writing, with the
    permissions the user's umask gives any new file (mkstemp would make it
    private), and its name. Where the platform allows, the file has none
    (None) until `_linked_beside` gives it one once it is complete: a process
    killed while writing it, which no cleanup can follow, leaves nothing
    behind (only a kill between that naming and the move over `path` would).
    Elsewhere it has a hidden name from the start."""
    handle = _anonymous_file(path.parent)
    if handle is not None:
        return handle, None
    while True:
        name = _hidden_name(path)
        try:
            return os.open(name, os.O_WRONLY | os.O_CREAT | os.O_EXCL | _BINARY, 0o666), str(name)
        except FileExistsError:
            continue


def _anonymous_file(folder: Path) -> int | None:
    """A new file without a name in `folder`, open for writing (Linux's
    O_TMPFILE), or None where the platform or the file system makes none."""
    if not hasattr(os, "O_TMPFILE") or not os.path.isdir(_OPEN_FILES):
        return None
    try:
        return os.open(folder, os.O_TMPFILE | os.O_WRONLY, 0o666)
    except OSError as error:
        # EISDIR: a kernel older than O_TMPFILE reads it as O_DIRECTORY.
        if error.errno in (errno.EOPNOTSUPP, errno.EISDIR, errno.EINVAL):
            return None
        raise


def _linked_beside(path: Path, handle: int) -> str:
    """Gives the anonymous file open as `handle` a new hidden name in the
    folder of `path`, and returns it."""
    folder = os.open(path.parent, os.O_RDONLY | os.O_DIRECTORY)
    try:
        while True:
            name = _hidden_name(path)
            try:
                # Given a folder descriptor, os.link calls linkat and follows
                # the /proc link to the open file; plain link() would not.
                os.link(f"{_OPEN_FILES}/{handle}", name.name, dst_dir_fd=folder)
                return str(name)
            except FileExistsError:
                continue
    finally:
        os.close(folder)


def _hidden_name(path: Path) -> Path:
    return path.with_name(f".{path.name}.{secrets.token_hex(6)}.tmp")


def load(path):
    """Read back a fit written by `Fit.save`.

    The samples are restored as a native result, so the loaded fit's
    summaries, diagnostics, plots and predictive scores are the original's.

    Parameters
    ----------
    path : str or os.PathLike
        The file, in format version 1 or 2.

    Returns
    -------
    Fit
        The saved fit.

    Raises
    ------
    ValueError
        For a file that is damaged, truncated, not a saved fit or of a newer
        format version.
    FileNotFoundError
        For a file that does not exist.

    Examples
    --------
    >>> import os, tempfile
    >>> import networkx as nx
    >>> import vorn
    >>> fit = vorn.fit(nx.karate_club_graph(), samples=5, burn=5, progress=False)
    >>> with tempfile.TemporaryDirectory() as folder:
    ...     fit.save(os.path.join(folder, "karate.npz"))
    ...     loaded = vorn.load(os.path.join(folder, "karate.npz"))
    >>> loaded.summary == fit.summary, loaded.mdl_partition.equals(fit.mdl_partition)
    (True, True)
    """
    path = Path(path)
    try:
        with zipfile.ZipFile(path) as archive:
            header, arrays = _read_archive(archive, path.stat().st_size, str(path))
    except (FileNotFoundError, IsADirectoryError, PermissionError):
        raise
    except (OSError, ValueError, EOFError, zipfile.BadZipFile, zlib.error) as error:
        raise ValueError(f"{path} is damaged or is not a fit saved by vorn ({error})") from None
    return _fit(header, arrays, str(path))


def _read_archive(archive: zipfile.ZipFile, file_size: int, source: str) -> tuple[dict, dict]:
    """The header and the arrays of a saved fit, each array read only once its
    declared shape and sizes agree with the header and the other members."""
    members = _members(archive, file_size)
    declared = {name: _declared_shape(archive, info) for name, info in members.items()}
    if _HEADER not in members:
        raise ValueError(f"{source} is not a fit saved by vorn (it has no vorn_format record)")
    if len(declared[_HEADER]) != 1:
        raise ValueError("the vorn_format record is not a byte string")
    header = _header(_read_member(archive, members[_HEADER]), source)
    if not isinstance(header.get("nodes"), list):
        raise ValueError("the node labels are not a list")
    num_nodes = len(header["nodes"])
    _check_shapes(declared, _implied_shapes(declared, num_nodes))
    if "node_counts" in members or "edge_counts" in members:
        if "num_groups" not in members:
            raise ValueError("missing array 'num_groups'")
        _check_shapes(declared, _block_count_shapes(_read_member(archive, members["num_groups"]), num_nodes))
    arrays = {name: _read_member(archive, info) for name, info in members.items() if name != _HEADER}
    return header, arrays


def _members(archive: zipfile.ZipFile, file_size: int) -> dict[str, zipfile.ZipInfo]:
    """The archive's members by array name, refused (unread) when any is not
    an array of a saved fit or claims more bytes than the file can hold."""
    members = {}
    for info in archive.infolist():
        name = info.filename.removesuffix(".npy")
        if name not in _ARRAY_NAMES or not info.filename.endswith(".npy"):
            raise ValueError(f"unknown member {info.filename!r}")
        if name in members:
            raise ValueError(f"member {info.filename!r} appears twice")
        if info.flag_bits & 0x1 or info.compress_type not in (zipfile.ZIP_STORED, zipfile.ZIP_DEFLATED):
            raise ValueError(f"member {info.filename!r} is encrypted or compressed in an unknown way")
        most = info.compress_size * (_MOST_DEFLATE_RATIO if info.compress_type == zipfile.ZIP_DEFLATED else 1)
        if info.file_size > most:
            raise ValueError(f"member {info.filename!r} claims more bytes than its packed size can hold")
        members[name] = info
    if sum(info.compress_size for info in members.values()) > file_size:
        raise ValueError("its members claim more bytes than the file has")
    return members


def _declared_shape(archive: zipfile.ZipFile, info: zipfile.ZipInfo) -> tuple:
    """The shape a member's .npy header declares, read without its data;
    refused unless the member's size is exactly that of a numeric array of
    this shape and the declared dtype."""
    with archive.open(info) as member:
        version = np.lib.format.read_magic(member)
        if version not in ((1, 0), (2, 0)):
            raise ValueError(f"member {info.filename!r} is in .npy format version {version}")
        read_header = (
            np.lib.format.read_array_header_1_0 if version == (1, 0) else np.lib.format.read_array_header_2_0
        )
        shape, _, dtype = read_header(member, max_header_size=_MOST_NPY_HEADER)
        data_start = member.tell()
    if dtype.kind not in "iuf" or dtype.fields is not None or dtype.subdtype is not None:
        raise ValueError(f"member {info.filename!r} holds {dtype}, not numbers")
    if info.file_size != data_start + math.prod(shape) * dtype.itemsize:
        raise ValueError(
            f"member {info.filename!r} declares a {shape} array of {dtype} but holds {info.file_size} bytes"
        )
    return shape


def _implied_shapes(declared: dict, num_nodes: int) -> dict:
    """The shape each array but the block counts must have for a fit of
    `num_nodes` nodes with as many samples as chain_id declares and as many
    edges as edge_ends does."""
    samples = declared.get("chain_id", (0,))[:1]
    edges = declared.get("edge_ends", (0,))[:1]
    shapes = {name: samples for name in _engine.SAMPLE_FIELDS}
    shapes.update(
        partition=(*samples, num_nodes),
        edge_ends=(*edges, 2),
        edge_weights=edges,
        # Empty in a fit whose chains ran on an executor.
        training_degrees=(0,) if declared.get("training_degrees") == (0,) else (num_nodes,),
        **{_DESCENDED_PARTITION: (num_nodes,), _DESCENDED_VALUE: (1,)},
    )
    return shapes


def _block_count_shapes(num_groups: np.ndarray, num_nodes: int) -> dict:
    """The shapes of the block counts: one entry per group, and per ordered
    pair of groups, of every sample."""
    if num_groups.dtype.kind not in "iu" or (
        len(num_groups) and not 1 <= num_groups.min() <= num_groups.max() <= num_nodes
    ):
        raise ValueError("a sample's number of groups is not a whole number in [1, nodes]")
    num_groups = num_groups.astype(np.int64)
    return {"node_counts": (int(num_groups.sum()),), "edge_counts": (int(np.dot(num_groups, num_groups)),)}


def _check_shapes(declared: dict, implied: dict) -> None:
    for name, shape in declared.items():
        if name in implied and shape != implied[name]:
            raise ValueError(
                f"array {name!r} has shape {shape}, not the {implied[name]} the node labels and the other "
                "arrays imply"
            )


def _read_member(archive: zipfile.ZipFile, info: zipfile.ZipInfo) -> np.ndarray:
    with archive.open(info) as member:
        return np.lib.format.read_array(member, allow_pickle=False, max_header_size=_MOST_NPY_HEADER)


def fit_from_arrays(arrays: dict, source: str = "the pickled fit"):
    """The fit that `fit_arrays` gave `arrays`; `source` names them in errors."""
    arrays = dict(arrays)
    return _fit(_header(arrays.pop(_HEADER, None), source), arrays, source)


def _fit(header: dict, arrays: dict, source: str):
    """The fit of a checked `header` and the other arrays of a saved fit."""
    from .result import Fit

    try:
        labels = tuple(_decoded_label(label) for label in header["nodes"])
        nodes = NodeIndex(labels, {label: position for position, label in enumerate(labels)})
        if len(nodes.positions) != len(labels):
            raise ValueError("the node labels repeat")
        settings = _decoded_settings(header["settings"])
        edges = _edges(
            arrays.pop("edge_ends", None),
            arrays.pop("edge_weights", None),
            len(labels),
            settings.weight_model,
        )
        mdl_point = _mdl_point(
            arrays.pop(_DESCENDED_PARTITION, None), arrays.pop(_DESCENDED_VALUE, None), len(labels)
        )
        result = _engine.restore_fit_result(len(labels), arrays)
        has_block_counts = "edge_counts" in arrays
        settings = dataclasses.replace(
            settings,
            store_posterior_predictive_data=settings.store_posterior_predictive_data
            and (has_block_counts or _scorable(arrays, len(labels))),
        )
    except (KeyError, TypeError, ValueError) as error:
        raise ValueError(f"{source} is damaged or is not a fit saved by vorn ({error})") from None
    return Fit(nodes, edges, settings, NativeChains(result, edges, has_block_counts), mdl_point=mdl_point)


def _scorable(arrays: dict, num_nodes: int) -> bool:
    """Whether the samples can score test edges once their block counts are
    rebuilt: a fit whose chains ran on an executor is saved without training
    degrees and concentrations."""
    finite = all(
        np.all(np.isfinite(arrays[name]))
        for name in ("concentration_in", "concentration_out", "degree_correction_concentration")
    )
    return finite and len(arrays["training_degrees"]) == num_nodes


def _sample_arrays(fit) -> dict:
    """The native result's arrays; a fit whose chains ran on an executor has
    only its samples table here, so it is saved without training degrees and
    concentrations, and cannot score test edges once loaded."""
    if fit.result is not None:
        return dict(_engine.fit_result_arrays(fit.result))
    return posterior.sample_arrays(fit.samples, fit.partitions.to_numpy(dtype=np.int64) - 1)


def _header(raw, path) -> dict:
    try:
        header = json.loads(bytes(raw).decode())
    except (TypeError, ValueError, UnicodeDecodeError, RecursionError):
        raise ValueError(
            f"{path} is not a fit saved by vorn (it has no readable vorn_format record)"
        ) from None
    if not isinstance(header, dict) or header.get("format") != FORMAT_NAME:
        raise ValueError(f"{path} is not a fit saved by vorn")
    version = header.get("version")
    if type(version) is not int or version not in READABLE_VERSIONS:
        raise ValueError(
            f"{path} was saved in version {version!r} of the vorn-fit format; "
            f"this vorn reads versions {', '.join(map(str, READABLE_VERSIONS))}"
        )
    return header


def _edges(ends, weights, num_nodes: int, weight_model: str) -> EdgeArrays:
    if ends is None or weights is None:
        raise ValueError("the training edges are missing")
    if ends.dtype.kind not in "iu" or ends.ndim != 2 or ends.shape[1] != 2 or weights.shape != (len(ends),):
        raise ValueError("the training edges have the wrong shape")
    if len(ends) and (ends.min() < 0 or ends.max() >= num_nodes):
        raise ValueError("a training edge names a node outside the fit")
    # Signed weights are the normal weight model's data.
    if not np.all(np.isfinite(weights) & ((weights >= 0) | (weight_model == "normal"))):
        raise ValueError("a training edge has a weight that is not finite and non-negative")
    return EdgeArrays(ends.astype(np.int64), weights.astype(np.float64))


def _mdl_point(partition, value, num_nodes: int) -> MdlPoint | None:
    if partition is None and value is None:
        return None
    if partition is None or value is None:
        raise ValueError("the descended MDL point is half saved")
    if partition.dtype.kind not in "iu" or partition.shape != (num_nodes,) or value.shape != (1,):
        raise ValueError("the descended MDL point has the wrong shape")
    if num_nodes and (partition.min() < 0 or partition.max() >= num_nodes):
        raise ValueError("the descended MDL partition has a label outside [0, nodes)")
    if value.dtype.kind != "f" or not math.isfinite(value[0]):
        raise ValueError("the descended description length is not a finite number")
    return MdlPoint(partition.astype(np.int64), float(value[0]))


def _encoded_label(label, depth: int = 0):
    if depth > MAX_LABEL_NESTING:
        raise ValueError(
            f"a node label nests tuples more than {MAX_LABEL_NESTING} deep, so it cannot be saved or pickled"
        )
    if label is None or isinstance(label, (str, bool, int)):
        return label
    if isinstance(label, float) and math.isfinite(label):
        return label
    if isinstance(label, tuple):
        return {"tuple": [_encoded_label(item, depth + 1) for item in label]}
    raise ValueError(
        f"node label {label!r} of type {type(label).__name__} cannot be saved or pickled: "
        f"labels must be {_LABEL_TYPES}"
    )


def _decoded_label(value, depth: int = 0):
    if depth > MAX_LABEL_NESTING:
        raise ValueError(f"a node label nests tuples more than {MAX_LABEL_NESTING} deep")
    if isinstance(value, dict):
        if set(value) != {"tuple"} or not isinstance(value["tuple"], list):
            # reprlib: the record may nest deeper than repr can go.
            raise ValueError(f"unknown node label record {reprlib.repr(value)}")
        return tuple(_decoded_label(item, depth + 1) for item in value["tuple"])
    if isinstance(value, list):
        raise ValueError("a node label is a list")
    return value


def _encoded_settings(settings: FitSettings) -> dict:
    values = dataclasses.asdict(settings)
    return {name: list(value) if isinstance(value, tuple) else value for name, value in values.items()}


def _decoded_settings(saved: dict) -> FitSettings:
    """Known settings of the type their defaults have; others are ignored."""
    if not isinstance(saved, dict):
        raise ValueError("the settings are not a record")
    defaults = FitSettings()
    values = {}
    for field in dataclasses.fields(FitSettings):
        if field.name not in saved:
            continue
        value, default = saved[field.name], getattr(defaults, field.name)
        if field.name == "weight_candidates":
            values[field.name] = _decoded_candidates(value)
            continue
        if isinstance(default, tuple):
            if not isinstance(value, list) or any(isinstance(item, (list, dict)) for item in value):
                raise ValueError(f"setting {field.name} is not a list of numbers")
            value = tuple(value)
        elif type(value) is not type(default) and not (default is None or value is None):
            raise ValueError(f"setting {field.name} has the wrong type")
        values[field.name] = value
    settings = FitSettings(**values)
    if settings.weight_model not in WEIGHT_MODELS or settings.weight_model == "auto":
        raise ValueError(f"unknown weight model {settings.weight_model!r}")
    return settings


def _decoded_candidates(value) -> tuple[tuple[str, float], ...]:
    """The (model, description length) pairs of a fit that chose its weight model."""
    pairs = []
    for item in value if isinstance(value, list) else [None]:
        if not (
            isinstance(item, list)
            and len(item) == 2
            and item[0] in WEIGHT_MODELS
            and isinstance(item[1], float)
            and math.isfinite(item[1])
        ):
            raise ValueError("setting weight_candidates is not a list of (model, description length)")
        pairs.append((item[0], item[1]))
    return tuple(pairs)
