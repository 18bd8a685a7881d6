#!/usr/bin/env bash
# `make install` into a staged tree: the program stripped, the desktop entry
# and metainfo valid, nothing written outside the stage (not the prefix, not
# HOME); `make uninstall` then leaves the stage empty.
# Usage: install_test.sh <source folder> <build folder with kelvora_hub>
set -euo pipefail
top=$1
build=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() {
    echo "FAIL: $*"
    exit 1
}

stage=$work/stage
prefix=$work/prefix
export HOME=$work/home XDG_DATA_HOME=$work/home/.local/share XDG_CONFIG_HOME=$work/home/.config
mkdir -p "$HOME" "$stage"
make -C "$top" --no-print-directory install DESTDIR="$stage" PREFIX="$prefix" BUILD="$build"

[[ ! -e $prefix ]] || fail "install wrote to the prefix outside DESTDIR: $(find "$prefix" | head -3)"
[[ -z $(ls -A "$HOME") ]] || fail "install wrote to HOME: $(find "$HOME" -mindepth 1 | head -3)"
binary=$stage$prefix/bin/kelvora_hub
[[ -x $binary ]] || fail "no program at $binary"
debug=$(readelf -S -W "$binary" | { grep -o '\.debug_[a-z_]*' || true; } | sort -u | tr '\n' ' ')
[[ -z $debug ]] || fail "the installed program keeps debug sections: $debug"
shared=$stage$prefix/share
[[ ! -e $shared/applications/mimeinfo.cache ]] || fail "install wrote the desktop database into the stage"
desktop=$shared/applications/tech.kelvora.hub.desktop
desktop-file-validate "$desktop" || fail "desktop-file-validate: $desktop"
grep -qxF "Exec=$prefix/bin/kelvora_hub %u" "$desktop" || fail "the entry starts $(grep Exec= "$desktop")"
appstreamcli validate --no-net "$shared/metainfo/tech.kelvora.hub.metainfo.xml" || fail "appstreamcli validate"
[[ -f $shared/icons/hicolor/scalable/apps/tech.kelvora.hub.svg ]] || fail "no icon"

make -C "$top" --no-print-directory uninstall DESTDIR="$stage" PREFIX="$prefix"
left=$(find "$stage" -mindepth 1)
[[ -z $left ]] || fail "uninstall left: $left"
echo "install and uninstall in a staged tree: ok"
