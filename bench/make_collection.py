#!/usr/bin/env python3
# Makes a collection of DOS program archives for the collection check's benchmark: COUNT archives
# of SMALLEST to LARGEST bytes (sizes spread evenly on a log scale), each with a small MZ program
# named by the run rule and data files of text-like and random bytes, deflated. Of them one in 25
# is damaged (a byte of a member's data changed), one in 20 is a copy of another under another
# name, and one in 20 is named .ZIP, so the run rule finds no program in it.
#   make_collection.py FOLDER COUNT SMALLEST LARGEST
import math
import multiprocessing
import os
import random
import sys
import zipfile

WORDS = ("the of archive member file directory unpack report line name value with from into "
         "table record field program drive current machine error status question answer byte "
         "offset length header central local deflate stored window buffer chunk").split()


def text_bytes(rng, size):
    parts, total = [], 0
    while total < size:
        line = " ".join(rng.choice(WORDS) for _ in range(rng.randint(4, 13)))
        line += " %d\r\n" % rng.randint(0, 99999)
        parts.append(line)
        total += len(line)
    return "".join(parts).encode()[:size]


def mz_program(rng, size):
    # A header the machine's launcher takes: pages and the last page's bytes fit the file.
    pages, last = (size + 511) // 512, size % 512
    header = b"MZ" + last.to_bytes(2, "little") + pages.to_bytes(2, "little")
    header += (0).to_bytes(2, "little") + (2).to_bytes(2, "little")
    header += bytes(0x18 - len(header)) + (0x1C).to_bytes(2, "little")
    return header + bytes(32 - len(header)) + rng.randbytes(size - 32)


def make(job):
    folder, index, size = job
    rng = random.Random(index)
    name = "G%05d" % index
    path = os.path.join(folder, name + (".ZIP" if index % 20 == 7 else ".Z"))
    with zipfile.ZipFile(path, "w", zipfile.ZIP_DEFLATED, compresslevel=6) as archive:
        archive.writestr(name + ".EXE", mz_program(rng, rng.randint(4, 60) * 1024))
        left, part = size, 0
        while left > 0:
            piece = min(left, rng.randint(16, 2048) * 1024)
            # About half the bytes random, which deflate cannot shrink.
            data = rng.randbytes(piece) if rng.random() < 0.5 else text_bytes(rng, piece * 3)
            archive.writestr("DATA/F%03d.DAT" % part, data)
            left -= min(piece, archive.getinfo("DATA/F%03d.DAT" % part).compress_size)
            part += 1
    if index % 25 == 3:
        with open(path, "r+b") as file:
            file.seek(os.path.getsize(path) // 2)
            byte = file.read(1)
            file.seek(-1, os.SEEK_CUR)
            file.write(bytes([byte[0] ^ 0x55]))
    return path


def main():
    folder, count = sys.argv[1], int(sys.argv[2])
    smallest, largest = int(sys.argv[3]), int(sys.argv[4])
    os.makedirs(folder, exist_ok=True)
    ratio = math.log(largest / smallest)
    jobs = [(folder, i, int(smallest * math.exp(ratio * ((i * 7919) % count) / count)))
            for i in range(count)]
    with multiprocessing.Pool() as pool:
        paths = pool.map(make, jobs, chunksize=4)
    for i, path in enumerate(paths):
        if i % 20 == 11:
            with open(path, "rb") as original, open(path[:-2] + "C.Z", "wb") as copy:
                copy.write(original.read())


if __name__ == "__main__":
    main()
