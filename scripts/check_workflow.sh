#!/usr/bin/env bash
# Checks the syntax of every GitHub Actions workflow in .github/workflows/ against the
# workflow schema, with action-validator from the npm registry. The validator is installed
# into a cache folder outside the repository (TERVALO_TOOLS_DIR, by default
# ~/.cache/tervalo-tools), never globally. This checks the files only; it runs no job.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/setup.sh
# Debian's node and npm, unless there already are some (a node from elsewhere may carry its
# own npm, which Debian's npm package would conflict with).
if ! command -v node >/dev/null || ! command -v npm >/dev/null; then
    packages=(nodejs npm)
    install_missing_packages
fi

validator_version=0.6.0
tools=${TERVALO_TOOLS_DIR:-${XDG_CACHE_HOME:-$HOME/.cache}/tervalo-tools}
validator=$tools/node_modules/.bin/action-validator
installed_version() {
    node -p 'require(process.argv[1]).version' \
        "$tools/node_modules/@action-validator/cli/package.json" 2>/dev/null
}
if ! [ -x "$validator" ] || [ "$(installed_version)" != "$validator_version" ]; then
    mkdir -p "$tools"
    echo "Installing @action-validator/cli@$validator_version into $tools"
    npm install --prefix "$tools" --no-save --no-audit --no-fund --loglevel=error \
        "@action-validator/cli@$validator_version"
fi

shopt -s nullglob
workflows=(.github/workflows/*.yml .github/workflows/*.yaml)
[ ${#workflows[@]} -gt 0 ] || { echo "no workflow in .github/workflows/" >&2; exit 1; }
failed=0
for workflow in "${workflows[@]}"; do
    if "$validator" "$workflow"; then
        echo "ok: $workflow"
    else
        echo "FAILED: $workflow" >&2
        failed=1
    fi
done
exit "$failed"
