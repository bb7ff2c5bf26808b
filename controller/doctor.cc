// kel doctor: says whether this host can run the machine and its DOS programs, and what to
// install or set where it cannot.
#include <unistd.h>

#include <cstdio>
#include <string>

#include "controller/verbs.h"
#include "emulator/emulator_settings.h"
#include "platform/host_platform.h"
#include "platform/machine_state.h"

namespace kel {

namespace {

void line(const char* what, const std::string& text) {
  std::printf("%-14s %s\n", what, text.c_str());
}

int doctor(const Arguments& arguments) {
  if (!arguments.empty()) return fail("usage: kel doctor");
  bool sound = true;

  std::string folder = machine_folder_from_environment();
  std::string message;
  std::unique_ptr<HostPlatform> platform = HostPlatform::open(folder, message);
  line("machine:", platform ? folder : message);
  sound = sound && platform != nullptr;

  std::string interpreter = host_program_directory() + "/" + kInterpreterProgram;
  bool has_interpreter = ::access(interpreter.c_str(), X_OK) == 0;
  line("interpreter:", has_interpreter ? interpreter : interpreter + " is missing");
  sound = sound && has_interpreter;

  DosEmulatorStatus emulator = dos_emulator_status(host_environment());
  line("DOS emulator:", emulator.emulator ? *emulator.emulator : emulator.problem);
  sound = sound && emulator.emulator.has_value();
  line("DOS programs:", emulator.headless ? "run without a window (KEL_HEADLESS=1, or no display)"
                                          : "run in the emulator's window");

  if (platform) {
    std::string settings = folder + "/" + std::string(emulator::kMachineSettingsName);
    bool has_settings = ::access(settings.c_str(), R_OK) == 0;
    line("settings:", has_settings ? settings : settings + " is missing: built-in settings hold");
  }
  std::printf("%s\n", sound ? "Everything needed is here." : "Something is missing: see above.");
  return sound ? 0 : kRefused;
}

}  // namespace

const std::vector<Verb>& doctor_verbs() {
  static const std::vector<Verb> verbs = {
      {"doctor", "kel doctor",
       "Says whether the machine opens, the interpreter is built beside kel, the DOS emulator\n"
       "is installed (KEL_DOS_EMULATOR names another), whether DOS programs get a window, and\n"
       "where the emulator's settings are. Exits 1 when something needed is missing.\n",
       doctor},
  };
  return verbs;
}

}  // namespace kel
