// The disc and floppy images a run asks the emulator to mount, handed down through the
// environment by the road that unpacked them: each a DOS path inside the machine's drives,
// mounted as a program's own settings file could mount it and no further.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "emulator/dos_program.h"

namespace kel::emulator {

// DOS paths separated by ";" (no DOS name holds one): the CD images, mounted as one drive in
// this order so that the emulator's swap key changes disc, and the floppy images, as A:.
inline constexpr std::string_view kCdImagesVariable = "KEL_DOS_CDS";
inline constexpr std::string_view kFloppyImagesVariable = "KEL_DOS_FLOPPIES";

struct ImageMounts {
  std::vector<std::string> lines;  // for the emulator, before its mounts are shut
  std::vector<std::string> notes;  // what could not be mounted, and why
};

// The mount lines for the images the environment names. taken holds the letters spoken for;
// the CDs take the first free letter from D:, the floppies A: (else B:).
ImageMounts image_mounts(const std::vector<std::string>& environment,
                         const std::vector<MachineDrive>& drives, const std::string& taken);

// The letters a list of mount lines takes, for the letters still free after them.
std::string letters_mounted(const std::vector<std::string>& mount_lines);

}  // namespace kel::emulator
