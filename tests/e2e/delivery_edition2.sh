#!/usr/bin/env bash
# The road of one delivery with the two-printer edition of DRUCKEN.
EDITION=2
source "$(dirname "$0")/lib/delivery.bash"
