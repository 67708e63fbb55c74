#!/usr/bin/env bash
# Prepares an installation folder from a build: the program, its icon libraries, and an embedded
# database created from the schema when it is missing (with its configuration row and a first
# profile). The settings file is written by the program itself at its first start.
#   prepare-install.sh <build dir> <installation folder>
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="$1"
dest="$2"
mkdir -p "$dest/zarpodb"
cp -f "$build/app/zarpo-vidizared" "$dest/"
for lib in Icones.dll IconList.dll; do
  found=$(find "$build" -name "$lib" -print -quit 2>/dev/null || true)
  [ -n "$found" ] && cp -f "$found" "$dest/"
done
"$build/tools/zarpo-createdb" --if-missing "$dest/zarpodb/VAVIZIDEZDB.FDB" \
  "$root/data/schema/vavizidez.sql" "$root/data/schema/vavizidez-inicial.sql"
if [ -x "$root/scripts/demo-content.sh" ]; then
  "$root/scripts/demo-content.sh" "$build" "$dest"
fi
echo "prepare-install: $dest is ready"
