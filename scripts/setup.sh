#!/usr/bin/env bash
# Creates .venv (when missing) and installs the package, the host stand-in and the
# development tools into it. Safe to run again.
set -euo pipefail
cd "$(dirname "$0")/.."

PYTHON="${PYTHON:-python3}"
if ! command -v java >/dev/null 2>&1; then
  echo "Java is not installed: pyspark needs Java 17 or newer (for example: apt-get install openjdk-17-jre-headless)." >&2
  exit 1
fi
if [ ! -x .venv/bin/python ]; then
  "$PYTHON" -m venv .venv
fi
.venv/bin/python -m pip install --quiet --upgrade pip
.venv/bin/python -m pip install --quiet ./host -e ".[dev]" ${PYSPARK_SPEC:+"$PYSPARK_SPEC"}
