#!/bin/sh
# Runs a browser test with a /tmp/.X11-unix of its own where it can (as root). A sandboxed page
# process has no network of its own, so it reaches its X server only through that folder's
# socket file; tests run side by side in other network namespaces pick the same display
# numbers, and would otherwise replace each other's socket files under a running page process.
if [ "$(id -u)" = 0 ] && unshare -m --propagation private true 2>/dev/null; then
  mkdir -p /tmp/.X11-unix
  exec unshare -m --propagation private sh -c 'mount -t tmpfs -o mode=1777 tmpfs /tmp/.X11-unix && exec "$@"' sh "$@"
fi
exec "$@"
