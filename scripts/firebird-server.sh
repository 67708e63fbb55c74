#!/usr/bin/env bash
# Starts or stops a Firebird server on 127.0.0.1 for the shared-use tests.
#   eval "$(scripts/firebird-server.sh start)"   prints the variables the tests read
#   scripts/firebird-server.sh stop
# The SYSDBA password comes from ZARPO_DB_PASSWORD (default: the program's default setting).
set -euo pipefail
state="${ZARPO_FBSERVER_STATE:-/tmp/zarpo-fbserver}"
password="${ZARPO_DB_PASSWORD:-dbpwvalue}"
fbdir=/usr/lib/x86_64-linux-gnu/firebird/3.0
sudo=""
[ "$(id -u)" -eq 0 ] || sudo="sudo"

case "${1:-}" in
start)
  mkdir -p "$state"
  # The password is set on the security database while the server is stopped.
  $sudo pkill -x fbguard >/dev/null 2>&1 || true
  $sudo pkill -x firebird >/dev/null 2>&1 || true
  sleep 0.5
  printf "create or alter user SYSDBA password '%s' using plugin Srp;\ncommit;\n" "$password" |
    $sudo isql-fb -q -user SYSDBA /var/lib/firebird/3.0/system/security3.fdb >/dev/null
  data="$state/data"
  mkdir -p "$data"
  $sudo chown firebird:firebird "$data"
  chmod 0777 "$data"
  if [ -z "$sudo" ]; then
    runuser -u firebird -- /usr/sbin/fbguard -forever >/dev/null 2>&1 &
  else
    sudo -u firebird /usr/sbin/fbguard -forever >/dev/null 2>&1 &
  fi
  echo $! > "$state/pid"
  for _ in $(seq 1 50); do
    if (exec 3<>/dev/tcp/127.0.0.1/3050) 2>/dev/null; then break; fi
    sleep 0.1
  done
  sleep 0.3
  echo "export ZARPO_TEST_FBSERVER=127.0.0.1 ZARPO_TEST_FBSERVER_DIR='$data' ZARPO_DB_USER=SYSDBA ZARPO_DB_PASSWORD='$password'"
  ;;
stop)
  $sudo pkill -TERM -x fbguard >/dev/null 2>&1 || true
  $sudo pkill -TERM -x firebird >/dev/null 2>&1 || true
  sleep 2
  $sudo pkill -KILL -x fbguard >/dev/null 2>&1 || true
  $sudo pkill -KILL -x firebird >/dev/null 2>&1 || true
  ;;
*)
  echo "usage: $0 start|stop" >&2
  exit 2
  ;;
esac
