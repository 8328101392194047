#!/usr/bin/env bash
# check-headless-program.sh PROGRAM: fails when the program holds a symbol of
# the framework's screen half (a component or a look-and-feel class): the
# engine's own test programs link the engine alone (tests/CMakeLists.txt).
set -uo pipefail
program=$1

if ! symbols=$(nm -C "$program"); then
  echo "cannot read the symbols of $program"
  exit 1
fi

found=$(grep -E 'juce::(Component|LookAndFeel)' <<<"$symbols")

if [ -n "$found" ]; then
  echo "$program links the screen half ($(wc -l <<<"$found") symbols), for example:"
  head -5 <<<"$found"
  exit 1
fi

echo "$program: no symbol of juce::Component or juce::LookAndFeel"
