# Every target first brings the environment up to date (see scripts/bootstrap.sh).
PYTHON := .venv/bin/python
CPP_BUILD := build/cpp
JOBS ?= 2

.PHONY: setup test test-cpp test-python test-sanitize demo clean

setup:
	scripts/bootstrap.sh

test: setup test-cpp test-python

test-cpp: setup
	cmake -S . -B $(CPP_BUILD) -DCMAKE_BUILD_TYPE=Release >/dev/null
	cmake --build $(CPP_BUILD) -j $(JOBS)
	ctest --test-dir $(CPP_BUILD) --output-on-failure -j $(JOBS)

test-python: setup
	$(PYTHON) -m pytest tests/python -q

# The C++ core and its tests under AddressSanitizer + UndefinedBehaviorSanitizer.
test-sanitize: setup
	cmake -S . -B build/sanitize -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVORN_SANITIZE=ON >/dev/null
	cmake --build build/sanitize -j $(JOBS)
	ctest --test-dir build/sanitize --output-on-failure -j $(JOBS)

demo: setup
	$(PYTHON) examples/karate_club.py

clean:
	rm -rf build
