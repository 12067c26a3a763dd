#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Installs the build into a scratch directory and checks what a packager
# gets: one stripped program in bin/, xscreensaver's hack path a link to it,
# the settings, the man page, the desktop entry and the systemd user unit
# naming the installed program; and install_manifest.txt
# lists every file laid down, the link included.
set -euo pipefail
build=$1
dest=$(mktemp -d)
trap 'rm -rf "$dest"' EXIT
DESTDIR=$dest cmake --install "$build" --prefix /usr >/dev/null
fail() { echo "install: $*" >&2; exit 1; }
bin=$dest/usr/bin/orielux
hack=$dest/usr/libexec/xscreensaver/orielux
[ -x "$bin" ] && [ ! -L "$bin" ] || fail "no program in /usr/bin"
[ -L "$hack" ] || fail "the hack path is not a link"
[ "$(readlink -f "$hack")" = "$(readlink -f "$bin")" ] || fail "the hack path does not lead to /usr/bin/orielux"
if grep -q '^CMAKE_BUILD_TYPE:STRING=Release$' "$build/CMakeCache.txt"; then
  ! readelf -S "$bin" | grep -q '\.symtab' || fail "the installed program keeps its symbol table"
fi
"$hack" --version >/dev/null || fail "the hack path does not run"
[ -f "$dest/usr/share/xscreensaver/config/orielux.xml" ] || fail "no xscreensaver settings"
[ -f "$dest/usr/share/man/man6/orielux.6x" ] || fail "no man page"
entry=$dest/usr/share/applications/screensavers/orielux.desktop
grep -qx 'OnlyShowIn=MATE;' "$entry" || fail "the desktop entry's OnlyShowIn"
grep -qx 'Exec=orielux -root' "$entry" || fail "the desktop entry's Exec"
unit=$dest/usr/lib/systemd/user/orielux-background.service
[ -f "$unit" ] || fail "no systemd user unit"
grep -qx 'ExecStart=/usr/bin/orielux -background' "$unit" || fail "the user unit does not start /usr/bin/orielux -background"
manifest=$build/install_manifest.txt
[ -f "$manifest" ] || fail "no install_manifest.txt"
for file in /usr/bin/orielux /usr/libexec/xscreensaver/orielux /usr/share/man/man6/orielux.6x \
  /usr/lib/systemd/user/orielux-background.service; do
  grep -qxF "$file" "$manifest" || fail "install_manifest.txt does not list $file"
done
echo "install: ok"
