// pkunzip's start: its help, and the machine it unpacks on.
#include "archiver/archiver_main.h"
#include "archiver/pkunzip.h"

namespace {

const char* const kHelp =
    "usage: pkunzip [-d] [-o] [-t] [-q] [-v] [-p[PASSWORD]] [-rN] ARCHIVE [TARGET\\] "
    "[FILESPECS...]\n\n"
    "Unpacks the members of ARCHIVE (tried as given, then with .ZIP) that the DOS wildcard\n"
    "FILESPECS pick (all without any) into the current directory, or TARGET.\n\n"
    "  -d           keep the members' folders\n"
    "  -o           overwrite existing files without asking\n"
    "  -t           test: unpack every member and check it, write nothing; a line for each\n"
    "               member, and a note for one an unpack would skip (two that land on one\n"
    "               file); the exit status is 1 only when a member is not sound\n"
    "  -q           with -t, tell only the members that are not sound and the sum\n"
    "  -v           list the members (size, packed size, method, date, CRC, name), write nothing\n"
    "  -pPASSWORD   the password of encrypted members; -p alone asks for it on the terminal,\n"
    "               unseen. Without -p it is taken from PKUNZIP_PASSWORD. A password on the\n"
    "               command line is visible to other users of the host\n"
    "  -rN          a member over 16 MiB may unpack to at most N times its packed size\n"
    "               (default 1000); -r0 lifts that limit and the check of the disk's room\n\n"
    "Switches in PKUNZIP_SWITCHES (kel run sets -d there) stand before the command line's.\n"
    "Members that name the folder itself (./) are passed over; a name stored without the UTF-8\n"
    "flag keeps its bytes, which are the DOS program's code page.\n"
    "Every file written is reported on a line with \":\" at column 12 and its name from column\n"
    "14; every question about an existing file has \"!\" at column 23 and the name from column "
    "25.\n"
    "Exit status 0, or 1 when anything failed or was refused.\n";

}  // namespace

int main(int argc, char** argv) {
  return kel::archiver_main(argc, argv, "pkunzip", kHelp, kel::run_pkunzip);
}
