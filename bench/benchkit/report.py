"""Medians, ratios against the targets, the printed table and the JSON document."""

import statistics


def median(values):
    values = [value for value in values if value is not None]
    return statistics.median(values) if values else None


def spread(values):
    values = [value for value in values if value is not None]
    return (min(values), max(values)) if values else (None, None)


def summary(rounds, key):
    values = [entry.get(key) for entry in rounds]
    low, high = spread(values)
    return {"median": median(values), "min": low, "max": high,
            "n": len([value for value in values if value is not None])}


def ratio(numerator, denominator):
    if numerator is None or not denominator:
        return None
    return numerator / denominator


def verdict(value, limit, below=True, strict=False):
    if value is None or limit is None:
        return "n/a"
    if strict:
        return "met" if value < limit else "MISSED"
    return "met" if (value <= limit if below else value >= limit) else "MISSED"


def fmt(value, unit="", digits=1):
    if value is None:
        return "—"
    return ("%." + str(digits) + "f%s") % (value, unit)


def fmt_summary(entry, unit="", digits=1, scale=1.0):
    if not entry or entry["median"] is None:
        return "—"
    return "%s [%s–%s]" % (fmt(entry["median"] * scale, unit, digits), fmt(entry["min"] * scale, "", digits),
                           fmt(entry["max"] * scale, "", digits))


def build(shown, stops, receive, contenders, calibration, idle_seconds):
    """shown: {contender name: [round results]}; stops: {mode: [round results]}."""
    keys = ["cold_start_ms", "page_script_ms", "peak_rss_process_kib", "peak_rss_tree_kib", "pss_tree_kib",
            "idle_cpu_ms", "server_main_ms", "server_announce_ms", "announce_to_probe_ms", "probe_to_page_ms",
            "process_count", "server_python_start_ms"]
    summaries = {name: {key: summary(rounds, key) for key in keys} for name, rounds in shown.items()}
    stop_keys = ["quit_to_exit_ms", "quit_to_exit_minus_grace_ms", "server_end_to_exit_ms", "quit_to_server_end_ms",
                 "web_engine_end_after_server_end_ms", "quit_to_last_process_ms"]
    stop_summaries = {mode: {key: summary(rounds, key) for key in stop_keys} for mode, rounds in stops.items()}

    def med(name, key):
        return summaries.get(name, {}).get(key, {}).get("median")

    def stop_med(mode, key):
        return stop_summaries.get(mode, {}).get(key, {}).get("median")

    targets = []

    def target(what, value, limit, text, unit="", strict=False, per_round=None):
        targets.append({"what": what, "value": value, "limit": limit, "target": text, "unit": unit,
                        "verdict": verdict(value, limit, strict=strict), "paired_ratio": per_round})

    def paired(name, other, key):
        """Median of the ratios of the same round: the rounds alternate the contenders, so a
        change of the machine's load between rounds cancels out."""
        pairs = zip(shown.get(name, []), shown.get(other, []))
        return median([ratio(mine.get(key), theirs.get(key)) for mine, theirs in pairs])

    target("cold start, Wendlow / floor", ratio(med("wendlow", "cold_start_ms"), med("floor", "cold_start_ms")),
           1.15, "≤ 1.15x", per_round=paired("wendlow", "floor", "cold_start_ms"))
    target("  the same, no worse than before the server moved (1.02x)",
           ratio(med("wendlow", "cold_start_ms"), med("floor", "cold_start_ms")), 1.02, "≤ 1.02x",
           per_round=paired("wendlow", "floor", "cold_start_ms"))
    target("cold start, Wendlow / pywebview",
           ratio(med("wendlow", "cold_start_ms"), med("pywebview", "cold_start_ms")), 0.6, "< 0.6x", strict=True,
           per_round=paired("wendlow", "pywebview", "cold_start_ms"))
    target("cold start, floor / pywebview (what the platform allows)",
           ratio(med("floor", "cold_start_ms"), med("pywebview", "cold_start_ms")), None, "(reference)",
           per_round=paired("floor", "pywebview", "cold_start_ms"))
    target("announcement → probe received", med("wendlow", "announce_to_probe_ms"), 2.0, "< 2 ms", " ms",
           strict=True)
    fixture_latency = median(calibration["receive_latency_ms"])
    shell_part = med("wendlow", "announce_to_probe_ms")
    target("  the same without the fixture server's own receive latency",
           None if shell_part is None or fixture_latency is None else shell_part - fixture_latency, 2.0, "< 2 ms",
           " ms", strict=True)
    target("probe answered → GET /", med("wendlow", "probe_to_page_ms"), 30.0, "< 30 ms", " ms", strict=True)
    target("peak RSS of the shell process, Wendlow / floor",
           ratio(med("wendlow", "peak_rss_process_kib"), med("floor", "peak_rss_process_kib")), 1.1, "≤ 1.1x",
           per_round=paired("wendlow", "floor", "peak_rss_process_kib"))
    target("peak RSS with WebKit processes, Wendlow / floor",
           ratio(med("wendlow", "peak_rss_tree_kib"), med("floor", "peak_rss_tree_kib")), 1.1, "≤ 1.1x",
           per_round=paired("wendlow", "floor", "peak_rss_tree_kib"))
    floor_idle = med("floor", "idle_cpu_ms")
    target("idle CPU in %s s, Wendlow (limit: floor + 20 ms)" % fmt(idle_seconds, "", 0),
           med("wendlow", "idle_cpu_ms"), None if floor_idle is None else floor_idle + 20.0,
           "≤ floor + 20 ms", " ms")
    target("stop, server ends at once: server end → shell exit",
           stop_med("ready", "server_end_to_exit_ms"), 20.0, "≤ 20 ms", " ms")
    target("stop, server ignores SIGTERM: server killed → shell exit",
           stop_med("ignore-term", "server_end_to_exit_ms"), 20.0, "≤ 20 ms", " ms")
    target("  for comparison: the floor program's own SIGTERM → exit",
           stop_med("floor", "quit_to_exit_ms"), None, "(reference)", " ms")
    # Each program's stop is over once its last process has gone: the floor's WebKit processes
    # may outlive the floor program, Wendlow's never outlive Wendlow.
    target("  the floor program's SIGTERM → its last process gone",
           stop_med("floor", "quit_to_last_process_ms"), None, "(reference)", " ms")
    floor_stop = stop_med("floor", "quit_to_last_process_ms")
    wendlow_stop = stop_med("ready", "quit_to_last_process_ms")
    target("stop, quit → the last process gone, Wendlow (server ends at once) less the floor",
           None if floor_stop is None or wendlow_stop is None else wendlow_stop - floor_stop, 3.0, "≤ 3 ms", " ms")
    for entry in targets:
        if entry["limit"] is None:
            entry["verdict"] = "" if entry["target"] == "(reference)" else "n/a"

    for entry in shown.values():
        for result in entry:
            result.pop("idle_seconds", None)
    latencies = calibration["receive_latency_ms"]
    fixture = {"receive_latency_ms": {"median": median(latencies), "min": min(latencies), "max": max(latencies),
                                      "n": len(latencies)},
               "python_start_ms": calibration["python_start_ms"]}
    return {"summaries": summaries, "stops": stop_summaries, "targets": targets, "receive_bytes_per_second": receive,
            "fixture_server": fixture, "rounds": shown, "stop_rounds": stops, "contenders": contenders,
            "idle_seconds": idle_seconds, "calibration": calibration}


def add_slow_server(document, slow, import_seconds):
    """The slow-server scenario: {contender name: [round results]}, its summaries and target."""
    keys = ["cold_start_ms", "beyond_import_ms", "server_main_ms", "announce_to_probe_ms", "probe_to_page_ms"]
    summaries = {name: {key: summary(rounds, key) for key in keys} for name, rounds in slow.items()}
    document["slow_server"] = {"import_seconds": import_seconds, "summaries": summaries, "rounds": slow}
    if "wendlow" in summaries and import_seconds > 0:
        value = summaries["wendlow"]["cold_start_ms"]["median"]
        limit = import_seconds * 1000 + 150.0
        document["targets"].append({"what": "slow server: exec → GET /, Wendlow", "value": value, "limit": limit,
                                    "target": "≤ %s s + 150 ms" % fmt(import_seconds, "", 1), "unit": " ms",
                                    "verdict": verdict(value, limit), "paired_ratio": None})
        handshake = summaries["wendlow"]["announce_to_probe_ms"]["median"]
        document["targets"].append({"what": "  slow server: announcement → probe received (the shell idle)",
                                    "value": handshake, "limit": 2.0, "target": "< 2 ms", "unit": " ms",
                                    "verdict": verdict(handshake, 2.0, strict=True), "paired_ratio": None})


def table(document):
    summaries = document["summaries"]
    names = [name for name in ("wendlow", "floor", "pywebview", "chromium") if name in summaries]
    labels = document["contenders"]
    lines = []

    def row(cells, widths):
        return "  ".join(cell.ljust(width) for cell, width in zip(cells, widths)).rstrip()

    header = ["measure (median [min–max])"] + [labels[name] for name in names]
    measures = [
        ("cold start: exec → GET / (ms)", "cold_start_ms", 1.0, 1),
        ("exec → page script ran (ms)", "page_script_ms", 1.0, 1),
        ("peak RSS, shell process (MiB)", "peak_rss_process_kib", 1 / 1024, 1),
        ("peak RSS, with its processes (MiB)", "peak_rss_tree_kib", 1 / 1024, 1),
        ("PSS at idle, all its processes (MiB)", "pss_tree_kib", 1 / 1024, 1),
        ("processes (count)", "process_count", 1.0, 0),
        ("idle CPU in the idle window (ms)", "idle_cpu_ms", 1.0, 0),
    ]
    body = [[label] + [fmt_summary(summaries[name][key], "", digits, scale) for name in names]
            for label, key, scale, digits in measures]
    widths = [max(len(cells[index]) for cells in [header] + body) for index in range(len(header))]
    lines.append(row(header, widths))
    lines.append("  ".join("-" * width for width in widths))
    lines.extend(row(cells, widths) for cells in body)

    lines.append("")
    lines.append("Shell's own cost (server-side timestamps), median [min–max] ms:")
    for name in ("wendlow", "pywebview"):
        if name not in summaries:
            continue
        entry = summaries[name]
        lines.append("  %-18s exec → server main %s; server main → announcement %s; announcement → probe %s; "
                     "probe answered → GET / %s" % (labels[name], fmt_summary(entry["server_main_ms"]),
                                                     fmt_summary(entry["server_announce_ms"]),
                                                     fmt_summary(entry["announce_to_probe_ms"], "", 2),
                                                     fmt_summary(entry["probe_to_page_ms"])))

    fixture = document["fixture_server"]
    floor_start = [summaries[name]["server_python_start_ms"] for name in ("floor", "chromium") if name in summaries]
    lines.append("  fixture server alone: connect → request logged %s (%d requests); exec → server main %s"
                 % (fmt_summary(fixture["receive_latency_ms"], "", 2), fixture["receive_latency_ms"]["n"],
                    fmt_summary(floor_start[0]) if floor_start else fmt(fixture["python_start_ms"])))

    if document["stops"]:
        lines.append("")
        lines.append("Stop (SIGTERM with the page shown), median [min–max] ms:")
        for mode, entry in document["stops"].items():
            if mode == "floor":
                lines.append("  %-12s quit → exit %s; quit → its last process gone %s (the floor program, no"
                             " server of its own)"
                             % ("floor", fmt_summary(entry["quit_to_exit_ms"]),
                                fmt_summary(entry.get("quit_to_last_process_ms"))))
                continue
            lines.append("  %-12s quit → exit %s; minus grace %s; quit → server end %s; server end → exit %s;"
                         " server end → WebKit's last process ends %s; quit → the last process gone %s"
                         % (mode, fmt_summary(entry["quit_to_exit_ms"]),
                            fmt_summary(entry["quit_to_exit_minus_grace_ms"]),
                            fmt_summary(entry["quit_to_server_end_ms"]),
                            fmt_summary(entry["server_end_to_exit_ms"]),
                            fmt_summary(entry["web_engine_end_after_server_end_ms"]),
                            fmt_summary(entry.get("quit_to_last_process_ms"))))

    slow = document.get("slow_server")
    if slow and slow["summaries"]:
        lines.append("")
        lines.append("Slow server (imports for %s s before its main), median [min–max] ms:"
                     % fmt(slow["import_seconds"], "", 1))
        for name, entry in slow["summaries"].items():
            lines.append("  %-18s exec → GET / %s; beyond the import %s; exec → server main %s; "
                         "announcement → probe %s; probe answered → GET / %s"
                         % (labels[name], fmt_summary(entry["cold_start_ms"]), fmt_summary(entry["beyond_import_ms"]),
                            fmt_summary(entry["server_main_ms"]), fmt_summary(entry["announce_to_probe_ms"], "", 2),
                            fmt_summary(entry["probe_to_page_ms"])))

    receive = document["receive_bytes_per_second"]
    if receive:
        lines.append("")
        lines.append("receive throughput (build/bench/receive_benchmark):")
        for name, value in receive.items():
            lines.append("  %-36s %8.2f GB/s" % (name, value / 1e9))

    lines.append("")
    lines.append("Targets:")
    for entry in document["targets"]:
        value = entry["value"]
        shown = "—" if value is None else ("%.2fx" % value if not entry["unit"] else fmt(value, entry["unit"], 2))
        if entry.get("paired_ratio") is not None:
            shown += " (%.2fx)" % entry["paired_ratio"]
        lines.append(("  %-62s %-21s %-22s %s" % (entry["what"], shown, "target " + entry["target"]
                                                   if entry["target"] != "(reference)" else entry["target"],
                                                   entry["verdict"])).rstrip())
    lines.append("  (ratios: of the medians; in brackets the median of the per-round ratios)")
    return "\n".join(lines)
