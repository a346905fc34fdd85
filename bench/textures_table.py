#!/usr/bin/env python3
"""Turns bench_textures --benchmark_format=json output into the Markdown table of bench/README.md:
per image, each reader's time, its ratio to ours, and ours against the fastest peer and memcpy."""
import json
import sys

runs = json.load(open(sys.argv[1]))["benchmarks"]
rows = {}
order = []
for r in runs:
    if r.get("run_type") == "aggregate" and r.get("aggregate_name") != "median":
        continue
    name = r["run_name"] if "run_name" in r else r["name"]
    image, reader = name.split("/")[:2]
    if image not in rows:
        rows[image] = {}
        order.append(image)
    rows[image][reader] = r["real_time"]  # milliseconds

peers_all = ["libspng", "libpng", "libjpeg-turbo", "stb_image"]
print("| image | ours (ms) | " + " | ".join(p + " (ms)" for p in peers_all) + " | memcpy (ms) | fastest peer / ours | ours / memcpy |")
print("|---|---:|" + "---:|" * len(peers_all) + "---:|---:|---:|")
for image in order:
    t = rows[image]
    ours = t.get("ours")
    cells = [f"{t[p]:.2f}" if p in t else "" for p in peers_all]
    peers = [t[p] for p in peers_all if p in t]
    fastest = min(peers) if peers else None
    speed = f"{fastest / ours:.2f}" if ours and fastest else ""
    ceiling = f"{ours / t['memcpy']:.1f}" if ours and "memcpy" in t else ""
    print(f"| {image} | {ours:.2f} | " + " | ".join(cells) + f" | {t.get('memcpy', 0):.2f} | {speed} | {ceiling} |")
