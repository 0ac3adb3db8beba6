# A throwaway PostgreSQL server for the tests: pg_start DIR initialises a cluster in DIR,
# listening only on a socket in DIR (no TCP), and exports QBRL07_TEST_PG, the libpq
# connection string the database tests use. pg_stop stops it and removes DIR.
# As root the server runs as the postgres user (initdb refuses root).

pg_bindir() {
  local d
  for d in /usr/lib/postgresql/*/bin; do
    [ -x "$d/initdb" ] && { echo "$d"; return; }
  done
  dirname "$(command -v initdb)"
}

pg_as() {
  if [ "$(id -u)" -eq 0 ]; then runuser -u postgres -- "$@"; else "$@"; fi
}

pg_start() {
  QBRL07_PG_DIR=$(realpath -m "$1")
  local bin; bin=$(pg_bindir)
  rm -rf "$QBRL07_PG_DIR"
  mkdir -p "$QBRL07_PG_DIR"
  [ "$(id -u)" -eq 0 ] && chown postgres "$QBRL07_PG_DIR"
  pg_as "$bin/initdb" -D "$QBRL07_PG_DIR/data" -U postgres -A trust -E UTF8 --locale=C.UTF-8 >"$QBRL07_PG_DIR/initdb.log" 2>&1 \
    || { cat "$QBRL07_PG_DIR/initdb.log"; return 1; }
  pg_as "$bin/pg_ctl" -D "$QBRL07_PG_DIR/data" -l "$QBRL07_PG_DIR/server.log" -w \
    -o "-c listen_addresses='' -c unix_socket_directories='$QBRL07_PG_DIR' -c fsync=off -c max_connections=200" start >/dev/null \
    || { cat "$QBRL07_PG_DIR/server.log"; return 1; }
  export QBRL07_TEST_PG="host=$QBRL07_PG_DIR user=postgres dbname=postgres"
  export QBRL07_PG_BINDIR="$bin"
  # Parent folders must let the server's user reach the socket folder.
  chmod o+x "$(dirname "$QBRL07_PG_DIR")" 2>/dev/null || true
  echo "PostgreSQL test server: $QBRL07_TEST_PG"
}

pg_stop() {
  [ -n "${QBRL07_PG_DIR:-}" ] || return 0
  pg_as "$(pg_bindir)/pg_ctl" -D "$QBRL07_PG_DIR/data" -m immediate stop >/dev/null 2>&1 || true
  rm -rf "$QBRL07_PG_DIR"
  QBRL07_PG_DIR=
}
