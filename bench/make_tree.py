#!/usr/bin/env python3
"""Seeded generator of the benchmark trees.

Three kinds of tree, each made once under the bench directory and reused:

  tree NAME ENTRIES    a tree of ENTRIES entries (the root included, as find
                       lists it): directories of 1 to 5,000 entries (median
                       about 10), depths 0 to 14, names of 1 to 80 characters
                       (a few differ from a neighbour only in case),
                       log-normal file sizes (median about 800 bytes, text and
                       random binary data), about 0.1% symbolic links to files
                       and directories of the tree, and the string NEEDLE
                       planted in a known subset of the text files.
  big NAME BYTES       a flat directory of a few large files of random data
                       (each below 2 GiB) adding up to BYTES.
  changed NAME SRC N   a copy of tree SRC (hard links, so unchanged files
                       share their data) with N changes applied: files
                       rewritten, touched, given new data of the same size
                       and time, deleted, added, made read-only.
  flat NAME ENTRIES    a tree of ENTRIES entries of empty files in leaf
                       directories of about 1,000, made by parallel
                       processes (the 10 M section's tree).

Next to every tree a stamp file NAME.stamp holds the generator version, the
seed, the parameters and what was made (counts).  A tree whose stamp matches
is kept; otherwise it is removed and made again.  The stamp is written last,
so an interrupted run leaves no stamp and the tree is rebuilt next time.
"""
import argparse
import json
import math
import os
import random
import shutil
import subprocess
import sys
import time

VERSION = 4
NEEDLE = b"NEEDLE"
DEFAULT_SEED = 20261221

# Times of files and directories: between 2005-01-01 and 2026-11-30 (UTC).
T_LOW = 1104537600
T_HIGH = 1796083200

_LOWER = "abcdefghijklmnopqrstuvwxyz"
_UPPER = _LOWER.upper()
_DIGITS = "0123456789"
_PUNCT = "._- "
_ALPHABET = _LOWER + _UPPER + _DIGITS + _PUNCT
# Mostly lower case, some upper case, digits, and the odd '._- '.
_WEIGHTS = [30] * 26 + [4] * 26 + [6] * 10 + [10, 14, 10, 6]
_EXTS = [".txt", ".c", ".h", ".cpp", ".py", ".json", ".log", ".md", ".html",
         ".dat", ".bin", ".o", ".png", ".jpg", ".TXT", ".JPG", ".tar.gz",
         ".cfg", ".xml", ".DOC"]


def stamp_path(base, name):
    return os.path.join(base, name + ".stamp")


def read_stamp(base, name):
    try:
        with open(stamp_path(base, name)) as f:
            return json.load(f)
    except (OSError, ValueError):
        return None


def _write_stamp(base, name, stamp):
    tmp = stamp_path(base, name) + ".tmp"
    with open(tmp, "w") as f:
        json.dump(stamp, f, indent=1, sort_keys=True)
        f.write("\n")
    os.replace(tmp, stamp_path(base, name))


def _ensure(base, name, params, build):
    """Returns the stamp of tree NAME, making the tree when its stamp is
    missing or was made with other parameters."""
    want = {"generator": VERSION, "params": params}
    old = read_stamp(base, name)
    root = os.path.join(base, name)
    if old and {k: old.get(k) for k in want} == want and os.path.isdir(root):
        return old
    if os.path.lexists(stamp_path(base, name)):
        os.unlink(stamp_path(base, name))
    if os.path.lexists(root):
        print(f"make_tree: removing {root} (made with other parameters)",
              file=sys.stderr, flush=True)
        subprocess.run(["rm", "-rf", "--", root], check=True)
    os.makedirs(base, exist_ok=True)
    print(f"make_tree: making {root} {params}", file=sys.stderr, flush=True)
    t0 = time.time()
    made = build(root)
    stamp = dict(want)
    stamp["made"] = made
    stamp["seconds"] = round(time.time() - t0, 1)
    _write_stamp(base, name, stamp)
    print(f"make_tree: {root} made in {stamp['seconds']} s",
          file=sys.stderr, flush=True)
    return stamp


def _lognormal_int(rng, median, sigma, low, high):
    v = int(round(rng.lognormvariate(math.log(median), sigma)))
    return min(high, max(low, v))


def _make_name(rng, is_dir, taken):
    while True:
        if rng.random() < 0.004:
            n = rng.randint(60, 80)
        else:
            n = _lognormal_int(rng, 9, 0.55, 1, 80)
        ext = ""
        if not is_dir and n > 4 and rng.random() < 0.6:
            ext = rng.choice(_EXTS)
            if len(ext) >= n:
                ext = ""
        body = "".join(rng.choices(_ALPHABET, _WEIGHTS, k=n - len(ext)))
        # Blanks inside names only: leading or trailing blanks are rare in
        # real trees.
        if body[0] == " " or body[-1] == " ":
            body = body.replace(" ", "_")
        name = body + ext
        if name in (".", "..") or name in taken:
            continue
        taken.add(name)
        return name


def _case_twin(rng, taken):
    """A new name that differs from one already in the directory only in
    case (README and readme): Linux keeps both as entries of their own."""
    cands = sorted(n for n in taken
                   if n.swapcase() != n and n.swapcase() not in taken)
    if not cands:
        return None
    name = rng.choice(cands).swapcase()
    taken.add(name)
    return name


def _text_pool(rng, size):
    """Lines of lower-case words and digits: never holds NEEDLE."""
    words = ["".join(rng.choices(_LOWER + _DIGITS, k=rng.randint(1, 11)))
             for _ in range(4000)]
    out = []
    total = 0
    while total < size:
        line = " ".join(rng.choices(words, k=rng.randint(2, 16))) + "\n"
        out.append(line)
        total += len(line)
    return "".join(out).encode()


def _random_bytes(rng, n, chunk=16 << 20):
    while n > 0:
        k = min(n, chunk)
        yield rng.randbytes(k)
        n -= k


def build_tree(root, entries, seed):
    """Makes the tree; returns what was made."""
    if entries < 100:
        raise ValueError("a tree needs at least 100 entries")
    rng = random.Random(seed)
    rest = entries - 1                     # everything below the root
    # Directory sizes: log-normal with a median of 10, from 1 to 5,000
    # entries, and a few directories at the top of the range.
    if entries >= 100000:
        sizes = [5000] * (1 + entries // 330000)
    else:
        sizes = [min(5000, entries // 20)]
    total = sum(sizes)
    while total < rest:
        s = _lognormal_int(rng, 10, 1.25, 1, 5000)
        sizes.append(s)
        total += s
    sizes[-1] -= total - rest
    if sizes[-1] < 1:
        sizes[-2] += sizes[-1] - 1
        sizes[-1] = 1
    rng.shuffle(sizes)
    ndirs = len(sizes)                      # the root is directory 0
    maxdepth = 13                           # entries down to depth 14
    parent = [-1] * ndirs
    depth = [0] * ndirs
    cap = list(sizes)                       # entries still to place in each
    open_dirs = [0]
    pos = {0: 0}

    def close(d):
        i = pos.pop(d)
        last = open_dirs.pop()
        if last != d:
            open_dirs[i] = last
            pos[last] = i

    for d in range(1, ndirs):
        if not open_dirs:
            raise RuntimeError("no directory left to hold the next one")
        # Half the time the shallower of two open directories: trees are
        # wider near the top than a uniform choice would make them.
        p = open_dirs[rng.randrange(len(open_dirs))]
        if rng.random() < 0.5:
            q = open_dirs[rng.randrange(len(open_dirs))]
            if depth[q] < depth[p]:
                p = q
        parent[d] = p
        depth[d] = depth[p] + 1
        cap[p] -= 1
        if cap[p] == 0:
            close(p)
        if depth[d] < maxdepth:
            open_dirs.append(d)
            pos[d] = len(open_dirs) - 1
    # Directories that stay open get files for the entries still free; a
    # directory at the deepest level holds files only.
    names = [set() for _ in range(ndirs)]
    dirname = [""] * ndirs
    os.makedirs(root)
    dirname[0] = root
    for d in range(1, ndirs):
        dirname[d] = os.path.join(dirname[parent[d]],
                                  _make_name(rng, True, names[parent[d]]))
        os.mkdir(dirname[d])
    slots = sum(cap)
    assert slots == entries - ndirs, (slots, entries, ndirs)
    nlinks = max(1, round(entries * 0.001))
    link_slots = set(rng.sample(range(slots), nlinks))

    text = _text_pool(rng, 32 << 20)
    binary = rng.randbytes(16 << 20)
    made = {"entries": entries, "dirs": ndirs, "files": 0, "links": 0,
            "bytes": 0, "text_files": 0, "binary_files": 0,
            "empty_files": 0, "files_over_1MB": 0, "largest_file": 0,
            "read_only_files": 0, "needle_files": 0, "needle_lines": 0,
            "lowercase_needle_files": 0, "max_depth": max(depth) + 1,
            "dir_size_median": sorted(sizes)[len(sizes) // 2],
            "dir_size_max": max(sizes), "name_len_max": 0, "case_twins": 0}
    files = []
    link_places = []
    slot = 0
    for d in range(ndirs):
        dfd = os.open(dirname[d], os.O_RDONLY | os.O_DIRECTORY)
        try:
            for _ in range(cap[d]):
                name = None
                if names[d] and rng.random() < 0.0005:
                    name = _case_twin(rng, names[d])
                    made["case_twins"] += name is not None
                if name is None:
                    name = _make_name(rng, False, names[d])
                if slot in link_slots:
                    link_places.append((d, name))
                    slot += 1
                    continue
                slot += 1
                size = _lognormal_int(rng, 800, 1.7, 0, 256 << 20)
                if rng.random() < 0.01:
                    size = 0
                is_text = rng.random() < 0.7 and size < len(text)
                parts = None
                needles = 0
                if size == 0:
                    data = b""
                    made["empty_files"] += 1
                elif is_text:
                    off = rng.randrange(len(text) - size + 1)
                    data = text[off:off + size]
                    made["text_files"] += 1
                    r = rng.random()
                    if size >= 32 and r < 0.02:
                        lines = data.split(b"\n")
                        needles = rng.choice((1, 1, 1, 2, 3, 7))
                        for k in range(needles):
                            at = rng.randrange(len(lines) + 1)
                            twice = b" and NEEDLE again" if k == 1 else b""
                            lines.insert(at, b"the NEEDLE %d%s" % (k, twice))
                        data = b"\n".join(lines)
                    elif size >= 32 and r < 0.03:
                        # Other cases of the word: a case-sensitive search
                        # must not find them.
                        data = b"a Needle and a needle\n" + data
                        made["lowercase_needle_files"] += 1
                else:
                    made["binary_files"] += 1
                    if size <= len(binary):
                        off = rng.randrange(len(binary) - size + 1)
                        data = binary[off:off + size]
                    else:
                        parts = _random_bytes(rng, size)
                mode = 0o644
                if rng.random() < 0.02:
                    mode = 0o444
                    made["read_only_files"] += 1
                fd = os.open(name, os.O_WRONLY | os.O_CREAT | os.O_EXCL, mode,
                             dir_fd=dfd)
                try:
                    if parts is None:
                        os.write(fd, data)
                        n = len(data)
                    else:
                        n = 0
                        for p in parts:
                            os.write(fd, p)
                            n += len(p)
                finally:
                    os.close(fd)
                t = rng.randrange(T_LOW, T_HIGH) * 10**9 + rng.randrange(10**9)
                os.utime(name, ns=(t, t), dir_fd=dfd)
                if needles:
                    made["needle_files"] += 1
                    made["needle_lines"] += needles
                made["files"] += 1
                made["bytes"] += n
                made["largest_file"] = max(made["largest_file"], n)
                if n > 1 << 20:
                    made["files_over_1MB"] += 1
                made["name_len_max"] = max(made["name_len_max"], len(name))
                files.append((d, name))
        finally:
            os.close(dfd)
    # Links: relative, half to files and half to directories of the tree
    # (a link may point at one of its own ancestors: a walk never follows).
    for d, name in link_places:
        here = dirname[d]
        if rng.random() < 0.5:
            td, tn = files[rng.randrange(len(files))]
            target = os.path.join(dirname[td], tn)
        else:
            target = dirname[rng.randrange(ndirs)]
        rel = os.path.relpath(target, here)
        path = os.path.join(here, name)
        os.symlink(rel, path)
        t = rng.randrange(T_LOW, T_HIGH) * 10**9
        os.utime(path, ns=(t, t), follow_symlinks=False)
        made["links"] += 1
        made["bytes"] += len(os.fsencode(rel))
    for d in range(ndirs):
        t = rng.randrange(T_LOW, T_HIGH) * 10**9 + rng.randrange(10**9)
        os.utime(dirname[d], ns=(t, t))
    return made


def build_big(root, total, seed):
    """A few large files of random data, each below 2 GiB, adding up to
    total bytes."""
    rng = random.Random(seed)
    shares = [6, 4, 3, 2, 1]
    sizes = [total * s // sum(shares) for s in shares]
    sizes[0] += total - sum(sizes)
    if max(sizes) >= 2 << 30:
        raise ValueError("every large file must stay below 2 GiB")
    os.makedirs(root)
    made = {"files": 0, "bytes": 0, "sizes": sizes}
    for i, size in enumerate(sizes):
        path = os.path.join(root, "random%02d.bin" % i)
        with open(path, "wb") as f:
            for part in _random_bytes(rng, size):
                f.write(part)
        t = rng.randrange(T_LOW, T_HIGH)
        os.utime(path, (t, t))
        made["files"] += 1
        made["bytes"] += size
    return made


def _regular_files(root):
    out = []
    dirs = []
    stack = [root]
    while stack:
        d = stack.pop()
        dirs.append(d)
        with os.scandir(d) as it:
            for e in it:
                if e.is_dir(follow_symlinks=False):
                    stack.append(e.path)
                elif e.is_file(follow_symlinks=False):
                    out.append(e.path)
    out.sort()
    dirs.sort()
    return out, dirs


def _rewrite(path, data, mode, ns):
    """Replaces the file by a new one (the copy shares its data with the
    source tree through a hard link, which must stay as it was)."""
    os.unlink(path)
    fd = os.open(path, os.O_WRONLY | os.O_CREAT | os.O_EXCL, mode)
    try:
        os.write(fd, data)
    finally:
        os.close(fd)
    os.chmod(path, mode)
    os.utime(path, ns=ns)


def build_changed(root, src, count, seed):
    """Copies src with hard links and applies count changes."""
    subprocess.run(["cp", "-al", "--", src, root], check=True)
    rng = random.Random(seed)
    files, dirs = _regular_files(root)
    kinds = (["rewrite"] * 35 + ["touch"] * 15 + ["same-size"] * 10 +
             ["delete"] * 15 + ["add"] * 15 + ["read-only"] * 5 +
             ["add-dir"] * 5)
    done = {k: 0 for k in set(kinds)}
    victims = rng.sample(files, count)
    now = int(time.time()) * 10**9
    for path in victims:
        kind = rng.choice(kinds)
        st = os.lstat(path)
        mode = st.st_mode & 0o7777
        if kind in ("rewrite", "touch", "same-size", "read-only"):
            with open(path, "rb") as f:
                data = f.read()
        if kind == "rewrite":
            if data and rng.random() < 0.3:
                data = data[: rng.randrange(len(data))]
            else:
                data += b"appended line %d\n" % rng.randrange(10**6)
            _rewrite(path, data, mode, (now, now))
        elif kind == "touch":
            t = st.st_mtime_ns + rng.randrange(3, 10**8) * 10**9
            _rewrite(path, data, mode, (t, t))
        elif kind == "same-size":
            if not data:
                data = b"x"
                kind = "rewrite"
            else:
                i = rng.randrange(len(data))
                data = data[:i] + bytes([(data[i] + 1) % 256]) + data[i + 1:]
            _rewrite(path, data, mode, (st.st_atime_ns, st.st_mtime_ns))
        elif kind == "read-only":
            mode = mode & ~0o222 if mode & 0o200 else mode | 0o200
            _rewrite(path, data, mode, (st.st_atime_ns, st.st_mtime_ns))
        elif kind == "delete":
            os.unlink(path)
        elif kind == "add":
            d = rng.choice(dirs)
            taken = set(os.listdir(d))
            new = os.path.join(d, _make_name(rng, False, taken))
            with open(new, "wb") as f:
                f.write(b"new file %d\n" % rng.randrange(10**6))
        elif kind == "add-dir":
            d = rng.choice(dirs)
            taken = set(os.listdir(d))
            new = os.path.join(d, _make_name(rng, True, taken))
            os.mkdir(new)
            with open(os.path.join(new, "inside.txt"), "wb") as f:
                f.write(b"new directory\n")
        done[kind] += 1
    return {"changes": count, "by_kind": done}


def ensure_tree(base, name, entries, seed=DEFAULT_SEED):
    return _ensure(base, name, {"kind": "tree", "entries": entries,
                                "seed": seed},
                   lambda root: build_tree(root, entries, seed))


def ensure_big(base, name, total, seed=DEFAULT_SEED):
    return _ensure(base, name, {"kind": "big", "bytes": total, "seed": seed},
                   lambda root: build_big(root, total, seed + 1))


def ensure_changed(base, name, src_name, count, seed=DEFAULT_SEED):
    src = read_stamp(base, src_name)
    if src is None:
        raise RuntimeError(f"tree {src_name} has no stamp")
    params = {"kind": "changed", "source": src_name,
              "source_params": src["params"], "changes": count, "seed": seed}
    return _ensure(base, name, params,
                   lambda root: build_changed(root, os.path.join(base, src_name),
                                              count, seed + 2))


# ------------------------------------------------------------ flat trees
#
# The largest trees are of empty files only, made by parallel processes:
# the root holds groups of 100 leaf directories, a leaf about 1,000 empty
# files with seeded names of 12 characters.  What they measure is the
# walk, the list and the memory per entry, not data.

FLAT_LEAF = 1000
FLAT_GROUP = 100


def flat_layout(entries):
    """Number of leaves, of groups and of files for a flat tree of entries
    entries (the root included)."""
    leaves = max(1, (entries - 1) // (FLAT_LEAF + 2))
    groups = -(-leaves // FLAT_GROUP)
    files = entries - 1 - groups - leaves
    return leaves, groups, files


def _flat_leaf_path(root, leaf):
    return os.path.join(root, "g%04d" % (leaf // FLAT_GROUP),
                        "d%06d" % leaf)


def _flat_files(job):
    root, seed, leaves, files = job
    made = 0
    for leaf, count in leaves:
        rng = random.Random(seed * 1000003 + leaf)
        dfd = os.open(_flat_leaf_path(root, leaf), os.O_RDONLY | os.O_DIRECTORY)
        try:
            flags = os.O_WRONLY | os.O_CREAT | os.O_EXCL
            for i in range(count):
                name = "%08x%04d" % (rng.getrandbits(32), i)
                os.close(os.open(name, flags, 0o644, dir_fd=dfd))
                made += 1
        finally:
            os.close(dfd)
    return made


def build_flat(root, entries, seed, procs=None):
    """Makes a flat tree of entries entries; returns what was made."""
    import multiprocessing
    leaves, groups, files = flat_layout(entries)
    if files < leaves:
        raise ValueError("a flat tree needs at least 1,003 entries")
    os.makedirs(root)
    for g in range(groups):
        os.mkdir(os.path.join(root, "g%04d" % g))
    for leaf in range(leaves):
        os.mkdir(_flat_leaf_path(root, leaf))
    per = [files // leaves + (leaf < files % leaves) for leaf in range(leaves)]
    procs = procs or min(8, os.cpu_count() or 1)
    jobs = [(root, seed, [(leaf, per[leaf]) for leaf in range(k, leaves, procs)],
             files) for k in range(procs)]
    with multiprocessing.Pool(procs) as pool:
        done = sum(pool.map(_flat_files, jobs))
    assert done == files, (done, files)
    return {"entries": entries, "dirs": 1 + groups + leaves, "files": files,
            "links": 0, "bytes": 0, "leaves": leaves, "groups": groups,
            "files_per_leaf": FLAT_LEAF, "processes": procs}


def ensure_flat(base, name, entries, seed=DEFAULT_SEED):
    return _ensure(base, name, {"kind": "flat", "entries": entries,
                                "seed": seed},
                   lambda root: build_flat(root, entries, seed))


def remove_tree(base, name):
    """Removes a tree and its stamp (the stamp first: a half-removed tree is
    never taken for a whole one)."""
    if os.path.lexists(stamp_path(base, name)):
        os.unlink(stamp_path(base, name))
    root = os.path.join(base, name)
    if os.path.lexists(root):
        subprocess.run(["rm", "-rf", "--", root], check=True)


def main():
    ap = argparse.ArgumentParser(description=__doc__,
                                 formatter_class=argparse.RawTextHelpFormatter)
    ap.add_argument("--dir", default=os.environ.get("BENCH_DIR",
                                                    "/tmp/tolvan-bench"))
    ap.add_argument("--seed", type=int, default=DEFAULT_SEED)
    sub = ap.add_subparsers(dest="kind", required=True)
    t = sub.add_parser("tree")
    t.add_argument("name")
    t.add_argument("entries", type=int)
    b = sub.add_parser("big")
    b.add_argument("name")
    b.add_argument("bytes", type=int)
    c = sub.add_parser("changed")
    c.add_argument("name")
    c.add_argument("source")
    c.add_argument("count", type=int)
    fl = sub.add_parser("flat")
    fl.add_argument("name")
    fl.add_argument("entries", type=int)
    a = ap.parse_args()
    if a.kind == "tree":
        s = ensure_tree(a.dir, a.name, a.entries, a.seed)
    elif a.kind == "big":
        s = ensure_big(a.dir, a.name, a.bytes, a.seed)
    elif a.kind == "flat":
        s = ensure_flat(a.dir, a.name, a.entries, a.seed)
    else:
        s = ensure_changed(a.dir, a.name, a.source, a.count, a.seed)
    json.dump(s, sys.stdout, indent=1, sort_keys=True)
    print()


if __name__ == "__main__":
    main()
