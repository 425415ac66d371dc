#!/usr/bin/env python3
"""Prints the walk benchmark's table from the files bench/run.sh leaves: the mean time of
every command with its ratios to du and gdu from the same run, its peak memory, and
zemrath's system calls per entry; then the goals, met or not.

usage: report.py RESULTS_FOLDER TREE...
"""
import datetime
import json
import os
import re
import sys


def read(path):
    with open(path) as opened:
        return opened.read()


def system_calls(path):
    for line in read(path).splitlines():
        fields = line.split()
        if fields and fields[-1] == "total":
            return int(fields[3])
    return 0


def main():
    folder, trees = sys.argv[1], sys.argv[2:]
    print("Walk benchmark, %s, %d processors; mean of the timed runs, warm cache."
          % (datetime.date.today().isoformat(), os.cpu_count()))
    print()
    print("| tree | command | mean s | ± s | ÷ du | ÷ gdu | peak RSS MB |")
    print("|---|---|---|---|---|---|---|")
    goals = []
    for tree in trees:
        results = json.load(open(os.path.join(folder, tree + ".json")))["results"]
        means = {r["command"]: r["mean"] for r in results}
        rss = {}
        position = 0
        while os.path.exists(os.path.join(folder, "%s.name.%d" % (tree, position))):
            name = read(os.path.join(folder, "%s.name.%d" % (tree, position))).strip()
            figures = re.findall(r"\d+", read(os.path.join(folder, "%s.rss.%d" % (tree,
                                                                                position))))
            rss[name] = int(figures[-1]) / 1024 if figures else float("nan")
            position += 1
        du, gdu = means["du -sx"], means["gdu -n -p -x"]
        for result in results:
            command = result["command"]
            print("| %s | %s | %.3f | %.3f | %.2f | %.2f | %.1f |"
                  % (tree, command, result["mean"], result["stddev"] or 0,
                     result["mean"] / du, result["mean"] / gdu, rss.get(command, float("nan"))))
        entries = int(read(os.path.join(folder, tree + ".entries")))
        calls = system_calls(os.path.join(folder, tree + ".strace"))
        calls_one = system_calls(os.path.join(folder, tree + ".strace1"))
        calls_eight = system_calls(os.path.join(folder, tree + ".strace8"))
        print("| %s | system calls per entry (%d entries) | default %.3f | 1 thread %.3f "
              "| 8 threads %.3f | | |" % (tree, entries, calls / max(entries, 1),
                                        calls_one / max(entries, 1),
                                        calls_eight / max(entries, 1)))

        fastest = min(means["zemrath"], means["zemrath 8 threads"])
        zemrath_rss = max(rss.get(c, 0) for c in means if c.startswith("zemrath"))
        goals.append(("%s: peak RSS of zemrath <= 16 MB" % tree, zemrath_rss <= 16,
                      "%.1f MB" % zemrath_rss))
        if tree in ("wide200k", "usr"):
            for name, mean in (("default", means["zemrath"]),
                               ("8 threads", means["zemrath 8 threads"])):
                goals.append(("%s: zemrath (%s) <= 0.5 x gdu" % (tree, name), mean <= 0.5 * gdu,
                              "%.2f" % (mean / gdu)))
                goals.append(("%s: zemrath (%s) <= 0.2 x du" % (tree, name), mean <= 0.2 * du,
                              "%.2f" % (mean / du)))
        if tree == "wide200k":
            goals.append(("wide200k: <= 1.40 system calls per entry, 1 thread",
                          calls_one / entries <= 1.40, "%.3f" % (calls_one / entries)))
        if tree == "flat1m":
            goals.append(("flat1m: fastest zemrath <= 0.6 x du", fastest <= 0.6 * du,
                          "%.2f" % (fastest / du)))
            ncdu = means["ncdu -o /dev/null -x"]
            goals.append(("flat1m: fastest zemrath no slower than ncdu", fastest <= ncdu,
                          "%.2f" % (fastest / ncdu)))
        if tree == "chain2k":
            ratio = means["zemrath /s"] / means["zemrath"]
            goals.append(("chain2k: /s <= 1.5 x without", ratio <= 1.5, "%.2f" % ratio))
        if tree == "tiny":
            goals.append(("tiny: a 3-file directory under 30 ms", means["zemrath"] < 0.030,
                          "%.1f ms" % (means["zemrath"] * 1000)))
    print()
    for goal, met, figure in goals:
        print("- %s: %s (%s)" % (goal, "met" if met else "MISSED", figure))


if __name__ == "__main__":
    main()
