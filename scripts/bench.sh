#!/usr/bin/env bash
# Builds the bench preset and prints one table of the cipher's MB/s, on each of its paths
# this processor runs (zrntrip-x86ni: AES-NI; zrntrip-armce: the ARMv8 AES instructions;
# zrntrip-bytewise: the byte-wise fallback, which runs everywhere; zrntrip: the frame decoder
# on the path the library chooses by itself), beside OpenSSL's EVP path in three settings,
# each row with its ratio to OpenSSL's table-driven row and to its AES-NI row of the same
# operation. OpenSSL reads OPENSSL_ia32cap once per process, so every setting runs in a
# process of its own:
#   AES-NI      as the machine offers it (the hardware limit)
#   SSSE3       AES-NI off (OPENSSL_ia32cap=~0x200000200000000): its vector code
#   table       AES-NI and SSSE3 off (OPENSSL_ia32cap=~0x200020200000000): its table-driven
#               assembly, the peer of a byte-oriented software cipher
# The bench preset builds the library with the shipped build type (RelWithDebInfo, -O2), not -O3.
# ZRNTRIP_BENCH_DIR chooses the build folder (default build/bench), ZRNTRIP_BENCH_ROUNDS the
# number of rounds (default 3); extra arguments go to every benchmark run
# (e.g. --benchmark_min_time=2).
#
# `bash scripts/bench.sh e2e [--quick]` runs the end-to-end benchmark instead: the whole
# client against the loopback caster, built twice as it ships (RelWithDebInfo): for x86-64 in
# $dir and for 32-bit x86 (the bench-m32 preset) in $dir-m32. The two run one after the other,
# never at once, and one table sets their rows side by side (about three minutes; --quick: seconds).
# ZRNTRIP_JOBS sets the build's parallel jobs (default: cores).
# `bash scripts/bench.sh jvm [--quick]`: frames per second delivered to a Java listener
# through NtripClient beside Ntirp_JNI, in the JDK's JVM against the loopback caster.
set -euo pipefail
cd "$(dirname "$0")/.."
dir=${ZRNTRIP_BENCH_DIR:-build/bench}
if [ "${1:-}" = jvm ]; then
    shift
    cmake --preset bench -B "$dir" >/dev/null
    cmake --build "$dir" --target zrntrip_jvm_bench_jar -j "$(nproc)" >/dev/null
    exec sh "$dir/bench/jvm/run.sh" "$@"
fi
if [ "${1:-}" = e2e ]; then
    shift
    cmake --preset bench -B "$dir" >/dev/null
    jobs=${ZRNTRIP_JOBS:-$(nproc)}
    cmake --build "$dir" --target zr_e2e_bench -j "$jobs" >/dev/null
    cmake --preset bench-m32 -B "$dir-m32" >/dev/null
    cmake --build "$dir-m32" --target zr_e2e_bench -j "$jobs" >/dev/null
    out=$(mktemp -d)
    trap 'rm -rf "$out"' EXIT
    "$dir/bench/e2e/zr_e2e_bench" --tsv "$@" >"$out/x86-64"
    "$dir-m32/bench/e2e/zr_e2e_bench" --tsv "$@" >"$out/m32"
    echo "End to end over loopback, caster in a second process, log silent;" \
         "CPU: $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2- | sed 's/^ //');" \
         "load average now $(cut -d' ' -f1-3 /proc/loadavg)"
    awk -F'\t' '
        FILENAME == ARGV[1] { m32[$1] = $2; next }
        {
            if (!header++) {
                print "| measure | x86-64 | 32-bit x86 (m32) | target |"
                print "|---|---|---|---|"
            }
            printf "| %s | %s | %s | %s |\n", $1, $2, ($1 in m32) ? m32[$1] : "-", $3
        }' "$out/m32" "$out/x86-64"
    exit 0
fi
cmake --preset bench -B "$dir" >/dev/null
cmake --build "$dir" --target zr_bench -j "$(nproc)" >/dev/null
bin=$dir/bench/zr_bench

out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
extra=("$@")
run() {  # run <setting> <filter> [environment assignment]
    local setting=$1 filter=$2
    shift 2
    env "$@" "$bin" --benchmark_filter="$filter" --benchmark_repetitions=3 \
        --benchmark_report_aggregates_only=true --benchmark_format=csv "${extra[@]}" \
        2>/dev/null | awk -F, -v s="$setting" '$1 ~ /_median"?$/ {
            name = $1; gsub(/"/, "", name); sub(/_median$/, "", name)
            # The library rows name their path in front ("zrntrip-x86ni/...").
            split(name, p, "/"); print p[2] "/" p[3], (s == "zrntrip" ? p[1] : s), $6 }' \
        >>"$out/rows"
}
# Other work on the machine only ever slows a run down, so the settings take turns for
# ZRNTRIP_BENCH_ROUNDS rounds and each row keeps its best round.
for ((round = 0; round < ${ZRNTRIP_BENCH_ROUNDS:-3}; ++round)); do
    run zrntrip '^zrntrip-'
    run zrntrip '^zrntrip/'
    run openssl-AES-NI '^openssl/'
    run openssl-SSSE3 '^openssl/' OPENSSL_ia32cap='~0x200000200000000'
    run openssl-table '^openssl/' OPENSSL_ia32cap='~0x200020200000000'
done

echo "CPU: $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2- | sed 's/^ //')," \
     "best of ${ZRNTRIP_BENCH_ROUNDS:-3} rounds, MB = 10^6 bytes"
awk '
    {
        key = $1 SUBSEP $2; v = $3 / 1e6
        if (!(key in mbs) || v > mbs[key]) mbs[key] = v
        if (!($1 in seen)) { seen[$1] = 1; ops[++n] = $1 }
    }
    END {
        nimpls = split("zrntrip-x86ni zrntrip-armce zrntrip-bytewise zrntrip openssl-AES-NI openssl-SSSE3 openssl-table", impls, " ")
        printf "%-34s %-16s %10s %10s %10s\n", "operation/bytes", "implementation", "MB/s", "x table", "x AES-NI"
        for (i = 1; i <= n; ++i) {
            op = ops[i]; mark = ""
            # Rows without an OpenSSL counterpart (whole-frame decoding) are set against
            # the decryption of a frame of the same size with its key setting.
            if ((op SUBSEP "openssl-table") in mbs) {
                base = mbs[op SUBSEP "openssl-table"]
            } else {
                split(op, parts, "/"); peer = "cbc_decrypt_frame_with_key/" parts[2]
                if (!((peer SUBSEP "openssl-table") in mbs)) continue
                base = mbs[peer SUBSEP "openssl-table"]; mark = " *"
            }
            ni = ((op SUBSEP "openssl-AES-NI") in mbs) ? mbs[op SUBSEP "openssl-AES-NI"] : 0
            for (j = 1; j <= nimpls; ++j) {
                k = op SUBSEP impls[j]
                if (!(k in mbs)) continue
                vs_ni = "-"
                if (ni > 0) vs_ni = sprintf("%.2f", mbs[k] / ni)
                printf "%-34s %-16s %10.1f %10.2f %10s%s\n", op, impls[j], mbs[k], mbs[k] / base, vs_ni, mark
            }
        }
        print "* against openssl-table cbc_decrypt_frame_with_key of the same size"
    }' "$out/rows"
