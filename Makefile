# Every target first brings the environment up to date (see scripts/bootstrap.sh).
PYTHON := .venv/bin/python
CPP_BUILD := build/cpp
SANITIZE_BUILD := build/sanitize
# The environment's Python with the sanitized module first on its path.
SANITIZED_PYTHON := scripts/sanitized_python.sh $(SANITIZE_BUILD)
JOBS ?= 2

.PHONY: setup test test-cpp test-python test-sanitize test-leaks sanitize-build demo bench clean

setup:
	scripts/bootstrap.sh

test: setup test-cpp test-python

test-cpp: setup
	cmake -S . -B $(CPP_BUILD) -DCMAKE_BUILD_TYPE=Release >/dev/null
	cmake --build $(CPP_BUILD) -j $(JOBS)
	ctest --test-dir $(CPP_BUILD) --output-on-failure -j $(JOBS)

test-python: setup
	$(PYTHON) -m pytest tests/python -q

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
	$(PYTHON) -m vorn fit data/karate_club.csv --chains 4 --out build/karate_club.json --plot build/karate_club.png --save build/karate_club.npz

# Sampler and fit_backend benchmarks, printed as one table (a few minutes).
bench: setup
	benchmarks/run.sh

clean:
	rm -rf build
