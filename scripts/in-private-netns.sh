#!/usr/bin/env bash
# Runs a command in a new, private network namespace: loopback only, with the
# device address 192.168.4.1 on loopback, so nothing can reach a real network.
set -euo pipefail
if [ "${1:-}" = "--inside" ]; then
  shift
  ip link set lo up
  ip addr add 192.168.4.1/32 dev lo
  exec "$@"
fi
if [ "$(id -u)" -eq 0 ]; then
  exec unshare --net -- "$0" --inside "$@"
fi
exec unshare --user --map-root-user --net -- "$0" --inside "$@"
