# Shared set-up of the command-line tests (sourced, not a test itself).
set -euo pipefail
cli=${VORMAND_CLI:?VORMAND_CLI is not set}
fixtures=${KOLVEX_FIXTURES_DIR:?KOLVEX_FIXTURES_DIR is not set}/fat
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# Log lines and settings go to a throw-away home.
export XDG_DATA_HOME=$work/.share XDG_CONFIG_HOME=$work/.config
today=$(date +%d.%m.%Y)

fail() { echo "FAIL: $*" >&2; exit 1; }

# The first line of a command's stdout (a pipe into head would end the
# command early and trip pipefail).
first_line() {
    local out
    out=$("$@" 2>/dev/null) || true
    printf '%s\n' "${out%%$'\n'*}"
}
