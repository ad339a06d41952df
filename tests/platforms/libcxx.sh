#!/usr/bin/env bash
# The engine and its C++ tests built with clang and libc++, the standard
# library of macOS and the BSDs: a missing #include that libstdc++ forgives
# shows up here, and so does any warning clang gives on the project's own
# sources (engine, tools, tests, and the fuzz and benchmark sources compiled
# without linking), which fail the build.
#
# Usage: libcxx.sh SOURCE_DIR WORK_DIR    Exit 77: skipped.
set -euo pipefail
src=$1; work=$2
if ! echo '#include <version>' | clang++ -stdlib=libc++ -x c++ -fsyntax-only - 2>/dev/null; then
  echo "libcxx: skipped: clang++ and libc++ are not installed (apt-get install clang libc++-14-dev libc++abi-14-dev)"
  exit 77
fi
if [ ! -f /usr/src/googletest/CMakeLists.txt ]; then
  echo "libcxx: skipped: GoogleTest's sources are not installed (apt-get install libgtest-dev)"
  exit 77
fi
cmake -S "$src" -B "$work" -G Ninja -DCMAKE_BUILD_TYPE=Debug \
  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_CXX_FLAGS="-stdlib=libc++" \
  -DCMAKE_EXE_LINKER_FLAGS="-stdlib=libc++" \
  -DZARNEL_GTEST_FROM_SOURCE=ON -DZARNEL_RUST_TESTS=OFF -DZARNEL_PLATFORM_TESTS=OFF \
  -DZARNEL_WERROR=ON >/dev/null
cmake --build "$work" -j "${JOBS:-4}"
# The whole C++ suite except what runs its own builds.
ctest --test-dir "$work" -j "${JOBS:-4}" --output-on-failure -E '^fuzz\.'
