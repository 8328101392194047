#!/usr/bin/env python3
"""Lists the GoogleTest cases each CTest test of a build folder runs.

    test-tools/list-test-cases.py BUILD_DIR [ctest args]

Reads the tests from `ctest --show-only=json-v1` (the ctest args select them,
e.g. -LE listening) and runs each test's command with --gtest_list_tests
added, so its filter applies. Prints one line per (CTest test, case) pair,
sorted: the test name, the case, then the test's labels, whether it runs
serially and its resource locks. A test whose program is not a GoogleTest
program prints one line with "-" as its case. Two builds' lists can be
compared with diff.
"""
import concurrent.futures
import json
import os
import subprocess
import sys


def is_gtest_program(path, cache={}):
    if path not in cache:
        try:
            with open(path, "rb") as f:
                cache[path] = b"gtest_list_tests" in f.read()
        except OSError:
            cache[path] = False
    return cache[path]


def property_of(test, name, default=""):
    for p in test.get("properties", []):
        if p["name"] == name:
            value = p["value"]
            if isinstance(value, list):
                return ",".join(sorted(str(v) for v in value))
            return str(value)
    return default


def cases_of(command, workdir):
    """The cases a command runs, as Suite.Case (parameter comments dropped)."""
    result = subprocess.run(command + ["--gtest_list_tests"], cwd=workdir or None,
                            stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True, timeout=300)
    if result.returncode != 0:
        return ["LISTING FAILED (%d): %s" % (result.returncode, result.stderr.strip()[-300:])]
    cases = []
    suite = None
    for line in result.stdout.splitlines():
        if not line.strip():
            continue
        text = line.split("#")[0].rstrip()
        if not line.startswith(" "):
            suite = text.strip()
        elif suite is not None:
            cases.append(suite + text.strip())
    return cases


def main():
    if len(sys.argv) < 2:
        sys.exit(__doc__)
    build = os.path.abspath(sys.argv[1])
    shown = subprocess.run(["ctest", "--show-only=json-v1"] + sys.argv[2:], cwd=build,
                           stdout=subprocess.PIPE, check=True, text=True)
    tests = json.loads(shown.stdout)["tests"]

    def lines_of(test):
        name = test["name"]
        command = test.get("command", [])
        props = "labels=%s\tserial=%s\tlocks=%s" % (
            property_of(test, "LABELS", "-"), property_of(test, "RUN_SERIAL", "0"),
            property_of(test, "RESOURCE_LOCK", "-"))
        # The program comes first, or last after a launcher (a display's and its options).
        gtest = any(a.startswith("--gtest_filter=") for a in command) or \
            (command and is_gtest_program(command[0])) or \
            (len(command) > 1 and os.path.basename(command[0]) in ("xvfb-run", "run-on-display.sh")
             and is_gtest_program(command[-1]))
        if not gtest:
            return ["%s\t-\t%s" % (name, props)]
        return ["%s\t%s\t%s" % (name, case, props)
                for case in cases_of(command, property_of(test, "WORKING_DIRECTORY"))]

    lines = []
    with concurrent.futures.ThreadPoolExecutor(max_workers=6) as pool:
        for result in pool.map(lines_of, tests):
            lines.extend(result)
    for line in sorted(lines):
        print(line)


if __name__ == "__main__":
    main()
