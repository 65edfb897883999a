# Every target first brings the environment up to date (see scripts/bootstrap.sh).
PYTHON := .venv/bin/python
CPP_BUILD := build/cpp
SANITIZE_BUILD := build/sanitize
# The environment's Python with the sanitized module first on its path.
SANITIZED_PYTHON := scripts/sanitized_python.sh $(SANITIZE_BUILD)
JOBS ?= 2
# QUICK=1 (make test-quick): a local run without the slowest tests' full
# weight: the fresh-install test is skipped and the hostile-input tests run
# 100 cases per entry point, not 1000. CI runs them in full.
ifeq ($(QUICK),1)
export VORN_SKIP_INSTALL_TEST := 1
export VORN_HOSTILE_EXAMPLES ?= 100
endif
# A header line before each part of the tests.
header = @printf '\n== %s ==\n' $(1)

.PHONY: setup test test-quick test-cpp test-python test-doctest test-sanitize test-leaks sanitize-build demo bench bench-extra bench-recovery bench-weighted bench-speed bench-scaling bench-convergence lint clean

setup:
	scripts/bootstrap.sh

test: setup test-cpp test-python test-doctest

test-quick:
	$(MAKE) test QUICK=1

# CTest shows one line per test, redrawn in place on a terminal (--progress),
# and the output of the tests that fail.
test-cpp: setup
	$(call header,"C++ tests: building them (a few minutes the first time)")
	cmake -S . -B $(CPP_BUILD) -DCMAKE_BUILD_TYPE=Release >/dev/null
	cmake --build $(CPP_BUILD) -j $(JOBS)
	$(call header,"C++ tests (GoogleTest through CTest)")
	ctest --test-dir $(CPP_BUILD) --output-on-failure --progress -j $(JOBS)

test-python: setup
	scripts/python_tests.sh

# The examples in the package's docstrings, run against the installed package
# (--pyargs finds it in the environment; the source tree lacks the compiled
# vorn._engine). Their fits are a few sweeps long, so the chains disagree.
test-doctest: setup
	$(call header,"Doctests: the examples in the vorn package's docstrings")
	$(PYTHON) -m pytest --no-header --doctest-modules --pyargs vorn -p no:cacheprovider -W ignore::vorn.ConvergenceWarning

# The C++ tests, then the Python tests against the module, all built with
# AddressSanitizer + UndefinedBehaviorSanitizer (LeakSanitizer checks the C++
# tests at exit, and test_leaks.py the module).
test-sanitize: sanitize-build
	ctest --test-dir $(SANITIZE_BUILD) --output-on-failure -j $(JOBS)
	$(SANITIZED_PYTHON) -m pytest tests/python -q -p no:cacheprovider

# LeakSanitizer over fits, failing fits, an interrupted fit and samplers.
test-leaks: sanitize-build
	$(SANITIZED_PYTHON) -m pytest tests/python/reliability/test_leaks.py -q -p no:cacheprovider

# The core, its C++ tests and the module, sanitized; the stub goes next to the
# module as an installation puts it.
sanitize-build: setup
	cmake -S . -B $(SANITIZE_BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVORN_SANITIZE=ON \
	  -DVORN_BUILD_MODULE=ON -DPython_EXECUTABLE=$(CURDIR)/$(PYTHON) \
	  -Dpybind11_DIR="$$($(PYTHON) -m pybind11 --cmakedir)" >/dev/null
	cmake --build $(SANITIZE_BUILD) -j $(JOBS)
	cp src/bindings/_vorn.pyi $(SANITIZE_BUILD)/

# The main job: fit the bundled karate club network from the command line.
demo: setup
	mkdir -p build
	$(PYTHON) -m vorn fit data/karate_club.csv --chains 4 --compare data/karate_club_factions.csv \
	  --out build/karate_club.json --plot build/karate_club.png --save build/karate_club.npz

# Sampler and fit_backend benchmarks, printed as one table (a few minutes).
bench: setup
	benchmarks/run.sh

# Layout and lint checks, changing nothing: clang-format (.clang-format) on the
# C++ sources, ruff (pyproject.toml) on the Python ones.
CPP_SOURCES = $(shell find src tests benchmarks -name '*.cpp' -o -name '*.hpp')
PY_SOURCES := python tests benchmarks
lint: setup
	@command -v clang-format >/dev/null || { echo "lint: clang-format is missing (on Debian or Ubuntu: 'sudo apt-get install clang-format')" >&2; exit 1; }
	clang-format --dry-run -Werror $(CPP_SOURCES)
	$(PYTHON) -m ruff check $(PY_SOURCES)
	$(PYTHON) -m ruff format --check $(PY_SOURCES)

# The peers of the recovery and speed benchmarks: the "bench" extra of
# pyproject.toml, installed into .venv (never needed by the tests).
bench-extra: setup
	$(PYTHON) -c "import tomllib; print(*tomllib.load(open('pyproject.toml', 'rb'))['project']['optional-dependencies']['bench'])" \
	  | xargs $(PYTHON) -m pip install --quiet

# Community recovery against known groups, beside Leiden, Louvain and Infomap
# (tens of minutes with the default families; RECOVERY_ARGS=--quick for a smoke run).
RECOVERY_ARGS ?=
bench-recovery: bench-extra
	$(PYTHON) benchmarks/recovery.py $(RECOVERY_ARGS)

# Recovery with weights: vorn.fit (weights="auto", or WEIGHTED_ARGS="--weights
# NAME") and with samples=0 beside weighted Leiden, Louvain and Infomap, one
# table per family (WEIGHTED_ARGS=--quick: one seed, not three).
WEIGHTED_ARGS ?=
bench-weighted: bench-extra
	$(PYTHON) benchmarks/weighted_recovery.py $(WEIGHTED_ARGS)

# vorn.fit's wall time, memory and time to a near-final partition on 10^5 and
# 10^6 edges, beside Leiden (SPEED_ARGS, for example --sizes 10000).
SPEED_ARGS ?=
bench-speed: bench-extra
	$(PYTHON) benchmarks/speed.py $(SPEED_ARGS)

# CPU and wall time, peak memory and ARI of vorn.fit (defaults, and samples=0)
# beside Leiden, igraph multilevel and Infomap on 10^4 to 10^6 edges, with
# unequal groups and power-law degrees (SCALING_ARGS, for example
# --sizes 1e4,1e5,1e6,1e7 to add 10^7 edges, which takes long).
SCALING_ARGS ?=
bench-scaling: bench-extra
	$(PYTHON) benchmarks/scaling.py $(SCALING_ARGS)

# The R-hat and ESS the default vorn.fit reaches on the recovery graphs up to
# 10^4 nodes and on the classic small networks (CONVERGENCE_ARGS=--quick for
# a shorter run).
CONVERGENCE_ARGS ?=
bench-convergence: setup
	$(PYTHON) benchmarks/convergence.py $(CONVERGENCE_ARGS)

clean:
	rm -rf build
