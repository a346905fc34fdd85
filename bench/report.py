#!/usr/bin/env python3
"""The benchmark report of tools/bench.sh: reads the folder it filled (bench_*.json from Google
Benchmark with repetitions, sim.txt with the simulator's run times, load.txt with load samples,
meta.txt) and prints Markdown: the conditions, the speed goals with what was measured, and every
benchmark's median. Ratios are taken between results of the same run."""
import json
import os
import statistics
import sys

UNIT = {"ns": 1e-9, "us": 1e-6, "ms": 1e-3, "s": 1.0}


def load_runs(folder):
    """{program: {benchmark: {"median": seconds, "cv": fraction, counters...}}}"""
    runs = {}
    for f in sorted(os.listdir(folder)):
        if not (f.startswith("bench_") and f.endswith(".json")):
            continue
        data = json.load(open(os.path.join(folder, f)))
        table = runs.setdefault(f[: -len(".json")], {})
        for b in data["benchmarks"]:
            if b.get("run_type") != "aggregate":
                continue
            name = b["run_name"]
            entry = table.setdefault(name, {})
            entry["order"] = (b.get("family_index", 0), b.get("per_family_instance_index", 0))
            kind = b["aggregate_name"]
            if kind == "median":
                entry["median"] = b["real_time"] * UNIT[b["time_unit"]]
                for key in ("allocations", "instances"):
                    if key in b:
                        entry[key] = b[key]
            elif kind == "cv":
                entry["cv"] = b["real_time"]
        # Repetitions run interleaved in random order: list each program's benchmarks in the
        # order they are registered in, whatever order they ran in.
        runs[f[: -len(".json")]] = dict(sorted(table.items(), key=lambda item: item[1]["order"]))
    return runs


def meta(folder):
    m = {}
    for line in open(os.path.join(folder, "meta.txt")):
        key, _, value = line.strip().partition(" ")
        m[key] = value
    return m


def processor_lines(folder, name):
    """(program, processor, probe ms before, slowest processor's probe ms, probe ms after) per line."""
    path = os.path.join(folder, name)
    if not os.path.exists(path):
        return []
    lines = []
    for line in open(path):
        program, cpu, before, slowest, after = line.split()
        lines.append((program, int(cpu), float(before) / 1e3, float(slowest) / 1e3, float(after) / 1e3))
    return lines


def fmt_time(seconds):
    if seconds < 1e-6:
        return f"{seconds * 1e9:.1f} ns"
    if seconds < 1e-3:
        return f"{seconds * 1e6:.2f} µs"
    if seconds < 1:
        return f"{seconds * 1e3:.2f} ms"
    return f"{seconds:.3f} s"


def main():
    folder = sys.argv[1]
    m = meta(folder)
    runs = load_runs(folder)
    loads = []
    if os.path.exists(os.path.join(folder, "load.txt")):
        loads = [float(x) for x in open(os.path.join(folder, "load.txt")) if x.strip()]
    sim = {"pictures": [], "plain": []}
    if os.path.exists(os.path.join(folder, "sim.txt")):
        for line in open(os.path.join(folder, "sim.txt")):
            kind, value = line.split()
            sim[kind].append(float(value))

    print(f"Measured {m.get('date', '?')} at commit {m.get('commit', '?')} on {m.get('cpu', '?')}, "
          f"{m.get('cores', '?')} cores shared with other work; {m.get('compiler', '?')}, Release (the `bench` "
          f"preset); medians of {m.get('reps', '?')} repetitions, each ratio from results of the same run.")
    procs = processor_lines(folder, "processors.txt")
    if procs:
        fast = [p[2] for p in procs]
        slow = [p[3] for p in procs]
        print(f"Each timed program ran on one processor, the one where a fixed loop ran fastest just before it "
              f"(`bench/core_probe`: {min(fast):.2f} to {max(fast):.2f} ms there, {min(slow):.2f} to {max(slow):.2f} ms "
              f"on the slowest processor); each benchmark warmed up for 0.5 s, then repetitions of 0.1 s (0.5 s for "
              f"the image readers). The same loop on the same processor right after each program: "
              + ", ".join(f"{p[0]} {p[4]:.2f} ms" for p in procs) + ".")
    reruns = processor_lines(folder, "reruns.txt")
    if reruns:
        print("Run again on a newly chosen processor, as the loop ran over 1.5 times as long after the run as "
              "before it: " + ", ".join(f"{p[0]} (processor {p[1]}: {p[2]:.2f} ms before, {p[4]:.2f} ms after)"
                                        for p in reruns) + ".")
    if loads:
        print(f"1-minute load average while it ran: min {min(loads):.1f}, median {statistics.median(loads):.1f}, "
              f"max {max(loads):.1f} ({len(loads)} samples, every 2 s).")
    print()

    goals = []  # (goal, measured text, target text, met)
    tex = runs.get("bench_textures", {})
    readers = {}
    order = []
    for name, e in tex.items():
        image, reader = name.split("/")[:2]
        if image not in readers:
            readers[image] = {}
            order.append(image)
        readers[image][reader] = e["median"]
    peers_all = ["libspng", "libpng", "libjpeg-turbo", "stb_image"]
    for image in order:
        t = readers[image]
        ours = t.get("ours")
        peers = [t[p] for p in peers_all if p in t]
        if image.endswith(".png") and ours and peers:
            ratio = min(peers) / ours
            goals.append((f"PNG {image}: fastest peer / ours", f"{ratio:.2f}", "≥ 1.5", ratio >= 1.5))
        if (image.endswith(".bmp") or image.endswith(".tga")) and ours and "memcpy" in t:
            ratio = ours / t["memcpy"]
            goals.append((f"{image}: ours / memcpy", f"{ratio:.2f}", "≤ 2", ratio <= 2))

    tick = runs.get("bench_tick", {}).get("BM_SteadyTick")
    if tick:
        allocs = tick.get("allocations", 0)
        alone = runs.get("bench_tick", {}).get("BM_SimulatedPlatformTickAlone")
        alone_text = f" (the simulated loader's clock and key table flip alone: {fmt_time(alone['median'])})" if alone else ""
        goals.append(("steady tick", f"{fmt_time(tick['median'])}, {allocs:g} allocations{alone_text}", "< 50 ns, 0",
                      tick["median"] < 50e-9 and allocs == 0))
    for name, e in runs.get("bench_frame", {}).items():
        if not name.startswith("BM_SteadyFrameBothTies"):
            continue
        allocs = e.get("allocations", 0)
        peds = name.split("peds:")[-1] if "peds:" in name else "?"
        goals.append((f"steady frame, both ties, {peds} peds near the player",
                      f"{fmt_time(e['median'])}, {allocs:g} allocations", "< 1 µs, 0",
                      e["median"] < 1e-6 and allocs == 0))
    rebuilds = {n: e for n, e in runs.get("bench_mesh", {}).items() if n.startswith("BM_Rebuild")}
    if rebuilds:
        worst_name, worst = max(rebuilds.items(), key=lambda kv: kv[1]["median"])
        allocs = worst.get("allocations")
        alloc_text = f", {allocs:g} allocations" if allocs is not None else ""
        goals.append((f"largest rebuild (fabric + mesh + GLB), slowest pattern ({worst_name})",
                      f"{fmt_time(worst['median'])}{alloc_text}", "< 25 µs", worst["median"] < 25e-6))
    if sim["pictures"]:
        with_pictures = statistics.median(sim["pictures"])
        plain = statistics.median(sim["plain"]) if sim["plain"] else None
        ratio = f" ({with_pictures / plain:.2f} × the picture-free run, {plain:.3f} s)" if plain else ""
        goals.append(("`korvex-sim run sim/scenario/wardrobe.scn`", f"{with_pictures:.3f} s{ratio}", "< 0.4 s",
                      with_pictures < 0.4))

    print("| goal | measured | target | met |")
    print("|---|---:|---:|---|")
    for goal, measured, target, met in goals:
        print(f"| {goal} | {measured} | {target} | {'yes' if met else '**no**'} |")
    print()

    counts_path = os.path.join(folder, "instructions.txt")
    if os.path.exists(counts_path):
        print("Instructions per call, counted by callgrind (independent of the load; the start and "
              "the warm-up frames left out):")
        print()
        print("| what | instructions |")
        print("|---|---:|")
        for line in open(counts_path):
            what, count = line.split()
            print(f"| {what} | {int(count):,} |")
        print()

    if order:
        print("Image readers, 2048 x 2048 to RGBA8 (ms):")
        print()
        print("| image | ours | " + " | ".join(peers_all) + " | memcpy | fastest peer / ours | ours / memcpy |")
        print("|---|---:|" + "---:|" * len(peers_all) + "---:|---:|---:|")
        for image in order:
            t = readers[image]
            ours = t.get("ours")
            cells = [f"{t[p] * 1e3:.2f}" if p in t else "" for p in peers_all]
            peers = [t[p] for p in peers_all if p in t]
            speed = f"{min(peers) / ours:.2f}" if ours and peers else ""
            ceiling = f"{ours / t['memcpy']:.2f}" if ours and "memcpy" in t else ""
            memcpy = f"{t['memcpy'] * 1e3:.2f}" if "memcpy" in t else ""
            print(f"| {image} | {ours * 1e3:.2f} | " + " | ".join(cells) + f" | {memcpy} | {speed} | {ceiling} |")
        print()

    others = [(p, n, e) for p, table in runs.items() if p != "bench_textures" for n, e in table.items()]
    if others:
        print("Every other benchmark:")
        print()
        print("| program | benchmark | median | spread (cv) | allocations |")
        print("|---|---|---:|---:|---:|")
        for program, name, e in others:
            cv = f"{e['cv'] * 100:.1f}%" if "cv" in e else ""
            allocs = f"{e['allocations']:g}" if "allocations" in e else ""
            print(f"| {program} | {name} | {fmt_time(e['median'])} | {cv} | {allocs} |")
        print()


if __name__ == "__main__":
    main()
