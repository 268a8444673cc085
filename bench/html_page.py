#!/usr/bin/python3
"""The /Html: treemap page of a large gathering: its size and how soon it draws.

  bench/html_page.py [ENTRIES]     (default 1000000)

Makes (or reuses) the seeded tree of bench/make_tree.py under BENCH_DIR
(default /tmp/tolvan-bench), writes its page with build/tolvan (TOLVAN names
another binary), then opens the page RUNS times (default 3) in headless
Chromium through tests/export/page_driver.py and reads the page's own
"drawn" mark: milliseconds from navigation to the first picture. Prints one
Markdown table; the goal is a page of at most 60 MB drawn within 5 s.
"""
import os
import statistics
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
TOP = os.path.dirname(HERE)
sys.path.insert(0, HERE)
import make_tree  # noqa: E402


def prog_path(host):
    return "C:" + host.replace("/", "\\")


def main():
    entries = int(sys.argv[1]) if len(sys.argv) > 1 else 1000000
    base = os.environ.get("BENCH_DIR", "/tmp/tolvan-bench")
    runs = int(os.environ.get("RUNS", "3"))
    tolvan = os.environ.get("TOLVAN", os.path.join(TOP, "build", "tolvan"))
    os.makedirs(base, exist_ok=True)
    name = "tree-%d" % entries
    stamp = make_tree.ensure_tree(base, name, entries)
    tree = os.path.join(base, name)
    out = tempfile.mkdtemp(prefix="tolvan-html-bench-")
    page = os.path.join(out, "page.html")
    t = time.time()
    r = subprocess.run([tolvan, prog_path(tree), "/s", "/Vn:0", "/Ve:0", "/List:/Lxlo:", "/Lrrs0",
                        "/Html:" + prog_path(page)], stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
    write_s = time.time() - t
    if r.returncode != 0:
        sys.exit("tolvan failed (%d): %s" % (r.returncode, r.stderr.decode(errors="replace")))
    size = os.path.getsize(page)
    drawn, rects = [], 0
    for k in range(runs):
        shot = os.path.join(out, "page-%d.png" % k)
        d = subprocess.run(["/usr/bin/python3", os.path.join(TOP, "tests", "export", "page_driver.py"), page, shot],
                           capture_output=True, text=True)
        if d.returncode != 0:
            sys.exit("page_driver failed (%d): %s" % (d.returncode, d.stderr))
        for line in d.stdout.splitlines():
            f = line.split("\t")
            if f[0] == "drawn":
                drawn.append(float(f[1]))
            elif f[0] == "rects" and not rects:
                rects = int(f[1])
            elif f[0] == "error":
                sys.exit("console error: " + line)
    made = stamp["made"]
    ms = statistics.median(drawn)
    print("| entries | page | write (tolvan run) | first picture (median of %d) | rects drawn |" % runs)
    print("|---|---|---|---|---|")
    print("| %s | %.1f MB | %.1f s | %.2f s (%s) | %d |" % (
        format(made["entries"], ","), size / 1e6, write_s, ms / 1000,
        ", ".join("%.2f" % (v / 1000) for v in drawn), rects))
    ok = size <= 60e6 and ms <= 5000
    print("\ngoal (at most 60 MB, drawn within 5 s): %s" % ("met" if ok else "MISSED"))
    print("screenshot: %s" % os.path.join(out, "page-0.png"))
    return 0 if ok else 1


if __name__ == "__main__":
    sys.exit(main())
