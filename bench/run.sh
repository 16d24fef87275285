#!/usr/bin/env bash
# Builds the benchmark programs in Release (into build-bench/) and measures Tervalo against curl
# and against a minimal Qt program, with nginx serving on 127.0.0.1. The two sides of every
# comparison alternate REPS times (default 5) in the same run and the table shows medians,
# because the machine may be shared and noisy. Prints one table at the end.
#
#   bench/run.sh                  the whole run
#   REPS=3 bench/run.sh           a quicker one
#   bench/run.sh tls pages        only these groups: media, pages, startup, responsiveness,
#                                 batch, hostile, tls (HTTPS, HTTP/2, connections, a far server,
#                                 processor time and stopping), names (many recordings of one
#                                 name), jobs (tervalo-cli -j against xargs -P curl), archive
#                                 (reading a --download-archive file of 2,000,000 lines)
#
# Run as root, it runs in a mount namespace of its own, where a copy of /etc/ssl/certs that also
# holds the CA it makes for nginx is mounted over the real one: the bench's processes, Qt and curl
# alike, trust that CA, and the machine's store is never touched. Otherwise the tls group is
# skipped.
set -euo pipefail
if [ -z "${TERVALO_BENCH_NAMESPACE:-}" ] && [ "$(id -u)" -eq 0 ] && command -v unshare >/dev/null; then
    exec env TERVALO_BENCH_NAMESPACE=1 unshare -m --propagation private "$0" "$@"
fi
cd "$(dirname "$0")/.."
source scripts/setup.sh
packages+=(nginx curl xvfb openssl python3)
install_missing_packages

groups=("$@")
[ ${#groups[@]} -gt 0 ] || groups=(media pages startup responsiveness batch hostile tls names jobs archive)
wants() { [[ " ${groups[*]} " == *" $1 "* ]]; }

reps=${REPS:-5}
build_dir=build-bench
BUILD_TYPE=Release build "$build_dir" -DTERVALO_BENCH=ON -DBUILD_TESTING=OFF
bin=$PWD/$build_dir/bench
cli=$PWD/$build_dir/src/tervalo-cli
[ -x "$bin/bench_launch" ] && [ -x "$cli" ] || { echo "the bench programs did not build" >&2; exit 1; }

work=$(mktemp -d)
xvfb_pid=
writer_pid=
relay_pid=
slow_pid=
stop_nginx() {
    local pid
    [ -s "$work/nginx.pid" ] || return 0
    pid=$(cat "$work/nginx.pid")
    kill "$pid" 2>/dev/null || return 0
    for _ in $(seq 50); do kill -0 "$pid" 2>/dev/null || return 0; sleep 0.1; done
}
cleanup() {
    stop_nginx
    for pid in "$writer_pid" "$relay_pid" "$slow_pid"; do [ -z "$pid" ] || kill "$pid" 2>/dev/null || true; done
    if [ -n "${TERVALO_BENCH_NAMESPACE:-}" ]; then umount /etc/ssl/certs 2>/dev/null || true; fi
    if [ -n "$xvfb_pid" ]; then kill "$xvfb_pid" 2>/dev/null || true; fi
    rm -rf "$work"
}
trap cleanup EXIT
chmod 755 "$work"
mkdir -p "$work/www/media" "$work/www/batch" "$work/nginx-temp" "$work/out" "$work/out/cli"
# Qt's own, so that it does not warn about a missing one.
export XDG_RUNTIME_DIR=$work/runtime
mkdir -m 700 "$XDG_RUNTIME_DIR"

# --- what nginx serves -------------------------------------------------------------------------
echo "Making the bodies to serve..."
# A recording of $1 bytes at $2: an empty ID3 tag, then random bytes, which Tervalo takes for an
# MP3 file and saves as it came.
make_recording() { { printf 'ID3\4\0\0\0\0\0\0'; head -c "$(($1 - 10))" /dev/urandom; } >"$2"; }
sizes=(1 64 512)
for size in "${sizes[@]}"; do
    make_recording "$((size << 20))" "$work/www/media/${size}m.bin"
done
batch_rows=50
make_recording "$((4 << 20))" "$work/www/batch/1.m4a"
for k in $(seq 2 "$batch_rows"); do ln "$work/www/batch/1.m4a" "$work/www/batch/$k.m4a"; done
"$bin/bench_pages" make "$work/www/page.html"
chmod -R a+rX "$work/www"

# --- a CA of this run, and a certificate for 127.0.0.1 that it signs -------------------------------
mkdir "$work/tls"
openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj "/CN=Tervalo bench CA" \
    -keyout "$work/tls/ca.key" -out "$work/tls/ca.pem" 2>/dev/null
openssl req -newkey rsa:2048 -nodes -subj "/CN=127.0.0.1" -keyout "$work/tls/server.key" \
    -out "$work/tls/server.csr" 2>/dev/null
printf 'subjectAltName=IP:127.0.0.1\n' >"$work/tls/san"
openssl x509 -req -in "$work/tls/server.csr" -CA "$work/tls/ca.pem" -CAkey "$work/tls/ca.key" \
    -CAcreateserial -days 2 -extfile "$work/tls/san" -out "$work/tls/server.pem" 2>/dev/null
tls=
if [ -n "${TERVALO_BENCH_NAMESPACE:-}" ]; then
    cp -a /etc/ssl/certs "$work/certs"
    cp "$work/tls/ca.pem" "$work/certs/tervalo-bench-ca.pem"
    cat "$work/tls/ca.pem" >>"$work/certs/ca-certificates.crt"
    openssl rehash "$work/certs" 2>/dev/null
    mount --bind "$work/certs" /etc/ssl/certs && tls=yes
fi
if wants tls && [ -z "$tls" ]; then echo "the tls group needs root, and is skipped" >&2; fi

# --- nginx on free ports -----------------------------------------------------------------------
free_port() {
    local candidate
    while :; do
        candidate=$((20000 + RANDOM % 40000))
        # A refused connection means nothing listens there.
        (exec 3<>"/dev/tcp/127.0.0.1/$candidate") 2>/dev/null || { echo "$candidate"; return; }
    done
}
port=
for _ in $(seq 20); do
    candidate=$(free_port); tls1_port=$(free_port); tls2_port=$(free_port)
    sed "s/@PORT@/$candidate/; s/@TLS1_PORT@/$tls1_port/; s/@TLS2_PORT@/$tls2_port/" \
        bench/nginx.conf >"$work/nginx.conf"
    if nginx -p "$work/" -c "$work/nginx.conf" -e "$work/error.log" 2>/dev/null; then
        port=$candidate
        break
    fi
done
[ -n "$port" ] || { echo "nginx did not start" >&2; cat "$work/error.log" >&2; exit 1; }
base=http://127.0.0.1:$port
curl -sf -o /dev/null "$base/page.html" || { echo "nginx does not serve" >&2; exit 1; }
echo "nginx serves $work/www at $base"

# --- Xvfb, when there is one -------------------------------------------------------------------
display=
if command -v Xvfb >/dev/null; then
    Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"$work/display" 2>/dev/null &
    xvfb_pid=$!
    for _ in $(seq 100); do [ -s "$work/display" ] && break; sleep 0.1; done
    [ -s "$work/display" ] && display=:$(cat "$work/display")
fi

# --- helpers -----------------------------------------------------------------------------------
# launch CMD...: runs CMD through bench_launch and prints what both report.
launch() { "$bin/bench_launch" "$@"; }
# field NAME: the value of NAME=... in the text on standard input.
field() { grep -oE "(^| )$1=[0-9.]+" | tail -1 | cut -d= -f2; }
median() { sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
calc() { awk "BEGIN { printf \"%.${2:-2}f\", $1 }"; }
size_of() { stat -c %s "$1"; }
check_size() {
    [ "$(size_of "$1")" -eq "$2" ] || { echo "$1: $(size_of "$1") bytes, not $2" >&2; exit 1; }
}

table=()
page_count=50
row() { table+=("$(printf '%-38s %10s %16s %7s  %-11s %s' "$@")"); }
met() { awk "BEGIN { exit !($1) }" && echo yes || echo NO; }

if wants media; then
# --- 1. media fetch: save_media against curl, one process per fetch ----------------------------
# Beside it at 64 and 512 MiB, the console program: `tervalo-cli get` of a song page whose audio
# is the same body, a whole process against a whole curl, in the same alternating runs.
# save_media ends with QSaveFile's fdatasync, which curl does not do; a third side, curl followed
# by `sync -d` on its file, does the same work as save_media. A fourth, dd copying the served
# file (in the page cache, as nginx reads it) to the output folder with an fdatasync at the end,
# is the disk's own limit. The goal compares save_media with the slower of curl and dd: whichever
# of the network path and the disk limits a fetch, save_media keeps up with it. A fifth side,
# curl followed by `sync -f` (the whole file system), is the reference beside which the sync's
# own cost shows: save_media's time after the last byte arrived (tail_ms), and the time its
# threads spent in fdatasync and sync_file_range, as perf trace counts it, tell how much of a gap
# to curl the sync is.
echo "1. Media fetch"
cli_sizes=(64 512)
for size in "${cli_sizes[@]}"; do
    printf '<html><head><script>window.__DATA__ = {"shareNick":"bench","detail":{"playurl":"%s","playurl_video":"","song_name":"cli%s"}};</script></head></html>\n' \
        "$base/media/${size}m.bin" "$size" >"$work/www/cli$size.html"
done
chmod a+r "$work/www"/cli*.html
: >"$work/idle"
for _ in $(seq "$reps"); do launch "$bin/bench_save_media" --idle | field peak_kib >>"$work/idle"; done
idle_kib=$(median <"$work/idle")
for size in "${sizes[@]}"; do
    url=$base/media/${size}m.bin
    bytes=$(size_of "$work/www/media/${size}m.bin")
    for side in t c s f d g; do : >"$work/${side}_ms"; : >"$work/${side}_kib"; done
    : >"$work/t_tail"
    for _ in $(seq "$reps"); do
        out=$(launch "$bin/bench_save_media" "$url" "$work/out/t.bin")
        check_size "$work/out/t.bin" "$bytes" && rm "$work/out/t.bin"
        field wall_ms <<<"$out" >>"$work/t_ms"; field peak_kib <<<"$out" >>"$work/t_kib"
        field tail_ms <<<"$out" >>"$work/t_tail"
        out=$(launch curl -s -o "$work/out/c.bin" "$url")
        check_size "$work/out/c.bin" "$bytes" && rm "$work/out/c.bin"
        field wall_ms <<<"$out" >>"$work/c_ms"; field peak_kib <<<"$out" >>"$work/c_kib"
        out=$(launch bash -c 'curl -s -o "$1" "$2" && sync -d "$1"' _ "$work/out/s.bin" "$url")
        check_size "$work/out/s.bin" "$bytes" && rm "$work/out/s.bin"
        field wall_ms <<<"$out" >>"$work/s_ms"
        out=$(launch bash -c 'curl -s -o "$1" "$2" && sync -f "$1"' _ "$work/out/f.bin" "$url")
        check_size "$work/out/f.bin" "$bytes" && rm "$work/out/f.bin"
        field wall_ms <<<"$out" >>"$work/f_ms"
        out=$(launch dd if="$work/www/media/${size}m.bin" of="$work/out/d.bin" bs=1M \
            conv=fdatasync status=none)
        check_size "$work/out/d.bin" "$bytes" && rm "$work/out/d.bin"
        field wall_ms <<<"$out" >>"$work/d_ms"
        if [ "$size" -ne 1 ]; then
            out=$(launch "$cli" get -P "$work/out/cli" "$base/cli$size.html")
            check_size "$work/out/cli/cli$size-bench.m4a" "$bytes" && rm "$work/out/cli/cli$size-bench.m4a"
            field wall_ms <<<"$out" >>"$work/g_ms"; field peak_kib <<<"$out" >>"$work/g_kib"
        fi
    done
    t_mbps=$(calc "$bytes / 1e3 / $(median <"$work/t_ms")" 1)
    c_mbps=$(calc "$bytes / 1e3 / $(median <"$work/c_ms")" 1)
    s_mbps=$(calc "$bytes / 1e3 / $(median <"$work/s_ms")" 1)
    f_mbps=$(calc "$bytes / 1e3 / $(median <"$work/f_ms")" 1)
    d_mbps=$(calc "$bytes / 1e3 / $(median <"$work/d_ms")" 1)
    row "media ${size} MiB, MB/s" "$t_mbps" "curl $c_mbps" "$(calc "$t_mbps / $c_mbps")" "" ""
    row "media ${size} MiB, MB/s, both fsync" "$t_mbps" "c+sync $s_mbps" "$(calc "$t_mbps / $s_mbps")" "" ""
    row "media ${size} MiB, MB/s, disk limit" "$t_mbps" "dd $d_mbps" "$(calc "$t_mbps / $d_mbps")" "" ""
    slower=$(calc "($c_mbps < $d_mbps) ? $c_mbps : $d_mbps" 1)
    ratio=$(calc "$t_mbps / $slower")
    # A 1 MiB fetch is mostly the process's start, so it has no goal.
    if [ "$size" -eq 1 ]; then goal=; goal_met=; else goal=">= 0.90"; goal_met=$(met "$ratio >= 0.9"); fi
    row "media ${size} MiB, vs min(curl,dd)" "$t_mbps" "min $slower" "$ratio" "$goal" "$goal_met"
    slower=$(calc "($f_mbps < $d_mbps) ? $f_mbps : $d_mbps" 1)
    ratio=$(calc "$t_mbps / $slower")
    [ -z "$goal" ] || goal_met=$(met "$ratio >= 0.9")
    row "media ${size} MiB, vs min(c+syncfs,dd)" "$t_mbps" "min $slower" "$ratio" "$goal" "$goal_met"
    gap=$(calc "$(median <"$work/t_ms") - $(median <"$work/c_ms")" 1)
    row "media ${size} MiB, ms after last byte" "$(calc "$(median <"$work/t_tail")" 1)" "gap $gap" "" "" ""
    if command -v perf >/dev/null && [ "$size" -ne 1 ]; then
        # Once, outside the timed runs: perf trace slows every system call it counts.
        synced=$(perf trace -s -e fdatasync,fsync,sync_file_range -- \
                     "$bin/bench_save_media" "$url" "$work/out/t.bin" 2>&1 >/dev/null |
                     awk '$1 ~ /^(fdatasync|fsync|sync_file_range)$/ { ms += $4 } END { printf "%.1f", ms }')
        rm -f "$work/out/t.bin"
        row "media ${size} MiB, ms syncing (perf)" "$synced" "gap $gap" "" "" ""
    fi
    t_mib=$(calc "$(median <"$work/t_kib") / 1024" 1)
    c_mib=$(calc "$(median <"$work/c_kib") / 1024" 1)
    row "media ${size} MiB, peak RSS MiB" "$t_mib" "curl $c_mib" "" "" ""
    if [ "$size" -ne 1 ]; then
        g_mbps=$(calc "$bytes / 1e3 / $(median <"$work/g_ms")" 1)
        row "cli get ${size} MiB, MB/s" "$g_mbps" "curl $c_mbps" "$(calc "$g_mbps / $c_mbps")" "" ""
        row "cli get ${size} MiB, MB/s, both fsync" "$g_mbps" "c+sync $s_mbps" "$(calc "$g_mbps / $s_mbps")" "" ""
        row "cli get ${size} MiB, peak RSS MiB" "$(calc "$(median <"$work/g_kib") / 1024" 1)" "curl $c_mib" "" "" ""
    fi
done
over=$(calc "($(median <"$work/t_kib") - $idle_kib) / 1024" 1)
row "media 512 MiB, RSS over idle MiB" "$over" "idle $(calc "$idle_kib / 1024" 1)" "" "<= 40" "$(met "$over <= 40")"
fi

if wants pages; then
# --- 2. share page reading ---------------------------------------------------------------------
echo "2. Share page reading"
page_url=$base/page.html
for _ in $(seq "$page_count"); do printf 'url = "%s"\noutput = "/dev/null"\n' "$page_url"; done >"$work/curl-pages"
: >"$work/t_ms"; : >"$work/c_ms"; : >"$work/parse"
for _ in $(seq "$reps"); do
    launch "$bin/bench_pages" fetch "$page_url" "$page_count" | field wall_ms >>"$work/t_ms"
    launch curl -s -K "$work/curl-pages" | field wall_ms >>"$work/c_ms"
    "$bin/bench_pages" parse "$work/www/page.html" 20 | field parse_mbps >>"$work/parse"
done
t_pps=$(calc "$page_count * 1000 / $(median <"$work/t_ms")" 1)
c_pps=$(calc "$page_count * 1000 / $(median <"$work/c_ms")" 1)
page_mib=$(calc "$(size_of "$work/www/page.html") / 1048576" 2)
row "${page_mib} MiB page, pages/s" "$t_pps" "curl $c_pps" "$(calc "$t_pps / $c_pps")" "" ""
row "page_data_from_text, MB/s" "$(median <"$work/parse")" "" "" "" ""
fi

if wants startup; then
# --- 3. start-up to the first frame ------------------------------------------------------------
echo "3. Start-up"
platforms=(offscreen)
[ -n "$display" ] && platforms+=(xcb)
for platform in "${platforms[@]}"; do
    for side in t c f; do : >"$work/${side}_ms"; : >"$work/${side}_wall"; : >"$work/${side}_libs"; done
    for _ in $(seq "$reps"); do
        out=$(DISPLAY=$display QT_QPA_PLATFORM=$platform launch "$bin/bench_startup_tervalo")
        field shown_ms <<<"$out" >>"$work/t_ms"; field wall_ms <<<"$out" >>"$work/t_wall"
        field libraries <<<"$out" >>"$work/t_libs"
        out=$(DISPLAY=$display QT_QPA_PLATFORM=$platform launch "$bin/bench_startup_minimal")
        field shown_ms <<<"$out" >>"$work/c_ms"; field wall_ms <<<"$out" >>"$work/c_wall"
        field libraries <<<"$out" >>"$work/c_libs"
        out=$(DISPLAY=$display QT_QPA_PLATFORM=$platform launch "$bin/bench_startup_fair")
        field shown_ms <<<"$out" >>"$work/f_ms"; field wall_ms <<<"$out" >>"$work/f_wall"
        field libraries <<<"$out" >>"$work/f_libs"
    done
    t=$(calc "$(median <"$work/t_ms")" 1); c=$(calc "$(median <"$work/c_ms")" 1)
    f=$(calc "$(median <"$work/f_ms")" 1)
    ratio=$(calc "$t / $c")
    row "start-up $platform, ms to shown" "$t" "minimal $c" "$ratio" "<= 1.60" "$(met "$ratio <= 1.6")"
    ratio=$(calc "$t / $f")
    row "start-up $platform, ms to shown" "$t" "fair $f" "$ratio" "<= 1.15" "$(met "$ratio <= 1.15")"
    t=$(calc "$(median <"$work/t_wall")" 1); c=$(calc "$(median <"$work/c_wall")" 1)
    f=$(calc "$(median <"$work/f_wall")" 1)
    row "start-up $platform, process ms" "$t" "minimal $c" "$(calc "$t / $c")" "" ""
    row "start-up $platform, process ms" "$t" "fair $f" "$(calc "$t / $f")" "" ""
    # Shared libraries mapped at the first frame.
    t=$(median <"$work/t_libs"); c=$(median <"$work/c_libs"); f=$(median <"$work/f_libs")
    row "start-up $platform, libraries at shown" "$t" "minimal $c" "$(calc "$t / $c")" "" ""
    row "start-up $platform, libraries at shown" "$t" "fair $f" "$(calc "$t / $f")" "" ""
done
fi

if wants responsiveness; then
# --- 4. responsiveness during four 512 MiB downloads -------------------------------------------
echo "4. Responsiveness"
song_pages=()
for k in 1 2 3 4; do
    printf '<html><head><script>window.__DATA__ = {"shareNick":"听众%s","detail":{"playurl":"%s","playurl_video":"","song_name":"歌曲%s"}};</script></head></html>\n' \
        "$k" "$base/media/512m.bin" "$k" >"$work/www/song$k.html"
    song_pages+=("$base/song$k.html")
done
chmod a+r "$work/www"/song*.html
platform=offscreen
[ -n "$display" ] && platform=xcb
: >"$work/max"; : >"$work/p99"; : >"$work/by_max"; : >"$work/by_p99"
for _ in $(seq "$reps"); do
    out=$(DISPLAY=$display QT_QPA_PLATFORM=$platform TMPDIR=$work/out launch "$bin/bench_responsiveness" "${song_pages[@]}")
    field max_gap_ms <<<"$out" >>"$work/max"; field p99_gap_ms <<<"$out" >>"$work/p99"
    field bystander_max_gap_ms <<<"$out" >>"$work/by_max"
    field bystander_p99_gap_ms <<<"$out" >>"$work/by_p99"
done
# The goal: Tervalo's UI thread stalls at most 10 ms longer than a process that only ticks, which
# the same machine and the same downloads stall too.
max=$(median <"$work/max"); by_max=$(median <"$work/by_max")
row "4 x 512 MiB $platform, max tick gap ms" "$max" "other $by_max" "" "<= other+10" "$(met "$max <= $by_max + 10")"
row "4 x 512 MiB $platform, p99 tick gap ms" "$(median <"$work/p99")" "other $(median <"$work/by_p99")" "" "" ""
fi

if wants batch; then
# --- 5. batch: download_all against a loop of curl calls ---------------------------------------
echo "5. Batch"
batch_bytes=$(( $(size_of "$work/www/batch/1.m4a") * batch_rows ))
check_folder() {
    [ "$(find "$1" -type f | wc -l)" -eq "$batch_rows" ] &&
        [ "$(du -sb "$1" | cut -f1)" -ge "$batch_bytes" ] ||
        { echo "$1 does not hold the $batch_rows files" >&2; exit 1; }
    rm -rf "$1"
}
: >"$work/t_ms"; : >"$work/c_ms"
for _ in $(seq "$reps"); do
    mkdir "$work/out/t"
    launch "$bin/bench_batch" "$base/batch" "$batch_rows" "$work/out/t" | field wall_ms >>"$work/t_ms"
    check_folder "$work/out/t"
    mkdir "$work/out/c"
    launch bash -c 'for k in $(seq "$1"); do curl -s -o "$2/$k.m4a" "$3/batch/$k.m4a"; done' \
        _ "$batch_rows" "$work/out/c" "$base" | field wall_ms >>"$work/c_ms"
    check_folder "$work/out/c"
done
t_mbps=$(calc "$batch_bytes / 1e3 / $(median <"$work/t_ms")" 1)
c_mbps=$(calc "$batch_bytes / 1e3 / $(median <"$work/c_ms")" 1)
ratio=$(calc "$t_mbps / $c_mbps")
row "batch ${batch_rows} x 4 MiB, MB/s" "$t_mbps" "curl $c_mbps" "$ratio" ">= 0.90" "$(met "$ratio >= 0.9")"
fi

if wants hostile; then
# --- 6. hostile servers: a page that never ends, a recording that drips ------------------------
# Each once: the drip takes a minute, and neither figure is a race.
echo "6. Hostile servers"
out=$("$bin/bench_hostile" endless)
over=$(field over_idle_mib <<<"$out")
row "endless page, peak RSS over idle MiB" "$over" "" "" "<= 256" "$(met "$over <= 256")"
out=$("$bin/bench_hostile" drip)
row "drip 1 byte/5 s, s to fail (default)" "$(field elapsed_s <<<"$out")" "" "" "" ""
fi

# --- 7. HTTPS and HTTP/2, kept connections, a far server, stopping ----------------------------
# Whole processes through the window's worker path (bench_worker: run_in_background, as a
# download task) and tervalo-cli, against nginx over plain HTTP, HTTPS/1.1 and HTTPS offering
# HTTP/2, and against curl on the same addresses.
if wants tls && [ -n "$tls" ]; then
    echo "7. HTTPS"
    declare -A bases=([http]=$base [https1]=https://127.0.0.1:$tls1_port [https2]=https://127.0.0.1:$tls2_port)
    curl -sf -o /dev/null "${bases[https2]}/page.html" || { echo "nginx does not serve HTTPS" >&2; exit 1; }
    song_page() { # FILE NAME MEDIA_ADDRESS
        printf '<html><head><script>window.__DATA__ = {"shareNick":"bench","detail":{"playurl":"%s","playurl_video":"","song_name":"%s"}};</script></head></html>\n' \
            "$3" "$2" >"$work/www/$1"
        chmod a+r "$work/www/$1"
    }
    for proto in http https1 https2; do song_page "big-$proto.html" "big$proto" "${bases[$proto]}/media/512m.bin"; done
    # A writer beside the downloads that keeps the disk busy, past the page cache.
    (while :; do dd if=/dev/zero of="$work/out/busy" bs=1M count=256 oflag=direct status=none; done) &
    writer_pid=$!
    : >"$work/idle_w"; : >"$work/idle_g"
    for _ in $(seq "$reps"); do
        launch "$bin/bench_worker" --idle | field peak_kib >>"$work/idle_w"
        launch "$cli" --version | field peak_kib >>"$work/idle_g"
    done
    bytes=$(size_of "$work/www/media/512m.bin")
    for proto in http https1 https2; do : >"$work/w_$proto"; : >"$work/g_$proto"; done
    : >"$work/w_cpu"; : >"$work/c_cpu"
    for _ in $(seq "$reps"); do
        for proto in http https1 https2; do
            mkdir -p "$work/out/w"
            out=$(launch "$bin/bench_worker" download "$work/out/w" "${bases[$proto]}/big-$proto.html")
            check_size "$work/out/w/big$proto-bench.m4a" "$bytes" && rm "$work/out/w/big$proto-bench.m4a"
            field peak_kib <<<"$out" >>"$work/w_$proto"
            if [ "$proto" = https2 ]; then field cpu_ms <<<"$out" >>"$work/w_cpu"; fi
            out=$(launch "$cli" get -P "$work/out/cli" "${bases[$proto]}/big-$proto.html")
            check_size "$work/out/cli/big$proto-bench.m4a" "$bytes" && rm "$work/out/cli/big$proto-bench.m4a"
            field peak_kib <<<"$out" >>"$work/g_$proto"
        done
        out=$(launch curl -s -o "$work/out/c.bin" "${bases[https2]}/media/512m.bin")
        check_size "$work/out/c.bin" "$bytes" && rm "$work/out/c.bin"
        field cpu_ms <<<"$out" >>"$work/c_cpu"
    done
    kill "$writer_pid" 2>/dev/null || true
    wait "$writer_pid" 2>/dev/null || true
    writer_pid=
    rm -f "$work/out/busy"
    idle_w=$(median <"$work/idle_w"); idle_g=$(median <"$work/idle_g")
    # Memory must stay bounded in every run, so the worst run is judged, beside the median.
    for proto in http https1 https2; do
        for side in w g; do
            idle=$idle_w; name=worker
            [ "$side" = g ] && { idle=$idle_g; name=cli; }
            over=$(calc "($(median <"$work/${side}_$proto") - $idle) / 1024" 1)
            worst=$(calc "($(sort -g "$work/${side}_$proto" | tail -1) - $idle) / 1024" 1)
            row "512 MiB $proto, $name, MiB over idle" "$over" "worst $worst" "" "<= 40" "$(met "$worst <= 40")"
        done
    done
    t=$(median <"$work/w_cpu"); c=$(median <"$work/c_cpu")
    ratio=$(calc "$t / $c")
    row "512 MiB https2, CPU ms (user+sys)" "$t" "curl $c" "$ratio" "<= 1.20" "$(met "$ratio <= 1.2")"

    # Six recordings of 1 MiB and their pages from one host: the connections nginx saw.
    six=()
    for k in 1 2 3 4 5 6; do
        song_page "six$k.html" "six$k" "${bases[https2]}/media/1m.bin?$k"
        six+=("${bases[https2]}/six$k.html")
    done
    for side in worker cli; do
        before=$(wc -l <"$work/access.log")
        mkdir -p "$work/out/w"
        if [ "$side" = worker ]; then
            launch "$bin/bench_worker" download "$work/out/w" "${six[@]}" >/dev/null
        else
            launch "$cli" get -P "$work/out/w" "${six[@]}" >/dev/null
        fi
        rm -rf "$work/out/w"
        opened=$(tail -n +"$((before + 1))" "$work/access.log" | cut -d' ' -f1 | sort -u | wc -l)
        row "6 recordings + pages, $side, conns" "$opened" "" "" "<= 2" "$(met "$opened <= 2")"
    done

    # A home page and its three songs on one host: `tervalo-cli user -j 1` reads them all, and
    # fetches their recordings, over the home page's connection.
    mkdir -p "$work/www/play"
    for k in 1 2 3; do
        song_page "play/home$k.html" "home$k" "${bases[https2]}/media/1m.bin?home$k"
    done
    printf '<html><head><script>window.__DATA__ = {"data":{"ugclist":[{"shareid":"home1"},{"shareid":"home2"},{"shareid":"home3"}]}};</script></head></html>\n' \
        >"$work/www/home.html"
    chmod -R a+r "$work/www/play" "$work/www/home.html"
    before=$(wc -l <"$work/access.log")
    mkdir -p "$work/out/u"
    launch "$cli" user -j 1 -P "$work/out/u" --song-page-base "${bases[https2]}" \
        "${bases[https2]}/home.html" >/dev/null
    [ "$(find "$work/out/u" -type f | wc -l)" -eq 3 ] || { echo "user did not save 3 files" >&2; exit 1; }
    rm -rf "$work/out/u"
    opened=$(tail -n +"$((before + 1))" "$work/access.log" | cut -d' ' -f1 | sort -u | wc -l)
    row "user: home + 3 songs, -j 1, conns" "$opened" "" "" "= 1" "$(met "$opened == 1")"

    # The same through a relay 20 ms away (10 ms each way), against one curl command that
    # fetches the same twelve addresses over its kept connection.
    "$bin/bench_relay" "$tls2_port" 10 >"$work/relay" &
    relay_pid=$!
    for _ in $(seq 100); do grep -q port= "$work/relay" && break; sleep 0.05; done
    far=https://127.0.0.1:$(field port <"$work/relay")
    far_pages=()
    : >"$work/curl-far"
    for k in 1 2 3 4 5 6; do
        song_page "far$k.html" "far$k" "$far/media/1m.bin?$k"
        far_pages+=("$far/far$k.html")
        printf 'url = "%s"\noutput = "%s"\nurl = "%s"\noutput = "%s"\n' "$far/far$k.html" \
            "$work/out/far$k.html" "$far/media/1m.bin?$k" "$work/out/far$k.bin" >>"$work/curl-far"
    done
    # The worker is timed twice: its task alone, what the open window waits for, and its whole
    # process, which also starts the window's libraries. tervalo-cli is a whole process.
    : >"$work/task_ms"; : >"$work/t_ms"; : >"$work/g_ms"; : >"$work/c_ms"
    for _ in $(seq "$reps"); do
        mkdir -p "$work/out/w"
        out=$(launch "$bin/bench_worker" download "$work/out/w" "${far_pages[@]}")
        field task_ms <<<"$out" >>"$work/task_ms"
        field wall_ms <<<"$out" >>"$work/t_ms"
        rm -rf "$work/out/w"
        mkdir -p "$work/out/w"
        launch "$cli" get -P "$work/out/w" "${far_pages[@]}" | field wall_ms >>"$work/g_ms"
        rm -rf "$work/out/w"
        launch curl -s -K "$work/curl-far" | field wall_ms >>"$work/c_ms"
        rm -f "$work/out"/far*
    done
    c=$(median <"$work/c_ms")
    for side in task t g; do
        name="worker task"
        [ "$side" = t ] && name="worker process"
        [ "$side" = g ] && name="cli"
        t=$(median <"$work/${side}_ms")
        ratio=$(calc "$c / $t")
        row "6 x 1 MiB + pages, 20 ms RTT, $name, ms" "$t" "curl $c" "$ratio" ">= 0.90" "$(met "$ratio >= 0.9")"
    done
    kill "$relay_pid" 2>/dev/null || true
    relay_pid=

    # Pages on the worker path, over its kept HTTPS connection, against curl's.
    for _ in $(seq "$page_count"); do printf 'url = "%s"\noutput = "/dev/null"\n' "${bases[https2]}/page.html"; done >"$work/curl-pages-tls"
    : >"$work/t_ms"; : >"$work/c_ms"
    for _ in $(seq "$reps"); do
        launch "$bin/bench_worker" pages "${bases[https2]}/page.html" "$page_count" | field wall_ms >>"$work/t_ms"
        launch curl -s -K "$work/curl-pages-tls" | field wall_ms >>"$work/c_ms"
    done
    t_pps=$(calc "$page_count * 1000 / $(median <"$work/t_ms")" 1)
    c_pps=$(calc "$page_count * 1000 / $(median <"$work/c_ms")" 1)
    ratio=$(calc "$t_pps / $c_pps")
    row "https pages on a worker, pages/s" "$t_pps" "curl $c_pps" "$ratio" ">= 0.50" "$(met "$ratio >= 0.5")"

    # A stop request during a 512 MiB transfer, and with the worker waiting on a silent
    # connection beside a kept one.
    : >"$work/busy_ms"; : >"$work/idle_ms"
    for _ in $(seq "$reps"); do
        "$bin/bench_worker" stop "${bases[https2]}/media/512m.bin" | field stop_ms >>"$work/busy_ms"
        "$bin/bench_worker" stop-idle "${bases[https2]}/page.html" | field stop_ms >>"$work/idle_ms"
    done
    t=$(median <"$work/busy_ms")
    row "stop during a transfer, ms" "$t" "" "" "<= 100" "$(met "$t <= 100")"
    t=$(median <"$work/idle_ms")
    row "stop on an idle connection, ms" "$t" "" "" "<= 100" "$(met "$t <= 100")"
fi

# --- 8. one name many times: 10,000 recordings numbered "(2)" to "(10000)" ---------------------
# Once: the figure is CPU time spent naming, which must grow linearly with the files of a name.
if wants names; then
echo "8. Many recordings of one name"
make_recording 2000 "$work/www/small.bin"
chmod a+r "$work/www/small.bin"
mkdir "$work/out/same"
out=$("$bin/bench_batch" --one-name "$base/small.bin" 10000 "$work/out/same")
rm -rf "$work/out/same"
first=$(field first_1000_ms <<<"$out"); last=$(field last_1000_ms <<<"$out")
row "10,000 of one name, s placing" "$(field placing_s <<<"$out")" "" "" "" ""
row "last/first 1,000 placing time" "$(calc "$last / $first")" "" "" "<= 2" "$(met "$last <= 2 * $first")"
fi

# --- 9. many at once: tervalo-cli -j against xargs -P curl -----------------------------------
# Sixteen recordings from a server that answers each media request only after 400 ms, as one far
# away does: `tervalo-cli get -j 4` against -j 1, and against `xargs -P 4 curl` fetching the
# same media addresses. Pages come at once; the media bodies are 1 MiB each.
if wants jobs; then
echo "9. Many at once"
many=16
mkdir -p "$work/slow/media" "$work/slow/play"
make_recording "$((1 << 20))" "$work/slow/media/1.m4a"
for k in $(seq 2 "$many"); do ln "$work/slow/media/1.m4a" "$work/slow/media/$k.m4a"; done
python3 bench/slow_server.py "$work/slow" 400 >"$work/slow.port" &
slow_pid=$!
for _ in $(seq 100); do [ -s "$work/slow.port" ] && break; sleep 0.1; done
slow_base=http://127.0.0.1:$(cat "$work/slow.port")
song_links=(); media_links=()
for k in $(seq "$many"); do
    printf '<html><head><script>window.__DATA__ = {"shareNick":"远方","detail":{"playurl":"%s","playurl_video":"","song_name":"歌%s"}};</script></head></html>\n' \
        "$slow_base/media/$k.m4a" "$k" >"$work/slow/play/$k.html"
    song_links+=("$slow_base/play/$k.html"); media_links+=("$slow_base/media/$k.m4a")
done
curl -sf -o /dev/null "$slow_base/play/1.html" || { echo "the slow server does not serve" >&2; exit 1; }
check_many() {
    [ "$(find "$1" -type f | wc -l)" -eq "$many" ] || { echo "$1 does not hold $many files" >&2; exit 1; }
    rm -rf "$1"
}
: >"$work/j1_ms"; : >"$work/j4_ms"; : >"$work/x_ms"
for _ in $(seq "$reps"); do
    launch "$cli" get -q -j 1 -P "$work/out/j1" "${song_links[@]}" | field wall_ms >>"$work/j1_ms"
    check_many "$work/out/j1"
    launch "$cli" get -q -j 4 -P "$work/out/j4" "${song_links[@]}" | field wall_ms >>"$work/j4_ms"
    check_many "$work/out/j4"
    mkdir "$work/out/x"
    launch bash -c 'cd "$1" && shift && printf "%s\n" "$@" | xargs -P 4 -n 1 curl -s -O' \
        _ "$work/out/x" "${media_links[@]}" | field wall_ms >>"$work/x_ms"
    check_many "$work/out/x"
done
j1=$(calc "$(median <"$work/j1_ms") / 1000"); j4=$(calc "$(median <"$work/j4_ms") / 1000")
x=$(calc "$(median <"$work/x_ms") / 1000")
ratio=$(calc "$j1 / $j4")
row "16 x 400 ms, -j 4 s, speed-up on -j 1" "$j4" "-j 1 $j1" "$ratio" ">= 3.00" "$(met "$ratio >= 3")"
ratio=$(calc "$x / $j4")
row "16 x 400 ms, -j 4 s, vs xargs curl" "$j4" "xargs $x" "$ratio" ">= 1.00" "$(met "$ratio >= 1")"
# The window's 全部下载 of the same sixteen recordings (download_all), three rows at once
# against one at a time.
: >"$work/b1_ms"; : >"$work/b3_ms"
for _ in $(seq "$reps"); do
    mkdir "$work/out/b1" "$work/out/b3"
    launch "$bin/bench_batch" --jobs 1 "$slow_base/media" "$many" "$work/out/b1" | field wall_ms >>"$work/b1_ms"
    check_many "$work/out/b1"
    launch "$bin/bench_batch" --jobs 3 "$slow_base/media" "$many" "$work/out/b3" | field wall_ms >>"$work/b3_ms"
    check_many "$work/out/b3"
done
b1=$(calc "$(median <"$work/b1_ms") / 1000"); b3=$(calc "$(median <"$work/b3_ms") / 1000")
ratio=$(calc "$b1 / $b3")
row "16 x 400 ms, 全部下载 3 rows at once s" "$b3" "one at a time $b1" "$ratio" ">= 2.50" "$(met "$ratio >= 2.5")"
fi

# --- 10. a large archive: --download-archive of 2,000,000 lines --------------------------------
# The file is made afresh each time, then read whole as a run reads it before its first
# recording; the memory is the process's peak above what it held before the reading.
if wants archive; then
echo "10. A large download archive"
: >"$work/archive_ms"; : >"$work/archive_kib"
for _ in $(seq "$reps"); do
    out=$("$bin/bench_archive" "$work/archive.txt")
    rm "$work/archive.txt"
    field read_ms <<<"$out" >>"$work/archive_ms"
    echo "$(($(field peak_kib <<<"$out") - $(field before_kib <<<"$out")))" >>"$work/archive_kib"
done
over=$(calc "$(median <"$work/archive_kib") / 1024" 1)
row "2,000,000-line archive, read ms" "$(calc "$(median <"$work/archive_ms")" 0)" "" "" "" ""
row "2,000,000-line archive, MiB over before" "$over" "" "" "< 64" "$(met "$over < 64")"
fi

# --- the table ---------------------------------------------------------------------------------
echo
echo "Medians of $reps alternating runs"
printf '%-38s %10s %16s %7s  %-11s %s\n' benchmark tervalo reference ratio goal met
for line in "${table[@]}"; do echo "$line"; done
echo "c+sync: curl, then sync -d on its file (save_media also syncs the file); c+syncfs: curl, then"
echo "sync -f. ms after last byte: save_media's time from the body's last byte to the named file;"
echo "gap: save_media's median time less curl's. ms syncing: fdatasync and sync_file_range on all"
echo "of save_media's threads, by perf trace, in one run of its own; most of it overlaps the"
echo "transfer, the time after the last byte does not."
echo "dd: dd bs=1M conv=fdatasync copying the served file, the disk's own limit; min: the slower"
echo "of curl and dd. A 1 MiB fetch is mostly process start-up and has no goal."
echo "cli get: the whole tervalo-cli process, reading a song page and then saving its audio."
echo "minimal: a Qt program showing one empty 760 x 380 window. fair: the same window holding"
echo "Tervalo's labels in its fonts. Times of start-up are to the first frame."
echo "other: a process that only ticks a 10 ms timer, during the same downloads; Tervalo's"
echo "longest gap may exceed its by 10 ms at most."
echo "endless page: a share page streamed without a length (up to 1 GiB) is read under the"
echo "default 3 MiB page limit. drip: a recording arriving a byte every 5 s, under the default"
echo "rule of at least 1 KiB in any 60 s."
echo "tls: worker is bench_worker, a download task on a worker as the window runs it; http, https1"
echo "(HTTPS/1.1) and https2 (HTTPS offering HTTP/2) are nginx; a disk writer (dd oflag=direct)"
echo "runs beside the 512 MiB rows, whose worst run must meet the goal. conns: connections nginx"
echo "logged for the six pages and their recordings. 20 ms RTT: through bench_relay; the ratio is"
echo "curl's time over Tervalo's; worker task is the task alone, in a process already running as"
echo "the window is; worker process is the whole process, which also loads the window's"
echo "libraries; Tervalo syncs each recording to disk, curl does not. Stop: from the stop request"
echo "until the worker has ended (stop_workers, as closing does)."
echo "one name: 10,000 different recordings of one name saved into one folder, each fetched and"
echo "then named; naming stays linear when the last thousand take no longer than the first."
echo "archive: a --download-archive file of 2,000,000 lines of 54 bytes (103 MiB) read whole as a"
echo "run reads it; MiB over before: the peak resident memory less the peak before the reading."
