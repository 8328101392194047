#!/usr/bin/env bash
# run-on-display.sh [--screen WxHxDEPTH] COMMAND [ARGS...]: runs a test
# program on an X server of its own (Xvfb), whose screen is the one given,
# else $OV_DISPLAY_SCREEN, else 1280x1024x24. The server picks a free display
# number itself and says which once it listens, so servers started at the
# same time never share one: programs on displays may run side by side.
set -u
screen=${OV_DISPLAY_SCREEN:-1280x1024x24}
if [ "${1:-}" = "--screen" ]; then
  screen=$2
  shift 2
fi

dir=$(mktemp -d)
server=""
cleanup() {
  [ -n "$server" ] && kill "$server" 2>/dev/null && wait "$server" 2>/dev/null
  rm -rf "$dir"
}
trap cleanup EXIT
trap 'exit 143' TERM INT

mkfifo "$dir/number"
# -noreset: a server that resets each time its last client leaves drops the
# connections still being set up then (a program starting while a short-lived
# tool such as xdotool leaves would find no display).
Xvfb -displayfd 3 -screen 0 "$screen" -nolisten tcp -noreset 3>"$dir/number" 2>"$dir/log" &
server=$!

number=""
read -r -t 60 number <"$dir/number"
if [ -z "$number" ]; then
  echo "run-on-display: the X server did not start" >&2
  cat "$dir/log" >&2
  exit 1
fi

DISPLAY=":$number" "$@"
