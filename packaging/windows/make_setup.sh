#!/usr/bin/env bash
# Makes Tervalo's setup program from a folder that holds the programs and everything they load
# (tervalo.exe, tervalo-cli.exe, the DLLs, Qt's plugins and qt.conf) and the licence texts in
# licenses/ (Tervalo.txt and README.txt, the list of the others, make the setup's licence page),
# and from the setup's helper, tervalo-setup-helper.exe, which the setup carries but does not
# install:
#
#   packaging/windows/make_setup.sh STAGE VERSION OUTPUT_FOLDER HELPER
#
# writes OUTPUT_FOLDER/tervalo-VERSION-setup.exe. Needs makensis (Debian's nsis, or NSIS on
# Windows, run from Git Bash).
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
stage=$(cd "$1" && pwd)
version=$2
out=$(mkdir -p "$3" && cd "$3" && pwd)
helper=$(cd "$(dirname "$4")" && pwd)/$(basename "$4")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# The licence page: Tervalo's own licence, then what each of the other texts covers. UTF-8 with
# its byte order mark, which is how NSIS knows a text file's encoding, and Windows' line ends.
{
    printf '\xef\xbb\xbf'
    cat "$stage/licenses/Tervalo.txt"
    echo
    cat "$stage/licenses/README.txt"
} | sed 's/$/\r/' >"$work/license_page.txt"

# The uninstaller's list: every file setup installs, then their folders, deepest first, each
# removed only once empty.
(
    cd "$stage"
    find . -type f | sort | sed -e 's|^\./||' -e 's|/|\\|g' -e 's|.*|Delete "$INSTDIR\\&"|'
    find . -mindepth 1 -type d | sort -r | sed -e 's|^\./||' -e 's|/|\\|g' -e 's|.*|RMDir "$INSTDIR\\&"|'
) >"$work/uninstall_list.nsh"

# Four numbers, as Windows' version resources take them.
IFS=. read -r -a parts <<<"$version.0.0.0"
version4="${parts[0]}.${parts[1]}.${parts[2]}.${parts[3]}"

# A 64-bit setup where makensis has its stubs: Debian's beside its data, Windows' beside the
# program. A machine without 32-bit support (no Wine for 32-bit programs) can run only that one.
target=()
makensis_dir=$(dirname "$(command -v makensis)")
for stubs in /usr/share/nsis/Stubs "$makensis_dir/Stubs"; do
    if [ -e "$stubs/lzma_solid-amd64-unicode" ]; then
        target=("-DTARGET=amd64-unicode")
        break
    fi
done

# makensis takes Windows paths on Windows, and either kind elsewhere.
native() {
    if command -v cygpath >/dev/null 2>&1; then cygpath -w "$1"; else echo "$1"; fi
}
# Debian's makensis takes its options with "-", Windows' with "/" too.
makensis -V2 -INPUTCHARSET UTF8 "${target[@]}" \
    "-DVERSION=$version" "-DVERSION4=$version4" \
    "-DSTAGE=$(native "$stage")" \
    "-DUNINSTALL_LIST=$(native "$work/uninstall_list.nsh")" \
    "-DLICENSE_PAGE=$(native "$work/license_page.txt")" \
    "-DHELPER=$(native "$helper")" \
    "-DICON=$(native "$here/tervalo.ico")" \
    "-DOUTFILE=$(native "$out/tervalo-$version-setup.exe")" \
    "$(native "$here/tervalo.nsi")"
echo "$out/tervalo-$version-setup.exe"
