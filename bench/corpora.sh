# The corpora the benchmarks share, read in by each with `source bench/corpora.sh`.

# small_files FOLDER FILES FOLDERS MOST: FILES files of 0 to MOST bytes spread over FOLDERS folders.
small_files() {
  awk -v root="$1" -v files="$2" -v folders="$3" -v most="$4" 'BEGIN {
    srand(3)
    text = "item of the table and more of the same line again and again "
    while (length(text) < most) text = text text
    per = files / folders
    for (d = 0; d < folders; ++d) {
      dir = sprintf("%s/D%04d", root, d)
      system("mkdir -p \"" dir "\"")
      for (f = 0; f < per; ++f) {
        name = sprintf("%s/F%05d.TXT", dir, f)
        printf "%s", substr(text, 1, int(rand() * (most + 1))) > name
        close(name)
      }
    }
  }'
}
