#!/usr/bin/env bash
# The demo started again in the same demo folder, end to end: the service is
# started as scripts/demo starts it (demo/service.sh) and the real program runs
# on a virtual X server, three times in one folder on one day.
#
#   demo-twice.sh FENWIX VENDOR RESDIR SERVICE_SH
#
#   1. a first run: the catalogue is fetched and cached, a tool is downloaded;
#   2. a second run: the service gets the same ports, the catalogue comes from
#      the cache, and a tool is downloaded from the address the cache names;
#   3. a run whose kept download port is taken: the service takes new ports,
#      the cache is dropped, the catalogue fetched anew, and a tool downloaded.
#
# Everything lives in a fresh temporary folder, removed after a pass and kept
# after a failure. Every wait has a deadline; the processes started here are
# stopped by their PIDs on any exit.
set -uo pipefail

fenwix=$(realpath "${1:?path of fenwix}")
vendor=$(realpath "${2:?path of fenwix-vendor}")
resdir=$(realpath "${3:?path of res/Res}")
service_sh=$(realpath "${4:?path of demo/service.sh}")

for tool in Xvfb xdotool; do
  command -v "$tool" >/dev/null || { echo "demo twice: FAIL: $tool is not installed (scripts/setup installs it)"; exit 1; }
done
source "$service_sh"

work=""
xvfb_pid=""
fenwix_pid=""
blocker_pid=""
demo_service_pid=""
failed=0
step="setting up"

source "$(dirname "${BASH_SOURCE[0]}")/../support/processes.sh"

finish() {
  local code=$?
  trap - EXIT INT TERM
  stop "$fenwix_pid"
  stop "$demo_service_pid"
  stop "$blocker_pid"
  stop "$xvfb_pid"
  if [ "$failed" = 1 ] || [ "$code" != 0 ]; then
    for f in "$work"/fenwix.out "$work"/demo/vendor.log "$work"/demo/vendor.err "$work"/service.out; do
      [ -f "$f" ] && { echo "--- $(basename "$f") (last lines):"; tail -n 20 "$f"; }
    done
    echo "demo twice: FAIL at step: $step${work:+ (files kept in $work)}"
    exit 1
  fi
  rm -rf "$work"
  echo "demo twice: PASS"
  exit 0
}
trap finish EXIT
trap 'step="$step (interrupted)"; failed=1; exit 1' INT TERM

fail() {
  echo "demo twice: FAIL: $step: $*"
  failed=1
  exit 1
}

# wait_for SECONDS DESCRIPTION COMMAND...: runs COMMAND every 0.1 s until it
# succeeds; fails with the description after SECONDS, when fenwix ended or
# when it shows a message box (the demo's plain road has none).
wait_for() {
  local seconds="$1" deadline=$(($(date +%s%N) + $1 * 1000000000))
  step="$2"
  shift 2
  until "$@"; do
    if [ -n "$fenwix_pid" ] && ! alive "$fenwix_pid"; then
      wait "$fenwix_pid" 2>/dev/null
      local code=$?
      fenwix_pid=""
      fail "fenwix ended (exit code $code)"
    fi
    xdotool search --onlyvisible --name '^(提示|Orvane)$' >/dev/null 2>&1 &&
      fail "fenwix shows a message box; the service logged: $(tail -n 3 "$demo/vendor.log")"
    [ "$(date +%s%N)" -lt "$deadline" ] || fail "nothing after $seconds s"
    sleep 0.1
  done
}

count_in_log() { grep -cF -- "$1" "$demo/vendor.log" 2>/dev/null || true; }
log_count_above() { [ "$(count_in_log "$1")" -gt "$2" ]; }

work=$(mktemp -d "${TMPDIR:-/tmp}/fenwix-demo-twice.XXXXXX")
demo="$work/demo"
mkdir -p "$demo/drive-d/velmor/download" "$demo/wine" "$work/runtime" "$work/markers"
chmod 700 "$work/runtime"
cp -r "$resdir" "$demo/Res"
# A machine that has the tools' runtime.
printf 'WINE REGISTRY Version 2\n\n%s 0\n"Install"=dword:00000001\n' \
  '[Software\\Microsoft\\NET Framework Setup\\NDP\\v4\\Full]' >"$demo/wine/system.reg"

step="starting Xvfb"
Xvfb -displayfd 3 -screen 0 1280x800x24 -nolisten tcp -noreset 3>"$work/display" >"$work/xvfb.log" 2>&1 &
xvfb_pid=$!
wait_for 15 "waiting for Xvfb to choose a display" grep -q '^[0-9]' "$work/display"
export DISPLAY=":$(head -n 1 "$work/display")"
unset XAUTHORITY WAYLAND_DISPLAY FENWIX_DEMO_SHOW
unset http_proxy https_proxy HTTP_PROXY HTTPS_PROXY no_proxy NO_PROXY all_proxy ALL_PROXY
export QT_QPA_PLATFORM=xcb XDG_RUNTIME_DIR="$work/runtime" FENWIX_DRIVE_D="$demo/drive-d" WINEPREFIX="$demo/wine"
export FENWIX_DEMO_MARKERS="$work/markers" FENWIX_CA_FILE="$demo/vendor-cert.pem"

# One start of the demo: the service for the folder, then the program, whose
# panel in row ROW (tool NAME, key KEY) is clicked until its archive has been
# saved as served and unpacked; then both are ended.
# CATALOGUE is "asked" or "cached": whether the service must be asked for it.
demo_run() {
  local run="$1" row="$2" name="$3" key="$4" catalogue="$5"
  step="run $run: starting the service"
  demo_service_start "$demo" "$vendor" --log "$demo/vendor.log" --cert-out "$demo/vendor-cert.pem" >>"$work/service.out" ||
    fail "$(tail -n 1 "$work/service.out")"
  echo "run $run: service on https=$demo_https_port http=$demo_http_port"
  export FENWIX_VERSION_HOST="127.0.0.1:$demo_https_port" FENWIX_CATALOGUE_HOST="127.0.0.1:$demo_https_port"
  export FENWIX_DOWNLOAD_HOST="127.0.0.1:$demo_http_port"

  local catalogue_gets version_gets
  catalogue_gets=$(count_in_log "GET /api/BrindleCart/GetVelmorSoft")
  version_gets=$(count_in_log "GetVersion?key=$key ")
  (cd "$demo" && exec "$fenwix") >>"$work/fenwix.out" 2>&1 &
  fenwix_pid=$!
  main_window() { xdotool search --onlyvisible --name '^用户登录$' >/dev/null 2>&1; }
  wait_for 30 "run $run: waiting for the main window" main_window
  local w
  w=$(xdotool search --onlyvisible --name '^用户登录$' | head -n 1)
  eval "$(xdotool getwindowgeometry --shell "$w")"
  wait_for 30 "run $run: waiting for the version query of $key" log_count_above "GetVersion?key=$key " "$version_gets"
  local asked=0
  log_count_above "GET /api/BrindleCart/GetVelmorSoft" "$catalogue_gets" && asked=1
  case "$catalogue:$asked" in
    asked:0) fail "run $run: the catalogue was not fetched from the service" ;;
    # The cache serves the day of the first run only.
    cached:1) [ "$(date +%Y%m%d)" != "$first_day" ] || fail "run $run: the catalogue was fetched again instead of read from the cache" ;;
  esac
  sleep 0.5  # the panel takes its version's reply

  # The panel's button (see tests/e2e/e2e.sh for the window's layout).
  local x=$((X + 171 + 25 + 657 + 42)) y=$((Y + 72 + 5 + 90 * row + 23 + 15)) attempt
  local archive="$demo/drive-d/velmor/download/$name.zip" program="$demo/drive-d/velmor/$name/$name.exe"
  step="run $run: clicking 下载 on $name"
  for attempt in 1 2 3 4 5 6 7 8 9 10; do
    xdotool mousemove "$x" "$y" click 1
    sleep 1
    [ -d "$demo/drive-d/velmor/download/$name" ] || [ -e "$archive" ] && break
    [ "$attempt" = 10 ] && fail "ten clicks on 下载 started no download"
  done
  wait_for 60 "run $run: waiting for $name to be unpacked" test -x "$program"
  local served
  served=$(grep -F "GET /soft/$key/" "$demo/vendor.log" | tail -n 1 | sed -n 's/.*-> 200 \([0-9]*\) bytes.*/\1/p')
  [ -n "$served" ] && [ "$(stat -c %s "$archive")" = "$served" ] ||
    fail "run $run: the archive was not saved as served ($(grep -F "GET /soft/$key/" "$demo/vendor.log" | tail -n 1))"
  echo "run $run: $name downloaded ($served bytes) and unpacked"

  step="run $run: ending the program and the service"
  stop "$fenwix_pid"
  fenwix_pid=""
  stop "$demo_service_pid"
  demo_service_pid=""
}

first_day=$(date +%Y%m%d)
demo_run 1 3 "客服快捷回复" quickreply asked
[ -s "$demo/Config.txt" ] || fail "the first run cached no catalogue"
first_ports="$demo_https_port $demo_http_port"

demo_run 2 4 "发货提醒" shipnotice cached
[ "$demo_https_port $demo_http_port" = "$first_ports" ] || fail "the service took new ports: $first_ports, then $demo_https_port $demo_http_port"

# Someone else listens on the kept download port now.
step="taking the kept download port"
"$vendor" --quiet --http-port "$demo_http_port" >"$work/blocker.ports" 2>"$work/blocker.err" &
blocker_pid=$!
wait_for 15 "waiting for the port's new owner" grep -q '^https=' "$work/blocker.ports"
taken_port=$demo_http_port
demo_run 3 2 "订单打印助手" orderprint asked
[ "$demo_http_port" != "$taken_port" ] || fail "the service claims the taken port $taken_port"
grep -qF "dropped" "$work/service.out" || fail "the service did not say that the cache was dropped"
exit 0
