# SPDX-License-Identifier: MIT
# libjack's metadata database, /dev/shm/jack_db-UID, which every JACK client of the user
# joins whatever its server. A client that dies while it creates it (between its first
# region file and the mark written last, the region's magic number) leaves it so that no
# later client can join: each waits about 18 s and says "BDB1546 unable to join the
# environment", and jackd does not start, until the folder is removed.
# shellcheck shell=bash

# jack_db_wedged: true, with the reason on stdout, when the database is left that way. A
# client creating it right now gets 2 s to finish.
jack_db_wedged() {
  local dir=/dev/shm/jack_db-$(id -u) magic
  for _ in $(seq 20); do
    [ -e "$dir/__db.001" ] || return 1
    magic=$(od -An -N4 -tx4 "$dir/__db.001" 2>/dev/null | tr -d ' ')
    [ "$magic" = 00120897 ] && return 1
    sleep 0.1
  done
  echo "JACK's metadata database $dir is wedged (a client died while creating it; every JACK client and jackd now fail): remove $dir"
}
