#!/usr/bin/env bash
# The road of one delivery with edition 2 of DRUCKEN printing to network
# printers (socket printers, listeners on this host): the same papers.
EDITION=2
PRINTERS=socket

# Strict from the first line: without its library the test stops instead of
# running on with an empty $WORK, which would put its files into /.
set -euo pipefail
# shellcheck source=tests/e2e/lib/delivery.bash
source "$(dirname "$0")/lib/delivery.bash"
