# Sourced by the fuzz scripts. `fuzz_build FOLDER TARGET...` configures the fuzz build tree in
# FOLDER (VARN_FUZZ=ON, with the newest clang of version 16 or later) and builds the targets; the
# output goes to FOLDER/build.log and is shown when something fails. Both fuzz scripts may share one
# tree, and CTest may run them side by side: one builds in it at a time.
fuzz_build() {
    local build=$1
    shift
    local root compiler="" candidate major
    root=$(cd "$(dirname "${BASH_SOURCE[0]}")/../../.." && pwd)
    for candidate in clang++-19 clang++-18 clang++-17 clang++-16 clang++; do
        if command -v "$candidate" >/dev/null 2>&1; then
            major=$("$candidate" -dumpversion | cut -d. -f1)
            if ((major >= 16)); then
                compiler=$candidate
                break
            fi
        fi
    done
    if [[ -z $compiler ]]; then
        echo "clang 16 or newer is needed for the fuzz build (scripts/install-deps.sh installs it)" >&2
        return 1
    fi
    mkdir -p "$build"
    (
        flock 9
        if ! { cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVARN_FUZZ=ON \
            -DCMAKE_CXX_COMPILER="$compiler" -DCMAKE_C_COMPILER="${compiler/clang++/clang}" &&
            cmake --build "$build" --parallel 2 --target "$@"; } >"$build/build.log" 2>&1; then
            cat "$build/build.log" >&2
            exit 1
        fi
    ) 9>"$build/build.lock"
}

# The stack traces of findings name functions and lines when a symbolizer is at hand.
if [[ -z ${ASAN_SYMBOLIZER_PATH:-} ]] && command -v llvm-symbolizer >/dev/null 2>&1; then
    ASAN_SYMBOLIZER_PATH=$(command -v llvm-symbolizer)
    export ASAN_SYMBOLIZER_PATH
fi
