#!/usr/bin/env bash
# Builds Tervalo for 64-bit Windows on Debian and tries it under Wine: installs mingw-w64 and Wine,
# cross-builds a small Qt from Debian's own qt6-base source into a cache outside the repository
# (reused when present), cross-builds tervalo.exe, tervalo-cli.exe and the tests, runs them under
# Wine, packs a zip and prints what passed, failed and was skipped. libcurl is cross-built the same
# way, from Debian's curl source, with Windows' own TLS (Schannel). Run by hand: about an hour the
# first time, most of it Qt.
#
#   scripts/windows.sh [STEP...]   steps: packages qt curl build cli suite window package
#                                  install (default: all), and stress (not by default)
#
# package makes the portable zip, the setup program (NSIS) and an archive of the programs'
# debugging information, all from stripped files; install tries the setup program in a new Wine
# prefix, from a silent install to an uninstall that must leave the prefix as it was.
#
# TERVALO_QT_WINDOWS overrides the Qt cache folder, TERVALO_CURL_WINDOWS libcurl's; WINDOWS_JOBS
# the number of parallel jobs.
set -euo pipefail
cd "$(dirname "$0")/.."
repo=$PWD

triple=x86_64-w64-mingw32
cache=${XDG_CACHE_HOME:-$HOME/.cache}/tervalo
qt_prefix=${TERVALO_QT_WINDOWS:-$cache/qt-windows}
qt_work=$cache/qt-windows-build
curl_prefix=${TERVALO_CURL_WINDOWS:-$cache/curl-windows}
curl_work=$cache/curl-windows-build
jobs=${WINDOWS_JOBS:-$(nproc)}
build_dir=$repo/build-windows
toolchain=$repo/cmake/mingw-w64-x86_64.cmake

timed() {
    local name=$1 start=$SECONDS
    shift
    echo "== $name"
    "$@"
    echo "== $name took $((SECONDS - start)) s"
}

as_root() {
    if [ "$(id -u)" -eq 0 ]; then "$@"; else sudo "$@"; fi
}

# deb-src entries beside the machine's own deb entries: the same addresses, suites and components,
# so that no mirror is named here.
add_deb_src_entries() {
    local sources=/etc/apt/sources.list.d/tervalo-deb-src.sources list=/etc/apt/sources.list.d/tervalo-deb-src.list
    local file
    for file in /etc/apt/sources.list.d/*.sources; do
        [ -f "$file" ] && [ "$file" != "$sources" ] || continue
        awk 'BEGIN { RS = ""; ORS = "\n\n" }
             /(^|\n)Types:[ \t]*deb[ \t]*(\n|$)/ { sub(/Types:[^\n]*/, "Types: deb-src"); print }' "$file"
    done | as_root tee "$sources" >/dev/null
    # Either file may be missing.
    { cat /etc/apt/sources.list /etc/apt/sources.list.d/*.list 2>/dev/null || true; } |
        sed -n 's/^deb \(.*\)/deb-src \1/p' | as_root tee "$list" >/dev/null
    [ -s "$sources" ] || as_root rm -f "$sources"
    [ -s "$list" ] || as_root rm -f "$list"
}

step_packages() {
    # deb-src: apt-get source qt6-base and curl. Debian's sources are the same Qt as the host tools that
    # the cross build borrows (moc, rcc, uic), which must match it exactly.
    if ! grep -rqs '^Types:.*deb-src' /etc/apt/sources.list.d/ && ! grep -qs '^deb-src' /etc/apt/sources.list; then
        add_deb_src_entries
        as_root apt-get update
    fi
    as_root dpkg --add-architecture i386 2>/dev/null || true
    as_root env DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends \
        cmake ninja-build dpkg-dev g++-mingw-w64-x86-64-posix mingw-w64-tools \
        qt6-base-dev qt6-base-dev-tools qt6-tools-dev-tools qt6-tools-dev qt6-l10n-tools \
        qt6-translations-l10n \
        wine wine64 xvfb xauth xdotool imagemagick fonts-wqy-microhei zip python3 nsis
}

# Debian's source package $1, unpacked once with Debian's patches into $2; prints its folder.
debian_source() {
    local package=$1 work=$2 dir
    dir=$(find "$work" -mindepth 1 -maxdepth 1 -type d -name "$package-*" 2>/dev/null | head -n 1)
    if [ -z "$dir" ]; then
        mkdir -p "$work"
        (cd "$work" && apt-get source "$package" >&2)
        dir=$(find "$work" -mindepth 1 -maxdepth 1 -type d -name "$package-*" | head -n 1)
    fi
    echo "$dir"
}

step_qt() {
    if [ -f "$qt_prefix/lib/cmake/Qt6/Qt6Config.cmake" ]; then
        echo "Qt for Windows already in $qt_prefix"
        return
    fi
    local source
    source=$(debian_source qt6-base "$qt_work")
    # direct2d on and direct2d1_1 off: the windows platform plugin's DirectWrite font database is
    # built only with direct2d, and 1.1 needs headers that mingw lacks. tabletevent off: Debian's
    # tarball drops wintab. Everything the programs need comes bundled, so that the DLLs beside
    # tervalo.exe are the whole of it.
    timed "configure Qt" cmake -S "$source" -B "$qt_work/build" -G Ninja \
        -DCMAKE_TOOLCHAIN_FILE="$toolchain" \
        -DCMAKE_BUILD_TYPE=Release \
        -DCMAKE_INSTALL_PREFIX="$qt_prefix" \
        -DQT_HOST_PATH=/usr \
        -DQT_HOST_PATH_CMAKE_DIR=/usr/lib/x86_64-linux-gnu/cmake \
        -DQT_BUILD_EXAMPLES=OFF -DQT_BUILD_TESTS=OFF -DQT_BUILD_BENCHMARKS=OFF \
        -DBUILD_SHARED_LIBS=ON \
        -DFEATURE_gui=ON -DFEATURE_widgets=ON -DFEATURE_network=ON -DFEATURE_testlib=ON \
        -DFEATURE_schannel=ON -DFEATURE_openssl=OFF \
        -DFEATURE_sql=OFF -DFEATURE_dbus=OFF -DFEATURE_icu=OFF \
        -DINPUT_opengl=no -DFEATURE_opengl=OFF -DFEATURE_vulkan=OFF \
        -DFEATURE_concurrent=OFF -DFEATURE_xml=OFF -DFEATURE_printsupport=OFF \
        -DFEATURE_direct2d=ON -DFEATURE_direct2d1_1=OFF -DFEATURE_tabletevent=OFF \
        -DFEATURE_system_zlib=OFF -DFEATURE_system_pcre2=OFF -DFEATURE_system_freetype=OFF \
        -DFEATURE_system_harfbuzz=OFF -DFEATURE_system_png=OFF -DFEATURE_system_jpeg=OFF \
        -DFEATURE_freetype=ON -DFEATURE_harfbuzz=ON -DFEATURE_png=ON -DFEATURE_jpeg=ON
    timed "build Qt" nice -n 19 cmake --build "$qt_work/build" --parallel "$jobs"
    timed "install Qt" cmake --install "$qt_work/build"
    du -sh "$qt_prefix"
}

step_curl() {
    if [ -f "$curl_prefix/lib/cmake/CURL/CURLConfig.cmake" ]; then
        echo "libcurl for Windows already in $curl_prefix"
        return
    fi
    local source
    source=$(debian_source curl "$curl_work")
    # Schannel checks certificates against Windows' own store; nothing else is needed for HTTP
    # and HTTPS, so every optional library is left out.
    timed "configure libcurl" cmake -S "$source" -B "$curl_work/build" -G Ninja \
        -DCMAKE_TOOLCHAIN_FILE="$toolchain" \
        -DCMAKE_BUILD_TYPE=Release \
        -DCMAKE_INSTALL_PREFIX="$curl_prefix" \
        -DBUILD_SHARED_LIBS=ON -DBUILD_CURL_EXE=OFF -DBUILD_TESTING=OFF \
        -DCURL_USE_SCHANNEL=ON -DCURL_USE_OPENSSL=OFF -DCURL_USE_LIBSSH2=OFF \
        -DCURL_USE_LIBPSL=OFF -DUSE_LIBIDN2=OFF -DUSE_NGHTTP2=OFF -DCURL_ZLIB=OFF \
        -DCURL_BROTLI=OFF -DCURL_ZSTD=OFF -DCURL_DISABLE_LDAP=ON -DENABLE_MANUAL=OFF
    timed "build libcurl" cmake --build "$curl_work/build" --parallel "$jobs"
    timed "install libcurl" cmake --install "$curl_work/build"
}

# The libraries and plugins that the programs load, copied beside them into $1: the Qt build has
# no windeployqt (it belongs to qttools). qt.conf makes the folder Qt's prefix, so that Qt finds
# its translations there and not under the cache's path.
deploy_qt() {
    local to=$1 dll
    mkdir -p "$to/platforms" "$to/styles" "$to/tls" "$to/translations"
    for dll in Qt6Core Qt6Gui Qt6Widgets Qt6Network Qt6Test; do
        cp -u "$qt_prefix/bin/$dll.dll" "$to/"
    done
    cp -u /usr/lib/gcc/$triple/*-posix/libstdc++-6.dll /usr/lib/gcc/$triple/*-posix/libgcc_s_seh-1.dll \
        /usr/$triple/lib/libwinpthread-1.dll "$to/"
    cp -u "$curl_prefix"/bin/*.dll "$to/"
    cp -u "$qt_prefix"/plugins/platforms/q{windows,offscreen}.dll "$to/platforms/"
    cp -u "$qt_prefix"/plugins/styles/*.dll "$to/styles/" 2>/dev/null || true
    cp -u "$qt_prefix"/plugins/tls/*.dll "$to/tls/" 2>/dev/null || true
    # The same Qt version as Debian's, whose Chinese catalogue of Qt's own texts is taken.
    cp -u /usr/share/qt6/translations/qtbase_zh_CN.qm "$to/translations/"
    printf '[Paths]\nPrefix = .\n' >"$to/qt.conf"
}

step_build() {
    # The emulator lets CTest run the tests under Wine.
    cmake -S "$repo" -B "$build_dir" -G Ninja \
        -DCMAKE_TOOLCHAIN_FILE="$toolchain" \
        -DCMAKE_PREFIX_PATH="$qt_prefix;$curl_prefix" \
        -DQT_HOST_PATH=/usr -DQT_HOST_PATH_CMAKE_DIR=/usr/lib/x86_64-linux-gnu/cmake \
        -DCMAKE_BUILD_TYPE=Release \
        -DCMAKE_CROSSCOMPILING_EMULATOR=wine \
        ${CCACHE_DIR:+-DCMAKE_CXX_COMPILER_LAUNCHER=ccache}
    nice cmake --build "$build_dir" --parallel "$jobs"
    # Qt's project setup puts every program at the top of the build folder on Windows.
    local folder
    find "$build_dir" -name '*.exe' -not -path '*/CMakeFiles/*' -not -path '*/stage/*' \
        -printf '%h\n' | sort -u | while read -r folder; do deploy_qt "$folder"; done
}

# Wine: a prefix of its own outside the repository and no debugging chatter. Wine keeps QT_*
# variables from the programs and passes WINEQT_* as QT_* instead; TEMP comes from the prefix's
# registry, and must be on the Unix side (Z:) like the tests' other folders.
wine_environment() {
    export WINEPREFIX=${WINEPREFIX:-$cache/wine}
    export WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
    local temp=$cache/wine-temp
    mkdir -p "$temp"
    if [ ! -d "$WINEPREFIX" ]; then
        wineboot --init >/dev/null 2>&1
        local name
        for name in TEMP TMP; do
            wine reg add 'HKCU\Environment' /v "$name" /t REG_SZ /d "Z:${temp//\//\\}" /f >/dev/null
        done
        wineserver --wait
    fi
    # Wine has no CJK font of its own: WenQuanYi Micro Hei stands in for the Chinese faces.
    local fonts=$WINEPREFIX/drive_c/windows/Fonts
    [ -f "$fonts/wqy-microhei.ttc" ] || cp /usr/share/fonts/truetype/wqy/wqy-microhei.ttc "$fonts/"
}

# Serves one song page and its recording from 127.0.0.1 out of the new folder $1/site; sets
# sample_page to the page's address and sample_server to the server's process.
serve_sample_site() {
    local work=$1 port _
    mkdir -p "$work/site/rec"
    python3 -c 'import sys; sys.stdout.buffer.write(b"\0\0\0\x10ftypM4A \0\0\0\0" + b"\0\0\0\x08moov" + b"\0\0\0\x0cmdat" + b"abcd")' >"$work/site/rec/a.m4a"
    port=18$((RANDOM % 900 + 100))
    printf '<html><head><meta charset="utf-8"></head><body>\n<script>window.__DATA__ = {"shareNick":"小雨","detail":{"song_name":"晴天","playurl":"http://127.0.0.1:%s/rec/a.m4a","playurl_video":""}};</script>\n</body></html>\n' "$port" >"$work/site/play.html"
    python3 -m http.server --bind 127.0.0.1 --directory "$work/site" "$port" >/dev/null 2>&1 &
    sample_server=$!
    for _ in $(seq 30); do
        (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null && break
        sleep 1
    done
    sample_page="http://127.0.0.1:$port/play.html"
}

step_cli() {
    wine_environment
    local exe=$build_dir/tervalo-cli.exe work
    wine "$exe" --help
    work=$(mktemp -d)
    serve_sample_site "$work"
    local page=$sample_page
    wine "$exe" info "$page" || echo "info failed: $?"
    wine "$exe" get -P "Z:${work//\//\\}" "$page" || echo "get failed: $?"
    ls -l "$work"
    # The hang at exit: the same short run, again and again.
    local run hung=0
    for run in $(seq 50); do
        timeout 60 wine "$exe" info "$page" >/dev/null 2>&1 || { echo "run $run: exit $?"; hung=$((hung + 1)); }
    done
    echo "tervalo-cli info: $hung of 50 runs did not end cleanly"
    kill "$sample_server"
    rm -rf "$work"
}

step_suite() {
    wine_environment
    export WINEQT_QPA_PLATFORM=offscreen
    local log=$build_dir/suite.log
    ctest --test-dir "$build_dir" --timeout 600 -V >"$log" 2>&1 || true
    summary "$log"
}

# The runs that once crashed or hung under Wine, many times in a row: tervalo-cli saving three
# recordings from a batch read on standard input (one job, then three), and the share-page test
# whose connection close the server must see. Prints how many runs ended cleanly.
step_stress() {
    wine_environment
    export WINEQT_QPA_PLATFORM=offscreen WINEQT_FORCE_STDERR_LOGGING=1
    local exe=$build_dir/tervalo-cli.exe work runs=${STRESS_RUNS:-20}
    work=$(mktemp -d)
    serve_sample_site "$work"
    # Two more recordings of names of their own.
    local k song
    for k in 2 3; do
        song=$([ "$k" = 2 ] && echo 稻香 || echo 后来)
        cp "$work/site/rec/a.m4a" "$work/site/rec/$k.m4a"
        sed "s/晴天/$song/; s|rec/a.m4a|rec/$k.m4a|" "$work/site/play.html" >"$work/site/play$k.html"
    done
    local pages="${sample_page}
${sample_page%play.html}play2.html
${sample_page%play.html}play3.html"
    local jobs run clean code
    for jobs in 1 3; do
        clean=0
        for run in $(seq "$runs"); do
            rm -rf "$work/out" && mkdir -p "$work/out"
            code=0
            printf '%s\n' "$pages" | timeout 120 wine "$exe" get -j "$jobs" -a - \
                -P "Z:${work//\//\\}\\out" >/dev/null 2>"$work/err" || code=$?
            if [ "$code" -eq 0 ] && [ "$(find "$work/out" -type f | wc -l)" -eq 3 ]; then
                clean=$((clean + 1))
            else
                echo "get -j $jobs, run $run: exit $code, $(find "$work/out" -type f | wc -l) files"
                tail -n 3 "$work/err"
            fi
        done
        echo "tervalo-cli get -j $jobs -a - (three links): $clean of $runs runs clean"
    done
    kill "$sample_server"
    rm -rf "$work"
    clean=0
    for run in $(seq "$runs"); do
        code=0
        (cd "$build_dir" && timeout 300 wine ./test_share_page.exe page_over_the_limit) \
            >"$build_dir/stress-page.log" 2>&1 || code=$?
        if [ "$code" -eq 0 ]; then
            clean=$((clean + 1))
        else
            echo "page_over_the_limit, run $run: exit $code"
            grep -E '^(FAIL|   Loc)' "$build_dir/stress-page.log" || true
        fi
    done
    echo "test_share_page page_over_the_limit: $clean of $runs runs passed"
}

# Totals of every QtTest program in the log, then every skip with its reason.
summary() {
    echo "== suite under Wine"
    grep -E '^Totals:|Start +[0-9]+:|Test +#[0-9]+:' "$1" | sed -E 's/^[0-9]+: //' || true
    awk '/^Totals:/ { p += $2; f += $4; s += $6 } END { printf "passed %d, failed %d, skipped %d\n", p, f, s }' \
        <(sed -E 's/^[0-9]+: //' "$1")
    echo "== skipped, with the reason"
    sed -E 's/^[0-9]+: //' "$1" | grep -E '^SKIP' -A1 | grep -v '^--' || true
    echo "== failed"
    sed -E 's/^[0-9]+: //' "$1" | grep -E '^FAIL!' -A1 | grep -v '^--' || true
}

# Starts Xvfb on a display of its own and waits until it takes clients; sets display and xvfb.
start_display() {
    local _
    display=:$((RANDOM % 400 + 100))
    Xvfb "$display" -screen 0 1920x1200x24 >/dev/null 2>&1 &
    xvfb=$!
    for _ in $(seq 100); do
        DISPLAY=$display xdotool getdisplaygeometry >/dev/null 2>&1 && return
        sleep 0.1
    done
    echo "Xvfb did not start on $display" >&2
    return 1
}

# Starts the window $1 under Wine on a display of its own, captures the screen into $2 once the
# window shows, and ends both.
window_screenshot() {
    local exe=$1 shot=$2 display xvfb program _
    start_display
    DISPLAY=$display wine "$exe" &
    program=$!
    for _ in $(seq 60); do
        DISPLAY=$display xdotool search --name 'Tervalo v2.0' >/dev/null 2>&1 && break
        sleep 1
    done
    sleep 3
    DISPLAY=$display import -window root "$shot"
    echo "screenshot: $shot"
    # Without a window manager nothing asks the window to close, so the program is ended.
    kill "$program" 2>/dev/null || true
    wait "$program" || true
    kill "$xvfb"
}

# The window at 100 %, 150 % and 200 %, as Windows' display setting scales it: Wine takes the
# scale from the user's LogPixels, and Qt, aware of each monitor's scale, from Wine.
step_window() {
    wine_environment
    local shots=${TERVALO_SHOTS:-$build_dir} dpi
    mkdir -p "$shots"
    for dpi in 96 144 192; do
        wine reg add 'HKCU\Control Panel\Desktop' /v LogPixels /t REG_DWORD /d "$dpi" /f >/dev/null
        wineserver --wait
        window_screenshot "$build_dir/tervalo.exe" "$shots/tervalo-wine-$((dpi * 100 / 96)).png"
    done
    wine reg add 'HKCU\Control Panel\Desktop' /v LogPixels /t REG_DWORD /d 96 /f >/dev/null
}

project_version() {
    sed -nE 's/^project\(Tervalo VERSION ([0-9.]+).*/\1/p' "$repo/CMakeLists.txt"
}

# Strips every program and DLL under $1 of what running it does not need; the programs' own
# debugging information goes first into $2, one .debug file each, for a separate archive.
strip_programs() {
    local folder=$1 symbols=$2 file
    mkdir -p "$symbols"
    for file in "$folder"/tervalo.exe "$folder"/tervalo-cli.exe; do
        $triple-objcopy --only-keep-debug "$file" "$symbols/$(basename "$file").debug"
    done
    find "$folder" -type f \( -name '*.exe' -o -name '*.dll' \) -print0 |
        xargs -0 $triple-strip --strip-unneeded
}

step_package() {
    local stage=$build_dir/stage
    rm -rf "$stage"
    cmake --install "$build_dir" --prefix "$stage/tervalo"
    deploy_qt "$stage/tervalo/bin"
    rm -f "$stage/tervalo/bin/Qt6Test.dll"
    strip_programs "$stage/tervalo/bin" "$stage/symbols"
    du -sh "$stage/tervalo"
    local version zip
    version=$(project_version)
    zip=$build_dir/tervalo-$version-windows-x64.zip
    rm -f "$zip" "$build_dir/tervalo-$version-windows-x64-debug.zip"
    (cd "$stage" && zip -qr "$zip" tervalo)
    (cd "$stage/symbols" && zip -qr "$build_dir/tervalo-$version-windows-x64-debug.zip" .)
    "$repo/packaging/windows/make_setup.sh" "$stage/tervalo/bin" "$version" "$build_dir"
    du -h "$zip" "$build_dir/tervalo-$version-setup.exe" "$build_dir/tervalo-$version-windows-x64-debug.zip"
    # It must start from a clean prefix, with nothing of the build around it.
    local clean
    clean=$(mktemp -d)
    (cd "$clean" && unzip -q "$zip")
    WINEPREFIX=$clean/prefix WINEDEBUG=-all wineboot --init >/dev/null 2>&1
    WINEPREFIX=$clean/prefix WINEDEBUG=-all wine "$clean/tervalo/bin/tervalo-cli.exe" --version
    echo "zip started on a clean prefix: exit $?"
    WINEPREFIX=$clean/prefix wineserver -k || true
    rm -rf "$clean"
}

# What a Wine prefix holds, to compare before and after: its files under drive_c, and the
# user's registry as `reg` lists it.
prefix_state() {
    local prefix=$1 out=$2
    (cd "$prefix/drive_c" && find . -printf '%y %p\n' | sort) >"$out.files"
    wine reg query 'HKCU' /s 2>/dev/null | tr -d '\r' >"$out.registry"
}

# The setup program as a user runs it, in a new Wine prefix: a silent install with the PATH entry,
# both programs run from where it put them, then a silent uninstall; the prefix's files and
# registry are compared with how they were before.
step_install() {
    local version setup work
    version=$(project_version)
    setup=$build_dir/tervalo-$version-setup.exe
    work=$(mktemp -d)
    local prefix=$work/prefix
    export WINEPREFIX=$prefix WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
    wineboot --init >/dev/null 2>&1
    wineserver --wait
    prefix_state "$prefix" "$work/before"

    echo "== install: $(basename "$setup") /S /PATH=1"
    wine "$setup" /S /PATH=1
    wineserver --wait
    local programs
    programs=$(find "$prefix/drive_c/users" -path '*/AppData/Local/Programs/Tervalo' -type d | head -n 1)
    echo "installed into: ${programs#"$prefix/"}"
    ls "$programs"
    echo "== Apps & features entry"
    wine reg query 'HKCU\Software\Microsoft\Windows\CurrentVersion\Uninstall\Tervalo' | tr -d '\r'
    echo "== the user's PATH"
    wine reg query 'HKCU\Environment' /v Path | tr -d '\r'
    echo "== Start menu and desktop"
    find "$prefix/drive_c/users" \( -name 'Tervalo.lnk' \) -printf '%P\n'

    echo "== the installed programs"
    wine "$programs/tervalo-cli.exe" --version
    serve_sample_site "$work"
    mkdir -p "$work/saved"
    wine "$programs/tervalo-cli.exe" get -P "Z:${work//\//\\}\\saved" "$sample_page"
    ls -l "$work/saved"
    kill "$sample_server"
    local shots=${TERVALO_SHOTS:-$build_dir}
    mkdir -p "$shots"
    window_screenshot "$programs/tervalo.exe" "$shots/tervalo-installed.png"

    echo "== upgrade: the same setup again, over the installed one"
    wine "$setup" /S
    wineserver --wait
    wine reg query 'HKCU\Environment' /v Path | tr -d '\r'

    echo "== uninstall"
    wine "$programs/uninstall.exe" /S
    wineserver --wait
    # The uninstaller runs from a copy of itself, which ends after the first process.
    local _
    for _ in $(seq 30); do
        [ -e "$programs" ] || break
        sleep 1
    done
    prefix_state "$prefix" "$work/after"
    echo "== files: before and after"
    diff "$work/before.files" "$work/after.files" && echo "the same"
    echo "== registry: before and after"
    diff "$work/before.registry" "$work/after.registry" && echo "the same"
    wineserver -k || true
    rm -rf "$work"
}

main() {
    local steps=("$@")
    [ ${#steps[@]} -eq 0 ] && steps=(packages qt curl build cli suite window package install)
    local step
    for step in "${steps[@]}"; do
        timed "$step" "step_$step"
    done
}

main "$@"
