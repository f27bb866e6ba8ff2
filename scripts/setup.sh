#!/usr/bin/env bash
# Creates the virtual environment (when missing, or made by another Python) and installs
# the package, the host stand-in and the development tools into it. Safe to run again.
#   PYTHON               the interpreter to build the environment with (default python3)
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
version_of() { "$1" -c 'import sys; print("%d.%d" % sys.version_info[:2])'; }
if [ -x "$VENV/bin/python" ] && [ "$(version_of "$VENV/bin/python")" != "$(version_of "$PYTHON")" ]; then
  echo "Recreating $VENV for Python $(version_of "$PYTHON")"
  rm -rf "$VENV"
fi
if [ ! -x "$VENV/bin/python" ]; then
  "$PYTHON" -m venv "$VENV"
fi
read -r -a extra <<< "${EXTRA_REQUIREMENTS:-}"
"$VENV/bin/python" -m pip install --quiet --upgrade pip
"$VENV/bin/python" -m pip install --quiet ./host -e ".[dev]" "${extra[@]}"
