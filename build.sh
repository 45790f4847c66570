#!/usr/bin/env bash
# One entry point for a fresh Debian machine: installs what is missing, builds, then runs, tests,
# benchmarks, fuzzes or packages.
# Usage: ./build.sh run | test | asan | bench [BENCHMARK_OPTIONS] | fuzz | package | screenshots [DATA_FOLDER]
set -euo pipefail
cd "$(dirname "$0")"

packages=(cmake ninja-build g++ qt6-base-dev qt6-charts-dev libqt6opengl6-dev qt6-qpa-plugins libgl-dev libgtest-dev
          libbenchmark-dev libxtst-dev xvfb xauth x11-utils xdotool openbox fonts-dejavu-core fonts-dejavu-extra
          imagemagick qt6-gtk-platformtheme clang libclang-rt-14-dev clang-format dpkg-dev desktop-file-utils appstream
          python3 bash-completion lintian poppler-utils qt6-translations-l10n
          dbus-daemon dbus-bin dunst python3-icalendar man-db)

install_missing() {
    local missing=()
    for p in "${packages[@]}"; do
        dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'ok installed' || missing+=("$p")
    done
    [ ${#missing[@]} -eq 0 ] && return
    local sudo=""
    [ "$(id -u)" -eq 0 ] || sudo="sudo"
    $sudo apt-get update -qq
    DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
}

configure() {  # $1: build folder, $2: build type, rest: extra cmake options
    local dir=$1 type=$2
    shift 2
    cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE="$type" "$@" >/dev/null
}

configure_and_build() {
    configure "$@"
    cmake --build "$1" -j "$(nproc)"
}

# The window and store tests again under AddressSanitizer and UndefinedBehaviorSanitizer.
sanitized_tests() {
    configure_and_build build-asan Debug -DKORVANTA_SANITIZE=ON
    ASAN_OPTIONS=detect_leaks=1 LSAN_OPTIONS="suppressions=$PWD/tests/lsan.supp:print_suppressions=0" \
        ctest --test-dir build-asan --output-on-failure -E 'StartsUnderXvfb|ReliabilityTest|FuzzCorpus'
}

command=${1:-}
case "$command" in
    run)
        install_missing
        configure build RelWithDebInfo
        cmake --build build --target Korvanta
        exec build/korvanta # the launcher: the data folder, as the installed program has it
        ;;
    test)
        install_missing
        configure_and_build build RelWithDebInfo
        ctest --test-dir build --output-on-failure
        ;;
    asan)
        install_missing
        sanitized_tests
        ;;
    fuzz)
        install_missing
        configure build-fuzz RelWithDebInfo -DKORVANTA_FUZZ=ON -DCMAKE_CXX_COMPILER=clang++
        for target in record catalogue files import; do
            cmake --build build-fuzz --target "fuzz_$target"
            corpus="$PWD/tests/fuzz/corpus/$target" # the files target works in a folder of its own
            found=$(mktemp -d)
            # Dates and small letters follow the locale: half the time in the plain one, half in Bulgarian.
            for locale in C.UTF-8 bg_BG.UTF-8; do
                LC_ALL=$locale build-fuzz/fuzz_$target -max_total_time="$(( ${FUZZ_SECONDS:-60} / 2 ))" \
                    -print_final_stats=1 "$found" "$corpus"
            done
            build-fuzz/fuzz_$target -merge=1 "$corpus" "$found"
            rm -rf "$found"
        done
        ;;
    bench)
        install_missing
        configure build-release Release -DKORVANTA_BENCH=ON
        cmake --build build-release --target korvanta_bench
        LC_ALL=bg_BG.UTF-8 LANG=bg_BG.UTF-8 QT_QPA_PLATFORM=offscreen build-release/korvanta_bench "${@:2}"
        ;;
    package)
        install_missing
        configure build-package Release -DCMAKE_INSTALL_PREFIX=/usr
        cmake --build build-package --target Korvanta KorvantaTool korvanta_tool_reference
        (cd build-package && cpack -G DEB)
        ls build-package/*.deb
        ;;
    screenshots)
        install_missing
        configure_and_build build RelWithDebInfo
        tools/screenshot.sh build screenshots "${2:-}"
        ;;
    *)
        echo "usage: $0 run | test | asan | bench [BENCHMARK_OPTIONS] | fuzz | package | screenshots [DATA_FOLDER]" >&2
        exit 2
        ;;
esac
