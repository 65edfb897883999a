"""python -m vorn: the command line (see vorn.cli)."""

from .cli import main

raise SystemExit(main())
