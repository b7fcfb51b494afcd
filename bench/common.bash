# Shared by the benchmark scripts: checks that the tools are there and builds
# the C-interface driver when it is missing. Expects $root, $build, $driver.

require_tools() {
    local tool
    for tool in "$@"; do
        command -v "$tool" >/dev/null || { echo "$tool is missing (scripts/install-deps)" >&2; exit 1; }
    done
}

build_driver() {
    [[ -x "$driver" ]] && return
    [[ -f "$build/CMakeCache.txt" ]] || cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
    cmake --build "$build" --target "$(basename "$driver")" >/dev/null
}

# Wall time in microseconds of one run of a command, whatever it exits with.
once_us() {
    local s e
    s=$(date +%s%N)
    "$@" >/dev/null 2>&1 || true
    e=$(date +%s%N)
    echo $(((e - s) / 1000))
}

# The median of the numbers on standard input, one a line.
median() { sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }
