// Runs a verb under the machine's request lock when it is a suite request.
#include "controller/request_guard.h"

#include <cstdio>
#include <string_view>

#include "platform/machine_state.h"
#include "platform/request_lock.h"

namespace kel {

bool is_suite_request(std::string_view verb) {
  for (std::string_view request : {"unpack", "copy", "zip", "add", "run"}) {
    if (verb == request) return true;
  }
  return false;
}

namespace {

// "kel add ..." from the holder's line "PID<TAB>kel add ...".
std::string describe_holder(const std::string& line) {
  std::size_t tab = line.find('\t');
  if (tab == std::string::npos) return "another kel request";
  return "\"" + line.substr(tab + 1) + "\" (process " + line.substr(0, tab) + ")";
}

}  // namespace

int run_verb(const Verb& verb, const Arguments& arguments, bool wait) {
  MachineStore store(machine_folder_from_environment());
  // Without a machine there is nothing to lock; the verb says what is missing.
  if (!is_suite_request(verb.name) || !store.exists()) return verb.run(arguments);
  std::string request = std::string("kel ") + verb.name;
  for (const std::string& argument : arguments) request += " " + argument;
  Result<std::unique_ptr<RequestLock>> lock =
      RequestLock::take(store.folder(), request, wait, [](const std::string& holder) {
        std::fprintf(stderr, "kel: waiting for %s, which is running on this machine\n",
                     describe_holder(holder).c_str());
      });
  if (!lock && lock.error() == DosError::lock_violation) {
    std::fprintf(stderr,
                 "kel: %s is running on this machine; not waiting for it (--no-wait): "
                 "nothing was written\n",
                 describe_holder(lock.error().subject()).c_str());
    return kMachineBusy;
  }
  if (!lock) return fail(lock.error());
  return verb.run(arguments);
}

}  // namespace kel
