// Which failure of the suite a refusal of the machine becomes when a text file is opened, read or
// written; kept apart from the text files so the table can be read and tested as a table.
#pragma once

#include "platform/dos_error.h"
#include "shared/text_files.h"

namespace kel {

// The failure for a disk error that the system would have put to the user (write-protected disk,
// drive not ready, ...), or 0 when the refusal is not one of those.
int critical_disk_failure(DosError error);

// The failure for a refused opening of a text file in the given mode.
int opening_failure(DosError error, FileMode mode);
// The failure for a refused read, write, length change or close of an open text file.
int transfer_failure(DosError error);

}  // namespace kel
