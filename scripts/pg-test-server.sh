#!/usr/bin/env bash
# A throwaway PostgreSQL for the tests and benchmarks: a cluster in DIR/data with its Unix socket
# in DIR/sock (no TCP port, so parallel test runs never clash), trust login for user "zv".
#   pg-test-server.sh start DIR   (exit 0 without a server when PostgreSQL is not installed,
#                                  unless CI=true, where that is a failure)
#   pg-test-server.sh stop DIR
set -uo pipefail
cmd=${1:-}; dir=${2:-}
[ -n "$cmd" ] && [ -n "$dir" ] || { echo "usage: $0 start|stop DIR" >&2; exit 2; }
bin=/usr/lib/postgresql/15/bin
mkdir -p "$dir"
dir=$(cd "$dir" && pwd)

# initdb and postgres refuse to run as root: they run as the postgres user then.
as_owner() {
  if [ "$(id -u)" -eq 0 ]; then runuser -u postgres -- "$@"; else "$@"; fi
}

case "$cmd" in
start)
  rm -f "$dir/ready"
  if [ ! -x "$bin/initdb" ]; then
    echo "PostgreSQL 15 is not installed (postgresql-15): the server cases are skipped" >&2
    [ "${CI:-}" = "true" ] && exit 1
    exit 0
  fi
  if [ -f "$dir/data/postmaster.pid" ]; then
    as_owner "$bin/pg_ctl" -D "$dir/data" -m immediate stop >/dev/null 2>&1
  fi
  rm -rf "$dir/data" "$dir/sock"
  mkdir -p "$dir/sock"
  [ "$(id -u)" -eq 0 ] && chown -R postgres: "$dir"
  as_owner "$bin/initdb" -D "$dir/data" -U zv --auth=trust -E UTF8 --locale=C.UTF-8 -N >"$dir/initdb.log" 2>&1 \
    || { cat "$dir/initdb.log" >&2; exit 1; }
  as_owner "$bin/pg_ctl" -D "$dir/data" -l "$dir/log" -w -o "-k $dir/sock -c listen_addresses='' -c fsync=off -c synchronous_commit=off -c full_page_writes=off -c max_connections=200" start >/dev/null \
    || { cat "$dir/log" >&2; exit 1; }
  echo "$dir/sock" >"$dir/ready"
  ;;
stop)
  rm -f "$dir/ready"
  if [ -f "$dir/data/postmaster.pid" ]; then
    as_owner "$bin/pg_ctl" -D "$dir/data" -m immediate stop >/dev/null 2>&1
  fi
  rm -rf "$dir/data" "$dir/sock"
  ;;
*) echo "usage: $0 start|stop DIR" >&2; exit 2 ;;
esac
