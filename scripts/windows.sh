#!/usr/bin/env bash
# Builds Tervalo for 64-bit Windows on Debian and tries it under Wine: installs mingw-w64 and Wine,
# cross-builds a small Qt from Debian's own qt6-base source into a cache outside the repository
# (reused when present), cross-builds tervalo.exe, tervalo-cli.exe and the tests, runs them under
# Wine, packs a zip and prints what passed, failed and was skipped. libcurl is cross-built the same
# way, from Debian's curl source, with Windows' own TLS (Schannel). Run by hand: about an hour the
# first time, most of it Qt.
#
#   scripts/windows.sh [STEP...]   steps: packages qt curl build cli suite window package
#                                  install path (default: all), and stress (not by default)
#
# package makes the portable zip, the setup program (NSIS) and an archive of the programs'
# debugging information, all from stripped files that link to it, with the licence texts of
# Tervalo and of every library they carry; install tries the setup program in a new Wine prefix
# with a home folder of its own, from a silent install to an uninstall that must leave both as
# they were; path installs and uninstalls it over user PATHs of many lengths, each of which must
# come back byte for byte.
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
        wine wine64 xvfb xauth xdotool x11-utils imagemagick fonts-wqy-microhei zip unzip python3 \
        procps nsis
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
        qt_licenses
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
    qt_licenses
    du -sh "$qt_prefix"
}

step_curl() {
    if [ -f "$curl_prefix/lib/cmake/CURL/CURLConfig.cmake" ]; then
        echo "libcurl for Windows already in $curl_prefix"
        curl_licenses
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
    curl_licenses
}

# The version of Debian's source package $1 unpacked in $2, from its .dsc.
debian_source_version() {
    local dsc
    dsc=$(find "$2" -maxdepth 1 -name "$1_*.dsc" | head -n 1)
    [ -n "$dsc" ] || return 1
    basename "$dsc" .dsc | sed "s/^$1_//"
}

# Qt's licence texts into $qt_prefix/licenses, once, so that they travel with the cached build:
# the LGPL 3 and the GPL 3 it builds on, and the licences of the code from other projects that
# the libraries and plugins the programs load carry (Qt's qt_attribution.json files name it;
# libjpeg is left out, as only the qjpeg plugin, which is not shipped, has it).
qt_licenses() {
    local to=$qt_prefix/licenses source version
    [ -f "$to/source.txt" ] && return
    source=$(debian_source qt6-base "$qt_work")
    version=$(debian_source_version qt6-base "$qt_work")
    mkdir -p "$to"
    cp "$source/LICENSES/LGPL-3.0-only.txt" "$to/LGPL-3.0.txt"
    cp "$source/LICENSES/GPL-3.0-only.txt" "$to/GPL-3.0.txt"
    python3 - "$source" >"$to/third-party.txt" <<'PYTHON'
import glob, json, os, sys

source = sys.argv[1]
shipped = """doubleconversion easing blake2 md4 md5 sha1 rfc6234 sha3_endian sha3_keccak tinycbor zlib
    pcre2 pcre2-sljit unicode-character-database unicode-cldr siphash freetype freetype-zlib
    freetype-bdf freetype-pcf grayraster harfbuzz-ng libpng md4c icc-sRGB-color-profile
    smooth-scaling-algorithm xserverhelper aglfn webgradients psl libpsl""".split()
entries = {}
for attribution in glob.glob(os.path.join(source, "**", "qt_attribution.json"), recursive=True):
    with open(attribution, encoding="utf-8") as f:
        found = json.loads(f.read(), strict=False)
    for entry in found if isinstance(found, list) else [found]:
        entries[entry["Id"]] = (os.path.dirname(attribution), entry)
missing = [name for name in shipped if name not in entries]
if missing:
    sys.exit("no qt_attribution.json entry for " + ", ".join(missing))
print("Code from other projects in Qt's libraries and plugins, with its licences")
print("=" * 72)
for name in shipped:
    folder, entry = entries[name]
    print()
    print(f"{entry['Name']} ({entry.get('LicenseId') or entry.get('License')})")
    print(f"Used: {entry.get('QtUsage', '').strip()}")
    print(f"Copyright: {entry.get('Copyright', '').strip()}")
    files = entry.get("LicenseFiles") or ([entry["LicenseFile"]] if entry.get("LicenseFile") else [])
    for file in files:
        print("-" * 72)
        with open(os.path.join(folder, file), encoding="utf-8", errors="replace") as f:
            print(f.read().rstrip())
    print("=" * 72)
PYTHON
    echo "Debian's source package qt6-base, version $version (apt-get source qt6-base=$version)" >"$to/source.txt"
}

# libcurl's licence (COPYING of its source) into $curl_prefix/licenses, once.
curl_licenses() {
    local to=$curl_prefix/licenses source version
    [ -f "$to/source.txt" ] && return
    source=$(debian_source curl "$curl_work")
    version=$(debian_source_version curl "$curl_work")
    mkdir -p "$to"
    cp "$source/COPYING" "$to/COPYING.txt"
    echo "Debian's source package curl, version $version (apt-get source curl=$version)" >"$to/source.txt"
}

# The licence texts of Tervalo and of every library that the programs carry, into the folder $1,
# with a list of what each covers; each copied from where it comes from: Qt's and libcurl's
# sources, the copyright files of Debian's packages of the GCC runtime and of mingw-w64.
collect_licenses() {
    local to=$1
    local gcc_copyright=/usr/share/doc/gcc-mingw-w64-x86-64-posix-runtime/copyright
    local mingw_copyright=/usr/share/doc/mingw-w64-x86-64-dev/copyright
    qt_licenses
    curl_licenses
    mkdir -p "$to"
    cp "$repo/packaging/licenses/Tervalo.txt" "$to/Tervalo.txt"
    cp "$qt_prefix/licenses/LGPL-3.0.txt" "$to/Qt-LGPL-3.0.txt"
    cp "$qt_prefix/licenses/GPL-3.0.txt" "$to/GPL-3.0.txt"
    cp "$qt_prefix/licenses/third-party.txt" "$to/Qt-third-party.txt"
    cp "$curl_prefix/licenses/COPYING.txt" "$to/curl.txt"
    # The exception alone, as Debian's copyright file of the runtime quotes it.
    awk '/^GCC RUNTIME LIBRARY EXCEPTION$/ { p = 1 } p && /^[^ ]+\/.*:$/ { exit } p' \
        "$gcc_copyright" >"$to/GCC-runtime-exception.txt"
    grep -q 'Grant of Additional Permission' "$to/GCC-runtime-exception.txt" ||
        { echo "no GCC runtime library exception in $gcc_copyright" >&2; return 1; }
    cp "$mingw_copyright" "$to/mingw-w64.txt"
    local gcc_version mingw_version
    gcc_version=$(dpkg-query -W -f='${Version}' gcc-mingw-w64-x86-64-posix-runtime)
    mingw_version=$(dpkg-query -W -f='${Version}' mingw-w64-x86-64-dev)
    cat >"$to/README.txt" <<README
Tervalo 及其所带程序库的许可证 / The licences of Tervalo and of the libraries it carries

Tervalo.txt                 Tervalo (tervalo.exe, tervalo-cli.exe): all rights reserved
Qt-LGPL-3.0.txt             Qt 6 (Qt6Core.dll, Qt6Gui.dll, Qt6Widgets.dll, Qt6Network.dll and
                            the plugins in platforms, styles and tls): GNU LGPL version 3
GPL-3.0.txt                 GNU GPL version 3, on which the LGPL 3 and the GCC runtime's
                            licence build
Qt-third-party.txt          code from other projects in Qt's libraries (FreeType, HarfBuzz,
                            PCRE2, zlib, libpng and others), each with its licence
curl.txt                    libcurl ($(cd "$curl_prefix/bin" && find . -name '*.dll' -printf '%f\n' | paste -sd ' ' -)): the curl licence
GCC-runtime-exception.txt   libstdc++-6.dll and libgcc_s_seh-1.dll: GNU GPL version 3 or later
                            (GPL-3.0.txt) with the GCC Runtime Library Exception 3.1
mingw-w64.txt               libwinpthread-1.dll and mingw-w64's runtime in every program: the
                            licences of mingw-w64, as Debian's package lists them

Where they were built from:
Qt: $(cat "$qt_prefix/licenses/source.txt")
libcurl: $(cat "$curl_prefix/licenses/source.txt")
GCC runtime: Debian's package gcc-mingw-w64-x86-64-posix-runtime, version $gcc_version
mingw-w64: Debian's package mingw-w64-x86-64-dev, version $mingw_version
README
}

# The libraries and plugins that the programs load, copied beside them into $1: the Qt build has
# no windeployqt (it belongs to qttools). qt.conf makes the folder Qt's prefix, so that Qt finds
# its translations there and not under the cache's path.
deploy_qt() {
    local to=$1 dll
    mkdir -p "$to/platforms" "$to/styles" "$to/tls" "$to/translations"
    for dll in Qt6Core Qt6Gui Qt6Widgets Qt6Network; do
        cp -u "$qt_prefix/bin/$dll.dll" "$to/"
    done
    cp -u /usr/lib/gcc/$triple/*-posix/libstdc++-6.dll /usr/lib/gcc/$triple/*-posix/libgcc_s_seh-1.dll \
        /usr/$triple/lib/libwinpthread-1.dll "$to/"
    cp -u "$curl_prefix"/bin/*.dll "$to/"
    cp -u "$qt_prefix"/plugins/platforms/qwindows.dll "$to/platforms/"
    cp -u "$qt_prefix"/plugins/styles/*.dll "$to/styles/" 2>/dev/null || true
    cp -u "$qt_prefix"/plugins/tls/*.dll "$to/tls/" 2>/dev/null || true
    # The same Qt version as Debian's, whose Chinese catalogue of Qt's own texts is taken.
    cp -u /usr/share/qt6/translations/qtbase_zh_CN.qm "$to/translations/"
    printf '[Paths]\nPrefix = .\n' >"$to/qt.conf"
}

# What only the tests load, beside them in $1: QtTest, and the platform plugin they run on.
deploy_test_support() {
    local to=$1
    cp -u "$qt_prefix/bin/Qt6Test.dll" "$to/"
    cp -u "$qt_prefix/plugins/platforms/qoffscreen.dll" "$to/platforms/"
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
        -printf '%h\n' | sort -u | while read -r folder; do
        deploy_qt "$folder"
        deploy_test_support "$folder"
    done
}

# Wine: a prefix of its own outside the repository and no debugging chatter. Wine keeps QT_*
# variables from the programs and passes WINEQT_* as QT_* instead; TEMP comes from the prefix's
# registry, and must be on the Unix side (Z:) like the tests' other folders.
wine_environment() {
    export WINEPREFIX=${WINEPREFIX:-$cache/wine}
    export WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d"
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
    add_chinese_font
}

# Wine has no CJK font of its own: WenQuanYi Micro Hei stands in for the Chinese faces, those
# that programs name too (the setup program's pages ask for 宋体, SimSun).
add_chinese_font() {
    local fonts=$WINEPREFIX/drive_c/windows/Fonts face
    [ -f "$fonts/wqy-microhei.ttc" ] && return
    cp /usr/share/fonts/truetype/wqy/wqy-microhei.ttc "$fonts/"
    {
        printf 'Windows Registry Editor Version 5.00\r\n\r\n[HKEY_CURRENT_USER\\Software\\Wine\\Fonts\\Replacements]\r\n'
        for face in 宋体 SimSun 新宋体 NSimSun 微软雅黑 'Microsoft YaHei'; do
            printf '"%s"="WenQuanYi Micro Hei"\r\n' "$face"
        done
    } | iconv -f UTF-8 -t UTF-16 >"$WINEPREFIX/chinese-faces.reg"
    wine regedit /S "$(winepath -w "$WINEPREFIX/chinese-faces.reg")"
    rm "$WINEPREFIX/chinese-faces.reg"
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

# The process $1 and those it started, one a line.
process_tree() {
    local child
    echo "$1"
    for child in $(pgrep -P "$1" 2>/dev/null); do process_tree "$child"; done
}

# Waits up to 15 s for a shown window of the process $1, or of one it started, on $display, and
# prints its id: Wine marks each window with its process (_NET_WM_PID), and draws no title where
# no window manager runs. Fails with what it saw: the process, every window it has, shown or
# not, and every window on the display.
wait_for_process_window() {
    local pid=$1 start=$SECONDS process window
    while [ $((SECONDS - start)) -lt 15 ]; do
        for process in $(process_tree "$pid"); do
            window=$(DISPLAY=$display xdotool search --onlyvisible --pid "$process" 2>/dev/null || true)
            window=${window%%$'\n'*}
            if [ -n "$window" ]; then
                echo "$window"
                return
            fi
        done
        kill -0 "$pid" 2>/dev/null || break
        sleep 0.5
    done
    {
        echo "no window shown by process $pid within $((SECONDS - start)) s"
        ps -o pid,stat,etime,args -p "$(process_tree "$pid" | paste -sd, -)" 2>/dev/null ||
            echo "process $pid has ended"
        for process in $(process_tree "$pid"); do
            for window in $(DISPLAY=$display xdotool search --pid "$process" 2>/dev/null); do
                echo "window $window of $process: \"$(DISPLAY=$display xdotool getwindowname "$window")\"," \
                    "$(DISPLAY=$display xwininfo -id "$window" | grep -E 'Map State|geometry' | tr -s ' \n' ' ')"
            done
        done
        echo "windows on $display:"
        DISPLAY=$display xwininfo -root -children | sed -n '/children:/,$p'
    } >&2
    return 1
}

# Starts the program $1 under Wine on a display of its own, captures the screen into $2 once
# its window shows, and ends both. Fails when no window shows. The prefix's programs must have
# ended first: Wine's desktop process, which a program started without a display (tervalo-cli
# saving a file) leaves running with no display, would hold the new window back for good.
window_screenshot() {
    local exe=$1 shot=$2 display xvfb program window status=0
    wineserver --wait
    start_display
    DISPLAY=$display wine "$exe" &
    program=$!
    if window=$(wait_for_process_window "$program"); then
        # Shown, and given a moment to draw itself.
        sleep 2
        DISPLAY=$display import -window root "$shot"
        echo "screenshot: $shot (window $window)"
    else
        DISPLAY=$display import -window root "$shot"
        echo "screenshot of what was there: $shot"
        status=1
    fi
    # Without a window manager nothing asks the window to close, so the program is ended.
    kill "$program" 2>/dev/null || true
    wait "$program" || true
    kill "$xvfb"
    return "$status"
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
# debugging information goes first into $2, one .debug file each, for a separate archive, and
# each stripped program links to its file there (.gnu_debuglink: its name and checksum), so that
# a debugger finds it once the archive is unpacked beside the programs.
strip_programs() {
    local folder=$1 symbols=$2 file
    mkdir -p "$symbols"
    for file in "$folder"/tervalo.exe "$folder"/tervalo-cli.exe; do
        $triple-objcopy --only-keep-debug "$file" "$symbols/$(basename "$file").debug"
    done
    find "$folder" -type f \( -name '*.exe' -o -name '*.dll' \) -print0 |
        xargs -0 $triple-strip --strip-unneeded
    for file in "$folder"/tervalo.exe "$folder"/tervalo-cli.exe; do
        $triple-objcopy --add-gnu-debuglink="$symbols/$(basename "$file").debug" "$file"
    done
}

step_package() {
    local stage=$build_dir/stage bin
    rm -rf "$stage"
    cmake --install "$build_dir" --prefix "$stage/tervalo"
    bin=$stage/tervalo/bin
    deploy_qt "$bin"
    collect_licenses "$bin/licenses"
    strip_programs "$bin" "$stage/symbols"
    # The setup's helper goes inside the setup program only.
    $triple-strip --strip-unneeded -o "$stage/tervalo-setup-helper.exe" "$build_dir/tervalo-setup-helper.exe"
    du -sh "$stage/tervalo"
    echo "== debug links"
    local program
    for program in "$bin"/tervalo.exe "$bin"/tervalo-cli.exe; do
        echo "$(basename "$program"):"
        $triple-objdump -s -j .gnu_debuglink "$program" | sed -n '/^Contents/,$p'
    done
    if [ -n "$(find "$bin" -iname '*offscreen*' -o -iname 'Qt6Test*')" ]; then
        echo "a test library is in the package" >&2
        return 1
    fi
    local version zip
    version=$(project_version)
    zip=$build_dir/tervalo-$version-windows-x64.zip
    rm -f "$zip" "$build_dir/tervalo-$version-windows-x64-debug.zip"
    (cd "$stage" && zip -qr "$zip" tervalo)
    (cd "$stage/symbols" && zip -qr "$build_dir/tervalo-$version-windows-x64-debug.zip" .)
    "$repo/packaging/windows/make_setup.sh" "$bin" "$version" "$build_dir" "$stage/tervalo-setup-helper.exe"
    du -h "$zip" "$build_dir/tervalo-$version-setup.exe" "$build_dir/tervalo-$version-windows-x64-debug.zip"
    echo "== licence texts in the zip"
    unzip -l "$zip" | grep '/licenses/'
    # It must start from a clean prefix, with nothing of the build around it.
    local clean
    clean=$(mktemp -d)
    (cd "$clean" && unzip -q "$zip")
    local overrides="mscoree,mshtml=;winemenubuilder.exe=d"
    WINEPREFIX=$clean/prefix WINEDEBUG=-all WINEDLLOVERRIDES=$overrides wineboot --init >/dev/null 2>&1
    WINEPREFIX=$clean/prefix WINEDEBUG=-all WINEDLLOVERRIDES=$overrides \
        wine "$clean/tervalo/bin/tervalo-cli.exe" --version
    echo "zip started on a clean prefix: exit $?"
    WINEPREFIX=$clean/prefix wineserver -k || true
    rm -rf "$clean"
}

# A Wine prefix and a home folder of their own under the folder $1, as a user's: Wine's menu
# builder is off, and the home folder and its XDG folders are the new ones, so that nothing of
# what Wine does (desktop entries, icons, menus) reaches the machine's own home folder. Mesa,
# the OpenGL that Wine's X11 driver uses, keeps no shader cache there, which only Linux has.
private_wine() {
    local work=$1
    mkdir -p "$work/home"
    export HOME=$work/home WINEPREFIX=$work/prefix WINEDEBUG=-all
    export WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d"
    export XDG_CONFIG_HOME=$HOME/.config XDG_DATA_HOME=$HOME/.local/share XDG_CACHE_HOME=$HOME/.cache
    export MESA_SHADER_CACHE_DISABLE=true
    wineboot --init >/dev/null 2>&1
    wineserver --wait
    add_chinese_font
    # A first start of Wine's desktop settles what Wine records of the fonts and the display's
    # devices (it rewrites their keys), so that only what the setup program does differs later.
    wine rundll32.exe user32.dll,GetDesktopWindow
    wineserver --wait
}

# Everything under the folders given after $1, into the file $1: each entry with its type and
# permissions, each file with its size and checksum, each link with its target (folders' sizes
# say only how many entries they once had), and Wine's registry files without the times that
# Wine stamps on every key it writes; without the display driver's date either, which Wine
# writes anew each time a program opens a window, nor the empty keys of the certificate stores,
# which Wine makes the first time a program opens the system's stores (libcurl does, for any
# transfer), where Windows has them from the start. Wine writes the registry out when its server
# ends, which this waits for.
tree_state() {
    local out=$1 root
    shift
    wineserver --wait
    for root in "$@"; do
        echo "== $root"
        (
            cd "$root"
            find . \( -type d -printf '%y %m %p\n' \) -o \( -name '*.reg' -printf '%y %m %p\n' \) \
                -o -printf '%y %m %s %p %l\n' | sort
            find . -type f ! -name '*.reg' -print0 | sort -z | xargs -0 -r md5sum
            for registry in ./*.reg; do
                [ -f "$registry" ] || continue
                echo "== $registry"
                sed -E '/^#time=/d; /^"DriverDateData"=/d; s/^(\[.*\]) [0-9]+$/\1/' "$registry" |
                    awk 'BEGIN { RS = ""; FS = "\n"; ORS = "\n\n" }
                         !(NF == 1 && $1 ~ /^\[Software\\\\Microsoft\\\\SystemCertificates[]\\]/)'
            done
        )
    done >"$out"
}

# The places where Wine's menu builder puts what it makes for the desktop, in the home folder $1.
desktop_integration() {
    local home=$1
    echo "$home/Tervalo.desktop" "$home/Desktop" "$home/.local/share/applications" \
        "$home/.local/share/icons" "$home/.local/share/mime" "$home/.local/share/desktop-directories" \
        "$home/.config/menus"
}

# The setup program as a user runs it, in a new Wine prefix with a home folder of its own: a
# silent install with the PATH entry, both programs run from where it put them, an upgrade, then
# a silent uninstall; the prefix and the home folder, every file and registry value, must then
# be as they were before the install, with nothing left in %TEMP%. The machine's own home folder
# must have nothing new where Wine's desktop integration writes.
step_install() (
    local version setup work real_home=$HOME status=0
    version=$(project_version)
    setup=$build_dir/tervalo-$version-setup.exe
    work=$(mktemp -d)
    touch "$work/started"
    private_wine "$work"
    local prefix=$WINEPREFIX
    tree_state "$work/before" "$prefix" "$HOME"

    echo "== install: $(basename "$setup") /S /PATH=1"
    wine "$setup" /S /PATH=1
    wineserver --wait
    local programs
    programs=$(find "$prefix/drive_c/users" -path '*/AppData/Local/Programs/Tervalo' -type d | head -n 1)
    echo "installed into: ${programs#"$prefix/"}"
    ls "$programs"
    echo "== licence texts installed"
    ls -l "$programs/licenses"
    echo "== Apps & features entry"
    wine reg query 'HKCU\Software\Microsoft\Windows\CurrentVersion\Uninstall\Tervalo' | tr -d '\r'
    echo "== the user's PATH"
    wine reg query 'HKCU\Environment' /v Path | tr -d '\r'
    # Wine's desktop folder is the home folder's Desktop, or the home folder itself.
    echo "== Start menu and desktop"
    find "$prefix/drive_c/users" "$HOME" -name 'Tervalo.lnk' | sed "s|^$work/||"

    echo "== the installed programs"
    wine "$programs/tervalo-cli.exe" --version
    serve_sample_site "$work"
    mkdir -p "$work/saved"
    wine "$programs/tervalo-cli.exe" get -P "Z:${work//\//\\}\\saved" "$sample_page"
    ls -l "$work/saved"
    kill "$sample_server"
    local shots=${TERVALO_SHOTS:-$build_dir}
    mkdir -p "$shots"
    window_screenshot "$programs/tervalo.exe" "$shots/tervalo-installed.png" || status=1

    echo "== upgrade: the same setup again, over the installed one"
    wine "$setup" /S
    wineserver --wait
    wine reg query 'HKCU\Environment' /v Path | tr -d '\r'

    echo "== uninstall"
    wine "$programs/uninstall.exe" /S
    # The uninstaller runs from a copy of itself in %TEMP%, which the copy has removed once it
    # ended: the wait is for every process of the prefix.
    wineserver --wait
    tree_state "$work/after" "$prefix" "$HOME"
    echo "== the prefix and the home folder: before install and after uninstall"
    if diff "$work/before" "$work/after"; then
        echo "the same: every file, link and registry value"
    else
        status=1
    fi
    echo "== the machine's home folder, where Wine's desktop integration writes"
    local touched
    # shellcheck disable=SC2046
    touched=$(find $(desktop_integration "$real_home") -newer "$work/started" 2>/dev/null || true)
    if [ -z "$touched" ]; then
        echo "nothing new"
    else
        echo "$touched"
        status=1
    fi

    echo "== the setup's first page: the licences"
    window_screenshot "$setup" "$shots/tervalo-setup-licenses.png" || status=1
    wineserver -k || true
    rm -rf "$work"
    return "$status"
)

# What the export $1 of HKCU\Environment (reg export, UTF-16) holds as Path: its type, its
# length in characters (bytes for a value that is no text), and how many of its entries are the
# folder $2.
path_in_export() {
    python3 - "$1" "$2" <<'PYTHON'
import re, sys

text = open(sys.argv[1], encoding="utf-16").read().replace("\\\r\n", "").replace("\\\n", "")
folder = sys.argv[2].lower()
for line in text.splitlines():
    match = re.match(r'"path"=(?:"(.*)"|hex\(2\):(.*)|hex:(.*))$', line, re.IGNORECASE)
    if not match:
        continue
    if match.group(1) is not None:
        kind, value = "REG_SZ", match.group(1).replace('\\"', '"').replace("\\\\", "\\")
    elif match.group(2) is not None:
        data = bytes(int(b, 16) for b in match.group(2).split(",") if b.strip())
        kind, value = "REG_EXPAND_SZ", data.decode("utf-16-le").split("\0")[0]
    else:
        print("REG_BINARY", len([b for b in match.group(3).split(",") if b.strip()]), 0)
        break
    entries = sum(1 for entry in value.split(";") if entry.lower() == folder)
    print(kind, len(value), entries)
    break
else:
    print("none", 0, 0)
PYTHON
}

# A PATH of exactly $1 characters, of folders that look like a developer's.
long_path() {
    python3 -c '
import sys
n = int(sys.argv[1])
text, i = "", 0
while len(text) < n:
    text += (";" if text else "") + "C:\\Tools\\package%04d\\bin" % i
    i += 1
text = text[:n]
print(text[:-1] + "x" if text.endswith(";") else text)' "$1"
}

# The setup's PATH option over user PATHs of many kinds, in one new prefix: for each, PATH is
# set, the setup installed silently with the option on, PATH read, the program uninstalled
# silently, and PATH read again. Each row's PATH after uninstall must be the one before, byte
# for byte as reg export gives it, type included; in the row where the user adds an entry of
# their own after the install, it must be the one before with that entry. %TEMP% must be empty
# after each uninstall. Prints a table; fails on any row that differs.
step_path() (
    local version setup work status=0
    version=$(project_version)
    setup=$build_dir/tervalo-$version-setup.exe
    work=$(mktemp -d)
    private_wine "$work"
    local temp folder programs
    temp=$(winepath -u "$(wine cmd /c 'echo %TEMP%' | tr -d '\r')")
    folder="$(wine cmd /c 'echo %LOCALAPPDATA%' | tr -d '\r')\\Programs\\Tervalo"
    programs=$(winepath -u "$folder")
    local user_entry='C:\Users\Public\Added after install'
    # name | type | value ("-": no Path value at all)
    local rows=(
        "no value|REG_EXPAND_SZ|-"
        "0 characters|REG_EXPAND_SZ|"
        "950 characters|REG_EXPAND_SZ|$(long_path 950)"
        "1,023 characters|REG_EXPAND_SZ|$(long_path 1023)"
        "1,100 characters|REG_EXPAND_SZ|$(long_path 1100)"
        "2,000 characters|REG_EXPAND_SZ|$(long_path 2000)"
        "8,000 characters|REG_EXPAND_SZ|$(long_path 8000)"
        "8,000, REG_SZ|REG_SZ|$(long_path 8000)"
        "ends with ;|REG_EXPAND_SZ|$(long_path 1100);"
        "%variables%|REG_EXPAND_SZ|%USERPROFILE%\\bin;$(long_path 1100)"
        "entry already there|REG_EXPAND_SZ|$(long_path 1100);$folder"
        "no text (REG_BINARY)|REG_BINARY|433a5c546f6f6c73"
        "user adds after install|REG_EXPAND_SZ|$(long_path 2000)"
    )
    local format='%-24s %-20s %-25s %-20s %-7s %s\n'
    # shellcheck disable=SC2059
    printf "$format" "user PATH" "before" "installed" "after uninstall" "%TEMP%" "result"
    local row name type value before installed after leftover result
    for row in "${rows[@]}"; do
        IFS='|' read -r name type value <<<"$row"
        # Each row on its own: what an earlier one left in %TEMP% is shown with it.
        find "$temp" -mindepth 1 -delete
        if [ "$value" = - ]; then
            wine reg delete 'HKCU\Environment' /v Path /f >/dev/null 2>&1 || true
        else
            wine reg add 'HKCU\Environment' /v Path /t "$type" /d "$value" /f >/dev/null
        fi
        wine reg export 'HKCU\Environment' "$(winepath -w "$work/before.reg")" /y >/dev/null
        before=$(path_in_export "$work/before.reg" "$folder")
        cp "$work/before.reg" "$work/expected.reg"
        wine "$setup" /S /PATH=1 /DESKTOP=0
        wineserver --wait
        wine reg export 'HKCU\Environment' "$(winepath -w "$work/installed.reg")" /y >/dev/null
        if [ "$name" = "user adds after install" ]; then
            local current
            current=$(wine reg query 'HKCU\Environment' /v Path | tr -d '\r' | sed -n 's/^ *Path *REG_[A-Z_]* *//p')
            wine reg add 'HKCU\Environment' /v Path /t "$type" /d "$current;$user_entry" /f >/dev/null
        fi
        wine "$programs/uninstall.exe" /S
        wineserver --wait
        wine reg export 'HKCU\Environment' "$(winepath -w "$work/after.reg")" /y >/dev/null
        if [ "$name" = "user adds after install" ]; then
            # What the user's own change alone would have made of the PATH before.
            wine reg add 'HKCU\Environment' /v Path /t "$type" /d "$value;$user_entry" /f >/dev/null
            wine reg export 'HKCU\Environment' "$(winepath -w "$work/expected.reg")" /y >/dev/null
        fi
        installed=$(path_in_export "$work/installed.reg" "$folder")
        after=$(path_in_export "$work/after.reg" "$folder")
        leftover=$(find "$temp" -mindepth 1 | wc -l)
        result=same
        if ! cmp -s "$work/expected.reg" "$work/after.reg" || [ "$leftover" -ne 0 ] ||
            [ -e "$programs" ]; then
            result=DIFFERENT
            status=1
        fi
        # shellcheck disable=SC2059
        printf "$format" "$name" "${before% *}" "${installed% *} (${installed##* }x)" \
            "${after% *}" "$leftover" "$result"
        [ "$leftover" -eq 0 ] || find "$temp" -mindepth 1
    done
    echo "(type and length in characters; (1x): the setup's folder is in it once; %TEMP%: entries"
    echo "left in it; same: after uninstall, reg export gives the bytes it gave before the install,"
    echo "with, in the last row, the entry the user added)"
    wineserver -k || true
    rm -rf "$work"
    return "$status"
)

main() {
    local steps=("$@")
    [ ${#steps[@]} -eq 0 ] && steps=(packages qt curl build cli suite window package install path)
    local step
    for step in "${steps[@]}"; do
        timed "$step" "step_$step"
    done
}

main "$@"
