#!/usr/bin/env bash
# Runs the embedding examples as the README tells: against a caster (the installed
# zrntrip-caster), with HOST PORT MOUNT USER SECONDS and the password in ZRNTRIP_PASSWORD.
# Each must print its state lines and exit 0 with corrections received, 3 when none came (a
# mount point the caster does not serve) and 2 without a password.
#   run_examples.sh <work folder> <zrntrip-caster> <example>...
# EMULATOR: what runs the target's programs in a cross-built leg (words separated by spaces).
set -euo pipefail
work=$1
caster=$2
shift 2
read -r -a emulator <<<"${EMULATOR:-}"
mkdir -p "$work"
export ZRNTRIP_PASSWORD=example-password
"${emulator[@]}" "$caster" --port 0 --mount EXAMPLE --user example --generate --duration 120 \
  --log "$work/caster.log" &
caster_pid=$!
trap 'kill "$caster_pid" 2>/dev/null || true; wait "$caster_pid" 2>/dev/null || true' EXIT
port=
for _ in $(seq 300); do
  # The log may not be there yet: sed's failure then must not end the script (pipefail, -e).
  port=$(sed -n 's/.*listening on 127\.0\.0\.1:\([0-9]*\).*/\1/p' "$work/caster.log" 2>/dev/null | head -n 1 || true)
  [ -n "$port" ] && break
  sleep 0.1
done
[ -n "$port" ] || { echo "the caster did not start:"; cat "$work/caster.log"; exit 1; }

# expect <code> <output file> <example> <arguments>...: runs the example, checks its exit code.
expect() {
  local want=$1 out=$2 status=0
  shift 2
  "${emulator[@]}" "$@" >"$out" 2>&1 || status=$?
  if [ "$status" != "$want" ]; then
    echo "$* exited $status, not $want:"
    cat "$out"
    return 1
  fi
}
pids=()
for example in "$@"; do
  name=$(basename "$example")
  (
    expect 0 "$work/$name.txt" "$example" 127.0.0.1 "$port" EXAMPLE example 6
    grep -Eq '^state 4, [1-9][0-9]* bytes of corrections$' "$work/$name.txt" || {
      echo "$name: no line 'state 4, N bytes of corrections':"
      cat "$work/$name.txt"
      exit 1
    }
    expect 3 "$work/$name-refused.txt" "$example" 127.0.0.1 "$port" NO-SUCH-MOUNT example 2
    unset ZRNTRIP_PASSWORD
    expect 2 "$work/$name-no-password.txt" "$example" 127.0.0.1 "$port" EXAMPLE example 1
  ) &
  pids+=($!)
done
status=0
for pid in "${pids[@]}"; do wait "$pid" || status=1; done
[ "$status" = 0 ] && echo "examples: corrections received, exit codes 0, 3 and 2 as documented"
exit "$status"
