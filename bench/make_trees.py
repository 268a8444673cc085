#!/usr/bin/env python3
"""Builds the benchmark trees: TREE with 200,000 small files in 800
directories (names of 20 to 30 characters, sizes 0 to 300 bytes) and
BIGTREE with 1 GB in 100 files."""
import os
import random
import sys

def main():
    root = sys.argv[1]
    rnd = random.Random(42)
    tree = os.path.join(root, "tree")
    big = os.path.join(root, "bigtree")
    alphabet = "abcdefghijklmnopqrstuvwxyz0123456789_-"
    if not os.path.isdir(tree):
        os.makedirs(tree)
        dirs = []
        for i in range(800):
            parent = tree if i < 40 else rnd.choice(dirs)
            d = os.path.join(parent, "dir%03d_%s" % (i, "".join(rnd.choice(alphabet) for _ in range(10))))
            os.mkdir(d)
            dirs.append(d)
        payload = bytes(rnd.randrange(256) for _ in range(300))
        for i in range(200000):
            d = dirs[i % 800]
            n = rnd.randrange(20, 31)
            name = "".join(rnd.choice(alphabet) for _ in range(n - 4)) + ".dat"
            with open(os.path.join(d, name), "wb") as f:
                f.write(payload[: rnd.randrange(0, 301)])
    if not os.path.isdir(big):
        os.makedirs(big)
        block = os.urandom(1 << 20)
        for i in range(100):
            with open(os.path.join(big, "big%03d.bin" % i), "wb") as f:
                for _ in range(10):
                    f.write(block)
                f.write(block[: (1 << 20) * 24 // 100])

if __name__ == "__main__":
    main()
