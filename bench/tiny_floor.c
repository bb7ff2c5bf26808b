/* The floor of unpacking many tiny files: FILES files of SIZE bytes made in FOLDERS folders
 * below ROOT by THREADS threads, each thread making whole folders of its own, with nothing but
 * the calls any unpacker needs (mkdir, open, write, close). bench/five_shapes.sh builds and runs
 * it beside pkunzip on the same shape of work.
 *
 *   tiny_floor ROOT FILES FOLDERS SIZE THREADS
 */
#include <fcntl.h>
#include <pthread.h>
#include <stdatomic.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

static const char *root;
static long files_per_folder, folders, size;
static atomic_long next_folder;

static void *make_folders(void *unused) {
  (void)unused;
  char bytes[4096] = "tiny file of the floor";
  char path[4096];
  for (long folder = atomic_fetch_add(&next_folder, 1); folder < folders;
       folder = atomic_fetch_add(&next_folder, 1)) {
    snprintf(path, sizeof path, "%s/D%04ld", root, folder);
    if (mkdir(path, 0755) != 0) {
      perror(path);
      exit(1);
    }
    for (long file = 0; file < files_per_folder; ++file) {
      snprintf(path, sizeof path, "%s/D%04ld/F%05ld.TXT", root, folder, file);
      int fd = open(path, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
      if (fd < 0 || write(fd, bytes, (size_t)size) != size || close(fd) != 0) {
        perror(path);
        exit(1);
      }
    }
  }
  return NULL;
}

int main(int argc, char **argv) {
  if (argc != 6) {
    fprintf(stderr, "usage: tiny_floor ROOT FILES FOLDERS SIZE THREADS\n");
    return 2;
  }
  root = argv[1];
  folders = atol(argv[3]);
  files_per_folder = folders > 0 ? atol(argv[2]) / folders : 0;
  size = atol(argv[4]);
  long threads = atol(argv[5]);
  if (folders <= 0 || size < 0 || size > 4096 || threads <= 0 || threads > 256) return 2;
  pthread_t ids[256];
  for (long i = 0; i < threads; ++i) pthread_create(&ids[i], NULL, make_folders, NULL);
  for (long i = 0; i < threads; ++i) pthread_join(ids[i], NULL);
  return 0;
}
