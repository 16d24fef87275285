#!/usr/bin/env bash
# Builds Tervalo's .deb in build-deb/, installs it with apt, and starts the installed program
# under Xvfb: it must stay up for a few seconds and show its window. Then it ends the program.
# The package stays installed (remove it with: apt-get remove tervalo).
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/setup.sh
# dpkg-dev and file: CPack's .deb runs dpkg-shlibdeps on the files that file finds are programs.
packages+=(dpkg-dev file xvfb xauth xdotool)
install_missing_packages

build_dir=build-deb
BUILD_TYPE=Release build "$build_dir" -DBUILD_TESTING=OFF -DCMAKE_INSTALL_PREFIX=/usr
rm -f "$build_dir"/tervalo_*.deb
(cd "$build_dir" && cpack -G DEB)
deb=$(ls "$PWD/$build_dir"/tervalo_*.deb)
echo "== $deb"
dpkg-deb --field "$deb" Package Version Architecture Depends
dpkg-deb --contents "$deb" | awk '{ print $NF }'

as_root env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --reinstall "$deb"
for path in /usr/bin/tervalo /usr/share/applications/tervalo.desktop \
    /usr/share/icons/hicolor/scalable/apps/tervalo.svg \
    /usr/share/metainfo/example.tervalo.tervalo.metainfo.xml /usr/share/doc/tervalo/copyright; do
    [ -e "$path" ] || { echo "missing after install: $path" >&2; exit 1; }
done
echo "== installed: $(dpkg-query -W -f='${Package} ${Version} ${Status}' tervalo)"

# Under Xvfb: start the installed program, wait for its window, check that it is still running
# a few seconds later, then end it.
xvfb-run -a -s "-screen 0 1280x1024x24" bash -c '
    set -u
    tervalo &
    pid=$!
    window=$(scripts/wait_for_window.sh) || true
    sleep 3
    if ! kill -0 "$pid" 2>/dev/null; then
        echo "tervalo ended by itself" >&2
        exit 1
    fi
    if [ -z "$window" ]; then
        echo "tervalo runs but shows no window" >&2
        kill "$pid"
        exit 1
    fi
    echo "== window $window: \"$(xdotool getwindowname "$window")\""
    xdotool getwindowgeometry "$window"
    kill "$pid"
    wait "$pid" || true
    echo "== tervalo stayed up and showed its window: the package works"
'
