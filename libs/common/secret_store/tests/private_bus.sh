#!/bin/sh
# Runs a test inside a private D-Bus session bus of its own that starts no
# service but the ones named here: `none` (no Secret Service at all),
# `owned` (an unlocked gnome-keyring already on the bus) or `activatable`
# (the bus starts an unlocked gnome-keyring on the first call to it).
# KEYRING_DATA, when set, is the folder where an `owned` keyring keeps its
# files, so that one keyring (and its key) can serve several runs.
# Usage: private_bus.sh none|owned|activatable COMMAND [ARGUMENTS...]
set -eu
mode=$1
shift
scratch=$(mktemp -d)
bus=
# The keyring, started here or by the bus, ends before the bus does: it may
# outlive a bus that goes first.
end() {
    if [ -n "$bus" ]; then
        keyring=$(dbus-send --session --print-reply=literal --dest=org.freedesktop.DBus /org/freedesktop/DBus \
            org.freedesktop.DBus.GetConnectionUnixProcessID string:org.freedesktop.secrets 2>/dev/null | awk '{ print $2 }')
        [ -z "$keyring" ] || kill "$keyring"
        kill "$bus"
    fi
    rm -rf "$scratch"
}
trap end EXIT
mkdir "$scratch/services"
cat >"$scratch/bus.conf" <<CONF
<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <listen>unix:dir=$scratch</listen>
  <servicedir>$scratch/services</servicedir>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
CONF
keyring='echo -n test | exec gnome-keyring-daemon --foreground --unlock --components=secrets'
if [ "$mode" = activatable ]; then
    printf '[D-BUS Service]\nName=org.freedesktop.secrets\nExec=/bin/sh -c "%s"\n' "$keyring" >"$scratch/services/org.freedesktop.secrets.service"
fi
# The keyring's files, and whatever it starts, stay in the scratch folder.
export HOME="$scratch" XDG_DATA_HOME="$scratch/data" XDG_RUNTIME_DIR="$scratch"
unset DISPLAY
# With --fork the address is printed once the bus is ready.
DBUS_SESSION_BUS_ADDRESS=$(dbus-daemon --config-file="$scratch/bus.conf" --fork --print-address=1 --print-pid=3 3>"$scratch/pid" 2>/dev/null)
export DBUS_SESSION_BUS_ADDRESS
bus=$(cat "$scratch/pid")
# The daemonized keyring may take its name after its parent returns: the test
# starts once the name has an owner.
if [ "$mode" = owned ]; then
    echo -n test | XDG_DATA_HOME="${KEYRING_DATA:-$XDG_DATA_HOME}" gnome-keyring-daemon --daemonize --unlock --components=secrets >/dev/null
    gdbus wait --session --timeout 60 org.freedesktop.secrets
fi
"$@"
