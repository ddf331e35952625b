#!/usr/bin/env bash
# The road of one delivery with the single-printer edition of DRUCKEN.
EDITION=1
source "$(dirname "$0")/lib/delivery.bash"
