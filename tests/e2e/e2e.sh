#!/usr/bin/env bash
# End-to-end run of the real program on a virtual X server against the demo
# vendor service, driven like a user with xdotool.
#
#   e2e.sh plain     FENWIX VENDOR RESDIR   runtime installed: list, download, unpack, start
#   e2e.sh first-run FENWIX VENDOR RESDIR   fresh machine: the prerequisite window installs
#                                           the runtime first; then the same road, and a
#                                           second start that needs neither the installer
#                                           nor the catalogue service
#   e2e.sh wine      FENWIX VENDOR RESDIR INSTALLER
#                                           a fresh Wine prefix of its own (wineboot), the
#                                           runtime registered by our Windows INSTALLER run
#                                           under Wine; then the road of plain with the
#                                           service's Windows tool, started under Wine
#
# Everything lives in a fresh temporary folder, which is removed after a pass
# and kept (with window captures) after a failure. Every wait has a deadline;
# every process the test starts is stopped by its PID on any exit.
set -uo pipefail

scenario="${1:?scenario: plain or first-run}"
fenwix="${2:?path of fenwix}"
vendor="${3:?path of fenwix-vendor}"
resdir="${4:?path of res/Res}"
fenwix=$(realpath "$fenwix") vendor=$(realpath "$vendor") resdir=$(realpath "$resdir")
case "$scenario" in plain | first-run | wine) ;; *) echo "e2e: unknown scenario $scenario" >&2; exit 2 ;; esac
installer=""
if [ "$scenario" = wine ]; then
  installer=$(realpath "${5:?path of the Windows runtime installer}")
fi

# The demo tool the test downloads: small, and visible without scrolling.
tool_name="客服快捷回复"
tool_key="quickreply"
tool_row=3
if [ "$scenario" = wine ]; then
  tool_name="发货提醒"  # a real Windows program
  tool_key="shipnotice"
  tool_row=4
fi

# Layout of the main window (frameless, so its X geometry is its client
# area): picture column 171 wide, list below a 72-pixel title strip and
# header; panels at left 25 and top 5 + 90 i; the button at 657,23, 84x30.
button_dx=$((171 + 25 + 657 + 84 / 2))
button_dy=$((72 + 5 + 90 * tool_row + 23 + 30 / 2))

started_at=$(date +%s%N)
# The test ends itself (and cleans up) well before ctest's own timeout.
default_seconds=150
[ "$scenario" = wine ] && default_seconds=330  # the prefix's first start can take 90 s
overall_deadline=$((started_at + ${FENWIX_E2E_SECONDS:-$default_seconds} * 1000000000))
step="setting up"
failed=0
work=""
xvfb_pid=""
vendor_pid=""
proxy_pid=""
fenwix_pid=""
wine_started=0

log() {
  local ms=$((($(date +%s%N) - started_at) / 1000000))
  printf '[%3d.%01ds] %s\n' $((ms / 1000)) $((ms % 1000 / 100)) "$*"
}

for tool in Xvfb xdotool xwd; do
  if ! command -v "$tool" >/dev/null; then
    echo "e2e $scenario: FAIL: $tool is not installed (scripts/setup installs it)"
    exit 1
  fi
done
if [ "$scenario" = wine ]; then
  for tool in wine wineboot wineserver; do
    if ! command -v "$tool" >/dev/null; then
      echo "e2e $scenario: FAIL: $tool is not installed (scripts/setup installs Wine)"
      exit 1
    fi
  done
  [ -f "$installer" ] || { echo "e2e $scenario: FAIL: $installer is not built"; exit 1; }
fi
for file in "$fenwix" "$vendor"; do
  [ -x "$file" ] || { echo "e2e $scenario: FAIL: $file is not built"; exit 1; }
done

source "$(dirname "${BASH_SOURCE[0]}")/../support/processes.sh"

capture_windows() {
  [ -n "${DISPLAY:-}" ] && [ -n "$work" ] || return 0
  xwd -root -silent >"$work/screen-root.xwd" 2>/dev/null
  local w
  for w in $(xdotool search --onlyvisible --name . 2>/dev/null); do
    xwd -id "$w" -silent >"$work/window-$w.xwd" 2>/dev/null
    echo "  window $w \"$(xdotool getwindowname "$w" 2>/dev/null)\" $(xdotool getwindowgeometry "$w" 2>/dev/null | tr -s '\n ' ' ')"
  done
}

finish() {
  local code=$?
  trap - EXIT INT TERM
  if [ "$failed" = 1 ] || [ "$code" != 0 ]; then
    echo "--- visible windows at the failure:"
    capture_windows
    for f in fenwix.out vendor.log wine.out; do
      [ -f "$work/$f" ] && { echo "--- $f (last lines):"; tail -n 25 "$work/$f"; }
    done
    for f in "$app"/log/*.txt; do
      [ -f "$f" ] && { echo "--- run log $f:"; iconv -f GB18030 -t UTF-8 "$f" 2>/dev/null | tail -n 20; }
    done
  fi
  stop "$fenwix_pid" fenwix
  if [ "$wine_started" = 1 ]; then
    # Ends the prefix's server and every Wine program of the prefix (only
    # this test's own prefix), then drops the prefix: it is large.
    timeout 20 wineserver -k 2>/dev/null
    timeout 20 wineserver -w 2>/dev/null
    if [ "$failed" = 1 ] || [ "$code" != 0 ]; then
      echo "--- the test's folder (without the Wine prefix):"
      (cd "$work" && find . \( -path ./wine -o -path './app*/Res' \) -prune -o -print | sort | head -n 60)
      [ -f "$work/wine/system.reg" ] && echo "--- runtime key in system.reg: $(grep -cF "$runtime_section" "$work/wine/system.reg")"
    fi
    rm -rf "$work/wine"
  fi
  stop "$vendor_pid" fenwix-vendor
  stop "$proxy_pid" tinyproxy
  stop "$xvfb_pid" Xvfb
  if [ "$failed" = 1 ] || [ "$code" != 0 ]; then
    echo "e2e $scenario: FAIL at step: $step (files kept in $work)"
    exit 1
  fi
  rm -rf "$work"
  log "e2e $scenario: PASS"
  exit 0
}
trap finish EXIT
trap 'step="$step (interrupted)"; failed=1; exit 1' INT TERM

fail() {
  echo "e2e $scenario: FAIL: $step: $*"
  failed=1
  exit 1
}

# Message boxes of the program (captions "提示" or the application title)
# are confirmed with Return once they have the keyboard; each one pressed is
# counted, and captured first so that a failure can show what it said.
boxes_confirmed=0
declare -A box_pressed=()
handle_boxes() {
  local w name now
  for w in $(xdotool search --onlyvisible --name '^(提示|Orvane)$' 2>/dev/null); do
    eval "$(xdotool getwindowgeometry --shell "$w" 2>/dev/null)" || continue
    [ "${WIDTH:-0}" -gt 50 ] || continue
    now=$(date +%s)
    if [ -n "${box_pressed[$w]:-}" ] && [ $((now - box_pressed[$w])) -lt 2 ]; then continue; fi
    name=$(xdotool getwindowname "$w" 2>/dev/null)
    if [ -z "${box_pressed[$w]:-}" ]; then
      boxes_confirmed=$((boxes_confirmed + 1))
      xwd -id "$w" -silent >"$work/box-$boxes_confirmed.xwd" 2>/dev/null
      log "message box \"$name\" (window $w): confirming with Return"
    fi
    box_pressed[$w]=$now
    timeout 5 xdotool windowfocus --sync "$w" 2>/dev/null
    xdotool key Return 2>/dev/null
  done
}

# poll_until SECONDS COMMAND...: runs COMMAND every 0.1 s until it succeeds
# (0) or SECONDS pass (1), confirming message boxes and watching fenwix.
poll_until() {
  local seconds="$1"
  shift
  local deadline=$(($(date +%s%N) + seconds * 1000000000))
  [ "$deadline" -lt "$overall_deadline" ] || deadline=$overall_deadline
  while :; do
    if [ -n "$fenwix_pid" ] && ! alive "$fenwix_pid"; then
      wait "$fenwix_pid" 2>/dev/null
      local code=$?
      fenwix_pid=""
      fail "fenwix ended unexpectedly (exit code $code)"
    fi
    [ -n "${DISPLAY:-}" ] && [ -n "$fenwix_pid" ] && handle_boxes
    "$@" && return 0
    [ "$(date +%s%N)" -lt "$deadline" ] || return 1
    sleep 0.1
  done
}

# wait_for SECONDS DESCRIPTION COMMAND...: poll_until, failing with the
# description at the deadline.
wait_for() {
  local seconds="$1"
  step="$2"
  shift 2
  poll_until "$seconds" "$@" && return 0
  [ "$(date +%s%N)" -lt "$overall_deadline" ] || fail "the test's overall deadline passed"
  fail "nothing after $seconds s"
}

window_named() { xdotool search --onlyvisible --name "^$1\$" >/dev/null 2>&1; }
window_gone() { ! window_named "$1"; }
file_has() { [ -f "$1" ] && grep -qF -- "$2" "$1"; }
size_is() { [ -f "$1" ] && [ "$(stat -c %s "$1")" = "$2" ]; }
boxes_at_least() { [ "$boxes_confirmed" -ge "$1" ]; }
count_in_log() { grep -cF -- "$1" "$work/vendor.log" 2>/dev/null || true; }
log_count_above() { [ "$(count_in_log "$1")" -gt "$2" ]; }

work=$(mktemp -d "${TMPDIR:-/tmp}/fenwix-e2e-$scenario.XXXXXX")
app="$work/app"
# On a fresh machine the working folder's name holds characters code page 936
# cannot write (a home like /home/jörg): Config.ini, the log, the cache, the
# installer, the download folder, the unpacked tool and its start all live
# below it.
[ "$scenario" = first-run ] && app="$work/app-jörg-ß-한글-😀"
mkdir -p "$app/drive-d" "$work/wine" "$work/runtime" "$work/markers"
chmod 700 "$work/runtime"
cp -r "$resdir" "$app/Res"
log "e2e $scenario in $work"

# --- the virtual screen (its display number chosen by the server)
step="starting Xvfb"
Xvfb -displayfd 3 -screen 0 1280x800x24 -nolisten tcp -noreset 3>"$work/display" >"$work/xvfb.log" 2>&1 &
xvfb_pid=$!
wait_for 15 "waiting for Xvfb to choose a display" grep -q '^[0-9]' "$work/display"
alive "$xvfb_pid" || fail "Xvfb ended: $(cat "$work/xvfb.log")"
export DISPLAY=":$(head -n 1 "$work/display")"
unset XAUTHORITY WAYLAND_DISPLAY
log "Xvfb on $DISPLAY"

# --- the vendor service on ports of the system's choice
step="starting fenwix-vendor"
# On the plain road the link drops half-way through the archive's first
# transfer: the program's next attempt must ask for the rest.
vendor_options=()
[ "$scenario" = plain ] && vendor_options=(--drop-archive "$tool_key")
"$vendor" --log "$work/vendor.log" --cert-out "$work/vendor-cert.pem" "${vendor_options[@]}" \
  >"$work/vendor.ports" 2>"$work/vendor.err" &
vendor_pid=$!
vendor_up() {
  alive "$vendor_pid" || fail "fenwix-vendor ended: $(cat "$work/vendor.err")"
  grep -q '^https=[0-9]* http=[0-9]*' "$work/vendor.ports"
}
wait_for 15 "waiting for fenwix-vendor to print its ports" vendor_up
read -r https_part http_part <"$work/vendor.ports"
log "vendor service: ${https_part} ${http_part}"

export QT_QPA_PLATFORM=xcb
export XDG_RUNTIME_DIR="$work/runtime"
export FENWIX_DRIVE_D="$app/drive-d"
export WINEPREFIX="$work/wine"
export FENWIX_DEMO_MARKERS="$work/markers"
export FENWIX_DEMO_INSTALL_SECONDS=1
export FENWIX_VERSION_HOST="127.0.0.1:${https_part#https=}"
export FENWIX_CATALOGUE_HOST="$FENWIX_VERSION_HOST"
export FENWIX_DOWNLOAD_HOST="127.0.0.1:${http_part#http=}"
export FENWIX_CA_FILE="$work/vendor-cert.pem"  # the HTTPS services are verified
unset FENWIX_DEMO_SHOW

# The machine's own proxy settings stay out of the test. On the first-run
# road the program sits in an office network: everything it asks goes through
# a real proxy (CONNECT for the HTTPS services, the whole URL for downloads).
unset http_proxy https_proxy HTTP_PROXY HTTPS_PROXY no_proxy NO_PROXY all_proxy ALL_PROXY
if [ "$scenario" = first-run ]; then
  step="starting tinyproxy"
  command -v tinyproxy >/dev/null || fail "tinyproxy is not installed (scripts/setup installs it)"
  port_open() { (exec 3<>"/dev/tcp/127.0.0.1/$1") 2>/dev/null; }
  proxy_port=""
  for _ in 1 2 3 4 5 6 7 8 9 10; do
    candidate=$((20000 + RANDOM % 40000))
    port_open "$candidate" || { proxy_port=$candidate; break; }
  done
  [ -n "$proxy_port" ] || fail "no free port for the proxy"
  mkdir -p "$work/proxy"
  printf 'Port %s\nListen 127.0.0.1\nAllow 127.0.0.1\nLogFile "%s"\nLogLevel Connect\nPidFile "%s"\nMaxClients 50\nTimeout 60\n' \
    "$proxy_port" "$work/proxy/log" "$work/proxy/pid" >"$work/proxy/tinyproxy.conf"
  tinyproxy -d -c "$work/proxy/tinyproxy.conf" >"$work/proxy/out" 2>&1 &
  proxy_pid=$!
  wait_for 15 "waiting for tinyproxy on port $proxy_port" port_open "$proxy_port"
  export https_proxy="http://127.0.0.1:$proxy_port" http_proxy="http://127.0.0.1:$proxy_port"
  log "proxy (tinyproxy) on $proxy_port"
fi

runtime_section='[Software\\Microsoft\\NET Framework Setup\\NDP\\v4\\Full]'
root="$app/drive-d/velmor"
archive="$root/download/$tool_name.zip"
program="$root/$tool_name/$tool_name.exe"
marker="$work/markers/started-$tool_name.txt"

if [ "$scenario" = wine ]; then
  # A fresh prefix of the test's own, without the Mono and Gecko prompts.
  export WINEDLLOVERRIDES="mscoree,mshtml=" WINEDEBUG=-all
  export LC_ALL=C.UTF-8  # Wine reads the tools' (UTF-8) file names in the locale's code page
  # Wine's server keeps its socket folder under TMPDIR: in the test's folder,
  # shared by every Wine process of the test (the program's included).
  export TMPDIR="$work/tmp"
  mkdir -p "$TMPDIR"
  wine_started=1
  step="making the Wine prefix"
  wineboot -i >>"$work/wine.out" 2>&1 &
  boot_pid=$!
  wait_for 200 "waiting for wineboot -i to make the prefix" eval '! alive "$boot_pid"'
  wait "$boot_pid" || fail "wineboot -i failed: $(tail -n 5 "$work/wine.out")"
  log "Wine prefix made"
  # The runtime, written by our Windows installer through the registry API.
  # The key reaches system.reg only when the prefix's server saves it: when
  # the server ends, a few seconds after the last program.
  step="running the Windows runtime installer"
  FENWIX_DEMO_INSTALL_SECONDS=0 wine "$installer" >>"$work/wine.out" 2>&1 &
  install_pid=$!
  wait_for 60 "waiting for the installer to end" eval '! alive "$install_pid"'
  wait "$install_pid" || fail "the installer failed: $(tail -n 5 "$work/wine.out")"
  if file_has "$work/wine/system.reg" "$runtime_section"; then
    log "installer ended; its key is in system.reg already"
  else
    log "installer ended; its key is not in system.reg yet"
  fi
  wineserver -w &
  server_wait_pid=$!
  wait_for 60 "waiting for the prefix's Wine server to end" eval '! alive "$server_wait_pid"'
  wait "$server_wait_pid"
  file_has "$work/wine/system.reg" "$runtime_section" || fail "the server ended without saving the installer's key"
  log "the server has ended; the runtime key is in system.reg"
  mkdir -p "$root/download"
fi

if [ "$scenario" = plain ]; then
  # A machine that has the runtime and has had its download folder made.
  printf 'WINE REGISTRY Version 2\n\n%s 0\n"Install"=dword:00000001\n' "$runtime_section" >"$work/wine/system.reg"
  mkdir -p "$root/download"
fi

start_fenwix() {
  step="starting fenwix"
  (cd "$app" && exec "$fenwix") >>"$work/fenwix.out" 2>&1 &
  fenwix_pid=$!
  log "fenwix started (pid $fenwix_pid)"
}

main_x=0
main_y=0
wait_main_window() {
  wait_for 30 "waiting for the main window" window_named "用户登录"
  local w
  w=$(xdotool search --onlyvisible --name '^用户登录$' | head -n 1)
  eval "$(xdotool getwindowgeometry --shell "$w")"
  [ "$WIDTH" = 1019 ] && [ "$HEIGHT" = 620 ] || fail "main window is ${WIDTH}x${HEIGHT}, not 1019x620"
  main_x=$X
  main_y=$Y
  log "main window at $X,$Y"
}

click_button() {
  xdotool mousemove $((main_x + button_dx)) $((main_y + button_dy)) click 1
}

start_fenwix

if [ "$scenario" = first-run ]; then
  wait_for 30 "waiting for the prerequisite window" window_named "安装检测程序"
  log "prerequisite window shown"
  wait_for 60 "waiting for the runtime installer's download" log_count_above "GET /down/dotnet.exe" 0
  wait_for 30 "waiting for the installer's message box to be confirmed" boxes_at_least 1
  wait_for 30 "waiting for the installer to add the runtime key" file_has "$work/wine/system.reg" "$runtime_section"
  log "runtime key written by the installer"
  wait_for 30 "waiting for the prerequisite window to close" window_gone "安装检测程序"
  log "prerequisite window closed"
  [ -f "$app/download/dotnet.exe" ] || fail "the installer was not saved as download/dotnet.exe"
fi

wait_main_window

if [ "$scenario" = plain ]; then
  # Docks match the window to the menu entry by its class, and show its icon.
  step="checking the window's class and icon"
  main_id=$(xdotool search --onlyvisible --name '^用户登录$' | head -n 1)
  wm_class=$(sed -n 's/^StartupWMClass=//p' "$(dirname "$0")/../../packaging/org.fenwix.fenwix.desktop")
  [ -n "$wm_class" ] || fail "the desktop entry names no StartupWMClass"
  class_line=$(xprop -id "$main_id" WM_CLASS)
  grep -qF "\"$wm_class\"" <<<"$class_line" || fail "window $class_line, the desktop entry says $wm_class"
  icon_sizes=$(xprop -id "$main_id" _NET_WM_ICON | grep -F 'Icon (')
  grep -qF 'Icon (48 x 48)' <<<"$icon_sizes" || fail "the window has no icon of its own"
  log "window class $wm_class and its icon set"

  # A second start in the same folder brings the first window forward and
  # ends; nothing else starts.
  step="starting fenwix a second time"
  xlogo -geometry 1280x800+0+0 >>"$work/xlogo.out" 2>&1 &
  cover_pid=$!
  wait_for 10 "waiting for the covering window" window_named xlogo
  stacked_first() {
    local top
    top=$(xwininfo -root -children | grep -E '"(xlogo|用户登录)"')
    [[ "$(head -n 1 <<<"$top")" == *'"用户登录"'* ]]
  }
  stacked_first && fail "the covering window is not above the main window"
  (cd "$app" && exec "$fenwix") >>"$work/fenwix-second.out" 2>&1 &
  second_pid=$!
  poll_until 10 eval '! alive "$second_pid"' || fail "the second start did not end"
  wait "$second_pid" || fail "the second start ended with exit code $?"
  poll_until 5 stacked_first || fail "the main window was not raised above the covering window"
  [ "$(xdotool search --onlyvisible --name '^用户登录$' | wc -l)" = 1 ] || fail "a second main window opened"
  kill "$cover_pid"
  wait "$cover_pid" 2>/dev/null
  log "the second start raised the first window and ended"
fi

wait_for 30 "waiting for the catalogue request" log_count_above "GET /api/BrindleCart/GetVelmorSoft" 0
wait_for 30 "waiting for the version query of $tool_key" log_count_above "GetVersion?key=$tool_key " 0
log "catalogue served and $tool_key's version asked"

# The service logs the version reply just before the program handles it;
# the archive name is only known after that, so give it a moment.
sleep 0.5

# A click takes when the panel makes its folder under download\ (the
# button's first step). A click that found the button disabled is repeated;
# on a machine whose download folder does not exist yet, the first click
# opens the settings window instead (which makes the folder), and the next
# one downloads.
step="clicking 下载 on $tool_name"
archive_path="/soft/$tool_key/"
download_requested() { log_count_above "GET $archive_path" 0; }
settings_seen=0
click_took() {
  [ -d "$root/download/$tool_name" ] && return 0
  [ "$settings_seen" = 0 ] && window_named "设置" && settings_seen=1 && return 0
  return 1
}
for attempt in 1 2 3 4 5 6 7 8 9 10; do
  click_button
  log "clicked 下载 (attempt $attempt)"
  if poll_until 3 click_took; then
    [ -d "$root/download/$tool_name" ] && break
    log "the settings window opened (the download folder was missing)"
  fi
  [ "$attempt" = 10 ] && fail "ten clicks on 下载 started no download"
done
wait_for 60 "waiting for the archive $archive" test -s "$archive"
wait_for 30 "waiting for the archive request to be logged" download_requested
served=$(grep -F "GET $archive_path" "$work/vendor.log" | grep -F -- '-> 200 ' | tail -n 1 |
  sed -n 's/.*-> 200 \([0-9]*\) bytes.*/\1/p')
[ -n "$served" ] || fail "the archive was not served with 200: $(grep -F "GET $archive_path" "$work/vendor.log" | tail -n 1)"
wait_for 30 "waiting for the saved archive to reach $served bytes" size_is "$archive" "$served"
log "archive saved: $served bytes, as served"
if [ "$scenario" = plain ]; then
  grep -F "GET $archive_path" "$work/vendor.log" | grep -qF "dropped after" || fail "the first transfer was not dropped"
  resumed=$(grep -F "GET $archive_path" "$work/vendor.log" | grep -F -- '-> 206 ' | tail -n 1)
  [ -n "$resumed" ] || fail "the dropped transfer was not resumed with a range: $(grep -F "GET $archive_path" "$work/vendor.log")"
  log "the dropped transfer was resumed: ${resumed##*-> }"
fi
wait_for 30 "waiting for the unpacked program $program" test -x "$program"
log "archive unpacked: $program"

step="clicking 打开 on $tool_name"
for attempt in 1 2 3 4 5 6 7 8 9 10; do
  click_button
  log "clicked 打开 (attempt $attempt)"
  if poll_until 3 test -s "$marker"; then break; fi
  [ "$attempt" = 10 ] && fail "ten clicks on 打开 started nothing (no $marker)"
done
grep -qF "tool: $tool_name" "$marker" || fail "the start marker names another tool: $(cat "$marker")"
# Started in its own folder (which Wine shows on its drive Z:).
tool_folder="$root/$tool_name"
[ "$scenario" = wine ] && tool_folder="Z:${tool_folder//\//\\}"
grep -qxF "folder: $tool_folder" "$marker" || fail "the tool did not run in its folder $tool_folder: $(cat "$marker")"
log "tool started: $(head -n 2 "$marker" | tr '\n' ' ')"

if [ "$scenario" != first-run ] && [ "$boxes_confirmed" != 0 ]; then
  step="checking for messages"
  fail "$boxes_confirmed message box(es) appeared on the plain road (captures box-*.xwd)"
fi

if [ "$scenario" = first-run ]; then
  step="checking the proxy's log"
  proxied() { grep -qF -- "$1" "$work/proxy/log"; }
  proxied "CONNECT 127.0.0.1:${https_part#https=} " || fail "the HTTPS services were not reached through the proxy"
  proxied "GET http://127.0.0.1:${http_part#http=}/down/dotnet.exe " || fail "the installer did not come through the proxy"
  proxied "GET http://127.0.0.1:${http_part#http=}$archive_path" || fail "the archive did not come through the proxy"
  log "the services, the installer and the archive all came through the proxy"
fi

if [ "$scenario" = first-run ]; then
  # A later start the same day: the runtime is found, the catalogue comes
  # from the cache.
  step="ending the first run"
  stop "$fenwix_pid" fenwix
  fenwix_pid=""
  day_before=$(date +%Y%m%d)
  dotnet_gets=$(count_in_log "GET /down/dotnet.exe")
  catalogue_gets=$(count_in_log "GET /api/BrindleCart/GetVelmorSoft")
  version_gets=$(count_in_log "GetVersion?key=$tool_key ")
  start_fenwix
  wait_main_window
  prerequisite_seen=0
  list_rebuilt() {
    window_named "安装检测程序" && prerequisite_seen=1
    log_count_above "GetVersion?key=$tool_key " "$version_gets"
  }
  wait_for 30 "waiting for the second run's version query of $tool_key" list_rebuilt
  step="checking the second run"
  [ "$prerequisite_seen" = 0 ] || fail "the prerequisite window showed again"
  [ "$(count_in_log "GET /down/dotnet.exe")" = "$dotnet_gets" ] || fail "the installer was fetched again"
  if [ "$(date +%Y%m%d)" = "$day_before" ]; then
    [ "$(count_in_log "GET /api/BrindleCart/GetVelmorSoft")" = "$catalogue_gets" ] ||
      fail "the catalogue was requested again instead of read from the cache"
  fi
  log "second run: no prerequisite window, catalogue from the cache, list built"
  [ "$boxes_confirmed" = 1 ] || fail "expected the one installer message box, confirmed $boxes_confirmed"
fi

# A logout's TERM ends the program through its event loop: windows freed,
# exit code 0 (a sanitizer build also reports leaks here).
step="ending fenwix with TERM"
ended_pid=$fenwix_pid
fenwix_pid=""
kill -TERM "$ended_pid"
poll_until 20 eval '! alive "$ended_pid"' || fail "fenwix did not end within 20 s of TERM"
wait "$ended_pid"
code=$?
[ "$code" = 0 ] || fail "fenwix ended with exit code $code after TERM (output in fenwix.out: $(tail -n 30 "$work/fenwix.out"))"
log "fenwix ended cleanly on TERM"

exit 0
