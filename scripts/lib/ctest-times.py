#!/usr/bin/env python3
"""Splits one ctest run's time by label: reads the run's JUnit report (ctest --output-junit)
and the tests' labels (ctest --show-only=json-v1 in BUILD), and prints one line per label,
"SECONDS<TAB>STATUS<TAB>PREFIX LABEL", in the order of the labels' first tests. A test counts
under its first label; the tests ran one after another, so the sums add up to the run.

usage: ctest-times.py BUILD JUNIT PREFIX [CTEST_ARG...]
"""
import json
import subprocess
import sys
import xml.etree.ElementTree as ElementTree


def main() -> int:
    if len(sys.argv) < 4:
        print(__doc__, file=sys.stderr)
        return 2
    build, junit, prefix = sys.argv[1:4]
    listing = subprocess.run(["ctest", "--show-only=json-v1", *sys.argv[4:]], cwd=build,
                             capture_output=True, text=True, check=True, timeout=120)
    labels = {}
    for test in json.loads(listing.stdout).get("tests", []):
        for prop in test.get("properties", []):
            if prop.get("name") == "LABELS" and prop.get("value"):
                labels[test["name"]] = prop["value"][0]
    seconds, failed, order = {}, {}, []
    for case in ElementTree.parse(junit).getroot().iter("testcase"):
        label = labels.get(case.get("name"), "unlabelled")
        if label not in seconds:
            order.append(label)
            seconds[label], failed[label] = 0.0, 0
        seconds[label] += float(case.get("time", "0"))
        if case.get("status") not in ("run", "notrun") or case.find("failure") is not None:
            failed[label] += 1
    for label in order:
        status = f"failed ({failed[label]} tests)" if failed[label] else "passed"
        print(f"{round(seconds[label])}\t{status}\t{prefix}{label}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
