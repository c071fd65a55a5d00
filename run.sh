#!/usr/bin/env bash
# Installs what is missing, builds, and starts DovraBook2012 on the household's data folder
# (made with a new data file on the first run).
set -euo pipefail
DOVRA_ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
source "$DOVRA_ROOT/scripts/common.sh"

dovra_install_packages
dovra_configure
cmake --build "$DOVRA_ROOT/build" -j2 --target DovraBook2012 make-datafile

DATA_DIR="${XDG_DATA_HOME:-$HOME/.local/share}/DovraBook2012"
if [ ! -e "$DATA_DIR/fmy.dll" ]; then
  "$DOVRA_ROOT/build/bin/make-datafile" "$DATA_DIR" >/dev/null
  echo "A new household data file was made: $DATA_DIR/fmy.dll"
fi

if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  cat >&2 <<MSG
DovraBook2012 is built, but there is no display to show its window (\$DISPLAY is not set).
On a machine without a screen, start it under a virtual X server:
    xvfb-run -a -s "-screen 0 1280x800x24" ./run.sh
and take a picture of it with:  DISPLAY=<the server's display> import -window root shot.png
MSG
  exit 1
fi

exec "$DOVRA_ROOT/build/bin/DovraBook2012" --data-dir "$DATA_DIR"
