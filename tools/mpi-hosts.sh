#!/usr/bin/env bash
# Makes 1 to 4 hosts on this machine as network namespaces, for running an MPI
# job over a real TCP network between them, and runs mpirun over them.
#
#   tools/mpi-hosts.sh check [--delay MS]        says whether hosts can be made here
#   tools/mpi-hosts.sh up NAME N [--delay MS]    makes hosts NAME-h0 .. NAME-h(N-1)
#   tools/mpi-hosts.sh mpirun NAME [MPIRUN ARGS] runs mpirun in NAME-h0 over NAME's hosts
#   tools/mpi-hosts.sh down NAME                 removes NAME's hosts (also half-made ones)
#   tools/mpi-hosts.sh run N [--delay MS] -- [MPIRUN ARGS]
#                                                up, mpirun, down (also when interrupted)
#   tools/mpi-hosts.sh launch NAME HOST COMMAND  what Open MPI runs in place of ssh
#
# Every host is a network namespace with its own host name (a UTS namespace
# made by the launcher) and /etc/hosts (ip netns exec's /etc/netns/NS/hosts),
# at 10.213.0.(i+1)/24. Without --delay the hosts' veth pairs meet at a Linux
# bridge in a namespace of their own (NAME-sw). With --delay MS, each host has
# a tap device served by a vde_switch of its own, joined to a central
# vde_switch through a wirefilter that holds what the host sends for MS
# milliseconds, so that a packet from one host to another is delayed MS ms
# each way (Debian's vde2; this needs no netem). mpirun runs in host 0 and
# starts one process per host (-n N --map-by node)
# through the launcher, over Open MPI's TCP transport (btl tcp,self; oob tcp)
# on that subnet. Nothing is made in the machine's own network namespace.
#
# check exits 0 when hosts can be made and 77 (printing why) when they
# cannot: not root, no CAP_NET_ADMIN, no network namespaces (a container),
# no /dev/net/tun or no vde2 for --delay.
set -u

readonly subnet=10.213.0
readonly state_root=/run/corvane-hosts
self="$(readlink -f "${BASH_SOURCE[0]}")"
readonly self

die() { echo "mpi-hosts: $*" >&2; exit 2; }

# Prints why hosts cannot be made (with --delay: delayed ones); status 77 then.
check() {
  local delay="$1"
  [ "$(id -u)" -eq 0 ] || { echo "not root"; return 77; }
  command -v ip >/dev/null || { echo "no ip command (iproute2)"; return 77; }
  command -v unshare >/dev/null || { echo "no unshare command (util-linux)"; return 77; }
  local probe="corvane-probe-$$"
  if ! ip netns add "$probe" 2>/dev/null; then
    echo "cannot make a network namespace (no CAP_NET_ADMIN, or a container)"
    return 77
  fi
  local why=""
  if ! ip -n "$probe" link add probe0 type veth peer name probe1 2>/dev/null; then
    why="cannot make a veth pair in a network namespace"
  elif ! ip -n "$probe" link add probe2 type bridge 2>/dev/null; then
    why="cannot make a bridge in a network namespace"
  elif ! ip netns exec "$probe" unshare --uts true 2>/dev/null; then
    why="cannot make a UTS namespace"
  elif ! mkdir -p /etc/netns "$state_root" 2>/dev/null || [ ! -w /etc/netns ]; then
    why="cannot write /etc/netns or $state_root"
  elif [ -n "$delay" ]; then
    if ! command -v vde_switch >/dev/null || ! command -v wirefilter >/dev/null; then
      why="vde2 is not installed (vde_switch, wirefilter)"
    elif ! ip -n "$probe" tuntap add dev probe3 mode tap 2>/dev/null; then
      why="cannot make a tap device in a network namespace (/dev/net/tun)"
    fi
  fi
  ip netns delete "$probe" 2>/dev/null
  [ -z "$why" ] || { echo "$why"; return 77; }
  return 0
}

ns() { echo "$1-h$2"; }

# Writes NAME's state: the host count, hostfile, and every host's /etc/hosts.
write_state() {
  local name="$1" n="$2" dir="$state_root/$1" i j
  printf '%s\n' "$n" >"$dir/count"
  : >"$dir/hostfile"
  for ((i = 0; i < n; i++)); do echo "$(ns "$name" "$i") slots=1" >>"$dir/hostfile"; done
  for ((i = 0; i < n; i++)); do
    mkdir -p "/etc/netns/$(ns "$name" "$i")" || return 1
    {
      echo "127.0.0.1 localhost"
      for ((j = 0; j < n; j++)); do echo "$subnet.$((j + 1)) $(ns "$name" "$j")"; done
    } >"/etc/netns/$(ns "$name" "$i")/hosts"
  done
}

# Joins host i's eth0 to the bridge of NAME-sw with a veth pair.
plain_host() {
  local name="$1" i="$2" h
  h="$(ns "$name" "$i")"
  ip link add eth0 netns "$h" type veth peer name "p$i" netns "$name-sw" &&
    ip -n "$name-sw" link set "p$i" master br0 up &&
    ip -n "$h" addr add "$subnet.$((i + 1))/24" dev eth0 &&
    ip -n "$h" link set eth0 up
}

# Gives host i a tap device on a vde_switch of its own, joined to NAME's
# central switch through a wirefilter that delays what host i sends.
delayed_host() {
  local name="$1" i="$2" delay="$3" dir="$state_root/$1" h
  h="$(ns "$name" "$i")"
  ip netns exec "$h" vde_switch -s "$dir/h$i" -t tap0 -d -p "$dir/h$i.pid" </dev/null \
    >/dev/null 2>&1 &&
    wirefilter -v "$dir/h$i:$dir/sw" -d "LR$delay" --daemon --pidfile "$dir/w$i.pid" \
      </dev/null >/dev/null 2>&1 &&
    ip -n "$h" addr add "$subnet.$((i + 1))/24" dev tap0 &&
    ip -n "$h" link set tap0 up
}

up() {
  local name="$1" n="$2" delay="$3" dir="$state_root/$1" i
  [[ "$name" =~ ^[a-z0-9-]{1,20}$ ]] || die "NAME is 1 to 20 of a-z, 0-9 and -"
  [[ "$n" =~ ^[1-4]$ ]] || die "N is 1 to 4"
  [ -z "$delay" ] || [[ "$delay" =~ ^[0-9]+(\.[0-9]+)?$ ]] || die "--delay MS is a number"
  [ -e "$dir" ] && die "$name is up already (tools/mpi-hosts.sh down $name)"
  mkdir -p "$dir" || return 1
  for ((i = 0; i < n; i++)); do
    ip netns add "$(ns "$name" "$i")" || return 1
    ip -n "$(ns "$name" "$i")" link set lo up || return 1
  done
  write_state "$name" "$n" || return 1
  if [ -z "$delay" ]; then
    ip netns add "$name-sw" && ip -n "$name-sw" link add br0 type bridge &&
      ip -n "$name-sw" link set br0 up || return 1
    for ((i = 0; i < n; i++)); do plain_host "$name" "$i" || return 1; done
  else
    vde_switch -s "$dir/sw" -d -p "$dir/sw.pid" </dev/null >/dev/null 2>&1 || return 1
    for ((i = 0; i < n; i++)); do delayed_host "$name" "$i" "$delay" || return 1; done
  fi
  wait_reachable "$name" "$n"
}

# Waits (up to 10 s) until host 0 reaches every other host: a TCP connection
# to a port where nothing listens is refused by a host that is reached.
wait_reachable() {
  local name="$1" n="$2" i tries
  for ((i = 1; i < n; i++)); do
    for ((tries = 0; tries < 50; tries++)); do
      ip netns exec "$(ns "$name" 0)" timeout 0.2 bash -c "exec 3<>/dev/tcp/$subnet.$((i + 1))/9" \
        2>&1 | grep -q refused && break
      sleep 0.2
    done
    ((tries < 50)) || { echo "mpi-hosts: host $i of $name does not answer" >&2; return 1; }
  done
}

# Removes whatever of NAME exists: ends the processes left in its hosts (an
# Open MPI daemon whose mpirun was killed) and the vde processes by their pid
# files, then deletes the namespaces.
down() {
  local name="$1" dir="$state_root/$1" f h
  local -a pids
  [[ "$name" =~ ^[a-z0-9-]{1,20}$ ]] || die "NAME is 1 to 20 of a-z, 0-9 and -"
  for f in "$dir"/w*.pid "$dir"/h*.pid "$dir"/sw.pid; do
    [ -f "$f" ] && kill "$(cat "$f")" 2>/dev/null
  done
  for h in $(ip netns list 2>/dev/null | awk '{print $1}'); do
    case "$h" in
      "$name"-h[0-9] | "$name"-sw)
        mapfile -t pids < <(ip netns pids "$h" 2>/dev/null)
        [ ${#pids[@]} -gt 0 ] && kill -KILL "${pids[@]}" 2>/dev/null
        ip netns delete "$h" 2>/dev/null
        rm -rf "/etc/netns/$h" ;;
    esac
  done
  rm -rf "$dir"
  return 0
}

# What Open MPI runs in place of ssh: HOST's command, joined by spaces and
# read by a shell as ssh's remote side would, in HOST's namespace under its
# own host name, with a clean environment as a login would give (the library
# path and the sanitizers' options kept).
launch() {
  local name="$1" host="$2"; shift 2
  [[ "$host" == "$name"-h[0-9] ]] || die "$host is not a host of $name"
  # shellcheck disable=SC2016 # the inner shell expands them
  exec ip netns exec "$host" unshare --uts env -i PATH="$PATH" HOME="${HOME:-/root}" \
    ${LD_LIBRARY_PATH:+LD_LIBRARY_PATH="$LD_LIBRARY_PATH"} \
    ${ASAN_OPTIONS:+ASAN_OPTIONS="$ASAN_OPTIONS"} ${UBSAN_OPTIONS:+UBSAN_OPTIONS="$UBSAN_OPTIONS"} \
    sh -c 'hostname "$0" && eval "$1"' "$host" "$*"
}

mpirun_on() {
  local name="$1"; shift
  local dir="$state_root/$name" n
  [ -f "$dir/count" ] || die "$name is not up"
  n="$(cat "$dir/count")"
  local h0
  h0="$(ns "$name" 0)"
  # shellcheck disable=SC2016 # the inner shell expands them
  exec ip netns exec "$h0" unshare --uts sh -c 'hostname "$0" && exec "$@"' "$h0" \
    env OMPI_ALLOW_RUN_AS_ROOT=1 OMPI_ALLOW_RUN_AS_ROOT_CONFIRM=1 \
    mpirun --hostfile "$dir/hostfile" --mca plm_rsh_agent "$self launch $name" \
    --mca btl tcp,self --mca btl_tcp_if_include "$subnet.0/24" \
    --mca oob_tcp_if_include "$subnet.0/24" --bind-to none -n "$n" --map-by node "$@"
}

# up, mpirun, down: the hosts are removed when mpirun ends or the script is
# interrupted (mpirun, which ends its processes, is stopped first); the
# status is mpirun's.
run() {
  local n="$1" delay="$2"; shift 2
  run_name="cvh$$"
  trap 'down "$run_name"' EXIT
  trap 'stop 130' INT
  trap 'stop 143' TERM HUP
  up "$run_name" "$n" "$delay" || { echo "mpi-hosts: cannot make the hosts" >&2; return 1; }
  mpirun_on "$run_name" "$@" <&0 &
  job=$!
  wait "$job"
}

stop() {
  [ -n "${job:-}" ] && kill -TERM "$job" 2>/dev/null && wait "$job"
  exit "$1"
}

main() {
  local command="${1:-}"
  [ $# -gt 0 ] && shift
  local delay=""
  case "$command" in
    check)
      [ "${1:-}" = "--delay" ] && delay="${2:-1}"
      check "$delay" ;;
    up)
      [ $# -ge 2 ] || die "up NAME N [--delay MS]"
      [ "${3:-}" = "--delay" ] && { [ $# -ge 4 ] || die "--delay MS"; delay="$4"; }
      up "$1" "$2" "$delay" || { down "$1"; die "cannot make the hosts of $1"; } ;;
    down) [ $# -eq 1 ] || die "down NAME"; down "$1" ;;
    mpirun) [ $# -ge 1 ] || die "mpirun NAME [MPIRUN ARGS]"; mpirun_on "$@" ;;
    launch) [ $# -ge 3 ] || die "launch NAME HOST COMMAND"; launch "$@" ;;
    run)
      [ $# -ge 1 ] || die "run N [--delay MS] -- [MPIRUN ARGS]"
      local n="$1"; shift
      if [ "${1:-}" = "--delay" ]; then
        [ $# -ge 2 ] || die "--delay MS"
        delay="$2"; shift 2
      fi
      [ "${1:-}" = "--" ] && shift
      run "$n" "$delay" "$@" ;;
    *) sed -n '2,27s/^# \{0,1\}//p' "$self" >&2; exit 2 ;;
  esac
}

main "$@"
