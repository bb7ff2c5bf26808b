// Image mounts from the environment: the letters chosen, and the lines confined by the same
// rule as a program's own, so that no image outside the drives is ever mounted.
#include "emulator/image_mounts.h"

#include "emulator/emulator_names.h"
#include "emulator/program_settings.h"

namespace kel::emulator {

namespace {

// Builds at most one imgmount line for each kind of image, CDs before floppies, from the path
// lists in the environment. The two kinds draw on ranges that do not overlap, D to Y and A to B,
// and skip the letters already spoken for. A kind with no free letter, or whose line is refused,
// leaves a note instead, and the other kind still gets its turn.
char free_letter(const std::string& taken, char from, char to) {
  for (char letter = from; letter <= to; ++letter) {
    if (taken.find(letter) == std::string::npos) return letter;
  }
  return 0;
}

}  // namespace

// The letter is the first character of the second word, so "imgmount d C:\X.ISO" gives D; a line
// without a second word adds nothing.
std::string letters_mounted(const std::vector<std::string>& mount_lines) {
  std::string letters;
  for (const std::string& line : mount_lines) {
    std::size_t word = line.find(' ');
    if (word == std::string::npos) continue;
    std::size_t start = line.find_first_not_of(' ', word);
    if (start != std::string::npos) letters += upper_letter(line[start]);
  }
  return letters;
}

ImageMounts image_mounts(const std::vector<std::string>& environment,
                         const std::vector<MachineDrive>& drives, const std::string& taken) {
  ImageMounts mounts;
  // free_letter compares exact characters with upper-case candidates, so a lower-case "d" here
  // would leave D looking free.
  std::string spoken = upper_letters(taken);
  struct Kind {
    std::string_view variable;
    char from, to;
    const char* type;
    const char* what;
  };
  for (const Kind& kind : {Kind{kCdImagesVariable, 'D', 'Y', "iso", "the CD images"},
                           Kind{kFloppyImagesVariable, 'A', 'B', "floppy", "the floppy images"}}) {
    std::vector<std::string> paths =
        split_path(value_of(environment, kind.variable).value_or(""), ';');
    if (paths.empty()) continue;
    char letter = free_letter(spoken, kind.from, kind.to);
    if (letter == 0) {
      mounts.notes.push_back(std::string(kind.what) + " are not mounted: no drive letter is free");
      continue;
    }
    std::string line = "imgmount " + std::string(1, letter);
    for (const std::string& path : paths) line += " " + path;
    line += std::string(" -t ") + kind.type;
    MountLine confined = confine_mount_line(line, drives, spoken);
    if (!confined.refusal.empty()) {
      mounts.notes.push_back(std::string(kind.what) + " are not mounted: " + confined.refusal);
      continue;
    }
    mounts.lines.push_back(confined.line);
    // Added only once the line is accepted: the check above sees letters held by others, never
    // this line's own.
    spoken += letter;
  }
  return mounts;
}

}  // namespace kel::emulator
