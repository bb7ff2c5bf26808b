// One suite request at a time per machine: the verbs that write request files and run a program
// of the suite hold the machine's request lock from their first check to their last report.
#pragma once

#include <string_view>

#include "controller/verbs.h"

namespace kel {

// kel's exit status when another request holds the machine and --no-wait was given: its own
// refusal, which no program's status can be taken for.
inline constexpr int kMachineBusy = kRefused;

// The verbs that write \KEL's request files and run a program of the suite: two at once would
// overwrite each other's requests and results.
bool is_suite_request(std::string_view verb);

// Runs the verb; a suite request runs under the machine's request lock, waiting for another
// request (with a note after a second) or, without wait, refusing at once.
int run_verb(const Verb& verb, const Arguments& arguments, bool wait);

}  // namespace kel
