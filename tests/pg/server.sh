# A throwaway PostgreSQL server for the tests: pg_start DIR initialises a cluster in DIR,
# listening only on a socket in DIR (no TCP), and exports QBRL07_TEST_PG, the libpq
# connection string the database tests use. pg_stop stops it and removes DIR.
# As root the server runs as the postgres user (initdb refuses root).
#
# pg_start also registers the server as the ODBC data source "PostgreSQL" (psqlODBC, Debian
# package odbc-postgresql): DIR/odbcinst.ini names the driver, DIR/odbc.ini the data source
# (database postgres, user postgres), and ODBCSYSINI and ODBCINI point unixODBC at them, so
# the machine's own /etc/odbc*.ini stay untouched. QBRL07_TEST_ODBC_DSN names the source.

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
  # No autovacuum: a test's plans stay those of the statistics it made itself, since a keyed
  # statement without ORDER BY gives its rows in the order of its plan (an ANALYZE in the
  # middle of a test could change that between two runs it compares).
  pg_as "$bin/pg_ctl" -D "$QBRL07_PG_DIR/data" -l "$QBRL07_PG_DIR/server.log" -w \
    -o "-c listen_addresses='' -c unix_socket_directories='$QBRL07_PG_DIR' -c fsync=off -c max_connections=200 -c autovacuum=off" start >/dev/null \
    || { cat "$QBRL07_PG_DIR/server.log"; return 1; }
  export QBRL07_TEST_PG="host=$QBRL07_PG_DIR user=postgres dbname=postgres"
  export QBRL07_PG_BINDIR="$bin"
  # Parent folders must let the server's user reach the socket folder.
  chmod o+x "$(dirname "$QBRL07_PG_DIR")" 2>/dev/null || true
  pg_register_odbc "$QBRL07_PG_DIR"
  echo "PostgreSQL test server: $QBRL07_TEST_PG (ODBC data source $QBRL07_TEST_ODBC_DSN)"
}

# An ODBC driver library of Debian's odbc folder (psqlodbcw.so, libtdsodbc.so), by file name.
pg_odbc_lib() {
  local lib=/usr/lib/x86_64-linux-gnu/odbc/$1
  [ -f "$lib" ] || lib=$(ls /usr/lib/*/odbc/"$1" 2>/dev/null | head -n 1)
  echo "${lib:-$1}"
}

# Data source settings: the socket folder as server name; booleans as SQL bits and
# server-side prepared statements, so that values read and bound over ODBC have the types
# the native driver sees; BatchSize=1 makes psqlODBC run parameter arrays as prepared
# executions (its default inlines the values as literals, half as fast for report files).
# FreeTDS (tdsodbc) is registered too, as the SQL Server driver.
pg_register_odbc() {
  local dir=$1
  cat >"$dir/odbcinst.ini" <<EOF_INST
[PostgreSQL Unicode]
Description=PostgreSQL ODBC driver (Unicode)
Driver=$(pg_odbc_lib psqlodbcw.so)

[FreeTDS]
Description=FreeTDS driver for SQL Server
Driver=$(pg_odbc_lib libtdsodbc.so)
EOF_INST
  cat >"$dir/odbc.ini" <<EOF_DSN
[PostgreSQL]
Description=Throwaway PostgreSQL server of the tests
Driver=PostgreSQL Unicode
Servername=$dir
Port=5432
Database=postgres
Username=postgres
ReadOnly=No
BoolsAsChar=No
UseServerSidePrepare=1
BatchSize=1
EOF_DSN
  export ODBCSYSINI="$dir" ODBCINI="$dir/odbc.ini" QBRL07_TEST_ODBC_DSN=PostgreSQL
}

pg_stop() {
  [ -n "${QBRL07_PG_DIR:-}" ] || return 0
  pg_as "$(pg_bindir)/pg_ctl" -D "$QBRL07_PG_DIR/data" -m immediate stop >/dev/null 2>&1 || true
  rm -rf "$QBRL07_PG_DIR"
  QBRL07_PG_DIR=
  unset ODBCSYSINI ODBCINI QBRL07_TEST_ODBC_DSN
}
