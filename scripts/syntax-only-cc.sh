#!/usr/bin/env bash
# Compiler and linker launcher of the compile check: a source file is compiled for its diagnostics
# only (-fsyntax-only: parsing, templates and warnings, no code generation) and its object is left
# empty; a link (which the build graph asks for where a target waits for a module) only leaves its
# output empty. Precompiled headers are made as usual. Only with VIREO_SYNTAX_ONLY=1; otherwise the
# command runs as it is (the check builds the programs that write generated sources that way).
if [ "${VIREO_SYNTAX_ONLY:-0}" != 1 ]; then exec "$@"; fi
out=""
args=("$@")
for ((i = 0; i < ${#args[@]}; i++)); do
  if [ "${args[i]}" = "-o" ]; then out="${args[i + 1]}"; fi
done
compiles=0
for arg in "$@"; do
  if [ "$arg" = "-c" ]; then compiles=1; fi
done
case "$out" in
  *.gch | *.pch) exec "$@" ;;
esac
if [ "$compiles" = 1 ]; then
  "$@" -fsyntax-only && : > "$out"
else
  : > "$out"
fi
