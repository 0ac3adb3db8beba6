#!/bin/sh
# Loads every schema script followed by its sample rows into fresh SQLite files and, when
# QBRL07_TEST_PG names a PostgreSQL server, into fresh schemas there (dropped again
# afterwards). Without the sqlite3 command, Python's sqlite3 module does the SQLite part.
set -eu
here=$(cd "$(dirname "$0")" && pwd)
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

# sqlite_load DBFILE SCRIPT...: runs the scripts in order, stopping at the first error.
sqlite_load() {
  db=$1; shift
  if command -v sqlite3 >/dev/null 2>&1; then
    cat "$@" | sqlite3 -bail "$db"
  else
    python3 - "$db" "$@" <<'PY'
import sqlite3, sys
con = sqlite3.connect(sys.argv[1])
for path in sys.argv[2:]:
    with open(path, encoding="utf-8") as f:
        con.executescript(f.read())
con.commit()
PY
  fi
}

for f in system company jobcache; do
  sqlite_load "$tmp/$f.db" "$here/$f.sql" "$here/${f}_data.sql"
  echo "sqlite: $f.sql + ${f}_data.sql ok"
done
if [ -n "${QBRL07_TEST_PG:-}" ]; then
  export PGOPTIONS="-c client_min_messages=warning"
  export PGCLIENTENCODING=UTF8
  for f in system company jobcache; do
    s="qbrl_check_$f"
    psql "$QBRL07_TEST_PG" -q -v ON_ERROR_STOP=1 -c "DROP SCHEMA IF EXISTS $s CASCADE" -c "CREATE SCHEMA $s"
    if ! PGOPTIONS="$PGOPTIONS -c search_path=$s" psql "$QBRL07_TEST_PG" -q -v ON_ERROR_STOP=1 \
         -f "$here/$f.sql" -f "$here/${f}_data.sql"; then
      psql "$QBRL07_TEST_PG" -q -c "DROP SCHEMA $s CASCADE"
      exit 1
    fi
    psql "$QBRL07_TEST_PG" -q -c "DROP SCHEMA $s CASCADE"
    echo "postgresql: $f.sql + ${f}_data.sql ok"
  done
fi
