#!/usr/bin/env bash
# Installs what is missing, builds, and starts VARN Hub against a local hub service with the demo
# catalogue: a fresh demo database, the service on a free loopback port, and the app pointed at it
# through OMBREL_HUB_API_BASE. Closing the app stops the service and removes the demo database.
#
# Without a Secret Service on the session bus (no desktop session, a bare server) the app runs in a
# private D-Bus session with a throwaway keyring and a throwaway home (scripts/with-secret-service.sh).
#
# VARN_BUILD_DIR=DIR uses the binaries already built in DIR and skips installing and building.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD

if [[ -z ${DISPLAY:-} && -z ${WAYLAND_DISPLAY:-} ]]; then
    echo "VARN Hub needs a display, and neither DISPLAY nor WAYLAND_DISPLAY is set." >&2
    echo "Run this from a desktop session, or on a virtual display: xvfb-run -a bash scripts/run.sh" >&2
    exit 1
fi

if [[ -n ${VARN_BUILD_DIR:-} ]]; then
    build_dir=$(cd "$VARN_BUILD_DIR" && pwd)
else
    bash scripts/install-deps.sh
    bash scripts/build.sh
    build_dir=$root/build
fi
app=$build_dir/native/varn-hub
service=$build_dir/server/varn-hub-service
for binary in "$app" "$service"; do
    if [[ ! -x $binary ]]; then
        echo "Missing $binary; the build did not make it." >&2
        exit 1
    fi
done

demo_dir=$(mktemp -d "$build_dir/demo.XXXXXX")
service_pid=
stop_service() {
    if [[ -n $service_pid ]] && kill -0 "$service_pid" 2>/dev/null; then
        kill "$service_pid" 2>/dev/null || true
        wait "$service_pid" 2>/dev/null || true
    fi
    rm -rf "$demo_dir"
}
trap stop_service EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

"$service" seed-demo "$demo_dir/hub.db" >"$demo_dir/seed.txt"
# Made before the service starts, so that reading it never races the shell that opens it.
: >"$demo_dir/service.out"
"$service" serve "$demo_dir/hub.db" --listen 127.0.0.1 --port 0 >"$demo_dir/service.out" 2>"$demo_dir/service.log" &
service_pid=$!

# The service prints its address once the socket is bound.
api_base=
for _ in $(seq 100); do
    api_base=$(sed -n 's/^Listening on //p' "$demo_dir/service.out")
    [[ -n $api_base ]] && break
    if ! kill -0 "$service_pid" 2>/dev/null; then
        break
    fi
    sleep 0.1
done
if [[ -z $api_base ]]; then
    echo "The hub service did not start:" >&2
    cat "$demo_dir/service.log" >&2
    exit 1
fi

# The demo account's e-mail and password come from the service, which defines them.
demo_email=$(sed -n 's/^Demo account: //p' "$demo_dir/seed.txt")
demo_password=$(sed -n 's/^Demo password: //p' "$demo_dir/seed.txt")
cat <<EOF

VARN Hub demo
  Hub service:  $api_base  (request log: $demo_dir/service.log)
  Sign in with: $demo_email
  Password:     $demo_password

$(grep -v '^Demo ' "$demo_dir/seed.txt" | sed 's/^/  /')
  To see "Update" on a plug-in you installed, publish a newer build of it while the app runs:
    $service make-demo-zip --product "VARN Prism" --version 2.5.0 --out $demo_dir/prism-2.5.0.zip
    $service add-build $demo_dir/hub.db --slug prism-eq --name "Prism EQ" --product "VARN Prism" --version 2.5.0 --zip $demo_dir/prism-2.5.0.zip
  and press the refresh button.

Closing the window stops the service.
EOF

secret_service_running() {
    [[ -n ${DBUS_SESSION_BUS_ADDRESS:-} ]] || return 1
    timeout 10 gdbus introspect --session --dest org.freedesktop.secrets \
        --object-path /org/freedesktop/secrets >/dev/null 2>&1
}

status=0
if secret_service_running; then
    OMBREL_HUB_API_BASE=$api_base "$app" || status=$?
else
    echo "No Secret Service is running: the app gets a private one with a throwaway keyring and home."
    # The private session gets a home of its own, so the display must be reachable without it.
    if [[ -z ${XAUTHORITY:-} && -f ${HOME:-}/.Xauthority ]]; then
        export XAUTHORITY=$HOME/.Xauthority
    fi
    if [[ -n ${WAYLAND_DISPLAY:-} && $WAYLAND_DISPLAY != /* && -n ${XDG_RUNTIME_DIR:-} ]]; then
        export WAYLAND_DISPLAY=$XDG_RUNTIME_DIR/$WAYLAND_DISPLAY
    fi
    OMBREL_HUB_API_BASE=$api_base bash scripts/with-secret-service.sh "$app" || status=$?
fi
exit "$status"
