#!/usr/bin/env bash
# Checks the Debian packages of Corvane with lintian (no error may remain),
# then installs them on a fresh Debian 12 root and uses them there: apt-get
# install ./corvane_*.deb ./corvane-mpi_*.deb must pull every runtime
# dependency by name, after which corvane-cli runs on the installed sample
# network, corvane-mpi under mpirun prints the same seeds, and the system
# interpreter imports corvane from /usr/lib/python3/dist-packages. Slow (a
# Debian root, then the dependencies from the mirror), so not part of
# test.sh. Needs root; installs lintian and debootstrap when missing.
#
#   packaging/test_package_in_debian_root.sh DEB [ROOT] [MIRROR]
#
# DEB is corvane's package; corvane-mpi's of the same version beside it is
# checked and installed too when it is there. ROOT (default: a new temporary
# folder) is made with debootstrap when it holds no system yet and is kept
# fresh: the packages go into a copy of it. MIRROR defaults to the first
# Debian mirror of /etc/apt/sources.list*.
set -euo pipefail
deb="$(realpath "$1")"
source "$(dirname "$0")/../tools/setup.sh"
corvane_install lintian debootstrap
debs=("$deb")
mpi_deb="$(dirname "$deb")/$(basename "$deb" | sed 's/^corvane_/corvane-mpi_/')"
[ "$mpi_deb" != "$deb" ] && [ -f "$mpi_deb" ] && debs+=("$mpi_deb")
root="${2:-$(mktemp -d)/bookworm}"
mirror="${3:-$(grep -rhE '^(URIs:|deb) ' /etc/apt/sources.list /etc/apt/sources.list.d 2>/dev/null |
  grep -oE 'https?://[^ ]*/debian/?$|https?://[^ ]*/debian/? ' | head -1 | tr -d ' ' || true)}"

echo "== lintian ${debs[*]##*/}"
lintian --fail-on error "${debs[@]}" 2>&1 | grep -v '^running with root privileges' || true
lintian --fail-on error "${debs[@]}" >/dev/null 2>&1 || { echo "lintian found errors"; exit 1; }
echo "lintian: no error"

mkdir -p "$(dirname "$root")"
if [ ! -x "$root/bin/sh" ]; then
  echo "== debootstrap bookworm into $root from $mirror"
  debootstrap --variant=minbase bookworm "$root" "$mirror" >"$root.debootstrap.log" 2>&1 ||
    { tail -20 "$root.debootstrap.log"; exit 1; }
fi
work="$root.test"
rm -rf "$work"
cp -a "$root" "$work"
cleanup() {
  umount "$work/sys" 2>/dev/null || true
  umount "$work/proc" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
mount -t proc proc "$work/proc"
mount -t sysfs sysfs "$work/sys"  # Open MPI's hwloc reads the processors' layout there
cp /etc/resolv.conf "$work/etc/resolv.conf" 2>/dev/null || true
cp "${debs[@]}" "$work/tmp/"
in_root() { chroot "$work" env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin HOME=/root "$@"; }

in_root_debs=()
for d in "${debs[@]}"; do in_root_debs+=("./tmp/$(basename "$d")"); done
echo "== apt-get install ${in_root_debs[*]}"
in_root apt-get update -qq
in_root env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends \
  "${in_root_debs[@]}" >"$work/tmp/install.log" 2>&1 ||
  { tail -30 "$work/tmp/install.log"; exit 1; }
grep -c '^Setting up' "$work/tmp/install.log" | sed 's/^/packages set up: /'

echo "== corvane-cli --version"
in_root corvane-cli --version
echo "== corvane-cli /usr/share/corvane/sample.txt -k 5"
in_root sh -c 'cd /tmp && corvane-cli /usr/share/corvane/sample.txt -k 5'
if [ ${#debs[@]} -gt 1 ]; then
  # As root, which a container's user usually is, mpirun starts nothing
  # without --allow-run-as-root; the root's cores are few, hence
  # --oversubscribe.
  echo "== mpirun --allow-run-as-root -n 2 corvane-mpi /usr/share/corvane/sample.txt -k 5"
  in_root sh -c 'cd /tmp && mpirun --allow-run-as-root --oversubscribe --bind-to none -n 2 \
    corvane-mpi /usr/share/corvane/sample.txt -k 5' | tee "$work/tmp/mpi.out"
  in_root sh -c 'cd /tmp && corvane-cli /usr/share/corvane/sample.txt -k 5' >"$work/tmp/cli.out"
  # The seed tables, without the seconds.
  seeds() { sed -n '/^index/,$p' "$1" | cut -f 1,2; }
  if ! diff <(seeds "$work/tmp/cli.out") <(seeds "$work/tmp/mpi.out"); then
    echo "corvane-mpi found other seeds than corvane-cli"; exit 1
  fi
fi
echo "== python3 -c \"import corvane\""
in_root sh -c 'cd /tmp && python3 -c "import corvane; print(corvane.__file__); \
assert corvane.__file__ == \"/usr/lib/python3/dist-packages/corvane/__init__.py\"; \
print(corvane.find_seeds(corvane.Network.from_file(\"/usr/share/corvane/sample.txt\"), k=5).seeds)"'
echo "== corvane-demo starts (offscreen) and runs until stopped"
in_root sh -c 'cd /tmp && QT_QPA_PLATFORM=offscreen timeout 5 corvane-demo; test $? -eq 124'
echo "== files"
in_root sh -c 'ls /usr/share/applications/corvane-demo.desktop /usr/share/man/man1/corvane-*.1.gz \
  /usr/share/icons/hicolor/scalable/apps/corvane.svg /usr/share/doc/corvane*/copyright \
  /usr/share/doc/corvane*/changelog.gz'
echo "package test passed"
