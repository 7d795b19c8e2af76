#!/bin/sh
# Lists like a check executable, with the names that are hard to carry into a CTest script:
# spaces, a semicolon, brackets, a path, a leading dash, and a benchmark.
if [ "$1" != "--list" ]; then
  echo "expected --list first, got $*" >&2
  exit 2
fi
shift
if [ "$1" = "--only-fail" ]; then
  echo "listing refused" >&2
  exit 3
fi
case " $* " in
  *" --ignored "*)
    printf '%s\n' 'odd::semi;colon: test' '' '1 test, 0 benchmarks'
    exit 0
    ;;
esac
printf '%s\n' \
  'plain::first: test' \
  'src/lib.cpp - align (line 7): test' \
  'odd::semi;colon: test' \
  'odd::[bracket] $x "quote" \back: test' \
  '-leading::dash: test' \
  'benches::relocate: benchmark' \
  'plain::ends_with: test: test' \
  '' \
  "6 tests, 1 benchmark"
