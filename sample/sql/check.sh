#!/bin/sh
# Loads every schema script into fresh SQLite files and, when QBRL07_TEST_PG names a
# PostgreSQL server, into fresh schemas there (dropped again afterwards).
set -eu
here=$(cd "$(dirname "$0")" && pwd)
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
for f in system company jobcache; do
  sqlite3 -bail "$tmp/$f.db" < "$here/$f.sql"
  echo "sqlite: $f.sql ok"
done
if [ -n "${QBRL07_TEST_PG:-}" ]; then
  export PGOPTIONS="-c client_min_messages=warning"
  for f in system company jobcache; do
    s="qbrl_check_$f"
    psql "$QBRL07_TEST_PG" -q -v ON_ERROR_STOP=1 -c "DROP SCHEMA IF EXISTS $s CASCADE" -c "CREATE SCHEMA $s"
    if ! PGOPTIONS="$PGOPTIONS -c search_path=$s" psql "$QBRL07_TEST_PG" -q -v ON_ERROR_STOP=1 -f "$here/$f.sql"; then
      psql "$QBRL07_TEST_PG" -q -c "DROP SCHEMA $s CASCADE"
      exit 1
    fi
    psql "$QBRL07_TEST_PG" -q -c "DROP SCHEMA $s CASCADE"
    echo "postgresql: $f.sql ok"
  done
fi
