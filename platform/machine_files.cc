// Which files are the machine's own, by their DOS paths.
#include "platform/machine_files.h"

#include "platform/dos_path.h"

namespace kel {

namespace {

constexpr std::string_view kLauncher = "C:\\COMMAND.COM";
constexpr std::string_view kHome = "\\KEL\\";
constexpr std::string_view kHomeFiles[] = {"KELZINFO.DAT", "KELZIP.DAT", "KELCOM.DAT",
                                           "KELLIST.DAT",  "RUNKEL.DAT", "KELEXIT.DAT",
                                           "KELCHG.DAT"};

bool is_home_file(std::string_view upper_name) {
  for (std::string_view each : kHomeFiles) {
    if (upper_name == each) return true;
  }
  return false;
}

}  // namespace

bool is_machine_file_name(std::string_view name) {
  std::string upper = dos_upper(name);
  return upper == "COMMAND.COM" || is_home_file(upper);
}

bool is_machine_file(std::string_view dos_path) {
  std::string upper = dos_upper(dos_path);
  if (upper == kLauncher) return true;
  if (upper.size() < 2 + kHome.size() || upper[1] != ':' ||
      upper.compare(2, kHome.size(), kHome) != 0) {
    return false;
  }
  return is_home_file(std::string_view(upper).substr(2 + kHome.size()));
}

std::vector<std::string> machine_file_paths(const std::string& drive_letters) {
  std::vector<std::string> paths;
  for (char letter : drive_letters) {
    if (letter == 'C') paths.emplace_back(kLauncher);
    for (std::string_view name : kHomeFiles) {
      paths.push_back(std::string(1, letter) + ":" + std::string(kHome) + std::string(name));
    }
  }
  return paths;
}

}  // namespace kel
