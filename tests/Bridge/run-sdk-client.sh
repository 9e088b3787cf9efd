#!/usr/bin/env bash
# Installs the official MCP TypeScript SDK (pinned by the lock file beside the client) into a folder
# of the build tree, once, and runs the SDK client against the built bridge.
# Usage: run-sdk-client.sh <work folder in the build tree> <path of tarnwick-mcp>
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
work=$1
bridge=$2

for tool in node npm; do
  if ! command -v "$tool" >/dev/null; then
    echo "run-sdk-client: $tool is missing (scripts/setup installs it)" >&2
    exit 1
  fi
done

mkdir -p "$work"
cp "$here/sdk/package.json" "$here/sdk/package-lock.json" "$here/sdk/client.mjs" "$work/"
stamp="$work/node_modules/.installed-$(sha256sum "$here/sdk/package-lock.json" | cut -c1-16)"
if [ ! -f "$stamp" ]; then
  installed=0
  for attempt in 1 2 3 4; do
    # npm ci checks every package against the integrity hashes of the lock file; its cache lives in
    # the build tree, so a later run installs without the network.
    if (cd "$work" && npm ci --cache "$work/.npm-cache" --prefer-offline --no-audit --no-fund --loglevel=error); then
      installed=1
      break
    fi
    echo "run-sdk-client: npm ci failed (attempt $attempt)" >&2
    sleep $((attempt * 5))
  done
  if [ "$installed" -ne 1 ]; then
    echo "run-sdk-client: the npm registry could not be reached; the SDK client test is skipped" >&2
    exit 77
  fi
  touch "$stamp"
fi

# The client and the bridge it starts run with a home of their own (npm above keeps the user's
# settings, which may say how to reach the registry).
rm -rf "$work/home"
mkdir -p "$work/home/run"
chmod 700 "$work/home/run"
export HOME="$work/home" XDG_DATA_HOME="$work/home/.local/share" XDG_CONFIG_HOME="$work/home/.config" \
    XDG_CACHE_HOME="$work/home/.cache" XDG_STATE_HOME="$work/home/.local/state" XDG_RUNTIME_DIR="$work/home/run"
exec node "$work/client.mjs" "$bridge"
