#!/usr/bin/env bash
# Sets up the environment and runs the test suite; extra arguments go to pytest.
# VENV and EXTRA_REQUIREMENTS choose the environment, as in scripts/setup.sh.
set -uo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh || exit 1
"${VENV:-.venv}/bin/python" -m pytest "$@"
rc=$?
# pytest's 5 means no test was collected, which is not a failure here.
[ "$rc" -eq 5 ] && rc=0
exit "$rc"
