#!/usr/bin/env bash
# Rebuilds the development GigaAM model folder from nothing but Debian packages:
#   apt-get install -y python3-torch python3-numpy espeak-ng sox
# Usage: tools/train_dev_gigaam.sh [extra options of train_dev_gigaam.py]
# Cached features go to $DEV_GIGAAM_WORK (default /tmp/dev-gigaam-work).
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
root="$(dirname "$here")"
export PYTHONHASHSEED=0 OMP_WAIT_POLICY=PASSIVE OPENBLAS_NUM_THREADS=1
exec /usr/bin/python3 "$here/train_dev_gigaam.py" \
  --out "$root/models/GigaAMV3" \
  --work "${DEV_GIGAAM_WORK:-/tmp/dev-gigaam-work}" "$@"
