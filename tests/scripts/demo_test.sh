#!/usr/bin/env bash
# Runs scripts/demo as a newcomer would, under a virtual X server with a tray:
# the icon shows, the window lists the sample libraries in their states, and
# when Tolvane quits the demo ends its processes and removes its home.
#   demo_test.sh DEMO BUILD_DIR [PICTURE]
# With PICTURE it also saves the icon and the window as a PNG (scripts/screenshots).
set -euo pipefail
demo_script="$1"
build="$2"
picture="${3:-}"

if [ "${DEMO_TEST_INSIDE:-}" != 1 ]; then
  for tool in xvfb-run Xvfb trayer xdotool; do
    if ! command -v "$tool" >/dev/null; then
      echo "skipped: needs $tool"
      # Under TOLVANE_REQUIRE_ALL=1 every need must be present.
      [ "${TOLVANE_REQUIRE_ALL:-}" = 1 ] && exit 1
      exit 77
    fi
  done
  export DEMO_TEST_INSIDE=1
  exec xvfb-run -a -s "-screen 0 1280x800x24" bash "$0" "$@"
fi

export QT_QPA_PLATFORM=xcb DBUS_SESSION_BUS_ADDRESS=unix:path=/nonexistent
work="$(mktemp -d)"
trayer_pid=""
demo_pid=""
finish() {
  [ -n "$demo_pid" ] && kill -TERM "$demo_pid" 2>/dev/null && wait "$demo_pid" || true
  [ -n "$trayer_pid" ] && kill -TERM "$trayer_pid" 2>/dev/null || true
  rm -rf -- "$work"
}
trap finish EXIT

fail() {
  echo "FAILED: $*"
  echo "--- the demo said:"
  cat "$work/demo.log"
  exit 1
}

# Generous: the machine may be busy; nothing here measures time.
eventually() {
  local tries=0
  until "$@"; do
    [ $((tries += 1)) -gt 600 ] && return 1
    sleep 0.1
  done
}

trayer --edge top --align right --widthtype request --height 24 --transparent false --expand true &
trayer_pid=$!
xdotool search --sync --pid "$trayer_pid" >/dev/null

"$demo_script" --build-dir "$build" >"$work/demo.log" 2>&1 &
demo_pid=$!

said() { sed -n "s/^demo: $1 //p" "$work/demo.log"; }
started() { [ -n "$(said tolvane)" ]; }
eventually started || fail "tolvane did not start"
home="$(said home)"
app="$(said tolvane)"
case "$home" in /tmp/tolvane-demo.*) ;; *) fail "the demo's home is not a throwaway one: $home" ;; esac

# The visible windows of the application, as "width height x y" lines.
windows() {
  local id
  for id in $(xdotool search --onlyvisible --pid "$app" 2>/dev/null); do
    (eval "$(xdotool getwindowgeometry --shell "$id")"; echo "$WIDTH $HEIGHT $X $Y")
  done
}
has_icon() { windows | awk '$1 == $2 && $1 >= 16 && $1 <= 32 { found = 1 } END { exit !found }'; }
has_popover() { windows | awk '$1 >= 300 && $2 >= 200 { found = 1 } END { exit !found }'; }
eventually has_icon || fail "no icon in the tray"
eventually has_popover || fail "the window did not show"

# The list the window shows, from inside the demo's world.
. "$home/.demo/env"
movies="$home/Movies"
listed() { tolvane recents --json >"$work/recents.json" && [ "$(grep -c '"path"' "$work/recents.json")" = 4 ]; }
eventually listed || fail "the recent list is not the demo's: $(cat "$work/recents.json")"
# JSON is read as JSON: what a script may rely on is keys and values, not their layout.
json_has() {  # FILE PATH KEY=VALUE...
  python3 - "$@" <<'PY'
import json, sys
entries = {entry["path"]: entry for entry in json.load(open(sys.argv[1]))}
entry = entries.get(sys.argv[2])
wanted = dict(pair.split("=", 1) for pair in sys.argv[3:])
fields = {k.lower(): str(v).lower() for k, v in (entry or {}).items()}
sys.exit(0 if entry and all(fields.get(k.lower()) == v.lower() for k, v in wanted.items()) else 1)
PY
}
for row in "Wedding open" "Documentary open" "Interview unsure" "Trailer closed"; do
  set -- $row
  json_has "$work/recents.json" "$movies/$1.fcpbundle" "state=$2" \
    || fail "$1 is not listed as $2: $(cat "$work/recents.json")"
done
tolvane status --json "$movies/Wedding.fcpbundle" "$movies/Wedding (Temporary Copy).fcpbundle" \
  "$movies/Documentary.fcpbundle" >"$work/status.json"
expect_status() {
  json_has "$work/status.json" "$@" || fail "no $* in $(cat "$work/status.json")"
}
expect_status "$movies/Wedding.fcpbundle" state=open user=jane host=edit-bay-3 holder=someoneElse
expect_status "$movies/Documentary.fcpbundle" state=open holder=thisMachine iscopy=false
expect_status "$movies/Wedding (Temporary Copy).fcpbundle" state=open holder=thisMachine iscopy=true

if [ -n "$picture" ]; then
  # From the top of the screen (the tray) to the bottom of the window, at its left.
  read -r width height x y < <(windows | awk '$1 >= 300 && $2 >= 200')
  import -window root -crop "$((1280 - x))x$((y + height))+$x+0" "$picture"
fi

# Tolvane quitting ends the demo, every process it started and its home.
started="$(cat "$home/.demo/pids")"
kill -TERM "$app"
status=0
wait "$demo_pid" || status=$?
demo_pid=""
[ "$status" = 0 ] || fail "the demo ended with status $status"
for pid in $started; do
  ! kill -0 "$pid" 2>/dev/null || fail "process $pid outlived the demo"
done
[ ! -e "$home" ] || fail "$home is still there"
echo "passed"
