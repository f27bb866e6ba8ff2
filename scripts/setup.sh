#!/usr/bin/env bash
# Creates the virtual environment (when missing) and installs the package, the host
# stand-in and the development tools into it. Safe to run again.
#   VENV                 the environment's folder (default .venv)
#   EXTRA_REQUIREMENTS   further pip requirements, e.g. "pyspark>=3.5,<3.6 numpy<2"
set -euo pipefail
cd "$(dirname "$0")/.."

PYTHON="${PYTHON:-python3}"
VENV="${VENV:-.venv}"
if ! command -v java >/dev/null 2>&1; then
  echo "Java is not installed: pyspark needs Java 17 or newer (for example: apt-get install openjdk-17-jre-headless)." >&2
  exit 1
fi
if [ ! -x "$VENV/bin/python" ]; then
  "$PYTHON" -m venv "$VENV"
fi
read -r -a extra <<< "${EXTRA_REQUIREMENTS:-}"
"$VENV/bin/python" -m pip install --quiet --upgrade pip
"$VENV/bin/python" -m pip install --quiet ./host -e ".[dev]" "${extra[@]}"
