#!/usr/bin/env bash
# Takes docs/screenshot.png: builds Tervalo in build-screenshot/, serves a few song pages from a
# local folder with python3's http.server, starts Tervalo under Xvfb, adds the songs to the
# download list by typing their links and clicking 添加到列表 with xdotool, saves one more
# recording with 解析下载 so that the activity line tells of it, and captures the window.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/setup.sh
packages+=(python3 xvfb xauth xdotool imagemagick fonts-wqy-microhei)
install_missing_packages

build_dir=build-screenshot
BUILD_TYPE=Release build "$build_dir" -DBUILD_TESTING=OFF

work=$(mktemp -d)
server_pid=
cleanup() {
    if [ -n "$server_pid" ]; then kill "$server_pid" 2>/dev/null || true; fi
    rm -rf "$work"
}
trap cleanup EXIT

# song_page NAME SONG NICK AUDIO VIDEO: a share page whose data line names the recording.
song_page() {
    printf '<!DOCTYPE html>\n<html><head><meta charset="utf-8"><title>%s</title></head>\n<body>\n<script>window.__DATA__ = {"shareNick":"%s","detail":{"song_name":"%s","playurl":"%s","playurl_video":"%s"}};</script>\n</body></html>\n' \
        "$2" "$3" "$2" "$4" "$5" >"$work/$1.html"
}
media=https://127.0.0.1/media
song_page 1 "后来" "晚风里的小星星" "$media/1.m4a" ""
song_page 2 "晴天" "夏天的风" "" "$media/2.mp4"
song_page 3 "小幸运" "橘子汽水" "$media/3.m4a" ""
song_page 4 "平凡之路" "远方的路人" "$media/4.m4a" ""
song_page 5 "光年之外" "月亮不睡我不睡" "" "$media/5.mp4"
song_page 6 "稻香" "田野里的歌" "$media/6.m4a" ""

python3 -u -m http.server --bind 127.0.0.1 --directory "$work" 0 >"$work/server.log" 2>&1 &
server_pid=$!
port=
for _ in $(seq 50); do
    port=$(grep -o 'port [0-9]*' "$work/server.log" | grep -o '[0-9]*' || true)
    [ -n "$port" ] && break
    sleep 0.1
done
[ -n "$port" ] || { echo "the page server did not start" >&2; exit 1; }
# One recording that really downloads: an M4A of a file-type box, an empty movie box (a file
# without one is not whole) and 2 MB of media data.
{ printf '\0\0\0\x14ftypM4A \0\0\0\0M4A \0\0\0\x08moov\0\x1e\x84\x88mdat'; head -c 2000000 /dev/zero; } >"$work/rec.m4a"
song_page 7 "夜空中最亮的星" "追光的人" "http://127.0.0.1:$port/rec.m4a" ""
mkdir "$work/saved"

mkdir -p docs
xvfb-run -a -s "-screen 0 1024x768x24" bash -s "$build_dir/src/tervalo" "http://127.0.0.1:$port" \
    "$PWD/docs/screenshot.png" "$work/saved" <<'DRIVE'
set -eu
program=$1 base=$2 picture=$3 saved=$4
"$program" &
pid=$!
trap 'kill "$pid" 2>/dev/null || true' EXIT
window=$(scripts/wait_for_window.sh) || { echo "no Tervalo window" >&2; exit 1; }
sleep 1
# The inner area sits below the menu bar, which takes what the window has above 380 pixels.
height=$(xdotool getwindowgeometry --shell "$window" | sed -n 's/^HEIGHT=//p')
top=$((height - 380))
click() { xdotool mousemove --window "$window" "$1" $((top + $2)) click 1; sleep 0.3; }
xdotool windowfocus --sync "$window"
for k in 1 2 3 4 5 6; do
    click 60 80 # the single-link box
    xdotool type --delay 10 "$base/$k.html"
    click 190 120 # 添加到列表
    sleep 1
done
# One recording saved straight away: the chooser takes the folder typed into it, then the
# closing message box is answered.
click 60 80
xdotool key ctrl+a
xdotool type --delay 10 "$base/7.html"
click 310 120 # 解析下载
# Without a window manager nothing is "active": a dialog is found by its title.
shown() { xdotool search --onlyvisible --name "^$1\$" >/dev/null 2>&1; }
# wait_for TITLE: until a window of that title shows.
wait_for() { for _ in $(seq 50); do shown "$1" && return; sleep 0.2; done; return 1; }
wait_for "选择保存文件夹" || { echo "no folder chooser" >&2; exit 1; }
xdotool type --delay 10 "$saved"
# Return opens the folder typed, and once more chooses it.
for _ in 1 2 3; do
    shown "选择保存文件夹" || break
    xdotool key Return
    sleep 0.7
done
wait_for "解析成功" || { echo "no closing message box" >&2; import -window root /tmp/shot_debug.png; exit 1; }
xdotool key Return
sleep 1
[ -s "$saved/夜空中最亮的星-追光的人.m4a" ] || { echo "the recording was not saved" >&2; exit 1; }
xdotool mousemove --window "$window" 700 $((top + 370))
sleep 1
import -window "$window" "$picture"
DRIVE
echo "wrote docs/screenshot.png"
