// pkzip's start: its help, and the machine it packs on.
#include "archiver/archiver_main.h"
#include "archiver/pkzip.h"

namespace {

const char* const kHelp =
    "usage: pkzip [-a] [-n] [-r] [-s[BITS]] [-pPASSWORD] ARCHIVE FILESPECS...\n\n"
    "Adds the files that the DOS wildcard FILESPECS match (*.* for every file) to ARCHIVE, making\n"
    "it when it is not there and replacing members of the same name; the archive never adds\n"
    "itself. Members keep the file's date, time and permission bits and are deflated, or stored\n"
    "when that is smaller. The archive changes only when the whole new one could be written, and\n"
    "keeps what stands before its first member (a self-extracting archive's program).\n\n"
    "  -a           add (the only thing pkzip does; /a says so too)\n"
    "  -n           do not wait for another pkzip writing the same archive: fail at once\n"
    "  -r           the files that match in every folder below a filespec's too, named by their\n"
    "               path below it (SUB/FILE.TXT), each part with blanks and ! made _\n"
    "  -s           encrypt the files added with AES-256 in the AE-2 form; -s128 and -s192\n"
    "               choose the smaller keys\n"
    "  -pPASSWORD   the password, which alone asks for AES-256. Without it the password comes\n"
    "               from PKZIP_PASSWORD, else it is asked for twice on the terminal, unseen\n\n"
    "Switches may start with - or /, and letters may stand together (-ar); -s and -p stand\n"
    "alone. A file that cannot be packed (a name DOS cannot spell, a link that leads out of its\n"
    "drive, a twin in case, a member name another file has) is named with the reason and left\n"
    "out; the others are packed and the exit status is 1.\n"
    "Exit status 0, or 1 with a message.\n";

}  // namespace

int main(int argc, char** argv) {
  return kel::archiver_main(argc, argv, "pkzip", kHelp, kel::run_pkzip);
}
