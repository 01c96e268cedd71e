# Sourced by run.sh and test.sh: installs what the build needs when it is
# missing, then configures and builds. Each function returns its status and
# sets no shell option, so that the script that sources this file decides
# what a failure stops.

corvane_packages=(g++ cmake ninja-build pkg-config qt6-base-dev libgraphviz-dev graphviz
                  libgtest-dev libcli11-dev fonts-dejavu-core
                  pybind11-dev python3-pybind11 python3-dev python3-numpy help2man
                  libopenmpi-dev openmpi-bin nlohmann-json3-dev)
# What test.sh needs besides: clang and its runtime libraries (libFuzzer, ASan,
# UBSan) for the fuzz targets (gcc's sanitizer runtimes come with g++), and
# pytest and NetworkX for the Python module's tests.
corvane_test_packages=(clang libclang-rt-14-dev python3-pytest python3-networkx vde2)
# What the package tests in packaging/ need besides: Debian's Python build
# tools for the wheel in a venv, lintian for the .debs, debootstrap for a
# fresh Debian root.
corvane_package_test_packages=(python3-venv python3-setuptools python3-pip python3-wheel
                               lintian debootstrap)

corvane_install() {
  local missing=()
  for p in "$@"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  echo "Installing: ${missing[*]}"
  local sudo=""
  [ "$(id -u)" -ne 0 ] && sudo="sudo"
  $sudo apt-get update -qq &&
    DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
}

# Configures and builds in the folder given, with the CMake options that
# follow it. The output of both goes to build.log in that folder and is shown
# only when the build fails; a terminal sees one line while it runs.
corvane_build() {
  local dir="$1"; shift
  mkdir -p "$dir" || return 1
  local log="$dir/build.log"
  [ -t 2 ] && echo "Building in $dir/ (output in $log)" >&2
  if { cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo "$@" &&
         cmake --build "$dir" -j "$(nproc)"; } >"$log" 2>&1; then
    return 0
  fi
  cat "$log" >&2
  echo "The build in $dir/ failed; its output is above and in $log" >&2
  return 1
}
