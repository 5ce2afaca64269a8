#!/usr/bin/env bash
# The demo start takes its port from POS_PORT or --port when it prepares the folder, keeps it on
# later starts, and refuses a port the existing folder would not listen on.
# Usage: start_demo_port_test.sh PATH-TO-START-DEMO PATH-TO-POS
set -euo pipefail
start_demo="$1"
pos="$2"

scratch="$(mktemp -d)"
server=""
cleanup() {
  if [ -n "$server" ]; then kill "$server" 2>/dev/null || true; wait "$server" 2>/dev/null || true; fi
  rm -rf "$scratch"
}
trap cleanup EXIT
mkdir -p "$scratch/scripts" "$scratch/web/static"
cp "$start_demo" "$scratch/scripts/start-demo"

fail() { echo "FAIL: $*" >&2; exit 1; }

free_port() {
  python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])'
}

# Starts the demo in the background with the given environment and arguments and waits until
# the login page answers on PORT.
start_and_wait() {
  local port="$1"; shift
  env "$@" > "$scratch/out.log" 2>&1 &
  server=$!
  for _ in $(seq 1 600); do
    if curl -s -o /dev/null -w '%{http_code}' "http://127.0.0.1:${port}/login" | grep -q 200; then
      return 0
    fi
    kill -0 "$server" 2>/dev/null || { cat "$scratch/out.log" >&2; fail "the server ended before answering on ${port}"; }
    sleep 0.1
  done
  cat "$scratch/out.log" >&2
  fail "nothing answered on ${port}"
}

stop_server() {
  kill "$server"
  wait "$server" 2>/dev/null || true
  server=""
}

port="$(free_port)"

# A new folder listens on the port of the environment and says where the selling screen is.
start_and_wait "$port" POS_PORT="$port" "$scratch/scripts/start-demo" "$pos"
grep -q "\"port\": ${port}," "$scratch/run/setup.json" || fail "setup.json does not hold port ${port}"
grep -q "http://127.0.0.1:${port}/pos" "$scratch/out.log" || fail "the selling screen's address was not printed"
stop_server

# Later starts keep it, with the same port asked again or none at all.
start_and_wait "$port" "$scratch/scripts/start-demo" "$pos" --port "$port"
stop_server
start_and_wait "$port" "$scratch/scripts/start-demo" "$pos"
stop_server

# Another port for an existing folder, or no port at all, is refused before anything starts.
other="$(free_port)"
for args in "--port $other" "--port=$other" "--port abc" "--port 0" "--port 70000" "--port"; do
  set +e
  # shellcheck disable=SC2086
  out="$("$scratch/scripts/start-demo" "$pos" $args 2>&1)"
  status=$?
  set -e
  [ "$status" -eq 2 ] || fail "'$args' ended with ${status}, not 2: ${out}"
  case "$args" in
    "--port $other" | "--port=$other") expected="solo se aplica al preparar la carpeta" ;;
    "--port") expected="Falta el número después de --port" ;;
    *) expected="Puerto inválido" ;;
  esac
  grep -q "$expected" <<<"$out" || fail "'$args' did not say '${expected}': ${out}"
done
grep -q "\"port\": ${port}," "$scratch/run/setup.json" || fail "a refused start changed setup.json"
echo "ok"
