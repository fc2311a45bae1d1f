#!/bin/sh
# Runs one browser-test suite (or a benchmark) in a network namespace of its own, holding only
# a loopback interface that is up, and with a /tmp/.X11-unix of its own. Then the wallet
# stand-in always gets its fixed port: nothing else on the machine (another suite, a
# benchmark, a second checkout's tests, a developer's own server) can hold it or reach it.
# Xvfb's abstract sockets belong to the network namespace, so suites side by side pick the
# same display numbers; a sandboxed page process has no network of its own and reaches its X
# server only through the socket file in /tmp/.X11-unix, hence the private folder too. So is
# /var/lib/xkb, where each X server writes its keyboard map under its display number.
#
# Both need root. Without it the suite runs on the machine's network, as ctest was told at
# configure time (every browser suite then takes the lock "e2e_loopback", one at a time).
# What runs sees TALVO_OWN_NETWORK: "own" or "shared".
if [ "$(id -u)" = 0 ] && unshare -n -m --propagation private true 2>/dev/null; then
  if ! command -v ip >/dev/null 2>&1; then
    echo "own_network.sh: 'ip' is missing (package iproute2, in debian-packages.txt)" >&2
    exit 1
  fi
  mkdir -p /tmp/.X11-unix
  export TALVO_OWN_NETWORK=own
  exec unshare -n -m --propagation private sh -c '
    ip link set lo up || { echo "own_network.sh: cannot bring up loopback" >&2; exit 1; }
    mount -t tmpfs -o mode=1777 tmpfs /tmp/.X11-unix || exit 1
    if [ -d /var/lib/xkb ]; then mount -t tmpfs -o mode=755 tmpfs /var/lib/xkb || exit 1; fi
    exec "$@"' sh "$@"
fi
echo "own_network.sh: not root (or no namespaces here): this suite shares the machine's" \
     "network; the wallet stand-in's port 127.0.0.1:48443 must be free" >&2
export TALVO_OWN_NETWORK=shared
exec "$@"
