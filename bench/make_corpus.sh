#!/usr/bin/env bash
# Makes the archivers' benchmark corpus in the folder given: many/ holds 2,000 files of mixed
# kinds (about 205 MiB, text-like and random-like), large/ one 200 MiB file of both kinds,
# tiny/ 60,000 files of a few dozen bytes in 600 folders, flat/ 60,000 such files in one folder,
# source/ a tree of 16,000 headers (1 to 40 KiB of text) in 800 folders three deep.
set -euo pipefail
out=${1:?usage: make_corpus.sh FOLDER}
mkdir -p "$out/many" "$out/large"

# A pool of text-like bytes: words of a small vocabulary with numbers, repeating unevenly so that
# it deflates about as source text does. Slices of it at different offsets make the text files.
pool="$out/pool.txt"
if [ ! -s "$pool" ]; then
  awk 'BEGIN {
    srand(11)
    split("the of archive member file directory unpack report line name value with from into " \
          "table record field program drive current machine error status question answer " \
          "byte offset length header central local deflate stored window buffer chunk", w, " ")
    n = length(w); size = 0
    while (size < 8 * 1024 * 1024) {
      line = ""
      for (k = 0; k < 4 + int(rand() * 10); ++k) line = line w[1 + int(rand() * n)] " "
      line = line int(rand() * 100000) "\r"
      print line; size += length(line) + 1
    }
  }' > "$pool"
fi
pool_size=$(stat -c %s "$pool")

if [ "$(find "$out/many" -type f | wc -l)" -ne 2000 ]; then
  rm -rf "$out/many" && mkdir -p "$out/many"
  # Sizes spread from 1 KiB to 210 KiB; one file in three random-like.
  for i in $(seq 1 2000); do
    size=$(( (i * 7919 % 210) * 1024 + 1024 ))
    if [ $(( i % 3 )) -eq 0 ]; then
      head -c "$size" /dev/urandom > "$out/many/R$i.BIN"
    else
      offset=$(( (i * 104729) % (pool_size - size) ))
      dd if="$pool" of="$out/many/T$i.TXT" bs=64K skip="$offset" count="$size" \
        iflag=skip_bytes,count_bytes status=none
    fi
  done
fi

if [ ! -s "$out/large/BIG.DAT" ]; then
  # Alternating 4 MiB runs of text and random bytes.
  for i in $(seq 1 50); do
    if [ $(( i % 2 )) -eq 0 ]; then head -c 4194304 /dev/urandom; else head -c 4194304 "$pool"; fi
  done > "$out/large/BIG.DAT"
fi
# tiny_files FOLDER PER_FOLDER FOLDERS: small text files, PER_FOLDER in each of FOLDERS folders
# (one folder, the folder itself, when FOLDERS is 0).
tiny_files() {
  awk -v root="$1" -v per="$2" -v folders="$3" 'BEGIN {
    srand(5)
    for (d = 0; d < (folders ? folders : 1); ++d) {
      dir = folders ? sprintf("%s/D%03d", root, d) : root
      system("mkdir -p \"" dir "\"")
      for (f = 0; f < per; ++f) {
        name = sprintf("%s/F%05d.TXT", dir, f)
        line = "item " d " " f " of the table"
        for (k = int(rand() * 6); k > 0; --k) line = line " and more"
        print line > name
        close(name)
      }
    }
  }'
}
[ "$(find "$out/tiny" -type f 2>/dev/null | wc -l)" -eq 60000 ] ||
  { rm -rf "$out/tiny" && tiny_files "$out/tiny" 100 600; }
[ "$(find "$out/flat" -type f 2>/dev/null | wc -l)" -eq 60000 ] ||
  { rm -rf "$out/flat" && tiny_files "$out/flat" 60000 0; }

if [ "$(find "$out/source" -type f 2>/dev/null | wc -l)" -ne 16000 ]; then
  rm -rf "$out/source"
  # 800 folders as src/Aa/Bb/Cc, 20 headers each, slices of the text pool of 1 to 40 KiB.
  awk -v root="$out/source" -v pool="$pool" -v pool_size="$pool_size" 'BEGIN {
    srand(9)
    RS = "^$"; getline text < pool; close(pool)
    for (d = 0; d < 800; ++d) {
      dir = sprintf("%s/A%d/B%d/C%d", root, d % 8, int(d / 8) % 10, int(d / 80))
      system("mkdir -p \"" dir "\"")
      for (f = 0; f < 20; ++f) {
        size = 1024 + int(rand() * 40 * 1024)
        start = 1 + int(rand() * (pool_size - size))
        name = sprintf("%s/H%02d.H", dir, f)
        printf "%s", substr(text, start, size) > name
        close(name)
      }
    }
  }'
fi
du -sh "$out/many" "$out/large" "$out/tiny" "$out/flat" "$out/source"
