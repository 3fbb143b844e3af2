#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Takes the README's and the metainfo's screenshots: the main window (relative and absolute
# time), the compact mode and each preference pane, in the light and the dark palette, at scale
# 1 and at QT_SCALE_FACTOR=2, under a private Xvfb, into docs/screenshots/. It fails when any
# picture shows a text cut off.
set -euo pipefail
cd "$(dirname "$0")/.."
bash tools/install-deps.sh
cmake --preset default >/dev/null
cmake --build --preset default -j6 --target jv_screenshots
rm -rf docs/screenshots
bash tests/screenshots/take.sh build/default/tests/screenshots/jv_screenshots docs/screenshots \
  tests/desktop_dbus/session.conf
cp docs/screenshots/window-light.png docs/jelvane-window.png
