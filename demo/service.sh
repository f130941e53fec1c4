# The demo vendor service for one demo working folder; sourced by
# scripts/demo and the demo's test.
#
# The catalogue the program caches in the folder (Config.txt, read on every
# later start of the same day) names the service's download port in every
# tool's address. So the service keeps the ports it got the first time,
# remembered in vendor.ports, and asks for them again; when they are taken it
# takes new ones, and the cache, which names the old port, is dropped so the
# program fetches the catalogue anew.

# demo_service_start FOLDER VENDOR [VENDOR OPTIONS...]
#   Starts VENDOR (fenwix-vendor) in the background for the demo folder
#   FOLDER and waits until it serves. Sets demo_service_pid,
#   demo_https_port and demo_http_port; the service's stderr goes to
#   FOLDER/vendor.err. Returns 1 (with a message) when it does not start.
demo_service_start() {
  local folder="$1" vendor="$2"
  shift 2
  local ports="$folder/vendor.ports" kept_https="" kept_http="" line=""
  if [ -s "$ports" ]; then
    read -r line <"$ports" || true
    if [[ "$line" =~ ^https=([0-9]+)\ http=([0-9]+)$ ]]; then
      kept_https=${BASH_REMATCH[1]}
      kept_http=${BASH_REMATCH[2]}
    fi
  fi
  # Ports given on the command line are the caller's choice.
  local arg chosen=0
  for arg in "$@"; do
    case "$arg" in --https-port | --http-port) chosen=1 ;; esac
  done

  demo_service_pid=""
  if [ "$chosen" = 0 ] && [ -n "$kept_http" ]; then
    if ! _demo_service_run "$folder" "$vendor" --https-port "$kept_https" --http-port "$kept_http" "$@"; then
      echo "demo: the service's ports of the last run ($kept_https, $kept_http) cannot be had" \
        "($(tail -n 1 "$folder/vendor.err" 2>/dev/null)); it takes new ones"
      demo_service_pid=""
    fi
  fi
  if [ -z "$demo_service_pid" ] && ! _demo_service_run "$folder" "$vendor" "$@"; then
    echo "demo: the vendor service did not start: $(tail -n 3 "$folder/vendor.err" 2>/dev/null)"
    return 1
  fi
  mv -f "$folder/vendor.ports.new" "$ports"
  read -r line <"$ports" || true
  [[ "$line" =~ ^https=([0-9]+)\ http=([0-9]+)$ ]] || {
    echo "demo: the vendor service printed no ports"
    return 1
  }
  demo_https_port=${BASH_REMATCH[1]}
  demo_http_port=${BASH_REMATCH[2]}
  if [ "$demo_http_port" != "$kept_http" ] && [ -e "$folder/Config.txt" ]; then
    rm -f "$folder/Config.txt"
    echo "demo: the download port is now $demo_http_port${kept_http:+ (was $kept_http)}:" \
      "the cached catalogue Config.txt, which names the old one, is dropped"
  fi
  return 0
}

# Starts the service with the given options and waits (up to 10 s) for its
# ports line in vendor.ports.new. On success demo_service_pid is the running
# service; otherwise it has ended (or is stopped here) and 1 is returned.
_demo_service_run() {
  local folder="$1" vendor="$2"
  shift 2
  rm -f "$folder/vendor.ports.new"
  "$vendor" "$@" >"$folder/vendor.ports.new" 2>"$folder/vendor.err" &
  demo_service_pid=$!
  local i
  for ((i = 0; i < 200; i++)); do
    grep -q '^https=[0-9]* http=[0-9]*$' "$folder/vendor.ports.new" 2>/dev/null && return 0
    kill -0 "$demo_service_pid" 2>/dev/null || break
    sleep 0.05
  done
  kill "$demo_service_pid" 2>/dev/null
  wait "$demo_service_pid" 2>/dev/null || true
  demo_service_pid=""
  return 1
}
