#!/usr/bin/env bash
# The road of one delivery with the single-printer edition of DRUCKEN.
EDITION=1

# Strict from the first line: without its library the test stops instead of
# running on with an empty $WORK, which would put its files into /.
set -euo pipefail
# shellcheck source=tests/e2e/lib/delivery.bash
source "$(dirname "$0")/lib/delivery.bash"
