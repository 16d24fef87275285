# shellcheck shell=bash
# Shared set-up of run.sh, test.sh and the bench scripts: installs what is missing on Debian or
# Ubuntu, then configures and builds. Sourced, not run.

# appstream: appstreamcli, with which the tests check the AppStream entry. qt6-translations-l10n:
# Qt's own dialogs and buttons in Chinese. exfatprogs, exfat-fuse, dosfstools, fusefat: the exFAT
# and FAT drives that the tests make and mount, with or without the kernel's drivers. groff-base:
# groff, with which the tests check tervalo-cli's manual page; zsh, fish: the shells whose
# completions for it the tests try. libcurl4-openssl-dev: libcurl, which fetches recordings.
# dbus-daemon: the session bus of the tests of the file manager and notifications (qt6-base-dev
# carries Qt D-Bus itself). qt6-l10n-tools, qt6-tools-dev: Qt Linguist's lupdate and lrelease and
# their CMake functions, which make tervalo-cli's catalogues.
packages=(cmake ninja-build g++ qt6-base-dev libcurl4-openssl-dev qt6-translations-l10n
          fonts-wqy-microhei appstream exfatprogs exfat-fuse dosfstools fusefat groff-base zsh fish
          dbus-daemon qt6-l10n-tools qt6-tools-dev)
# Installed only where the distribution has a package of that name.
packages_where_known=()

# What the fuzz build adds: clang, and the sanitizer and libFuzzer runtimes, which Debian 12
# ships apart from clang and distributions without libclang-rt-dev ship with it.
add_fuzz_packages() {
    packages+=(clang)
    packages_where_known+=(libclang-rt-dev)
}

is_installed() {
    dpkg-query -W -f='${Status}' "$1" 2>/dev/null | grep -q 'install ok installed'
}

missing_packages() {
    local package
    for package in "${packages[@]}"; do
        is_installed "$package" || echo "$package"
    done
    for package in "${packages_where_known[@]}"; do
        is_installed "$package" || [ -z "$(apt-cache madison "$package" 2>/dev/null)" ] ||
            echo "$package"
    done
}

as_root() {
    if [ "$(id -u)" -eq 0 ]; then "$@"; else sudo "$@"; fi
}

install_missing_packages() {
    local missing
    missing=$(missing_packages)
    [ -z "$missing" ] && return
    as_root apt-get update -qq
    # Asked again: on a fresh system, apt knows of no package before the update.
    missing=$(missing_packages)
    echo "Installing: $missing"
    # shellcheck disable=SC2086
    as_root env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq $missing
}

# configure FOLDER [CMAKE_ARGUMENTS...]
configure() {
    local folder=$1
    shift
    cmake -S . -B "$folder" -G Ninja -DCMAKE_BUILD_TYPE="${BUILD_TYPE:-RelWithDebInfo}" "$@"
}

# build FOLDER [CMAKE_ARGUMENTS...]: configures and builds everything in FOLDER.
build() {
    configure "$@"
    cmake --build "$1" --parallel
}

# The libFuzzer targets alone, built with clang into build-fuzz. The compiler is read on the
# first configure only.
build_fuzz() {
    CC=clang CXX=clang++ configure build-fuzz -DTERVALO_FUZZ=ON
    cmake --build build-fuzz --parallel --target fuzz_share_page
}
