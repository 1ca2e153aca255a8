#!/usr/bin/env bash
# The whole LAN service's benchmark, run by hand as root. Two varkolin-lan services in two network namespaces
# of their own (`varkolin-lan run`, and `varkolin-lan service` as the service manager starts it), joined by the tests' relay on each namespace's loopback, carry ping and 1200-byte UDP from one to
# the other; the same rounds run over a plain veth pair (the kernel's floor) and over wireguard-go between two
# namespaces (Debian's `wireguard-go` and `wireguard-tools`, installed with apt when missing). Prints one table: ping
# median and p99, the most packets/s delivered at 1200 bytes, the loss at 10 k/s and at 30 k/s offered, CPU per
# packet of each side at 10 k/s; then the same as ratios to the veth pair; then, for each varkolin-lan round, the
# ping median of varkolin-lan and wireguard-go measured one right after the other in both orders (which runs first
# moves a median on a virtual machine). The machine's load is printed beside the figures.
#
#   lan_bench.sh [--build DIR] [--lan LABEL=PATH]... [--mode run|service]... [--seconds N] [--lean-relay]
#     --build    the native build folder (default: build/ of this checkout); gives the default program and the
#                helper lan_bench_tool
#     --lan      a varkolin-lan program to measure, under a label; repeat to compare builds in the same run
#                (default: "varkolin-lan=BUILD/lan-service/varkolin-lan-testbuild": the relay is on loopback,
#                which only the test build takes)
#     --mode     how each program runs; repeat for both (default: run and service). `service` gets a notification
#                socket of the script's own and a private /var/log, so its log file lands nowhere on the machine
#     --seconds  length of each rate step (default 3)
#     --lean-relay  a lean UDP-only relay in place of the tests' relay, whose own cost per frame caps the rates
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
build="$here/../../build"
seconds=3
relay_kind=relay
lans=()
modes=()
while (($#)); do
  case $1 in
    --build) build=$2; shift 2 ;;
    --lan) lans+=("$2"); shift 2 ;;
    --mode) modes+=("$2"); shift 2 ;;
    --seconds) seconds=$2; shift 2 ;;
    --lean-relay) relay_kind=lean-relay; shift ;;
    *) echo "unknown option $1" >&2; exit 2 ;;
  esac
done
((${#lans[@]})) || lans=("varkolin-lan=$build/lan-service/varkolin-lan-testbuild")
((${#modes[@]})) || modes=(run service)
for mode in "${modes[@]}"; do
  [[ $mode = run || $mode = service ]] || { echo "unknown mode $mode" >&2; exit 2; }
done
tool="$build/lan-service/lan_bench_tool"
[ "$(id -u)" -eq 0 ] || { echo "run as root: it makes network namespaces and TUN devices" >&2; exit 1; }
[ -x "$tool" ] || {
  echo "build lan_bench_tool first (cmake -S . -B $build -DVARKOLIN_BENCH=ON && cmake --build $build --target lan_bench_tool)" >&2
  exit 1
}

readonly port=27015 size=1200
rates=(${BENCH_RATES:-10000 20000 30000 40000 0})
key="AAECAwQFBgcICQoLDA0ODxAREhMUFRYXGBkaGxwdHh8="
work=$(mktemp -d /tmp/lan-bench.XXXXXX)
namespaces=()
pids=()

cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  for pid in "${pids[@]}"; do wait "$pid" 2>/dev/null || true; done
  for ns in "${namespaces[@]}"; do ip netns delete "$ns" 2>/dev/null || true; done
  rm -rf "$work"
}
trap cleanup EXIT

make_ns() {
  ip netns add "$1"
  namespaces+=("$1")
  ip -n "$1" link set lo up
}

# Two new namespaces $1 and $2 joined by a veth pair (each end named as its namespace), NET.1 and NET.2 on it.
veth_pair() {
  make_ns "$1"
  make_ns "$2"
  ip link add "$1" netns "$1" type veth peer name "$2" netns "$2"
  ip -n "$1" addr add "$3.1/24" dev "$1"
  ip -n "$2" addr add "$3.2/24" dev "$2"
  ip -n "$1" link set "$1" up
  ip -n "$2" link set "$2" up
}

# utime + stime of a process, in clock ticks.
cpu_ticks() { awk '{print $14 + $15}' "/proc/$1/stat"; }
ticks_per_second=$(getconf CLK_TCK)

# Round trips from one namespace to an address: "median p99" in milliseconds.
ping_figures() {
  ip netns exec "$1" ping -n -c 400 -i 0.005 -W 1 "$2" 2>/dev/null |
    sed -n 's/.*time=\([0-9.]*\) ms.*/\1/p' | sort -g |
    awk '{v[NR] = $1} END { if (NR == 0) { print "- -"; exit }
      m = int((NR + 1) / 2); p = int(NR * 0.99); if (p < 1) p = 1; printf "%.3f %.3f\n", v[m], v[p] }'
}

# One rate step from namespace $1 to address $3 in namespace $2, with the CPU of processes $4 (sender side) and
# $5 (receiver side, may be "-"): "offered delivered loss% cpu_send_us cpu_recv_us".
rate_step() {
  local from=$1 to_ns=$2 to=$3 spid=$4 rpid=$5 rate=$6
  local out="$work/recv.$RANDOM"
  ip netns exec "$to_ns" "$tool" recv "$to" "$port" $((seconds + 3)) >"$out" &
  local receiver=$!
  for _ in $(seq 50); do grep -q ready "$out" 2>/dev/null && break; sleep 0.05; done
  local s0=0 r0=0
  [ "$spid" != - ] && s0=$(cpu_ticks "$spid")
  [ "$rpid" != - ] && r0=$(cpu_ticks "$rpid")
  local sent
  sent=$(ip netns exec "$from" "$tool" send "$to" "$port" "$rate" "$seconds" "$size" | awk '{print $2}')
  local s1=0 r1=0
  [ "$spid" != - ] && s1=$(cpu_ticks "$spid")
  wait "$receiver" || true
  [ "$rpid" != - ] && r1=$(cpu_ticks "$rpid")
  local received
  received=$(awk '/received/ {print $2}' "$out")
  awk -v sent="$sent" -v got="${received:-0}" -v secs="$seconds" -v s=$((s1 - s0)) -v r=$((r1 - r0)) \
    -v hz="$ticks_per_second" -v spid="$spid" -v rpid="$rpid" 'BEGIN {
      loss = sent > 0 ? 100 * (sent - got) / sent : 0; if (loss < 0) loss = 0
      cs = (spid == "-" || sent == 0) ? "-" : sprintf("%.1f", 1e6 * s / hz / sent)
      cr = (rpid == "-" || got == 0) ? "-" : sprintf("%.1f", 1e6 * r / hz / got)
      printf "%.0f %.0f %.2f %s %s\n", sent / secs, got / secs, loss, cs, cr }'
}

# All figures of one path: "ping_median ping_p99 most_pps loss_at_10k cpu_send cpu_recv loss_at_30k".
measure() {
  local a=$1 b=$2 addr_b=$3 pid_a=$4 pid_b=$5
  local pingf most=0 loss10=- loss30=- cpus=- cpur=-
  pingf=$(ping_figures "$a" "$addr_b")
  for rate in "${rates[@]}"; do
    read -r offered delivered loss cs cr < <(rate_step "$a" "$b" "$addr_b" "$pid_a" "$pid_b" "$rate")
    echo "    offered ${rate/#0/max} -> ${offered}/s sent, ${delivered}/s delivered, loss ${loss}%, CPU/packet ${cs} / ${cr} us" >&2
    ((delivered > most)) && most=$delivered
    if [ "$rate" = 10000 ]; then loss10=$loss cpus=$cs cpur=$cr; fi
    if [ "$rate" = 30000 ]; then loss30=$loss; fi
  done
  echo "$pingf $most $loss10 $cpus $cpur $loss30"
}

# The ping medians of a varkolin-lan path ($1 to $2) and the wireguard-go path, one right after the other in both
# orders: "ours_first_lan ours_first_wg wg_first_wg wg_first_lan", or nothing without wireguard-go.
ping_orders() {
  [ "$have_wg" = 1 ] || return 0
  local l1 w1 w2 l2
  read -r l1 _ < <(ping_figures "$1" "$2")
  read -r w1 _ < <(ping_figures vkbench-wa 10.98.0.2)
  read -r w2 _ < <(ping_figures vkbench-wa 10.98.0.2)
  read -r l2 _ < <(ping_figures "$1" "$2")
  echo "$l1 $w1 $w2 $l2"
}

# The process a backgrounded `ip netns exec` became (it replaces itself with the program).
program_pid() {
  local pid=$1 name=$2
  for _ in $(seq 50); do
    [ "$(cat "/proc/$pid/comm" 2>/dev/null)" = "$name" ] && { echo "$pid"; return; }
    sleep 0.05
  done
  echo "$pid"
}

labels=()
results=()
orders=()
echo "machine: $(nproc) CPUs, $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2 | sed 's/^ *//'), kernel $(uname -r)"
echo "relay: $([ "$relay_kind" = relay ] && echo "the tests' relay" || echo "the lean UDP relay")"
echo "load average at the start: $(cut -d' ' -f1-3 /proc/loadavg)"

# ---- veth pair
echo "veth pair" >&2
veth_pair vkbench-va vkbench-vb 10.88.0
labels+=("veth")
results+=("$(measure vkbench-va vkbench-vb 10.88.0.2 - -)")

# ---- wireguard-go, from Debian when missing
have_wg=0
if ! command -v wireguard-go >/dev/null || ! command -v wg >/dev/null; then
  echo "installing wireguard-go and wireguard-tools from Debian" >&2
  DEBIAN_FRONTEND=noninteractive apt-get -o DPkg::Lock::Timeout=900 install -y -qq --no-install-recommends \
    wireguard-go wireguard-tools >/dev/null || true
fi
if command -v wireguard-go >/dev/null && command -v wg >/dev/null; then
  have_wg=1
  echo "wireguard-go" >&2
  veth_pair vkbench-wa vkbench-wb 10.99.0  # the underlay
  (umask 077 && wg genkey >"$work/wa.key" && wg genkey >"$work/wb.key")
  wgpids=()
  for side in a b; do
    # Each its own name: the control socket of wireguard-go lies in /var/run/wireguard by the device's name.
    WG_PROCESS_FOREGROUND=1 ip netns exec "vkbench-w$side" wireguard-go "vkwg-$side" >/dev/null 2>&1 &
    pids+=($!)
    wgpids+=("$(program_pid $! wireguard-go)")
  done
  for _ in $(seq 50); do
    ip -n vkbench-wa link show vkwg-a >/dev/null 2>&1 && ip -n vkbench-wb link show vkwg-b >/dev/null 2>&1 && break
    sleep 0.1
  done
  for side in a b; do
    other=$([ $side = a ] && echo b || echo a)
    n=$([ $side = a ] && echo 1 || echo 2)
    m=$([ $side = a ] && echo 2 || echo 1)
    ip netns exec "vkbench-w$side" wg set "vkwg-$side" private-key "$work/w$side.key" listen-port 51820 \
      peer "$(wg pubkey <"$work/w$other.key")" allowed-ips "10.98.0.$m/32" endpoint "10.99.0.$m:51820"
    ip -n "vkbench-w$side" addr add "10.98.0.$n/24" dev "vkwg-$side"
    ip -n "vkbench-w$side" link set "vkwg-$side" mtu 1280 up
  done
  labels+=("wireguard-go")
  results+=("$(measure vkbench-wa vkbench-wb 10.98.0.2 "${wgpids[0]}" "${wgpids[1]}")")
else
  echo "wireguard-go or wg could not be installed: its column is left out (Debian: wireguard-go wireguard-tools)"
fi

# Starts program $2 in namespace $1 in mode $3 with control socket $4, its standard error to $5; its pid goes to
# lan_pid.
start_lan() {
  local ns=$1 bin=$2 mode=$3 sock=$4 log=$5
  if [ "$mode" = run ]; then
    VARKOLIN_LAN_PIPE="$sock" ip netns exec "$ns" "$bin" run 2>"$log" &
  else
    "$tool" notify "$sock.notify" >"$sock.notify.out" &
    pids+=($!)
    round_helpers+=($!)
    for _ in $(seq 50); do grep -q ready "$sock.notify.out" 2>/dev/null && break; sleep 0.05; done
    grep -q ready "$sock.notify.out" 2>/dev/null || { echo "the notification socket $sock.notify did not come up" >&2; exit 1; }
    NOTIFY_SOCKET="$sock.notify" VARKOLIN_LAN_PIPE="$sock" unshare --mount --propagation private \
      sh -c 'mount -t tmpfs tmpfs /var/log && exec ip netns exec "$0" "$1" service' "$ns" "$bin" 2>"$log" &
  fi
  pids+=($!)
  lan_pid=$(program_pid $! varkolin-lan)
}

# ---- each varkolin-lan program, in each mode
i=0
for entry in "${lans[@]}"; do
for mode in "${modes[@]}"; do
  label="${entry%%=*} $mode"
  bin=${entry#*=}
  echo "$label ($bin)" >&2
  na="vkbench-l${i}a" nb="vkbench-l${i}b"
  make_ns "$na"
  make_ns "$nb"
  coproc relay_proc { "$tool" "$relay_kind" "$na" "$nb"; }
  pids+=("$relay_proc_PID")
  read -r _ port_a port_b <&"${relay_proc[0]}"
  lanpids=()
  round_helpers=()
  for side in a b; do
    start_lan "vkbench-l${i}$side" "$bin" "$mode" "$work/$side$i.sock" "$work/$side$i.log"
    lanpids+=("$lan_pid")
  done
  askers=()
  for side in a b; do
    n=$([ $side = a ] && echo 1 || echo 2)
    p=$([ $side = a ] && echo "$port_a" || echo "$port_b")
    request="{\"cmd\":\"connect\",\"lobbyId\":7,\"address\":\"10.77.0.$n\",\"ticket\":\"v1.bench-$side\",\"lobbyKey\":\"$key\",\"relay\":{\"udp\":{\"host\":\"127.0.0.1\",\"port\":$p}}}"
    "$tool" ask "$work/$side$i.sock" "$request" >"$work/$side$i.connect" &
    askers+=($!)
  done
  wait "${askers[@]}" || true
  for side in a b; do
    for _ in $(seq 100); do
      "$tool" ask "$work/$side$i.sock" '{"cmd":"status"}' 2>/dev/null | grep -q '"state":"connected"' && break
      sleep 0.1
    done
  done
  labels+=("$label")
  results+=("$(measure "$na" "$nb" 10.77.0.2 "${lanpids[0]}" "${lanpids[1]}")")
  orders+=("$(ping_orders "$na" 10.77.0.2)")
  # Where packets were lost: the services' counters, and each namespace's UDP receive-buffer overflows.
  for side in a b; do
    echo "    $side: $("$tool" ask "$work/$side$i.sock" '{"cmd":"status"}' | grep -o '"dropped".*')" \
      "udp receive-buffer overflows: $(ip netns exec "vkbench-l${i}$side" awk '/^Udp:/ { if (++n == 2) print $6 }' /proc/net/snmp)" >&2
  done
  # The round ends whole before the next one measures: the services stopped as their mode stops them, their
  # notification sockets closed.
  for pid in "${lanpids[@]}"; do kill "-$([ "$mode" = run ] && echo INT || echo TERM)" "$pid" 2>/dev/null || true; done
  for pid in "${lanpids[@]}"; do
    for _ in $(seq 100); do kill -0 "$pid" 2>/dev/null || break; sleep 0.05; done
  done
  for pid in "${round_helpers[@]}"; do kill "$pid" 2>/dev/null || true; done
  relay_pid=$relay_proc_PID
  eval "exec ${relay_proc[1]}>&-"
  wait "$relay_pid" 2>/dev/null || true
  i=$((i + 1))
done
done

echo "load average at the end: $(cut -d' ' -f1-3 /proc/loadavg)"
echo
rows=("ping median (ms)" "ping p99 (ms)" "most packets/s delivered, 1200 B" "loss at 10 k/s offered (%)"
  "CPU per packet at 10 k/s, sender (us)" "CPU per packet at 10 k/s, receiver (us)" "loss at 30 k/s offered (%)")
print_table() {
  local ratio=$1
  printf '| %s |' "${ratio:+ratio to veth}"
  for l in "${labels[@]}"; do printf ' %s |' "$l"; done
  echo
  printf '|---|'
  for _ in "${labels[@]}"; do printf -- '---|'; done
  echo
  for r in 0 1 2 3 4 5 6; do
    printf '| %s |' "${rows[$r]}"
    read -ra base <<<"${results[0]}"
    for res in "${results[@]}"; do
      read -ra f <<<"$res"
      if [ -n "$ratio" ] && [ "$r" -le 2 ]; then
        awk -v v="${f[$r]}" -v b="${base[$r]}" 'BEGIN { if (v == "-" || b == "-" || b == 0) printf " - |"; else printf " %.2f× |", v / b }'
      else
        printf ' %s |' "${f[$r]}"
      fi
    done
    echo
  done
}
print_table ""
echo
print_table ratio

# ---- ping medians in both orders
if [ "$have_wg" = 1 ]; then
  echo
  echo "| ping median, one right after the other | varkolin-lan (ms) | wireguard-go (ms) | varkolin-lan / wireguard-go |"
  echo "|---|---|---|---|"
  n=${#orders[@]}
  for ((k = 0; k < n; k++)); do
    read -r l1 w1 w2 l2 <<<"${orders[$k]}"
    label=${labels[$((${#labels[@]} - n + k))]}
    awk -v l="$label" -v a="$l1" -v b="$w1" -v c="$w2" -v d="$l2" 'BEGIN {
      r1 = (b > 0) ? sprintf("%.2f×", a / b) : "-"; r2 = (c > 0) ? sprintf("%.2f×", d / c) : "-"
      printf "| %s, varkolin-lan first | %s | %s | %s |\n", l, a, b, r1
      printf "| %s, wireguard-go first | %s | %s | %s |\n", l, d, c, r2 }'
  done
fi
