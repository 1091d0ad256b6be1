#!/usr/bin/env python3
"""Checks the include layers of the tree; docs/architecture.md explains the rule and the order.

- An engine folder includes only its own layer and the layers below it (foundation includes
  nothing but itself; the public ZI_ headers include nothing but each other).
- host/ includes only the engine's public headers (engine/public), besides its own
  headers and the stand-in interfaces of the platform.
- The stand-ins in platform/ include no product code.

Upward includes that are known and not yet removed are listed in KNOWN_UPWARD below; the
check fails on any other one, and on a listed one that is gone (so the list only shrinks).
Usage: check-layers.py [source root]; exits 1 and names each file and include that breaks it.
"""
import os
import re
import sys

# Bottom to top. "public" is engine/public: the boundary's declarations, which every
# layer may use for the host's types and error codes.
ENGINE_LAYERS = ["public", "foundation", "render", "script", "net", "media", "core", "platform"]
RANK = {name: rank for rank, name in enumerate(ENGINE_LAYERS)}

# The core's rooms, bottom to top, each a folder of engine/core ("" is the core's own folder,
# the player). Rooms named in one group share a rank and may call each other; a room reaches
# the rooms above it only through a seam it declares and they implement.
CORE_ROOMS = [
    ["swf"],  # the readers: SParser, shape, morph and text records, header checks, JPEG glue
    ["vm"],  # the script machine: interpreter, handlers, contexts, queues; ScriptMachineHost above it
    # the stage: placed objects, text fields and focus; they reach the player only through
    # DisplayHost (core/display/DisplayHost.h) and TextFieldHost (core/text/TextFieldHost.h)
    ["display", "text", "navigation"],
    ["stream", ""],  # the player, its pieces and the NetStream room
    ["natives", "extensions"],  # the built-in and host extension classes, above the player's NativeLibrary seam
]
CORE_RANK = {room: rank for rank, group in enumerate(CORE_ROOMS) for room in group}
PRODUCT_ROOTS = ["engine", "host", "source", "audioserver", "tools"]
SOURCE_SUFFIXES = (".h", ".hpp", ".c", ".cc", ".cpp")
INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"', re.M)

# Upward includes still waiting for a narrow interface of their own: "file -> include".
KNOWN_UPWARD = set()


def source_files(root, folder):
    for directory, _, names in os.walk(os.path.join(root, folder)):
        for name in sorted(names):
            if name.endswith(SOURCE_SUFFIXES):
                yield os.path.join(directory, name)


def includes(path):
    with open(path, encoding="utf-8", errors="replace") as f:
        return INCLUDE.findall(f.read())


def core_room(path_in_core):
    """The room of a path below engine/core ("vm/ActionRun.h" is in "vm", "CorePlayer.h" in "")."""
    first = path_in_core.split("/")[0]
    return first if "/" in path_in_core and first in CORE_RANK else ""


def engine_layer_of_file(relative):
    parts = relative.split("/")
    if parts[1] == "public":
        return "public"
    return parts[1]


def engine_layer_of_include(include, including_layer):
    if include.startswith("public/"):
        return "public"
    first = include.split("/")[0]
    if first in RANK:
        return first
    # A bare name inside the public headers is a sibling public header.
    if including_layer == "public" and "/" not in include:
        return "public"
    return None


def check_engine(root, failures, seen_debts):
    for path in source_files(root, "engine"):
        relative = os.path.relpath(path, root)
        layer = engine_layer_of_file(relative)
        if layer not in RANK:
            continue
        for include in includes(path):
            target = engine_layer_of_include(include, layer)
            if target is None:
                continue
            allowed = target == layer if layer in ("foundation", "public") else RANK[target] <= RANK[layer]
            from_name, to_name = layer, target
            if allowed and layer == "core" and target == "core":
                own = core_room(relative[len("engine/core/"):])
                reached = core_room(include[len("core/"):])
                if CORE_RANK[reached] > CORE_RANK[own]:
                    allowed = False
                    from_name, to_name = f"core/{own or '(player)'}", f"core/{reached or '(player)'}"
            if allowed:
                continue
            entry = f"{relative} -> {include}"
            if entry in KNOWN_UPWARD:
                seen_debts.add(entry)
                continue
            failures.append(f"{relative}: includes {include}, of layer {to_name} above {from_name}")


def resolve(root, path, include, search_dirs):
    """The file an include names, relative to the root, or None when it is not in the tree."""
    for directory in [os.path.dirname(path)] + search_dirs:
        candidate = os.path.normpath(os.path.join(directory, include))
        if os.path.isfile(candidate):
            return os.path.relpath(candidate, root)
    return None


def include_dirs(root, folder):
    found = []
    for directory, subdirs, _ in os.walk(os.path.join(root, folder)):
        if os.path.basename(directory) == "include":
            found.append(directory)
    return found


def check_host(root, failures):
    public = os.path.join(root, "engine", "public")
    search = [os.path.join(root, "host")] + include_dirs(root, "host") + include_dirs(root, "platform") + [public]
    for path in source_files(root, "host"):
        relative = os.path.relpath(path, root)
        for include in includes(path):
            target = resolve(root, path, include, search)
            if target is None and include.split("/")[0] in RANK:
                target = os.path.join("engine", include)
            if target is None or not target.startswith("engine/"):
                continue
            if not target.startswith("engine/public/"):
                failures.append(f"{relative}: includes {include}, an engine header that is not public")


def check_stand_ins(root, failures):
    search = include_dirs(root, "platform")
    product_search = [os.path.join(root, "engine"), os.path.join(root, "engine", "public")]
    product_search += [os.path.join(root, "host")] + include_dirs(root, "host")
    for path in source_files(root, "platform"):
        relative = os.path.relpath(path, root)
        for include in includes(path):
            if resolve(root, path, include, search):
                continue
            target = resolve(root, path, include, product_search)
            if target and target.split("/")[0] in PRODUCT_ROOTS:
                failures.append(f"{relative}: includes {include}, product code ({target})")


def main():
    root = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), ".."))
    failures = []
    seen_debts = set()
    check_engine(root, failures, seen_debts)
    check_host(root, failures)
    check_stand_ins(root, failures)
    for entry in sorted(KNOWN_UPWARD - seen_debts):
        failures.append(f"{entry}: listed as a known upward include but no longer there; remove it from the list")
    for failure in failures:
        print(failure)
    if failures:
        print(f"layer check: {len(failures)} problem(s); the order is {' < '.join(ENGINE_LAYERS)}")
        return 1
    print(f"layer check: passed ({len(KNOWN_UPWARD)} known upward includes remain)")
    return 0


if __name__ == "__main__":
    sys.exit(main())
