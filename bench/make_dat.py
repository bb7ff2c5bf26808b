#!/usr/bin/env python3
# Makes a DAT for the DAT check's benchmark from a folder of archives: an entry for each archive
# whose members it can read, with each file's name, size and CRC, of which one in ten names a file
# otherwise (renamed) and one in ten gives a file another CRC (near); then entries of made-up
# files up to COUNT in all. FORM is xml or text. SEED changes the made-up entries and which
# entries differ, for a second DAT unlike the first.
#   make_dat.py FOLDER COUNT FORM OUT [SEED]
import os
import random
import sys
import zipfile
from xml.sax.saxutils import quoteattr


def archive_entries(folder, rng):
    entries = []
    for name in sorted(os.listdir(folder)):
        try:
            with zipfile.ZipFile(os.path.join(folder, name)) as archive:
                roms = [[m.filename, m.file_size, m.CRC] for m in archive.infolist()
                        if not m.is_dir()]
        except (zipfile.BadZipFile, OSError):
            continue
        kind = rng.randrange(10)
        if kind == 0:
            roms[0][0] = "RENAMED.EXE"
        elif kind == 1:
            roms[-1][2] ^= 0x5A5A
        entries.append(("%s (%d)" % (name, 1980 + len(entries) % 20), roms))
    return entries


def made_up_entries(count, rng):
    return [("Made up %06d" % i,
             [["FILE%02d.DAT" % j, rng.randint(1, 1 << 20), rng.getrandbits(32)]
              for j in range(rng.randint(1, 12))]) for i in range(count)]


def write(entries, form, out):
    with open(out, "w") as dat:
        if form == "xml":
            dat.write('<?xml version="1.0"?>\n<datafile>\n<header><name>bench</name></header>\n')
            for name, roms in entries:
                dat.write("<game name=%s>\n" % quoteattr(name))
                for rom, size, crc in roms:
                    dat.write('<rom name=%s size="%d" crc="%08x"/>\n' % (quoteattr(rom), size, crc))
                dat.write("</game>\n")
            dat.write("</datafile>\n")
        else:
            dat.write('clrmamepro (\n\tname "bench"\n)\n\n')
            for name, roms in entries:
                dat.write('game (\n\tname "%s"\n' % name)
                for rom, size, crc in roms:
                    dat.write('\trom ( name "%s" size %d crc %08x )\n' % (rom, size, crc))
                dat.write(")\n\n")


def main():
    folder, count, form, out = sys.argv[1], int(sys.argv[2]), sys.argv[3], sys.argv[4]
    rng = random.Random(int(sys.argv[5]) if len(sys.argv) > 5 else 1)
    entries = archive_entries(folder, rng)
    entries += made_up_entries(max(0, count - len(entries)), rng)
    rng.shuffle(entries)
    write(entries, form, out)


if __name__ == "__main__":
    main()
