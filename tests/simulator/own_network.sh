#!/bin/sh
# Runs a check that uses the program's fixed ports (58080, 58888, 58889) in network and IPC
# namespaces of its own when the user may make them: no other process on the machine (another
# test's passing connection, a run in another checkout) can hold those ports or meet the
# program's single-instance segment. Otherwise the check runs as it is, and the ctest lock
# still keeps the fixed-port checks apart from each other.
if [ "$(id -u)" -eq 0 ] && [ -x /usr/bin/python3 ] && unshare -n -i true 2>/dev/null; then
  # A new network namespace starts with its loopback down; bring it up (SIOCGIFFLAGS/SIOCSIFFLAGS).
  exec unshare -n -i /bin/sh -c '/usr/bin/python3 -c "
import fcntl, socket, struct
s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
flags = struct.unpack(\"16sh\", fcntl.ioctl(s, 0x8913, struct.pack(\"16sh\", b\"lo\", 0)))[1]
fcntl.ioctl(s, 0x8914, struct.pack(\"16sh\", b\"lo\", flags | 1))
" && exec "$@"' own_network "$@"
fi
exec "$@"
