#!/usr/bin/env bash
# Makes the archivers' benchmark corpus in the folder given: many/ holds 2,000 files of mixed
# kinds (about 205 MiB, text-like and random-like), large/ one 200 MiB file of both kinds.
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
du -sh "$out/many" "$out/large"
