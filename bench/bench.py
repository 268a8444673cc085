#!/usr/bin/env python3
"""Measures tolvan against the usual tools on seeded trees.

    bench.py            full benchmark: 100k and 1M entry trees, 2 GiB of
                        large files; writes bench/RESULTS.md
    bench.py --check    the same pairs once each on a 10k entry tree,
                        checking exit statuses and counts only
    bench.py --10m      also the ten-million-entry section
    bench.py --sections all,2core,10m
                        the sections to run: all (every core), 2core (the
                        pairs at the largest size pinned to processors 0
                        and 1, both sides), 10m (list and default report of
                        a flat tree of up to 10 M empty files vs find |
                        sort, with peak RSS per entry); a run without "all"
                        replaces only its sections' blocks in RESULTS.md

Every command runs as one child (`bash -o pipefail -c CMD`, so a pipeline is
one process tree); its wall time is taken around the child, its CPU time
(user + sys) and peak RSS come from the child's wait4 rusage, which takes in
every process of the tree that the child waited for.  Pairs run interleaved
(tolvan, peer, tolvan, peer, ...) after one warm-up run of each.  A run whose
exit status is not the expected one aborts the benchmark: it is never
recorded.

Before timing, each pair is run once with its output kept and compared with
what the host says: counts of directories, entries and bytes from a walk of
our own (lstat, links never followed), the files with hits from grep, the
CRC-32 of every file from zlib, the changes between two trees from a
comparison of both.  Any mismatch is reported; --check then exits 1, the
full benchmark records it in RESULTS.md and exits 1 after writing it.

Environment: TOLVAN (binary, default build/tolvan), BENCH_DIR (trees,
default /tmp/tolvan-bench), RUNS (timed runs per command, default 5),
BENCH_SEED (generator seed), BENCH_LOAD_NOTE (what else ran, for
RESULTS.md); for the 10m section BIG_RUNS (default 3), BIG_ENTRIES, BIG_RESERVE
(inodes left free, default 1.5 M), BIG_MEM (tolvanMem; unset, the pool's
default bound, sized to the machine) and
KEEP_TREES (keep the tree; it is removed after the section by default).
"""
import argparse
import datetime
import os
import platform
import re
import shlex
import statistics
import subprocess
import sys
import tempfile
import time
import zlib

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import make_tree  # noqa: E402

HERE = os.path.dirname(os.path.abspath(__file__))
REPO = os.path.dirname(HERE)


class BenchError(Exception):
    """A run failed: the benchmark stops."""


def prog_path(host):
    """The program's spelling of a host path: drive C: is the root."""
    return "C:" + host.replace("/", "\\")


def host_of(prog):
    if not prog.startswith("C:"):
        raise ValueError(prog)
    return prog[2:].replace("\\", "/")


def q(s):
    return shlex.quote(s)


def run_env():
    env = {k: v for k, v in os.environ.items()
           if not k.lower().startswith("tolvan")}
    env["TZ"] = "UTC"
    env["LC_ALL"] = "C"
    return env


# The commands are started by a small helper process, made before the driver
# holds any tree in memory: the peak RSS that wait4 reports for a child
# includes the memory of the process it was forked from (the high-water mark
# survives exec), so forking from the driver itself would add the driver's
# own size to every figure.  What the helper adds is measured (`true`) and
# reported as the floor of the RSS figures.
_HELPER = r"""
import os, sys, time
inp, outp = sys.stdin.buffer, sys.stdout
while True:
    line = inp.readline()
    if not line:
        break
    out, err, cmd = line.rstrip(b"\n").split(b"\0")
    t0 = time.perf_counter()
    pid = os.fork()
    if pid == 0:
        try:
            os.setsid()
            fd = os.open(b"/dev/null", os.O_RDONLY)
            os.dup2(fd, 0)
            fd = os.open(out or b"/dev/null",
                         os.O_WRONLY | os.O_CREAT | os.O_TRUNC, 0o644)
            os.dup2(fd, 1)
            fd = os.open(err, os.O_WRONLY | os.O_CREAT | os.O_TRUNC, 0o644)
            os.dup2(fd, 2)
            os.execvp("bash", ["bash", "-o", "pipefail", "-c", cmd])
        finally:
            os._exit(127)
    _, status, ru = os.wait4(pid, 0)
    wall = time.perf_counter() - t0
    outp.write("%d %r %r %r %d\n" % (os.waitstatus_to_exitcode(status), wall,
                                     ru.ru_utime, ru.ru_stime, ru.ru_maxrss))
    outp.flush()
"""


class Runner:
    def __init__(self, cwd):
        self.errfile = tempfile.NamedTemporaryFile(
            prefix="tolvan-bench-", suffix=".err", delete=False)
        self.errfile.close()
        self.helper = subprocess.Popen(
            [sys.executable, "-S", "-c", _HELPER], stdin=subprocess.PIPE,
            stdout=subprocess.PIPE, cwd=cwd, env=run_env(), text=False)

    def close(self):
        self.helper.stdin.close()
        self.helper.wait()
        os.unlink(self.errfile.name)

    def run(self, cmd, ok=(0,), out=None):
        """Runs cmd once; returns wall and CPU seconds, peak RSS in KiB and
        the exit status.  Output goes to out (a path) or /dev/null."""
        if "\n" in cmd or "\0" in cmd:
            raise ValueError(cmd)
        self.helper.stdin.write(os.fsencode(out or "") + b"\0" +
                                os.fsencode(self.errfile.name) + b"\0" +
                                os.fsencode(cmd) + b"\n")
        self.helper.stdin.flush()
        reply = self.helper.stdout.readline().split()
        if len(reply) != 5:
            raise BenchError(f"the process helper died running:\n  {cmd}")
        code = int(reply[0])
        wall, user, sys_ = map(float, reply[1:4])
        if code not in ok:
            tail = self.stderr_text()[-2000:]
            raise BenchError(f"command failed with status {code} "
                             f"(expected {' or '.join(map(str, ok))}):\n"
                             f"  {cmd}\nstandard error ends with:\n{tail}")
        return {"wall": wall, "cpu": user + sys_, "user": user, "sys": sys_,
                "rss": int(reply[4]), "status": code}

    def stderr_text(self):
        with open(self.errfile.name, "rb") as f:
            return f.read().decode(errors="replace")


# ---------------------------------------------------------------- host side

class HostTree:
    """What the host says about a tree: a walk with lstat that never follows
    links."""

    def __init__(self, root):
        self.root = root
        self.dirs = 0
        self.nondirs = 0
        self.regular = 0
        self.nonempty_regular = 0
        self.links = 0
        self.bytes = 0
        self.entries = {}          # relative path -> lstat result
        stack = [""]
        while stack:
            rel = stack.pop()
            path = os.path.join(root, rel) if rel else root
            st = os.lstat(path)
            self.entries[rel or "."] = st
            self.dirs += 1
            with os.scandir(path) as it:
                for e in it:
                    r = os.path.join(rel, e.name) if rel else e.name
                    if e.is_dir(follow_symlinks=False):
                        stack.append(r)
                        continue
                    st = e.stat(follow_symlinks=False)
                    self.entries[r] = st
                    self.nondirs += 1
                    self.bytes += st.st_size
                    if e.is_symlink():
                        self.links += 1
                    elif e.is_file(follow_symlinks=False):
                        self.regular += 1
                        if st.st_size:
                            self.nonempty_regular += 1

    @property
    def count(self):
        return self.dirs + self.nondirs

    def listed_names(self):
        """Relative names as tolvan's list shows them: directories end with
        a backslash, the start directory is '.\\'."""
        out = []
        for rel, st in self.entries.items():
            name = rel.replace("/", "\\")
            if rel == ".":
                name = ".\\"
            elif _is_dir(st):
                name += "\\"
            out.append(name)
        return out


def _is_dir(st):
    return (st.st_mode & 0o170000) == 0o040000


def _is_link(st):
    return (st.st_mode & 0o170000) == 0o120000


# ------------------------------------------------------------------ checks

class Checks:
    def __init__(self):
        self.rows = []      # (pair, what, expected, got, ok)

    def add(self, pair, what, expected, got, ok=None):
        if ok is None:
            ok = expected == got
        self.rows.append((pair, what, expected, got, bool(ok)))
        mark = "ok  " if ok else "MISMATCH"
        print(f"  [{mark}] {pair}: {what}: expected {expected}, got {got}",
              flush=True)
        return ok

    @property
    def failures(self):
        return [r for r in self.rows if not r[4]]


def parse_number(text):
    """A number of tolvan's totals: commas, and _K or _M when it was cut."""
    t = text.strip().replace(",", "")
    unit = 1
    if t.endswith("_K"):
        unit, t = 1000, t[:-2]
    elif t.endswith("_M"):
        unit, t = 10**6, t[:-2]
    return int(t), unit


def number_matches(text, value):
    n, unit = parse_number(text)
    return n == value // unit


GT_RE = re.compile(r"^(GT|gt)>\s*([\d,]+(?:_[KM])?)/\s*([\d,]+(?:_[KM])?)/"
                   r"\s*(\S+)/\s*([\d,]+(?:_[KM])?)\s*;")
# An entry line of the default layout: date, time, hint (with /s),
# attributes, size,
# [file CRC,] then the name relative to the request.
ENTRY_RE = re.compile(r"^\s+\d{1,2}-\d\d-\d\d\s+\d{1,2}:\d\d[ap]\s+"
                      r"(?:\[[^\]]*\]\s+)?(\S+)\s+(<DIR>|[\d,]+(?:_[KM])?)\s(.*)$")
CRC_ENTRY_RE = re.compile(r"^\s+\d{1,2}-\d\d-\d\d\s+\d{1,2}:\d\d[ap]\s+"
                          r"(?:\[[^\]]*\]\s+)?(\S+)\s+(<DIR>|[\d,]+(?:_[KM])?)\s+"
                          r"(\S+) (.*)$")
HIT_RE = re.compile(r"^\[\s*(\d+) /CNEEDLE\] (.*)$")
HEX8 = re.compile(r"^[0-9A-F]{8}$")


def read_lines(path):
    with open(path, "rb") as f:
        return f.read().decode("utf-8", errors="surrogateescape").splitlines()


def grand_total(lines):
    found = [m for m in map(GT_RE.match, lines) if m]
    return found[-1] if found else None


def check_totals(checks, pair, lines, host, files=None, nbytes=None):
    """The grand-total line against the host: directories, files, EA sizes
    (no tree here has extended attributes) and bytes."""
    m = grand_total(lines)
    if not checks.add(pair, "grand-total line present", True, m is not None):
        return
    dirs = host.dirs if files is None else 0
    files = host.nondirs if files is None else files
    nbytes = host.bytes if nbytes is None else nbytes
    checks.add(pair, "directories in grand total", dirs, m.group(2),
               number_matches(m.group(2), dirs))
    checks.add(pair, "files in grand total", files, m.group(3),
               number_matches(m.group(3), files))
    checks.add(pair, "EA bytes in grand total", 0, m.group(4),
               m.group(4).strip() == "0")
    checks.add(pair, "bytes in grand total", nbytes, m.group(5),
               number_matches(m.group(5), nbytes))


def _examples(items, n=3):
    items = sorted(items)
    s = ", ".join(repr(x) for x in items[:n])
    return s + (", ..." if len(items) > n else "")


def check_list(checks, pair, out, host):
    lines = read_lines(out)
    check_totals(checks, pair, lines, host)
    names = [m.group(3) for m in map(ENTRY_RE.match, lines) if m]
    checks.add(pair, "entry lines", host.count, len(names))
    want = set(host.listed_names())
    got = set(names)
    missing, extra = want - got, got - want
    checks.add(pair, "listed names equal the host's", "none missing or extra",
               f"{len(missing)} missing ({_examples(missing)}), "
               f"{len(extra)} extra ({_examples(extra)})"
               if missing or extra else "none missing or extra")


def check_report(checks, pair, out, host):
    check_totals(checks, pair, read_lines(out), host)


def check_jsonl(checks, pair, out, host):
    """The totals object of a JSON Lines export against the host."""
    import json
    with open(out, "rb") as f:
        lines = f.read().splitlines()
    totals = json.loads(lines[-1])
    checks.add(pair, "JSON Lines entry objects", host.count, len(lines) - 2)
    checks.add(pair, "bytes in the totals object", host.bytes, totals["bytes"])


def check_ncdu(checks, pair, out, host):
    """The apparent sizes of an ncdu export add up to the host's bytes."""
    import json
    with open(out, "rb") as f:
        data = json.loads(f.read().decode("utf-8", "surrogateescape"))
    total, items, stack = 0, 0, [data[3]]
    while stack:
        node = stack.pop()
        items += 1
        if isinstance(node, list):
            total += node[0].get("asize", 0)
            stack.extend(node[1:])
        else:
            total += node.get("asize", 0)
    checks.add(pair, "ncdu export items", host.count, items)
    checks.add(pair, "ncdu export apparent bytes", host.bytes, total)


def check_lines(expected):
    def check(checks, pair, out, host):
        with open(out, "rb") as f:
            n = sum(1 for _ in f)
        checks.add(pair, "lines of output", expected(host), n)
    return check


def grep_counts(out):
    counts = {}
    for line in read_lines(out):
        path, _, n = line.rpartition(":")
        if int(n):
            counts[path] = int(n)
    return counts


def check_grep(made):
    def check(checks, pair, out, host):
        c = grep_counts(out)
        checks.add(pair, "files with NEEDLE (planted by the generator)",
                   made["needle_files"], len(c))
        checks.add(pair, "lines with NEEDLE (planted by the generator)",
                   made["needle_lines"], sum(c.values()))
    return check


def check_search(grep_out):
    def check(checks, pair, out, host):
        want = grep_counts(grep_out)
        lines = read_lines(out)
        got = {}
        for m in map(HIT_RE.match, lines):
            if m:
                got[host_of(m.group(2))] = int(m.group(1))
        checks.add(pair, "files with hits (grep -rFc)", len(want), len(got))
        missing = set(want) - set(got)
        extra = set(got) - set(want)
        wrong = {p for p in set(want) & set(got) if want[p] != got[p]}
        ok = not (missing or extra or wrong)
        checks.add(pair, "hit counts per file equal grep's",
                   "all equal", "all equal" if ok else
                   f"{len(missing)} missing ({_examples(missing)}), "
                   f"{len(extra)} extra ({_examples(extra)}), "
                   f"{len(wrong)} other counts ({_examples(wrong)})", ok)
        nbytes = sum(host.entries[os.path.relpath(p, host.root)].st_size
                     for p in want)
        check_totals(checks, pair, lines, host, files=len(want), nbytes=nbytes)
    return check


def _crc_of(path, st):
    if _is_link(st):
        return zlib.crc32(os.fsencode(os.readlink(path)))
    crc = 0
    with open(path, "rb") as f:
        while True:
            b = f.read(1 << 20)
            if not b:
                return crc
            crc = zlib.crc32(b, crc)


def check_crc(checks, pair, out, host):
    """Every file of the host that has data (links included: their data is
    the target text) has a CRC-32 in the list, and it is zlib's."""
    lines = read_lines(out)
    check_totals(checks, pair, lines, host)
    crcs = {}
    for m in map(CRC_ENTRY_RE.match, lines):
        if m and m.group(2) != "<DIR>":
            crcs[m.group(4).replace("\\", "/")] = m.group(3)
    want = {rel for rel, st in host.entries.items()
            if not _is_dir(st) and st.st_size > 0}
    done = {rel for rel, c in crcs.items()
            if HEX8.match(c) and rel in host.entries}
    checks.add(pair, "files checksummed (regular files with data)",
               host.nonempty_regular,
               len([r for r in done if not _is_link(host.entries[r])]))
    checks.add(pair, "links checksummed (CRC of the target text)",
               host.links, len([r for r in done if _is_link(host.entries[r])]))
    wrong = set()
    for rel in want & done:
        c = _crc_of(os.path.join(host.root, rel), host.entries[rel])
        if "%08X" % c != crcs[rel]:
            wrong.add(rel)
    checks.add(pair, "CRC values equal zlib's", 0, len(wrong))
    if want - done:
        kinds = {}
        for rel in want - done:
            kinds.setdefault(crcs.get(rel, "not listed"), []).append(rel)
        for code, rels in sorted(kinds.items()):
            print(f"    not checksummed ({code}): {len(rels)}, "
                  f"e.g. {_examples(rels)}", flush=True)


def packed_time(t):
    g = time.gmtime(int(t))
    return (max(g.tm_year, 1980), g.tm_mon, g.tm_mday, g.tm_hour, g.tm_min,
            g.tm_sec // 2)


def expected_changes(old, new):
    """Added, deleted and changed entries between two trees, as the
    snapshot compare should see them: date and time (two-second steps),
    size, read-only bit, file data, link target."""
    added = len(set(new.entries) - set(old.entries))
    deleted = len(set(old.entries) - set(new.entries))
    changed = 0
    for rel in set(old.entries) & set(new.entries):
        a, b = old.entries[rel], new.entries[rel]
        if _is_dir(a) != _is_dir(b) or _is_link(a) != _is_link(b):
            changed += 1
        elif packed_time(a.st_mtime) != packed_time(b.st_mtime):
            changed += 1
        elif (a.st_mode & 0o200) != (b.st_mode & 0o200):
            changed += 1
        elif _is_dir(a):
            continue
        elif a.st_size != b.st_size:
            changed += 1
        elif (a.st_dev, a.st_ino) == (b.st_dev, b.st_ino):
            continue            # the same file through a hard link
        elif (_crc_of(os.path.join(old.root, rel), a) !=
              _crc_of(os.path.join(new.root, rel), b)):
            changed += 1
    return added, deleted, changed


DELTA_RE = re.compile(r" ([np])>(\(\+fil[eE]\)|\(-fil[eE]\)|[.A-Za-z]{7}) ")


def check_compare(old, new):
    def check(checks, pair, out, host):
        added = deleted = changed = unknown_only = 0
        letters = {}
        for line in read_lines(out):
            m = DELTA_RE.search(line)
            if not m:
                continue
            side, what = m.groups()
            if what.startswith("(+"):
                added += 1
            elif what.startswith("(-"):
                deleted += 1
            elif side == "n":
                changed += 1
                if what.replace(".", "").islower():
                    unknown_only += 1
                for c in what.replace(".", ""):
                    letters[c] = letters.get(c, 0) + 1
        ea, ed, ec = expected_changes(old, new)
        checks.add(pair, "added entries", ea, added)
        checks.add(pair, "deleted entries", ed, deleted)
        checks.add(pair, "changed entries", ec, changed)
        print(f"    change letters seen: {dict(sorted(letters.items()))}; "
              f"{unknown_only} changed entries have lower-case letters only "
              "(a value unknown in both snapshots)", flush=True)
    return check


def check_snapshot_file(checks, pair, path, host):
    """A snapshot holds one data line per entry between its title lines."""
    lines = read_lines(path)
    try:
        beg = next(i for i, l in enumerate(lines)
                   if l.strip() == "++*@@@BegForDiffing@@@*")
        end = next(i for i, l in enumerate(lines)
                   if l.strip() == "++*@@@EndForDiffing@@@*")
    except StopIteration:
        checks.add(pair, f"title lines in {os.path.basename(path)}",
                   "both", "missing")
        return
    data = [l for l in lines[beg + 1:end]
            if l.strip() and not l.lower().startswith("sl> ++[")]
    checks.add(pair, f"data lines in {os.path.basename(path)}",
               host.count, len(data))


# ------------------------------------------------------------------ pairs

class Cmd:
    def __init__(self, label, cmd, ok=(0,), check=None):
        self.label = label
        self.cmd = cmd
        self.ok = ok
        self.check = check


class Pair:
    def __init__(self, pid, title, size, entries, tolvan, peer, host,
                 rss_per_entry=False):
        self.id = pid
        self.title = title
        self.size = size
        self.entries = entries
        self.tolvan = tolvan
        self.peer = peer
        self.host = host
        self.rss_per_entry = rss_per_entry
        self.runs = {"tolvan": [], "peer": []}


def find_sort(d):
    return (f"find {q(d)} -printf '%TY-%Tm-%Td %TT %s %p\\n' | sort"
            " >/dev/null")


def make_pairs(cfg, size, tree, host, made, outdir):
    tol = cfg.tolvan
    T = q(prog_path(tree))
    pairs = []
    pairs.append(Pair(
        f"list-find-{size}", "gather and list vs find | sort", size,
        host.count,
        Cmd("tolvan", f"{q(tol)} {T} /s /Lrrs0 >/dev/null", check=check_list),
        Cmd("find | sort", find_sort(tree),
            check=check_lines(lambda h: h.count)),
        host, rss_per_entry=True))
    pairs.append(Pair(
        f"report-find-{size}", "default report with totals vs find | sort",
        size, host.count,
        Cmd("tolvan", f"{q(tol)} {T} /s >/dev/null", check=check_report),
        Cmd("find | sort", find_sort(tree),
            check=check_lines(lambda h: h.count)),
        host, rss_per_entry=True))
    # An export costs at most 1.3 times the default report it replaces.
    for kind, opt, check in (("jsonl", "/Oxj:-", check_jsonl),
                             ("ncdu", "/Oxn:-", check_ncdu)):
        pairs.append(Pair(
            f"export-{kind}-{size}",
            f"{opt} export vs the default report (goal: at most 1.3)",
            size, host.count,
            Cmd("tolvan", f"{q(tol)} {T} /s {opt} >/dev/null", check=check),
            Cmd("tolvan report", f"{q(tol)} {T} /s >/dev/null",
                check=check_report),
            host))
    if cfg.fdfind:
        pairs.append(Pair(
            f"list-fd-{size}", "gather and list vs fdfind | sort (names only)",
            size, host.count,
            Cmd("tolvan", f"{q(tol)} {T} /s /Lrrs0 >/dev/null",
                check=check_list),
            Cmd("fdfind | sort",
                f"{q(cfg.fdfind)} -uu . {q(tree)} | sort >/dev/null",
                check=check_lines(lambda h: h.count - 1)),
            host))
    if size in cfg.search_sizes:
        grep_out = os.path.join(outdir, f"grep-{size}.out")
        pairs.append(Pair(
            f"search-grep-{size}", "content search of NEEDLE vs grep -rFc",
            size, host.count,
            Cmd("tolvan", f"{q(tol)} {T} /s '/Sch:/CNEEDLE' >/dev/null",
                check=check_search(grep_out)),
            Cmd("grep -rFc", f"grep -rFc NEEDLE {q(tree)} >/dev/null",
                check=check_grep(made)),
            host))
        pairs[-1].peer_out = grep_out
        pairs.append(Pair(
            f"crc-small-{size}", "CRC-32 of every file vs find | xargs cat",
            size, host.count,
            Cmd("tolvan", f"{q(tol)} {T} /s /Fcrc:y /Lrrs0 /Lfc1 >/dev/null",
                check=check_crc),
            Cmd("find | xargs cat",
                f"find {q(tree)} -type f -print0 | xargs -0 cat >/dev/null"),
            host))
    return pairs


def strip_devnull(cmd):
    assert cmd.endswith(" >/dev/null"), cmd
    return cmd[: -len(" >/dev/null")]


def verify(cfg, runner, checks, pair, outdir):
    """One untimed run of each side with its output kept and checked."""
    for side, c in (("peer", pair.peer), ("tolvan", pair.tolvan)):
        out = getattr(pair, "peer_out", None) if side == "peer" else None
        out = out or os.path.join(outdir, f"{pair.id}-{side}.out")
        cmd = strip_devnull(getattr(c, "verify_cmd", None) or c.cmd)
        print(f"  verify {side}: {cmd}", flush=True)
        runner.run(cmd, ok=c.ok, out=out)
        if c.check:
            c.check(checks, pair.id, out, pair.host)
        if side == "tolvan":
            err = runner.stderr_text()
            pair.tolvan_warnings = len([l for l in err.splitlines()
                                        if l.startswith("TOLVAN")])
            kinds = {}
            for l in err.splitlines():
                m = re.match(r"(TOLVAN\d+)", l)
                if m:
                    kinds[m.group(1)] = kinds.get(m.group(1), 0) + 1
            pair.tolvan_warning_kinds = kinds
            if kinds:
                print(f"    tolvan warnings on standard error: {kinds}",
                      flush=True)


def measure(cfg, runner, pair):
    if getattr(cfg, "warmup", True):
        print(f"  warm-up", flush=True)
        runner.run(pair.tolvan.cmd, ok=pair.tolvan.ok)
        runner.run(pair.peer.cmd, ok=pair.peer.ok)
    for i in range(cfg.runs):
        for side, c in (("tolvan", pair.tolvan), ("peer", pair.peer)):
            r = runner.run(c.cmd, ok=c.ok)
            pair.runs[side].append(r)
            print(f"  run {i + 1} {side:6s} wall {r['wall']:8.3f} s  "
                  f"cpu {r['cpu']:8.3f} s  rss {r['rss']:8d} KiB", flush=True)


# --------------------------------------------------------------- machine

def machine_info(path):
    info = {"cores": os.cpu_count()}
    try:
        info["affinity"] = len(os.sched_getaffinity(0))
    except AttributeError:
        pass
    with open("/proc/meminfo") as f:
        for line in f:
            if line.startswith("MemTotal:"):
                info["memory_gib"] = round(int(line.split()[1]) / 2**20, 1)
    model = ""
    try:
        with open("/proc/cpuinfo") as f:
            for line in f:
                if line.startswith("model name"):
                    model = line.split(":", 1)[1].strip()
                    break
    except OSError:
        pass
    info["cpu"] = model or platform.processor() or "unknown"
    info["kernel"] = platform.release()
    best = ("", "?", "?")
    real = os.path.realpath(path)
    with open("/proc/self/mountinfo") as f:
        for line in f:
            parts = line.split()
            mnt = parts[4].replace("\\040", " ")
            sep = parts.index("-")
            fstype, source = parts[sep + 1], parts[sep + 2]
            if (real == mnt or real.startswith(mnt.rstrip("/") + "/")) and \
                    len(mnt) >= len(best[0]):
                best = (mnt, fstype, source)
    info["mount"], info["fstype"], info["device"] = best
    return info


def tool_version(argv):
    try:
        r = subprocess.run(argv, capture_output=True, text=True)
        return (r.stdout or r.stderr).splitlines()[0].strip()
    except (OSError, IndexError):
        return "?"


# ------------------------------------------- more peers; the pinned and big
#
# Besides the all-cores pairs above, two sections: "2core" runs the same
# pairs at the largest size with both sides pinned to two processors
# (`taskset -c 0,1` around the whole command, so a pipeline is pinned
# whole), "10m" lists a flat tree of up to ten million empty files against
# find | sort.  Each section's pairs carry its name in p.section; pairs
# without one belong to the all-cores section.

BIG_MAX = 10_000_000
BIG_MIN = 5_000_000


def two_cores():
    """The first two processors this process may use (0,1 on most
    machines)."""
    try:
        cpus = sorted(os.sched_getaffinity(0))
    except AttributeError:
        cpus = [0, 1]
    return ",".join(map(str, cpus[:2]))




def section_of(p):
    return getattr(p, "section", "all")


def find_tool(*names):
    for name in names:
        for d in os.environ.get("PATH", "").split(":"):
            p = os.path.join(d, name)
            if d and os.access(p, os.X_OK):
                return p
    return None


def usable_cores():
    try:
        return len(os.sched_getaffinity(0))
    except AttributeError:
        return os.cpu_count() or 1


def load_average():
    with open("/proc/loadavg") as f:
        return " ".join(f.read().split()[:3])


def pinned(cmd, cpus=None):
    """cmd (which ends with >/dev/null) run whole on the processors cpus."""
    cpus = cpus or two_cores()
    return (f"taskset -c {cpus} bash -o pipefail -c {q(strip_devnull(cmd))}"
            " >/dev/null")


def check_du(checks, pair, out, host):
    """du -sb adds the apparent sizes of every entry, directories included
    (the trees have no hard links)."""
    lines = read_lines(out)
    want = sum(st.st_size for st in host.entries.values())
    got = lines[-1].split("\t")[0] if lines else "no output"
    checks.add(pair, "bytes of du -sb (directories included)", want,
               int(got) if got.isdigit() else got)


def check_rhash(checks, pair, out, host):
    """One line per regular file; a sample of the CRCs against zlib."""
    crcs = {}
    for line in read_lines(out):
        c, _, path = line.partition(" ")
        crcs[path] = c
    checks.add(pair, "files checksummed by rhash (regular files)",
               host.regular, len(crcs))
    sample = sorted(crcs)[::max(1, len(crcs) // 500)]
    wrong = []
    for p in sample:
        st = host.entries.get(os.path.relpath(p, host.root))
        if st is None or "%08X" % _crc_of(p, st) != crcs[p]:
            wrong.append(p)
    checks.add(pair, f"rhash CRCs equal zlib's ({len(sample)} sampled)", 0,
               len(wrong))


def extra_pairs(cfg, size, tree, host, made, outdir, cores):
    """The peers that make_pairs does not have: a totals-only run against
    du -sb; at the search sizes ripgrep and a parallel rhash (cores
    processes)."""
    tol = q(cfg.tolvan)
    T = q(prog_path(tree))
    pairs = [Pair(
        f"totals-du-{size}", "totals only (/Lrrs4) vs du -sb", size,
        host.count,
        Cmd("tolvan", f"{tol} {T} /s /Lrrs4 >/dev/null", check=check_report),
        Cmd("du -sb", f"du -sb {q(tree)} >/dev/null", check=check_du),
        host)]
    if size not in cfg.search_sizes:
        return pairs
    if cfg.rg:
        grep_out = os.path.join(outdir, f"grep-{size}.out")
        pairs.append(Pair(
            f"search-rg-{size}", "content search of NEEDLE vs rg -c -F",
            size, host.count,
            Cmd("tolvan", f"{tol} {T} /s '/Sch:/CNEEDLE' >/dev/null",
                check=check_search(grep_out)),
            Cmd("rg -c -F", f"{q(cfg.rg)} -uu -c -F NEEDLE {q(tree)} "
                ">/dev/null", check=check_grep(made)),
            host))
    if cfg.rhash:
        rh = (f"find {q(tree)} -type f -print0 | xargs -0 -P{cores} -n 2000 "
              f"{{}}{q(cfg.rhash)} --crc32 -p '%C %p\\n' >/dev/null")
        peer = Cmd(f"find | xargs -P{cores} rhash", rh.format(""),
                   check=check_rhash)
        # Parallel writers to one file may split a line where a buffer
        # ends: the checked run writes line by line.
        peer.verify_cmd = rh.format("stdbuf -oL ")
        pairs.append(Pair(
            f"crc-rhash-{size}",
            f"CRC-32 of every file vs find | xargs -P{cores} rhash", size,
            host.count,
            Cmd("tolvan", f"{tol} {T} /s /Fcrc:y /Lrrs0 /Lfc1 >/dev/null",
                check=check_crc),
            peer, host))
    return pairs


def big_crc_pair(cfg, name, bigdir, bhost):
    return Pair(
        f"crc-{name}", "CRC-32 of large random files vs cat", name,
        bhost.count,
        Cmd("tolvan", f"{q(cfg.tolvan)} {q(prog_path(bigdir))} /Fcrc:y "
            "/Lrrs0 /Lfc1 >/dev/null", check=check_crc),
        Cmd("cat", f"cat {q(bigdir)}/* >/dev/null"), bhost)


def two_core_pairs(cfg, size, tree, host, made, outdir, big):
    """Every pair at size, and the large-file CRC, pinned to two cores."""
    import copy
    c2 = copy.copy(cfg)
    c2.search_sizes = {size}
    pairs = make_pairs(c2, size, tree, host, made, outdir)
    pairs += extra_pairs(c2, size, tree, host, made, outdir, 2)
    pairs.append(big_crc_pair(cfg, *big))
    for p in pairs:
        p.id += "-2c"
        p.section = "2core"
        for c in (p.tolvan, p.peer):
            c.cmd = pinned(c.cmd)
            if getattr(c, "verify_cmd", None):
                c.verify_cmd = pinned(c.verify_cmd)
    return pairs


class FlatHost:
    """What the generator says about a flat tree (a walk of ten million
    entries in Python would take longer than the runs)."""

    def __init__(self, root, made):
        self.root = root
        self.dirs = made["dirs"]
        self.nondirs = made["files"]
        self.regular = made["files"]
        self.links = 0
        self.bytes = made["bytes"]
        self.count = made["entries"]


def check_flat_list(checks, pair, out, host):
    """Entry lines and the grand total; the names are the generator's."""
    n = 0
    tail = []
    with open(out, "rb") as f:
        for raw in f:
            line = raw.decode("utf-8", errors="surrogateescape").rstrip("\n")
            n += ENTRY_RE.match(line) is not None
            tail.append(line)
            if len(tail) > 50:
                del tail[:25]
    check_totals(checks, pair, tail, host)
    checks.add(pair, "entry lines", host.count, n)


def big_entries(cfg):
    """Entries of the flat tree: BIG_ENTRIES, else ten million where the
    file system has the inodes to spare (BIG_RESERVE of them are left to
    others), else as many as it has; None below five million."""
    if os.environ.get("BIG_ENTRIES"):
        return size_of(os.environ["BIG_ENTRIES"])
    st = make_tree.read_stamp(cfg.base, "flat-10m")
    have = st["made"]["entries"] if st and os.path.isdir(
        os.path.join(cfg.base, "flat-10m")) else 0
    vfs = os.statvfs(cfg.base)
    reserve = int(os.environ.get("BIG_RESERVE", "1500000"))
    n = min(BIG_MAX, vfs.f_favail + have - reserve)
    n = n // 100_000 * 100_000
    cfg.big_inodes = (vfs.f_files, vfs.f_favail + have, reserve)
    if n < BIG_MIN:
        return None
    if st and have and abs(have - n) < 500_000:
        return have                 # made before with about as many
    return n


def big_section(cfg, outdir):
    """The flat tree and its two pairs; tolvan runs with tolvanMem=BIG_MEM
    when it is set, else with the pool's default bound."""
    n = big_entries(cfg)
    if n is None:
        raise BenchError(
            f"the 10m section needs {BIG_MIN:,} free inodes beyond the "
            f"reserve; {cfg.big_inodes[1]:,} are free of "
            f"{cfg.big_inodes[0]:,} (BIG_RESERVE={cfg.big_inodes[2]:,})")
    st = make_tree.ensure_flat(cfg.base, "flat-10m", n, cfg.seed)
    cfg.big_stamp = st
    tree = os.path.join(cfg.base, "flat-10m")
    host = FlatHost(tree, st["made"])
    mem = os.environ.get("BIG_MEM", "")
    env = f"tolvanMem={mem} " if mem else ""
    label = f"{n / 1e6:g}m"
    T = q(prog_path(tree))
    pairs = [
        Pair(f"list-find-flat-{label}", "gather and list vs find | sort",
             label, n,
             Cmd("tolvan", f"{env}{q(cfg.tolvan)} {T} /s /Lrrs0 >/dev/null",
                 check=check_flat_list),
             Cmd("find | sort", find_sort(tree),
                 check=check_lines(lambda h: h.count)),
             host, rss_per_entry=True),
        Pair(f"report-find-flat-{label}",
             "default report with totals vs find | sort", label, n,
             Cmd("tolvan", f"{env}{q(cfg.tolvan)} {T} /s >/dev/null",
                 check=check_report),
             Cmd("find | sort", find_sort(tree),
                 check=check_lines(lambda h: h.count)),
             host, rss_per_entry=True)]
    for p in pairs:
        p.section = "10m"
    return pairs


def mem_note():
    """How the 10m section's tolvan was given its memory."""
    mem = os.environ.get("BIG_MEM", "")
    if mem:
        return f"tolvan runs with `tolvanMem={mem}`."
    return ("tolvan runs with its default main pool (no `tolvanMem`), "
            "whose bound follows the machine's memory, the cgroup's limit "
            "and the address-space limit.")


def remove_big(cfg):
    if os.environ.get("KEEP_TREES"):
        return
    print("bench: removing the flat tree", flush=True)
    make_tree.remove_tree(cfg.base, "flat-10m")


def result_table(pairs, failures):
    L = ["| pair | size | tolvan wall s | peer | peer wall s | wall ratio | "
         "tolvan CPU s | peer CPU s | CPU ratio | tolvan RSS KiB | "
         "peer RSS KiB |",
         "|---|---|---|---|---|---|---|---|---|---|---|"]
    for p in pairs:
        tw, tn, tx = stats(p.runs["tolvan"], "wall")
        pw, pn, px = stats(p.runs["peer"], "wall")
        tc, tcn, tcx = stats(p.runs["tolvan"], "cpu")
        pc, pcn, pcx = stats(p.runs["peer"], "cpu")
        tr = stats(p.runs["tolvan"], "rss")[0]
        pr = stats(p.runs["peer"], "rss")[0]
        bad = any(r[0] == p.id for r in failures)
        L.append(
            f"| {p.id}{' (counts wrong)' if bad else ''} | {p.size} | "
            f"{fmt_s(tw)} [{fmt_s(tn)}-{fmt_s(tx)}] | {cell(p.peer.label)} | "
            f"{fmt_s(pw)} [{fmt_s(pn)}-{fmt_s(px)}] | **{ratio(tw, pw)}** | "
            f"{fmt_s(tc)} [{fmt_s(tcn)}-{fmt_s(tcx)}] | "
            f"{fmt_s(pc)} [{fmt_s(pcn)}-{fmt_s(pcx)}] | **{ratio(tc, pc)}** | "
            f"{tr:.0f} | {pr:.0f} |")
    return L


SECTION_TITLES = {
    "2core": "Two cores (`taskset -c 0,1`, both sides)",
    "10m": "Ten million entries (flat tree of empty files)",
}


def section_text(cfg, name, pairs, checks, commit):
    """The block of RESULTS.md for one section, between markers so that a
    run of that section alone replaces it."""
    mine = [p for p in pairs if section_of(p) == name]
    ids = {p.id for p in mine}
    rows = [r for r in checks.rows if r[0] in ids]
    failures = [r for r in rows if not r[4]]
    L = [f"<!-- bench section {name} -->", f"## {SECTION_TITLES[name]}", ""]
    t0, t1, started, minutes = cfg.section_load[name]
    L.append(f"Measured on {started:%Y-%m-%d %H:%M} UTC ({minutes:.0f} "
             f"minutes) with tolvan from commit {commit}, {cfg.runs_of(name)} "
             f"timed runs per side interleaved after "
             f"{'the checked run' if name == '10m' else 'one warm-up run'}"
             f" of each, seed "
             f"{cfg.seed}. Machine: {os.cpu_count()} cores, load averages "
             f"(1, 5, 15 minutes) {t0} at the start and {t1} at the end"
             f"{'; ' + cfg.load_note if cfg.load_note else ''}.")
    L.append("")
    if name == "2core":
        L.append(f"Every command runs as `taskset -c {two_cores()} bash -o "
                 "pipefail -c 'CMD'`: tolvan and its peer (every process of "
                 "a pipeline) share the same two processors; the rhash peer "
                 "runs two processes (`xargs -P2`).")
    else:
        st = cfg.big_stamp
        m = st["made"]
        total, free, reserve = getattr(cfg, "big_inodes", ("?", "?", "?"))
        L.append(
            f"Tree `flat-10m` made by `bench/make_tree.py flat` in "
            f"{st['seconds']} s ({m['processes']} processes): "
            f"{m['entries']:,} entries, {m['dirs']:,} directories (the root, "
            f"{m['groups']:,} groups of 100 leaf directories, {m['leaves']:,} "
            f"leaves), {m['files']:,} empty files, on the root file system "
            f"(`{cfg.base}`). Ten million were asked for; the file system "
            f"has {total:,} inodes, {free:,} free for the tree with "
            f"{reserve:,} left to the other users of the machine, so the "
            f"tree has {m['entries']:,} (at least 5,000,000 are needed). "
            f"{mem_note()} The tree is removed after the run "
            "(KEEP_TREES=1 keeps it)."
            if isinstance(total, int) else
            f"Tree `flat-10m` made by `bench/make_tree.py flat` in "
            f"{st['seconds']} s ({m['processes']} processes): "
            f"{m['entries']:,} entries (BIG_ENTRIES), {m['dirs']:,} "
            f"directories, {m['files']:,} empty files, in `{cfg.base}`. "
            f"{mem_note()} The tree is removed after the run (KEEP_TREES=1 "
            "keeps it).")
    if os.environ.get("BIG_NOTE"):
        L[-1] += " " + os.environ["BIG_NOTE"]
    L.append("")
    L.append(f"Medians, min-max in brackets; ratio = tolvan / peer of the "
             f"medians; CPU is user + sys of the whole process tree; RSS the "
             f"peak of the largest process (`true` shows {cfg.rss_floor} "
             "KiB).")
    L.append("")
    if failures:
        L.append(f"**{len(failures)} of {len(rows)} count checks failed** "
                 "(see below).")
    else:
        L.append(f"All {len(rows)} count checks of this section passed.")
    L.append("")
    L += result_table(mine, failures)
    per = [p for p in mine if p.rss_per_entry]
    if per:
        L += ["", "| run | entries | peak RSS KiB | bytes per entry |",
              "|---|---|---|---|"]
        for p in per:
            r = stats(p.runs["tolvan"], "rss")[0]
            L.append(f"| {p.id} | {p.entries:,} | {r:.0f} | "
                     f"{r * 1024 / p.entries:.0f} |")
    L += ["", "Commands (working directory `" + cfg.base + "`):", ""]
    for p in mine:
        L.append(f"- {p.id}: `{p.tolvan.cmd}` and `{p.peer.cmd}`")
    L += ["", "Raw runs (wall s / CPU s / peak RSS KiB, in the order run):",
          ""]
    for p in mine:
        for side in ("tolvan", "peer"):
            runs = ", ".join(f"{r['wall']:.3f}/{r['cpu']:.3f}/{r['rss']}"
                             for r in p.runs[side])
            label = "tolvan" if side == "tolvan" else p.peer.label
            L.append(f"- {p.id} {cell(label)}: {runs}")
    L += ["", "| pair | check | host / expected | got | |",
          "|---|---|---|---|---|"]
    for pid, what, exp, got, ok in rows:
        L.append(f"| {pid} | {cell(what)} | {cell(exp)} | {cell(got)} | "
                 f"{'ok' if ok else '**FAIL**'} |")
    L += ["", f"<!-- end of bench section {name} -->"]
    return L


def splice_sections(path, blocks):
    """Puts each section's block into RESULTS.md in place of the one before
    (or before its Commands heading), leaving the rest as it was."""
    try:
        with open(path) as f:
            text = f.read()
    except OSError:
        text = "# Benchmark results\n"
    for name, lines in blocks:
        block = "\n".join(lines)
        m = re.search(rf"<!-- bench section {name} -->.*?"
                      rf"<!-- end of bench section {name} -->", text, re.S)
        if m:
            text = text[:m.start()] + block + text[m.end():]
        elif "\n## Commands\n" in text:
            i = text.index("\n## Commands\n") + 1
            text = text[:i] + block + "\n\n" + text[i:]
        else:
            text = text.rstrip("\n") + "\n\n" + block + "\n"
    with open(path, "w") as f:
        f.write(text)


# ----------------------------------------------------------------- report

def stats(runs, key):
    v = [r[key] for r in runs]
    return statistics.median(v), min(v), max(v)


def cell(text):
    """Text for a cell of a Markdown table."""
    return str(text).replace("|", "\\|")


def fmt_s(x):
    return f"{x:.3f}"


def ratio(a, b):
    return f"{a / b:.2f}" if b > 0 else "n/a"


def write_results(cfg, path, pairs, checks, trees, machine, started, elapsed):
    all_pairs = pairs
    pairs = [p for p in pairs if section_of(p) == "all"]
    L = []
    w = L.append
    commit = subprocess.run(["git", "-C", REPO, "rev-parse", "--short",
                             "HEAD"], capture_output=True, text=True)
    dirty = subprocess.run(["git", "-C", REPO, "status", "--porcelain",
                            "--", "src", "CMakeLists.txt"],
                           capture_output=True, text=True)
    w("# Benchmark results")
    w("")
    w(f"Measured by `bench/run.sh` on {started:%Y-%m-%d %H:%M} UTC "
      f"({elapsed / 60:.0f} minutes), tolvan built from commit "
      f"{commit.stdout.strip() or '?'}"
      f"{' with local changes in src/' if dirty.stdout.strip() else ''}.")
    w("")
    w("## Machine")
    w("")
    w(f"- {machine['cores']} cores ({machine.get('affinity', '?')} usable), "
      f"{machine['cpu']}")
    w(f"- {machine['memory_gib']} GiB memory, Linux {machine['kernel']}")
    w(f"- trees in `{cfg.base}` on a `{machine['fstype']}` file system "
      f"(mount `{machine['mount']}`, `{machine['device']}`)")
    w(f"- {cfg.versions}")
    w(f"- every command runs with `TZ=UTC LC_ALL=C`")
    t0, t1 = cfg.section_load["all"][:2]
    w(f"- load averages (1, 5, 15 minutes): {t0} at the start, {t1} at the "
      f"end{'; ' + cfg.load_note if cfg.load_note else ''}")
    if cfg.fdfind is None:
        w("- fdfind is not installed: the fdfind pairs were skipped")
    w("")
    failures = checks.failures
    w("## Count checks")
    w("")
    if failures:
        w(f"**{len(failures)} of {len(checks.rows)} checks failed**: tolvan's "
          "output disagrees with the host in these (the timings below are "
          "still those of runs that ended with status 0):")
        w("")
        w("| pair | check | host / expected | got |")
        w("|---|---|---|---|")
        for p, what, exp, got, ok in failures:
            w(f"| {p} | {cell(what)} | {cell(exp)} | {cell(got)} |")
    else:
        w(f"All {len(checks.rows)} checks passed.")
    w("")
    w("Before its timed runs every pair ran once with its output kept: the "
      "grand-total line against a walk of the tree (lstat, links never "
      "followed), the listed names against the walk, the files with hits "
      "and their hit counts against `grep -rFc`, every CRC-32 against "
      "Python's zlib, the compare's added, deleted and changed entries "
      "against a comparison of the two trees. Every check made is listed "
      "at the end.")
    warn = [(p.id, p.tolvan_warning_kinds) for p in pairs
            if getattr(p, "tolvan_warning_kinds", None)]
    if warn:
        w("")
        w("Warnings tolvan wrote to standard error in the checked runs: " +
          "; ".join(f"{pid}: " + ", ".join(f"{k} x{v}" for k, v in
                                            sorted(kinds.items()))
                    for pid, kinds in warn) + ".")
    w("")
    w("## Trees")
    w("")
    w(f"Made by `bench/make_tree.py` with seed {cfg.seed} (stamp files "
      f"beside the trees in `{cfg.base}`).")
    w("")
    w("| tree | entries | dirs | files | links | bytes | dir size median/max "
      "| max depth | NEEDLE files/lines |")
    w("|---|---|---|---|---|---|---|---|---|")
    for name, st in trees:
        m = st["made"]
        if st["params"]["kind"] == "tree":
            w(f"| {name} | {m['entries']:,} | {m['dirs']:,} | {m['files']:,} "
              f"| {m['links']:,} | {m['bytes']:,} | {m['dir_size_median']}/"
              f"{m['dir_size_max']} | {m['max_depth']} | "
              f"{m['needle_files']:,}/{m['needle_lines']:,} |")
        elif st["params"]["kind"] == "big":
            w(f"| {name} | {m['files'] + 1} | 1 | {m['files']} | 0 | "
              f"{m['bytes']:,} | - | 1 | - |")
        else:
            w(f"| {name} | copy of {st['params']['source']} with "
              f"{m['changes']:,} changes: "
              + ", ".join(f"{v} {k}" for k, v in sorted(m['by_kind'].items()))
              + " | | | | | | | |")
    w("")
    w("File sizes are log-normal (median 800 bytes), 70% text, 30% random "
      "binary; 2% of the files are read-only; names have 1 to 80 "
      "characters of letters, digits and `._- `.")
    w("")
    w("## Results")
    w("")
    w(f"Medians of {cfg.runs} interleaved runs after one warm-up run of "
      "each (warm cache), min-max in brackets; CPU is user + sys of the "
      "whole process tree; RSS is the peak of the largest process (for a "
      "pipeline: its largest member; a command started the same way that "
      f"does nothing, `true`, shows {cfg.rss_floor} KiB). Ratio = tolvan / "
      "peer of the medians.")
    w("")
    w("| pair | size | tolvan wall s | peer | peer wall s | wall ratio | "
      "tolvan CPU s | peer CPU s | CPU ratio | tolvan RSS KiB | peer RSS KiB |")
    w("|---|---|---|---|---|---|---|---|---|---|---|")
    for p in pairs:
        tw, tn, tx = stats(p.runs["tolvan"], "wall")
        pw, pn, px = stats(p.runs["peer"], "wall")
        tc, tcn, tcx = stats(p.runs["tolvan"], "cpu")
        pc, pcn, pcx = stats(p.runs["peer"], "cpu")
        tr = stats(p.runs["tolvan"], "rss")[0]
        pr = stats(p.runs["peer"], "rss")[0]
        bad = any(r[0] == p.id for r in failures)
        w(f"| {p.id}{' (counts wrong)' if bad else ''} | {p.size} | "
          f"{fmt_s(tw)} [{fmt_s(tn)}-{fmt_s(tx)}] | {cell(p.peer.label)} | "
          f"{fmt_s(pw)} [{fmt_s(pn)}-{fmt_s(px)}] | **{ratio(tw, pw)}** | "
          f"{fmt_s(tc)} [{fmt_s(tcn)}-{fmt_s(tcx)}] | "
          f"{fmt_s(pc)} [{fmt_s(pcn)}-{fmt_s(pcx)}] | **{ratio(tc, pc)}** | "
          f"{tr:.0f} | {pr:.0f} |")
    w("")
    w("### Peak memory of gathering and listing")
    w("")
    w("| run | entries | peak RSS KiB | bytes per entry |")
    w("|---|---|---|---|")
    for p in pairs:
        if p.rss_per_entry:
            r = stats(p.runs["tolvan"], "rss")[0]
            w(f"| {p.id} | {p.entries:,} | {r:.0f} | "
              f"{r * 1024 / p.entries:.0f} |")
    w("")
    for name in SECTION_TITLES:
        if any(section_of(p) == name for p in all_pairs):
            L += section_text(cfg, name, all_pairs, checks,
                              commit.stdout.strip() or "?")
            w("")
    w("## Commands")
    w("")
    w("Run with the working directory `" + cfg.base + "`; the tolvan "
      "binary is `" + cfg.tolvan + "`.")
    w("")
    for p in pairs:
        w(f"- {p.id} ({p.title}):")
        w(f"  - `{p.tolvan.cmd}`")
        w(f"  - `{p.peer.cmd}`")
    for note in cfg.prep_notes:
        w(f"- {note}")
    w("")
    w("## Raw runs")
    w("")
    w("Wall seconds / CPU seconds / peak RSS KiB of every timed run, in the "
      "order they ran (the two sides alternate).")
    w("")
    for p in pairs:
        for side in ("tolvan", "peer"):
            runs = ", ".join(f"{r['wall']:.3f}/{r['cpu']:.3f}/{r['rss']}"
                             for r in p.runs[side])
            label = "tolvan" if side == "tolvan" else p.peer.label
            w(f"- {p.id} {label}: {runs}")
    w("")
    w("## Every check")
    w("")
    w("| pair | check | host / expected | got | |")
    w("|---|---|---|---|---|")
    ids = {p.id for p in pairs}
    for pid, what, exp, got, ok in (r for r in checks.rows if r[0] in ids):
        w(f"| {pid} | {cell(what)} | {cell(exp)} | {cell(got)} | "
          f"{'ok' if ok else '**FAIL**'} |")
    w("")
    with open(path, "w") as f:
        f.write("\n".join(L))


# ------------------------------------------------------------------- main

class Config:
    pass


def run_pairs(cfg, runner, checks, pairs, outdir, check_only):
    """Checks and times every pair in order; notes each section's start,
    end and load averages."""
    open_sec = None
    t0 = None
    for p in pairs:
        sec = section_of(p)
        if sec != open_sec:
            if open_sec:
                end_section(cfg, open_sec, t0)
            open_sec, t0 = sec, time.time()
            cfg.section_load[sec] = (load_average(),)
        print(f"bench: {p.id}: {p.title}", flush=True)
        verify(cfg, runner, checks, p, outdir)
        if not check_only:
            runs, cfg.runs = cfg.runs, cfg.runs_of(sec)
            # The big tree's checked runs warm its cache: no extra run.
            cfg.warmup = sec != "10m"
            try:
                measure(cfg, runner, p)
            finally:
                cfg.runs = runs
                cfg.warmup = True
    if open_sec:
        end_section(cfg, open_sec, t0)


def end_section(cfg, name, t0):
    cfg.section_load[name] = (
        cfg.section_load[name][0], load_average(),
        datetime.datetime.fromtimestamp(t0, datetime.timezone.utc),
        (time.time() - t0) / 60)


def size_of(label):
    """10k, 100k, 1m -> a number of entries."""
    m = re.fullmatch(r"(\d+)([km]?)", label.lower())
    if not m:
        raise SystemExit(f"bench: bad tree size {label!r}")
    return int(m.group(1)) * {"": 1, "k": 1000, "m": 10**6}[m.group(2)]


def snapshot_pair(cfg, runner, checks, size, old_host, new_host):
    """Makes the two snapshots (and the two sorted find listings) that the
    compare pair reads.  Untimed."""
    old_tree, new_tree = old_host.root, new_host.root
    L = ("/List:/Lxlo:DTAZBSCRHF/Lfa8/Lfd2/Lft2/Lfz1/Lfb1/Lfs2/Lfc1/Lfr2/Lfh8"
         "/Lff1/Lxpo:NX/oJ/Lrrs0/Lrgt0/Lrsl1"
         "/Lrtbeg:++*@@@BegForDiffing@@@*/Lrtend:++*@@@EndForDiffing@@@*")
    files = {}
    pid = f"compare-{size}"
    for tag, tree, host in (("old", old_tree, old_host),
                            ("new", new_tree, new_host)):
        snap = os.path.join(cfg.base, f"snapshot-{size}-{tag}.txt")
        lst = os.path.join(cfg.base, f"find-{size}-{tag}.lst")
        if os.path.exists(snap):
            os.unlink(snap)
        cmd = (f"{q(cfg.tolvan)} {q(prog_path(tree))} /s /Fcrc:y {q(L)} "
               f"{q('/Of:' + prog_path(snap))}")
        print(f"  snapshot {tag}: {cmd}", flush=True)
        runner.run(cmd)
        check_snapshot_file(checks, pid, snap, host)
        fcmd = (f"find {q(tree)} -printf '%TY-%Tm-%Td %TT %s %P\\n' | sort "
                f">{q(lst)}")
        runner.run(fcmd)
        files[tag] = (snap, lst, cmd, fcmd)
    cfg.prep_notes.append(
        f"{pid}: the snapshots were made (untimed) by `{files['old'][2]}` and "
        f"`{files['new'][2]}`, the listings by `{files['old'][3]}` and "
        f"`{files['new'][3]}`")
    return Pair(
        pid, "snapshot compare vs diff of sorted find listings", size,
        new_host.count,
        Cmd("tolvan", f"{q(cfg.tolvan)} /Sscm "
            f"{q('/Ssnf:' + prog_path(files['new'][0]))} "
            f"{q('/Sspf:' + prog_path(files['old'][0]))} >/dev/null",
            check=check_compare(old_host, new_host)),
        Cmd("diff", f"diff {q(files['old'][1])} {q(files['new'][1])} "
            ">/dev/null", ok=(1,)),
        new_host)


def main():
    ap = argparse.ArgumentParser(description=__doc__,
                                 formatter_class=argparse.RawTextHelpFormatter)
    ap.add_argument("--check", action="store_true",
                    help="10k tree, statuses and counts only, no timing")
    ap.add_argument("--sizes",
                    help="trees to use (default 100k,1m; 10k with --check)")
    ap.add_argument("--results", default=os.path.join(HERE, "RESULTS.md"))
    ap.add_argument("--sections", default="all,2core",
                    help="sections to run: all (every core), 2core (pinned "
                         "to two), 10m (ten million entries); default "
                         "all,2core")
    ap.add_argument("--10m", dest="big", action="store_true",
                    help="add the 10m section (never with --check)")
    a = ap.parse_args()
    sections = set(a.sections.split(",")) | ({"10m"} if a.big else set())
    if sections - set(SECTION_TITLES) - {"all"}:
        sys.exit(f"bench: unknown section in {a.sections!r}")
    if a.check:
        sections.discard("10m")

    cfg = Config()
    cfg.base = os.path.abspath(os.environ.get("BENCH_DIR",
                                              "/tmp/tolvan-bench"))
    cfg.tolvan = os.path.abspath(os.environ.get(
        "TOLVAN", os.path.join(REPO, "build", "tolvan")))
    cfg.runs = int(os.environ.get("RUNS", "5"))
    cfg.seed = int(os.environ.get("BENCH_SEED", make_tree.DEFAULT_SEED))
    cfg.fdfind = None
    for name in ("fdfind", "fd"):
        for d in os.environ.get("PATH", "").split(":"):
            p = os.path.join(d, name)
            if d and os.access(p, os.X_OK) and cfg.fdfind is None:
                cfg.fdfind = p
    cfg.prep_notes = []
    cfg.rg = find_tool("rg")
    cfg.rhash = find_tool("rhash")
    cfg.load_note = os.environ.get("BENCH_LOAD_NOTE", "")
    cfg.section_load = {}
    big_runs = int(os.environ.get("BIG_RUNS", "3"))
    cfg.runs_of = lambda name: big_runs if name == "10m" else cfg.runs
    if not os.access(cfg.tolvan, os.X_OK):
        sys.exit(f"bench: no tolvan binary at {cfg.tolvan} (make build)")
    if cfg.runs < 1:
        sys.exit("bench: RUNS must be at least 1")
    os.makedirs(cfg.base, exist_ok=True)
    labels = (a.sizes or ("10k" if a.check else "100k,1m")).split(",")
    sizes = [(lab, size_of(lab)) for lab in labels]
    sizes.sort(key=lambda s: s[1])
    if "all" not in sections:
        sizes = sizes[-1:]
    # Content search and CRCs on the smallest tree, the snapshot compare on
    # the largest (with 0.4% of its entries changed), the large files at
    # 2 GiB unless only small trees are asked for.
    cfg.search_sizes = {sizes[0][0]}
    compare = (sizes[-1][0], max(40, sizes[-1][1] * 4 // 1000))
    if sizes[-1][1] < 100_000:
        big = ("big-64m", 64 << 20)
    else:
        big = ("big-2g", 2 << 30)
    started = datetime.datetime.now(datetime.timezone.utc)
    t_start = time.time()
    runner = Runner(cfg.base)
    cfg.rss_floor = min(runner.run("true")["rss"] for _ in range(3))
    print(f"bench: trees in {cfg.base}, tolvan {cfg.tolvan}", flush=True)
    trees = []
    made = {}
    for size, n in sizes:
        st = make_tree.ensure_tree(cfg.base, f"tree-{size}", n, cfg.seed)
        trees.append((f"tree-{size}", st))
        made[size] = st["made"]
    st = make_tree.ensure_big(cfg.base, big[0], big[1], cfg.seed)
    trees.append((big[0], st))
    csize, ccount = compare
    if "all" in sections:
        st = make_tree.ensure_changed(cfg.base, f"tree-{csize}-changed",
                                      f"tree-{csize}", ccount, cfg.seed)
        trees.append((f"tree-{csize}-changed", st))

    checks = Checks()
    outdir = tempfile.mkdtemp(prefix="tolvan-bench-out-")
    pairs = []
    hosts = {}

    def host_tree(path):
        if path not in hosts:
            print(f"bench: walking {path}", flush=True)
            hosts[path] = HostTree(path)
        return hosts[path]

    try:
        for size, n in sizes:
            tree = os.path.join(cfg.base, f"tree-{size}")
            host = host_tree(tree)
            pairs += make_pairs(cfg, size, tree, host, made[size], outdir)
            pairs += extra_pairs(cfg, size, tree, host, made[size], outdir,
                                 usable_cores())
        bigdir = os.path.join(cfg.base, big[0])
        bhost = host_tree(bigdir)
        pairs.append(Pair(
            f"crc-{big[0]}", "CRC-32 of large random files vs cat", big[0],
            bhost.count,
            Cmd("tolvan", f"{q(cfg.tolvan)} {q(prog_path(bigdir))} /Fcrc:y "
                "/Lrrs0 /Lfc1 >/dev/null", check=check_crc),
            Cmd("cat", f"cat {q(bigdir)}/* >/dev/null"), bhost))
        if "all" not in sections:
            pairs = []
        else:
            print(f"bench: snapshots of tree-{csize} and "
                  f"tree-{csize}-changed", flush=True)
            pairs.append(snapshot_pair(
                cfg, runner, checks, csize,
                host_tree(os.path.join(cfg.base, f"tree-{csize}")),
                host_tree(os.path.join(cfg.base, f"tree-{csize}-changed"))))
        if "2core" in sections:
            size = sizes[-1][0]
            tree = os.path.join(cfg.base, f"tree-{size}")
            pairs += two_core_pairs(cfg, size, tree, host_tree(tree),
                                    made[size], outdir,
                                    (big[0], bigdir, bhost))
        if "10m" in sections:
            pairs += big_section(cfg, outdir)
        run_pairs(cfg, runner, checks, pairs, outdir, a.check)
    except BenchError as e:
        print(f"bench: ABORTED, nothing recorded: {e}", file=sys.stderr)
        if "10m" in sections:
            remove_big(cfg)
        return 2
    finally:
        runner.close()
        subprocess.run(["rm", "-rf", "--", outdir])

    failures = checks.failures
    if not a.check:
        cfg.versions = "; ".join(tool_version(v) for v in (
            ["find", "--version"], ["sort", "--version"],
            ["grep", "--version"], ["diff", "--version"],
            [cfg.fdfind or "true", "--version"], ["bash", "--version"],
            [cfg.rg or "true", "--version"], [cfg.rhash or "true",
                                              "--version"],
            ["du", "--version"]) if
            v[0] != "true")
        if "all" in sections:
            write_results(cfg, a.results, pairs, checks, trees,
                          machine_info(cfg.base), started,
                          time.time() - t_start)
        else:
            commit = subprocess.run(["git", "-C", REPO, "rev-parse",
                                     "--short", "HEAD"], capture_output=True,
                                    text=True).stdout.strip() or "?"
            splice_sections(a.results, [
                (name, section_text(cfg, name, pairs, checks, commit))
                for name in SECTION_TITLES if name in sections])
        print(f"bench: wrote {a.results}", flush=True)
    print(f"bench: {len(checks.rows) - len(failures)} passed, "
          f"{len(failures)} failed", flush=True)
    for p, what, exp, got, ok in failures:
        print(f"  FAILED {p}: {what}: expected {exp}, got {got}", flush=True)
    if "10m" in sections:
        remove_big(cfg)     # after the results: it takes a while
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
