import sys
from pathlib import Path

# The benchmark scripts are not a package: import their helpers from the folder.
sys.path.insert(0, str(Path(__file__).resolve().parents[3] / "benchmarks"))
