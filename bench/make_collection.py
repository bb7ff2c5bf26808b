#!/usr/bin/env python3
# Makes a collection of DOS program archives for the collection check's benchmark: COUNT archives
# of SMALLEST to LARGEST bytes (sizes spread evenly on a log scale), each with a small MZ program
# named by the run rule and data files of text-like and random bytes, deflated. Of them one in 25
# is damaged (a byte of a member's data changed), one in 20 is a copy of another under another
# name, and one in 20 is named .ZIP, so the run rule finds no program in it.
# With "real", the archives are shaped as real collections hold them: every one is named .ZIP;
# one in 5 starts from a batch file named by start= in its own NAME.CONF, its program named
# otherwise; one in 6 holds its program under another name beside a SETUP.EXE, so nothing says
# which starts; one in 8 carries a CD image (CD\GAME.ISO), one in 16 a CUE sheet whose track is
# missing.
#   make_collection.py FOLDER COUNT SMALLEST LARGEST [real]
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


def real_members(archive, rng, index, name):
    program = mz_program(rng, rng.randint(4, 60) * 1024)
    if index % 5 == 1:
        archive.writestr(name + ".CONF", "[kel]\nstart=GO.BAT\n")
        archive.writestr("GO.BAT", "@echo off\r\ncd BIN\r\nMAIN.EXE\r\ncd ..\r\n")
        archive.writestr("BIN/MAIN.EXE", program)
    elif index % 6 == 2:
        archive.writestr("PLAY.EXE", program)
        archive.writestr("SETUP.EXE", mz_program(rng, 8192))
    else:
        archive.writestr(name + ".EXE", program)
    if index % 8 == 3:
        archive.writestr("CD/GAME.ISO", rng.randbytes(64 * 1024))
    if index % 16 == 5:
        archive.writestr("DISC.CUE", 'FILE "DISC.BIN" BINARY\r\n  TRACK 01 MODE1/2048\r\n')


def make(job):
    folder, index, size, real = job
    rng = random.Random(index)
    name = "G%05d" % index
    path = os.path.join(folder, name + (".ZIP" if real or index % 20 == 7 else ".Z"))
    with zipfile.ZipFile(path, "w", zipfile.ZIP_DEFLATED, compresslevel=6) as archive:
        if real:
            real_members(archive, rng, index, name)
        else:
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
    real = len(sys.argv) > 5 and sys.argv[5] == "real"
    os.makedirs(folder, exist_ok=True)
    ratio = math.log(largest / smallest)
    jobs = [(folder, i, int(smallest * math.exp(ratio * ((i * 7919) % count) / count)), real)
            for i in range(count)]
    with multiprocessing.Pool() as pool:
        paths = pool.map(make, jobs, chunksize=4)
    for i, path in enumerate(paths):
        if i % 20 == 11:
            copy_path = path[:-4] + "C.ZIP" if real else path[:-2] + "C.Z"
            with open(path, "rb") as original, open(copy_path, "wb") as copy:
                copy.write(original.read())


if __name__ == "__main__":
    main()
