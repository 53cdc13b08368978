"""The Google Benchmark binary of receive (bench/receive_benchmark.cpp): bytes per second."""

import json
import os
import subprocess


def run(executable):
    if not os.access(executable, os.X_OK):
        return None
    output = subprocess.run([executable, "--benchmark_format=json"], check=True, stdout=subprocess.PIPE,
                            stderr=subprocess.DEVNULL, text=True, timeout=600).stdout
    results = {}
    for entry in json.loads(output)["benchmarks"]:
        if entry.get("run_type", "iteration") == "iteration" and "bytes_per_second" in entry:
            results[entry["name"]] = entry["bytes_per_second"]
    return results
