#!/usr/bin/env bash
# A throwaway PostgreSQL for the tests and benchmarks: a cluster in DIR/data with its Unix socket
# in DIR/sock (no TCP port, so parallel test runs never clash), trust login for user "zv".
#   pg-test-server.sh start DIR   (exit 0 without a server when PostgreSQL is not installed,
#                                  unless CI=true, where that is a failure)
#   pg-test-server.sh start DIR tls
#       also listens on 127.0.0.1 (a free port, written to DIR/port) with TLS only: a throwaway
#       certificate authority (DIR/tls/ca.crt) signs the server's certificate for 127.0.0.1 and
#       localhost; DIR/tls/other-ca.crt is an authority that signed nothing. Connections over TCP
#       without TLS are refused.
#   pg-test-server.sh stop DIR
set -uo pipefail
cmd=${1:-}; dir=${2:-}; mode=${3:-}
[ -n "$cmd" ] && [ -n "$dir" ] || { echo "usage: $0 start|stop DIR [tls]" >&2; exit 2; }
bin=/usr/lib/postgresql/15/bin
mkdir -p "$dir"
dir=$(cd "$dir" && pwd)

# initdb and postgres refuse to run as root: they run as the postgres user then.
as_owner() {
  if [ "$(id -u)" -eq 0 ]; then runuser -u postgres -- "$@"; else "$@"; fi
}

# Where the cluster lives: DIR itself, or, when root runs the tests from a checkout the postgres
# user cannot enter (a private home folder), a folder of its own under the system's temporary
# folder, owned by postgres and named in DIR/place. DIR/sock and DIR/tls then point there.
run=$dir
if [ -f "$dir/place" ]; then run=$(cat "$dir/place"); fi
stop_place() {
  if [ -f "$dir/place" ]; then
    local old
    old=$(cat "$dir/place")
    if [ -f "$old/data/postmaster.pid" ]; then
      as_owner "$bin/pg_ctl" -D "$old/data" -m immediate stop >/dev/null 2>&1
    fi
    case "$old" in /tmp/zelvora-pg.*) rm -rf "$old" ;; esac
    rm -f "$dir/place" "$dir/tls" "$dir/sock"
  fi
  run=$dir
}

# A loopback port nobody listens on now (the kernel's choice for port 0).
free_port() {
  python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])' 2>/dev/null \
    || echo $((20000 + RANDOM % 40000))
}

# A throwaway certificate authority and a server certificate it signed, for 127.0.0.1 and localhost.
make_tls() {
  local t=$1
  mkdir -p "$t" || return 1
  (
    cd "$t" || exit 1
    openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj "/CN=Zelvora test CA" -keyout ca.key -out ca.crt &&
    openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj "/CN=Zelvora other CA" -keyout other-ca.key -out other-ca.crt &&
    openssl req -newkey rsa:2048 -nodes -subj "/CN=localhost" -keyout server.key -out server.csr &&
    printf 'subjectAltName=IP:127.0.0.1,DNS:localhost\n' >server.ext &&
    openssl x509 -req -in server.csr -CA ca.crt -CAkey ca.key -CAcreateserial -days 2 -extfile server.ext -out server.crt &&
    chmod 600 server.key
  ) >"$t/openssl.log" 2>&1 || { cat "$t/openssl.log" >&2; return 1; }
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
  stop_place
  rm -rf "$dir/data" "$dir/sock" "$dir/tls" "$dir/port"
  # DIR itself is handed to postgres below; only a folder above it that postgres cannot enter
  # sends the cluster elsewhere.
  if [ "$(id -u)" -eq 0 ] && ! runuser -u postgres -- test -x "$(dirname "$dir")" 2>/dev/null; then
    run=$(mktemp -d /tmp/zelvora-pg.XXXXXX) || exit 1
    chmod 755 "$run"
    echo "$run" >"$dir/place"
  fi
  mkdir -p "$run/sock"
  [ "$run" = "$dir" ] || ln -s "$run/sock" "$dir/sock"
  listen="-c listen_addresses=''"
  if [ "$mode" = "tls" ]; then
    make_tls "$run/tls" || exit 1
    [ "$run" = "$dir" ] || ln -s "$run/tls" "$dir/tls"
    listen="-c listen_addresses=127.0.0.1 -c ssl=on -c ssl_cert_file=$run/tls/server.crt -c ssl_key_file=$run/tls/server.key"
  fi
  [ "$(id -u)" -eq 0 ] && chown -R postgres: "$run"
  as_owner "$bin/initdb" -D "$run/data" -U zv --auth=trust -E UTF8 --locale=C.UTF-8 -N >"$run/initdb.log" 2>&1 \
    || { cat "$run/initdb.log" >&2; exit 1; }
  if [ "$mode" = "tls" ]; then
    # Only the socket and TLS over loopback; TCP in the clear is refused.
    printf '%s\n' 'local all all trust' 'hostssl all all 127.0.0.1/32 trust' 'hostnossl all all 127.0.0.1/32 reject' \
      >"$run/data/pg_hba.conf"
  fi
  started=
  for attempt in 1 2 3 4 5; do
    port=5432
    [ "$mode" = "tls" ] && port=$(free_port)
    if as_owner "$bin/pg_ctl" -D "$run/data" -l "$run/log" -w -o "-k $run/sock -p $port $listen -c fsync=off -c synchronous_commit=off -c full_page_writes=off -c max_connections=200" start >/dev/null; then
      started=1; break
    fi
    # Another program took the port between the choice and the start: choose again.
    [ "$mode" = "tls" ] || break
  done
  [ -n "$started" ] || { cat "$run/log" >&2; exit 1; }
  echo "$port" >"$dir/port"
  echo "$run/sock" >"$dir/ready"
  ;;
stop)
  rm -f "$dir/ready"
  if [ -f "$dir/data/postmaster.pid" ]; then
    as_owner "$bin/pg_ctl" -D "$dir/data" -m immediate stop >/dev/null 2>&1
  fi
  stop_place
  rm -rf "$dir/data" "$dir/sock" "$dir/tls" "$dir/port"
  ;;
*) echo "usage: $0 start|stop DIR" >&2; exit 2 ;;
esac
