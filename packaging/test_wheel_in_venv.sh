#!/usr/bin/env bash
# Builds the wheel of the module corvane from this source tree and installs
# it offline into fresh virtual environments of the system interpreter, as a
# user of pip would: `pip wheel .` and `pip install .` with Debian's
# setuptools, pip and wheel (--no-build-isolation, --no-index), each into a
# venv made with /usr/bin/python3 -m venv --system-site-packages. In each, the
# module imports from the venv, not from the source tree, and finds the
# sample's seeds. Builds the module anew (about half a minute on 3 cores),
# so not part of test.sh. Installs what it needs with apt-get when missing.
#
#   packaging/test_wheel_in_venv.sh [WORK]
#
# WORK (default: a new temporary folder) receives the venvs and the wheel;
# setuptools builds in build-wheel/ of the source tree.
set -euo pipefail
repo="$(cd "$(dirname "$0")/.." && pwd)"
work="${1:-$(mktemp -d)}"
mkdir -p "$work"
work="$(cd "$work" && pwd)"
cd "$repo"
source tools/setup.sh
corvane_install "${corvane_packages[@]}" python3-venv python3-setuptools python3-pip python3-wheel
export CMAKE_BUILD_PARALLEL_LEVEL="${CMAKE_BUILD_PARALLEL_LEVEL:-$(nproc)}"
export PIP_DISABLE_PIP_VERSION_CHECK=1 PYTHONDONTWRITEBYTECODE=1

fresh_venv() {
  rm -rf "$1"
  /usr/bin/python3 -m venv --system-site-packages "$1"
}

# Imports corvane with the venv $1's interpreter from outside the source tree
# and checks where it came from and the seeds it finds on the sample.
use_module() {
  (cd "$work" && "$1/bin/python" - "$1" "$repo/data/sample.txt" <<'PYTHON'
import os, sys
import corvane
venv, sample = sys.argv[1], sys.argv[2]
where = os.path.realpath(corvane.__file__)
assert where.startswith(os.path.realpath(venv) + os.sep), f"corvane came from {where}"
result = corvane.find_seeds(corvane.Network.from_file(sample), k=3)
table = result.log[result.log.index("index\tnode_id\ttime\n"):].splitlines()[1:]
seeds = [line.split("\t")[1] for line in table]
assert seeds == ["182", "229", "146"], result.log
print(f"{where}: seeds {' '.join(seeds)}")
PYTHON
  )
}

echo "== pip wheel --no-build-isolation --no-index --no-deps ."
fresh_venv "$work/build-venv"
rm -rf "$work/wheels"
"$work/build-venv/bin/pip" wheel -q --no-build-isolation --no-index --no-deps -w "$work/wheels" .
wheel="$(ls "$work"/wheels/corvane-*.whl)"
echo "$(basename "$wheel"): $(stat -c %s "$wheel") bytes"
unzip -Z1 "$wheel" | sort | sed 's/^/  /'

echo "== pip install --no-index the wheel into a fresh venv"
fresh_venv "$work/wheel-venv"
"$work/wheel-venv/bin/pip" install -q --no-index "$wheel"
use_module "$work/wheel-venv"

echo "== pip install --no-build-isolation --no-index . into a fresh venv"
fresh_venv "$work/source-venv"
"$work/source-venv/bin/pip" install -q --no-build-isolation --no-index .
use_module "$work/source-venv"
"$work/source-venv/bin/pip" show corvane | grep -E '^(Name|Version|License|Requires):'
"$work/source-venv/bin/pip" uninstall -q -y corvane
if "$work/source-venv/bin/python" -c "import corvane" 2>/dev/null; then
  echo "corvane is still importable after pip uninstall" >&2
  exit 1
fi
echo "wheel test passed"
