#!/usr/bin/env bash
# Runs a command inside a private D-Bus session that has a Secret Service of its own (a fresh,
# unlocked gnome-keyring), with a fresh HOME and XDG folders, so tests never touch a real keyring:
#
#   scripts/with-secret-service.sh COMMAND [ARG...]
#
# The command sees VARN_PRIVATE_SECRET_SERVICE=1 once the service answers on the bus. Everything
# started here ends with the session.
set -euo pipefail

if (($# == 0)); then
    echo "usage: $0 COMMAND [ARG...]" >&2
    exit 2
fi

home=$(mktemp -d "${TMPDIR:-/tmp}/varn-secret-service.XXXXXX")
trap 'rm -rf "$home"' EXIT
mkdir -p "$home/.local/share" "$home/.config" "$home/.cache" "$home/run"
chmod 700 "$home/run"

export HOME=$home
export XDG_DATA_HOME=$home/.local/share
export XDG_CONFIG_HOME=$home/.config
export XDG_CACHE_HOME=$home/.cache
export XDG_RUNTIME_DIR=$home/run
unset DBUS_SESSION_BUS_ADDRESS GNOME_KEYRING_CONTROL SSH_AUTH_SOCK

# shellcheck disable=SC2016 # expanded by the inner shell
dbus-run-session -- bash -c '
    set -euo pipefail
    # The keyring daemon reads the password that unlocks (and creates) its login keyring from
    # standard input, prints the variables that lead to it, and stays in the background until the
    # session bus goes away.
    keyring_env=$(printf "%s" "varn-test-keyring" | gnome-keyring-daemon --unlock --components=secrets)
    while IFS= read -r line; do
        [[ -n $line ]] && export "${line?}"
    done <<<"$keyring_env"
    gdbus wait --session --timeout 10 org.freedesktop.secrets
    export VARN_PRIVATE_SECRET_SERVICE=1
    "$@"
' with-secret-service "$@"
