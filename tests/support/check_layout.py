#!/usr/bin/env python3
"""The Linux target's layout: one folder (room) per concern under platform/host, each with
one entry header named after it (terminal/terminal.h), which is all that other rooms
include of it, and includes that run one way, between files and between rooms alike.

usage: check_layout.py [PROJECT_ROOT]; prints each fault and exits 1, or exits 0."""
import pathlib
import re
import sys

INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"', re.M)


def includes(path, root):
    """Project files that `path` includes, as paths relative to the project root."""
    found = []
    for name in INCLUDE.findall(path.read_text(errors="replace")):
        target = root / name
        if not target.exists():
            target = path.parent / name
        if target.exists():
            found.append(target.resolve().relative_to(root).as_posix())
    return found


def cycle_in(graph):
    """One cycle of the directed graph, as a list of nodes, or None."""
    state = {}

    def visit(node, trail):
        state[node] = "open"
        trail.append(node)
        for nxt in sorted(graph.get(node, ())):
            if state.get(nxt) == "open":
                return trail[trail.index(nxt):] + [nxt]
            if nxt not in state:
                found = visit(nxt, trail)
                if found:
                    return found
        state[node] = "done"
        trail.pop()
        return None

    for node in sorted(graph):
        if node not in state:
            found = visit(node, [])
            if found:
                return found
    return None


def faults(root):
    host = root / "platform" / "host"
    files = sorted(p for p in host.rglob("*") if p.suffix in (".cpp", ".h"))
    problems = []
    file_graph = {}
    room_graph = {}
    for path in files:
        rel = path.relative_to(root).as_posix()
        parts = path.relative_to(host).parts
        if len(parts) == 1:
            if path.name != "zemrath_target.h":
                problems.append(f"{rel}: outside every room")
            continue
        room = parts[0]
        if path.name.startswith("host_"):
            problems.append(f"{rel}: the folder already says host")
        file_graph[rel] = set()
        for target in includes(path, root):
            if not target.startswith("platform/host/"):
                continue
            file_graph[rel].add(target)
            target_parts = target.split("/")[2:]
            if len(target_parts) < 2 or target_parts[0] == room:
                continue
            other = target_parts[0]
            room_graph.setdefault(room, set()).add(other)
            if target_parts[1] != f"{other}.h":
                problems.append(f"{rel}: includes {target}, not the entry header {other}/{other}.h")
    for room in sorted(p.name for p in host.iterdir() if p.is_dir()):
        if not (host / room / f"{room}.h").exists() and room != "main":
            problems.append(f"platform/host/{room}: no entry header {room}.h")
    for graph, kind in ((file_graph, "files"), (room_graph, "rooms")):
        cycle = cycle_in(graph)
        if cycle:
            problems.append(f"include cycle between {kind}: " + " -> ".join(cycle))
    return problems


def main():
    root = pathlib.Path(sys.argv[1] if len(sys.argv) > 1 else ".").resolve()
    problems = faults(root)
    for problem in problems:
        print(problem)
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
