#!/usr/bin/env python3
"""Measures the engine's call cycles at link level.

Each object file of the engine library is a node; an object that references a symbol another
object defines strongly (nm types T, D, B, R, not weak) has an edge to it. The strongly connected
components of that graph (Tarjan) are the groups of objects that reach each other by calls or data:
none of them can be understood, built or tested without the rest. Virtual calls through an
interface leave no reference, so a seam breaks a cycle where a direct call keeps it.

Usage: call-cycles.py [build dir] [--list]   (default build/release; configure it with
  cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release and build the engine first)
Prints the largest cycle of the engine and of the core (objects below engine/core), and with
--list the objects of each.
"""
import os
import subprocess
import sys

OBJECT_DIR = os.path.join("engine", "CMakeFiles", "vireo31_objects.dir")
STRONG = set("TDBRG")


def engine_objects(build, source_root="."):
    """The engine's objects whose source still exists: a build folder keeps the objects of
    sources that were moved or deleted, and those must not count."""
    base = os.path.join(build, OBJECT_DIR)
    for directory, _, names in os.walk(base):
        for name in sorted(names):
            if name.endswith(".o"):
                path = os.path.join(directory, name)
                source = os.path.relpath(path, base)[: -len(".o")]
                if os.path.exists(os.path.join(source_root, "engine", source)) or os.path.exists(
                    os.path.join(build, "engine", source)
                ):
                    yield source, path


def symbols(path):
    out = subprocess.run(["nm", "--defined-only", "-P", path], capture_output=True, text=True, check=True).stdout
    defined = {line.split()[0] for line in out.splitlines() if len(line.split()) >= 2 and line.split()[1] in STRONG}
    out = subprocess.run(["nm", "--undefined-only", "-P", path], capture_output=True, text=True, check=True).stdout
    used = {line.split()[0] for line in out.splitlines() if line.split()}
    return defined, used


def strongly_connected(nodes, edges):
    index, low, on_stack, stack, found = {}, {}, set(), [], []
    counter = [0]

    def visit(root):
        # Iterative Tarjan: the call graph is deep enough to overflow Python's recursion.
        work = [(root, iter(sorted(edges[root])))]
        index[root] = low[root] = counter[0]
        counter[0] += 1
        stack.append(root)
        on_stack.add(root)
        while work:
            node, children = work[-1]
            advanced = False
            for child in children:
                if child not in index:
                    index[child] = low[child] = counter[0]
                    counter[0] += 1
                    stack.append(child)
                    on_stack.add(child)
                    work.append((child, iter(sorted(edges[child]))))
                    advanced = True
                    break
                if child in on_stack:
                    low[node] = min(low[node], index[child])
            if advanced:
                continue
            work.pop()
            if work:
                low[work[-1][0]] = min(low[work[-1][0]], low[node])
            if low[node] == index[node]:
                component = []
                while True:
                    member = stack.pop()
                    on_stack.discard(member)
                    component.append(member)
                    if member == node:
                        break
                found.append(sorted(component))

    for node in sorted(nodes):
        if node not in index:
            visit(node)
    return found


def main():
    args = [a for a in sys.argv[1:] if not a.startswith("--")]
    build = args[0] if args else "build/release"
    listing = "--list" in sys.argv
    objects = dict(engine_objects(build))
    if not objects:
        print(f"no engine objects under {os.path.join(build, OBJECT_DIR)}: build the engine first")
        return 1
    definer, uses = {}, {}
    for name, path in objects.items():
        defined, used = symbols(path)
        uses[name] = used
        for symbol in defined:
            definer.setdefault(symbol, name)
    edges = {name: {definer[s] for s in used if s in definer and definer[s] != name} for name, used in uses.items()}
    components = sorted(strongly_connected(objects, edges), key=len, reverse=True)
    core = {n for n in objects if n.startswith("core/")}
    core_edges = {n: edges[n] & core for n in core}
    core_components = sorted(strongly_connected(core, core_edges), key=len, reverse=True)
    largest = components[0]
    print(f"engine objects: {len(objects)}; largest cycle: {len(largest)} objects "
          f"({len([n for n in largest if n in core])} of them in the core)")
    print(f"core objects: {len(core)}; largest cycle within the core: {len(core_components[0])} objects")
    cycles = [c for c in components if len(c) > 1]
    print("engine cycles by size: " + ", ".join(str(len(c)) for c in cycles))
    if listing:
        for number, component in enumerate(cycles, 1):
            print(f"\ncycle {number} ({len(component)}):")
            for name in component:
                print(f"  {name}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
