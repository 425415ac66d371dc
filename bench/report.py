#!/usr/bin/env python3
"""Prints the walk benchmark's tables from the files bench/run.sh leaves: the mean time of
every command (the median of its runs) with its ratios to the floor, du, gdu and ncdu from the same run, its peak
memory and zemrath's system calls per entry; the cold runs with their ratio to the cold
floor; then the goals, met or not.

usage: report.py RESULTS_FOLDER TREE...
"""
import datetime
import json
import os
import re
import statistics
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


def timings(folder, stem):
    """Every command's runs from all rounds of one measurement (stem.roundN.json), with
    their median and spread; in the order of the first round."""
    commands = {}
    rounds = sorted(name for name in os.listdir(folder)
                    if re.fullmatch(re.escape(stem) + r"\.round\d+\.json", name))
    for name in rounds:
        for result in json.load(open(os.path.join(folder, name)))["results"]:
            commands.setdefault(result["command"], []).extend(result["times"])
    return [{"command": command, "median": statistics.median(times),
             "stddev": statistics.stdev(times) if len(times) > 1 else 0.0}
            for command, times in commands.items()]


def peak_memory(folder, tree):
    rss = {}
    position = 0
    while os.path.exists(os.path.join(folder, "%s.name.%d" % (tree, position))):
        name = read(os.path.join(folder, "%s.name.%d" % (tree, position))).strip()
        figures = re.findall(r"\d+", read(os.path.join(folder, "%s.rss.%d" % (tree, position))))
        rss[name] = int(figures[-1]) / 1024 if figures else float("nan")
        position += 1
    return rss


def tree_goals(tree, means, cold, rss, calls_one, same):
    zemrath, floor = means["zemrath"], means["floor"]
    du, gdu = means["du -sx"], means["gdu -n -p -x"]
    goals = [("default <= 1.25 x floor, warm", zemrath <= 1.25 * floor, zemrath / floor)]
    if cold:
        goals.append(("default <= 1.1 x floor, cold", cold["zemrath"] <= 1.1 * cold["floor"],
                      cold["zemrath"] / cold["floor"]))
    if tree in ("source", "modules", "usr"):
        goals.append(("default <= 0.5 x gdu", zemrath <= 0.5 * gdu, zemrath / gdu))
        goals.append(("default <= 0.25 x du", zemrath <= 0.25 * du, zemrath / du))
    if tree == "source":
        speedup = means["zemrath 1 thread"] / means["zemrath 8 threads"]
        goals.append(("1 thread / 8 threads >= 5", speedup >= 5, speedup))
    goals.append(("/s <= 1.2 x without", means["zemrath /s"] <= 1.2 * zemrath,
                  means["zemrath /s"] / zemrath))
    if tree == "chain4k":
        goals.append(("default no slower than 1 thread", zemrath <= means["zemrath 1 thread"],
                      zemrath / means["zemrath 1 thread"]))
    memory = max(rss.get(c, 0) for c in means if c.startswith("zemrath"))
    goals.append(("peak RSS of zemrath <= 16 MB", memory <= 16, "%.1f MB" % memory))
    goals.append(("listing the same at 1, 3, 8 and default threads", same, ""))
    # Kept from earlier work on the walk.
    if tree == "wide200k":
        goals.append(("default <= 0.5 x gdu", zemrath <= 0.5 * gdu, zemrath / gdu))
        goals.append(("default <= 0.2 x du", zemrath <= 0.2 * du, zemrath / du))
        goals.append(("<= 1.40 system calls per entry, 1 thread", calls_one <= 1.40, calls_one))
    if tree == "flat1m":
        fastest = min(zemrath, means["zemrath 8 threads"])
        ncdu = means["ncdu -o /dev/null -x"]
        goals.append(("fastest zemrath <= 0.6 x du", fastest <= 0.6 * du, fastest / du))
        goals.append(("fastest zemrath no slower than ncdu", fastest <= ncdu, fastest / ncdu))
    if tree == "tiny":
        goals.append(("a 3-file directory under 30 ms", zemrath < 0.030,
                      "%.1f ms" % (zemrath * 1000)))
    return goals


def main():
    folder, trees = sys.argv[1], sys.argv[2:]
    images = read(os.path.join(folder, "mode")).strip() == "images"
    print("Walk benchmark, %s, %d processors used of %d; median of the timed runs; %s."
          % (datetime.date.today().isoformat(), int(read(os.path.join(folder, "processors"))),
             os.cpu_count(),
             "each tree on its own loop-mounted ext4 image" if images
             else "trees in a folder, not on images, no cold runs"))
    print()
    print("| tree | command | median s | ± s | ÷ floor | ÷ du | ÷ gdu | ÷ ncdu | peak RSS MB |")
    print("|---|---|---|---|---|---|---|---|---|")
    goals = []
    colds = []
    for tree in trees:
        results = timings(folder, tree)
        means = {r["command"]: r["median"] for r in results}
        rss = peak_memory(folder, tree)
        peers = [means[name] for name in ("floor", "du -sx", "gdu -n -p -x",
                                          "ncdu -o /dev/null -x")]
        for result in results:
            ratios = " | ".join("%.2f" % (result["median"] / peer) for peer in peers)
            print("| %s | %s | %.3f | %.3f | %s | %.1f |"
                  % (tree, result["command"], result["median"], result["stddev"] or 0, ratios,
                     rss.get(result["command"], float("nan"))))
        entries = max(int(read(os.path.join(folder, tree + ".entries"))), 1)
        calls = [system_calls(os.path.join(folder, tree + suffix)) / entries
                 for suffix in (".strace", ".strace1", ".strace8")]
        print("| %s | system calls per entry (%d entries) | default %.3f | 1 thread %.3f "
              "| 8 threads %.3f | | | | |" % (tree, entries, *calls))

        cold = timings(folder, tree + ".cold")
        cold_means = {r["command"]: r["median"] for r in cold}
        colds += [(tree, r, cold_means["floor"]) for r in cold]
        listings = [read(os.path.join(folder, "%s.listing.%s" % (tree, threads)))
                    for threads in ("1", "3", "8", "default")]
        same = all(listing == listings[0] for listing in listings)
        goals += [(tree, *goal) for goal in tree_goals(tree, means, cold_means, rss, calls[1], same)]
    if colds:
        print()
        print("Cold: each run after unmounting and mounting the tree's image.")
        print()
        print("| tree | command | cold median s | ± s | ÷ floor |")
        print("|---|---|---|---|---|")
        for tree, result, floor in colds:
            print("| %s | %s | %.3f | %.3f | %.2f |" % (tree, result["command"], result["median"],
                                                        result["stddev"] or 0,
                                                        result["median"] / floor))
    print()
    for tree, goal, met, figure in goals:
        figure = "%.2f" % figure if isinstance(figure, float) else figure
        print("- %s: %s: %s%s" % (tree, goal, "met" if met else "MISSED",
                                  " (%s)" % figure if figure else ""))


if __name__ == "__main__":
    main()
