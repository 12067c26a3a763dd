#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Runs the installed orielux-background.service under a systemd user
# manager of its own, as a desktop session would: the session hands its
# DISPLAY to the manager, enables the unit, and starts its own session
# target, which binds graphical-session.target. Checks that the wallpaper
# starts with the session, that a crash restarts it, that SIGTERM (a clean
# exit) does not, and that it stops with the session.
#
# Needs root: it makes a private mount namespace in which /run is a fresh
# tmpfs holding /run/systemd/system, the mark a user manager looks for (a
# container is not booted with systemd); nothing outside the namespace
# sees it. The user manager's home and configuration are a scratch
# directory; the display is a private Xvfb.
#
#   tests/package/user_service.sh
set -euo pipefail
fail() { echo "user-service: $*" >&2; exit 1; }
unit=orielux-background.service
[ -f /usr/lib/systemd/user/$unit ] || fail "/usr/lib/systemd/user/$unit is not installed"
if [ -z "${ORIELUX_IN_NAMESPACE:-}" ]; then
  exec env ORIELUX_IN_NAMESPACE=1 unshare --mount --propagation private bash "$0" "$@"
fi

mount -t tmpfs -o mode=755 tmpfs /run
mkdir -p /run/systemd/system /run/user-manager
chmod 700 /run/user-manager
work=$(mktemp -d)
export XDG_RUNTIME_DIR=/run/user-manager HOME=$work/home XDG_CONFIG_HOME=$work/home/.config
mkdir -p "$XDG_CONFIG_HOME/systemd/user"
unset DISPLAY WAYLAND_DISPLAY DBUS_SESSION_BUS_ADDRESS
manager=
xvfb=
cleanup() {
  [ -n "$manager" ] && kill "$manager" 2>/dev/null && wait "$manager" 2>/dev/null
  [ -n "$xvfb" ] && kill "$xvfb" 2>/dev/null && wait "$xvfb" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 1' TERM INT

# Polls until the command succeeds; the deadline only catches a hang.
waitFor() {
  local what=$1 deadline=$((SECONDS + 60))
  shift
  until "$@" >/dev/null 2>&1; do
    [ "$SECONDS" -lt "$deadline" ] || fail "gave up waiting: $what"
    sleep 0.1
  done
}
prop() { systemctl --user show -P "$1" $unit; }
mainPid() { prop MainPID; }
isOrielux() { [ "$(mainPid)" != 0 ] && [ "$(cat /proc/"$(mainPid)"/comm 2>/dev/null)" = orielux ]; }

exec {fd}<> <(:)
Xvfb -displayfd "$fd" -screen 0 640x400x24 -nolisten tcp >"$work/xvfb.log" 2>&1 &
xvfb=$!
read -r -t 30 -u "$fd" number || fail "Xvfb did not start: $(cat "$work/xvfb.log")"
exec {fd}>&-

/lib/systemd/systemd --user >"$work/manager.log" 2>&1 &
manager=$!
managerUp() { case $(systemctl --user is-system-running 2>/dev/null) in running | degraded) ;; *) false ;; esac; }
waitFor "the user manager" managerUp

# What the README asks of a session, and of the user.
DISPLAY=:$number systemctl --user import-environment DISPLAY
systemctl --user enable $unit 2>/dev/null
[ -L "$XDG_CONFIG_HOME/systemd/user/graphical-session.target.wants/$unit" ] ||
  fail "enabling $unit made no link in graphical-session.target.wants"
# A session's own target, the way desktops bind graphical-session.target.
cat >"$XDG_CONFIG_HOME/systemd/user/test-session.target" <<'UNIT'
[Unit]
Description=A graphical session for the test
BindsTo=graphical-session.target
Before=graphical-session.target
UNIT
systemctl --user daemon-reload

systemctl --user start test-session.target
waitFor "the wallpaper to start with the session" isOrielux
first=$(mainPid)

kill -KILL "$first"
waitFor "the wallpaper to restart after a crash" bash -c "[ \"\$(systemctl --user show -P NRestarts $unit)\" = 1 ]"
waitFor "the restarted wallpaper" isOrielux
[ "$(mainPid)" != "$first" ] || fail "the crashed wallpaper was not replaced"

second=$(mainPid)
kill -TERM "$second"
waitFor "the wallpaper to end on SIGTERM" bash -c "[ \"\$(systemctl --user show -P MainPID $unit)\" != $second ]"
sleep 1  # a restart would come within RestartSec (100 ms)
[ "$(prop NRestarts)" = 1 ] || fail "a clean exit was restarted"
[ "$(prop ActiveState)" = inactive ] || fail "the wallpaper is $(prop ActiveState) after a clean exit"
[ "$(prop Result)" = success ] || fail "SIGTERM did not end it cleanly ($(prop Result))"

systemctl --user start $unit
waitFor "the wallpaper to start again" isOrielux
systemctl --user stop test-session.target
waitFor "the wallpaper to stop with the session" bash -c "[ \"\$(systemctl --user show -P ActiveState $unit)\" = inactive ]"
echo "user-service: starts with the session, restarts after a crash, not after SIGTERM, stops with the session"
