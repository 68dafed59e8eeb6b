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
  rm -rf "$dir/data" "$dir/sock" "$dir/tls" "$dir/port"
  mkdir -p "$dir/sock"
  listen="-c listen_addresses=''"
  if [ "$mode" = "tls" ]; then
    make_tls "$dir/tls" || exit 1
    listen="-c listen_addresses=127.0.0.1 -c ssl=on -c ssl_cert_file=$dir/tls/server.crt -c ssl_key_file=$dir/tls/server.key"
  fi
  [ "$(id -u)" -eq 0 ] && chown -R postgres: "$dir"
  as_owner "$bin/initdb" -D "$dir/data" -U zv --auth=trust -E UTF8 --locale=C.UTF-8 -N >"$dir/initdb.log" 2>&1 \
    || { cat "$dir/initdb.log" >&2; exit 1; }
  if [ "$mode" = "tls" ]; then
    # Only the socket and TLS over loopback; TCP in the clear is refused.
    printf '%s\n' 'local all all trust' 'hostssl all all 127.0.0.1/32 trust' 'hostnossl all all 127.0.0.1/32 reject' \
      >"$dir/data/pg_hba.conf"
  fi
  started=
  for attempt in 1 2 3 4 5; do
    port=5432
    [ "$mode" = "tls" ] && port=$(free_port)
    if as_owner "$bin/pg_ctl" -D "$dir/data" -l "$dir/log" -w -o "-k $dir/sock -p $port $listen -c fsync=off -c synchronous_commit=off -c full_page_writes=off -c max_connections=200" start >/dev/null; then
      started=1; break
    fi
    # Another program took the port between the choice and the start: choose again.
    [ "$mode" = "tls" ] || break
  done
  [ -n "$started" ] || { cat "$dir/log" >&2; exit 1; }
  echo "$port" >"$dir/port"
  echo "$dir/sock" >"$dir/ready"
  ;;
stop)
  rm -f "$dir/ready"
  if [ -f "$dir/data/postmaster.pid" ]; then
    as_owner "$bin/pg_ctl" -D "$dir/data" -m immediate stop >/dev/null 2>&1
  fi
  rm -rf "$dir/data" "$dir/sock" "$dir/tls" "$dir/port"
  ;;
*) echo "usage: $0 start|stop DIR" >&2; exit 2 ;;
esac
