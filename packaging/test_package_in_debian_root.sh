#!/usr/bin/env bash
# Installs the Debian package of Corvane on a fresh Debian 12 root and uses it
# there: apt-get install ./corvane_*.deb must pull every runtime dependency by
# name, after which corvane-cli runs on the installed sample network and the
# system interpreter imports corvane. Slow (a Debian root, then the
# dependencies from the mirror), so not part of test.sh. Needs root and
# debootstrap (Debian: debootstrap).
#
#   packaging/test_package_in_debian_root.sh DEB [ROOT] [MIRROR]
#
# ROOT (default: a new temporary folder) is made with debootstrap when it
# holds no system yet and is kept fresh: the package goes into a copy of it.
# MIRROR defaults to the first Debian mirror of /etc/apt/sources.list*.
set -euo pipefail
deb="$(realpath "$1")"
root="${2:-$(mktemp -d)/bookworm}"
mirror="${3:-$(grep -rhE '^(URIs:|deb) ' /etc/apt/sources.list /etc/apt/sources.list.d 2>/dev/null |
  grep -oE 'https?://[^ ]*/debian/?$|https?://[^ ]*/debian/? ' | head -1 | tr -d ' ' || true)}"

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
  umount "$work/proc" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
mount -t proc proc "$work/proc"
cp /etc/resolv.conf "$work/etc/resolv.conf" 2>/dev/null || true
cp "$deb" "$work/tmp/"
in_root() { chroot "$work" env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin HOME=/root "$@"; }

echo "== apt-get install ./$(basename "$deb")"
in_root apt-get update -qq
in_root env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends \
  "./tmp/$(basename "$deb")" >"$work/tmp/install.log" 2>&1 ||
  { tail -30 "$work/tmp/install.log"; exit 1; }
grep -c '^Setting up' "$work/tmp/install.log" | sed 's/^/packages set up: /'

echo "== corvane-cli --version"
in_root corvane-cli --version
echo "== corvane-cli /usr/share/corvane/sample.txt -k 5"
in_root sh -c 'cd /tmp && corvane-cli /usr/share/corvane/sample.txt -k 5'
echo "== python3 -c \"import corvane\""
in_root sh -c 'cd /tmp && python3 -c "import corvane; print(corvane.__file__); \
print(corvane.find_seeds(corvane.Network.from_file(\"/usr/share/corvane/sample.txt\"), k=5).seeds)"'
echo "== corvane-demo starts (offscreen) and runs until stopped"
in_root sh -c 'cd /tmp && QT_QPA_PLATFORM=offscreen timeout 5 corvane-demo; test $? -eq 124'
echo "== files"
in_root sh -c 'ls /usr/share/applications/corvane-demo.desktop /usr/share/man/man1/corvane-*.1 \
  /usr/share/icons/hicolor/scalable/apps/corvane.svg'
echo "package test passed"
