#!/usr/bin/env bash
# Sets up the environment and runs the end-to-end example on a local Spark session.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
exec "${VENV:-.venv}/bin/python" examples/quickstart.py "$@"
