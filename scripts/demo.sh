#!/usr/bin/env bash
# The demo: builds libzrntrip and its tools, starts zrntrip-caster on 127.0.0.1 with the
# generated RTCM 3 stream, runs zrntrip-client against it for about ten seconds (a live
# status line when standard error is a terminal), prints the client's summary and checks
# that every byte the caster served arrived. Installs what a fresh Debian machine lacks.
set -euo pipefail
cd "$(dirname "$0")/.."

need=()
have() { dpkg-query -W -f='${Status}' "$1" 2>/dev/null | grep -q "install ok installed"; }
if command -v dpkg-query >/dev/null; then
  for pkg in cmake ninja-build g++; do have "$pkg" || need+=("$pkg"); done
fi
if [ ${#need[@]} -gt 0 ]; then
  echo "demo: installing ${need[*]}"
  sudo=""
  if [ "$(id -u)" != 0 ]; then
    command -v sudo >/dev/null || {
      echo "demo: not root and no sudo: install ${need[*]} as root (apt-get install), then run again"
      exit 1
    }
    sudo=sudo
  fi
  $sudo apt-get update -q
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -q "${need[@]}"
fi

build=build/demo
echo "demo: building the library and the tools in $build"
mkdir -p build
log=build/demo-build.log
if ! { cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZRNTRIP_BUILD_TESTS=OFF &&
       cmake --build "$build" -j "$(nproc)"; } >"$log" 2>&1; then
  echo "demo: the build failed ($log):"
  tail -n 40 "$log"
  exit 1
fi

work=$(mktemp -d)
caster_pid=""
cleanup() {
  if [ -n "$caster_pid" ]; then kill "$caster_pid" 2>/dev/null || true; wait "$caster_pid" 2>/dev/null || true; fi
  rm -rf "$work"
}
trap cleanup EXIT

# A password of this run only, handed over in a file and in the environment, never as an
# argument.
password=$(head -c 64 /dev/urandom | od -An -tx1 | tr -d ' \n' | head -c 16)
( umask 077; printf '%s\n' "$password" > "$work/password" )

# The caster streams for 10 s and then stays silent, so that every byte it served has
# reached the client when the client stops.
"$build/tools/zrntrip-caster" --port 0 --mount DEMO --user demo --password-file "$work/password" \
  --generate --silence-after 10 --log "$work/caster.log" &
caster_pid=$!
port=""
for _ in $(seq 100); do
  # The log may not be there yet: sed's failure then must not end the script (pipefail, -e).
  port=$(sed -n 's/.*listening on 127\.0\.0\.1:\([0-9]*\).*/\1/p' "$work/caster.log" 2>/dev/null | head -n 1 || true)
  [ -n "$port" ] && break
  sleep 0.1
done
[ -n "$port" ] || { echo "demo: the caster did not start"; cat "$work/caster.log"; exit 1; }
echo "demo: zrntrip-caster listens on 127.0.0.1:$port (mount point DEMO, user demo)"
echo "demo: zrntrip-client ntrip://demo@127.0.0.1:$port/DEMO --position 48.1372,11.5756,520 --duration 11"

status=0
ZRNTRIP_PASSWORD="$password" "$build/tools/zrntrip-client" "ntrip://demo@127.0.0.1:$port/DEMO" \
  --position 48.1372,11.5756,520 --duration 11 --output "$work/corrections.rtcm3" || status=$?

kill "$caster_pid" 2>/dev/null || true
wait "$caster_pid" 2>/dev/null || true
caster_pid=""
echo "demo: the caster's log"
sed -e 's/^/  /' "$work/caster.log"

served=$(sed -n 's/.*client 1: closed.* served \([0-9]*\) bytes.*/\1/p' "$work/caster.log" | head -n 1)
received=$(wc -c < "$work/corrections.rtcm3")
if [ "$status" != 0 ] || [ -z "$served" ] || [ "$served" = 0 ] || [ "$served" != "$received" ]; then
  echo "demo: FAILED (client exit $status, served ${served:-nothing}, received $received bytes)"
  exit 1
fi
echo "demo: OK, $received bytes received = $served bytes served"
