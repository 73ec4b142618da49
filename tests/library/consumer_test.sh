#!/bin/sh
# Installs the built library under a temporary prefix, builds the consumer
# project against it with find_package, and runs it.
#   consumer_test.sh BUILD_DIR CONSUMER_SOURCE [CMAKE ARGUMENTS...]
set -eu
build=$1 source=$2
shift 2
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
cmake --install "$build" --prefix "$scratch/prefix" >/dev/null
test -f "$scratch/prefix/include/slotduel/game_state.h"
# The public headers must stand alone: no private header is installed.
! grep -rq '#include "\(rules\|common\|referee\|channel\)/' "$scratch/prefix/include"
cmake -S "$source" -B "$scratch/build" -G Ninja -DCMAKE_PREFIX_PATH="$scratch/prefix" "$@" >/dev/null
cmake --build "$scratch/build" >/dev/null
"$scratch/build/consumer"
