// kel shot: a picture of a program's screen, taken unattended and written as PNG; the shot
// itself lives in shots/, and this is the verb's glue.
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "controller/request_checks.h"
#include "controller/run_start.h"
#include "controller/shot_verbs.h"
#include "controller/suite.h"
#include "platform/host_text_files.h"

namespace kel {

namespace {

// The longest wait before a shot that is taken: an hour.
constexpr double kLongestShotWait = 3600;

}  // namespace

std::optional<double> shot_seconds(const std::string& text) {
  char* end = nullptr;
  double seconds = std::strtod(text.c_str(), &end);
  if (text.empty() || *end != '\0' || !std::isfinite(seconds) || seconds < 0 ||
      seconds > kLongestShotWait) {
    return std::nullopt;
  }
  return seconds;
}

namespace {

int shot(const Arguments& given) {
  Arguments arguments;
  double after = shots::kDefaultShotSeconds;
  for (std::size_t i = 0; i < given.size(); ++i) {
    if (given[i] == "--after") {
      std::optional<double> seconds =
          i + 1 < given.size() ? shot_seconds(given[i + 1]) : std::nullopt;
      if (!seconds) return fail("--after needs a number of seconds from 0 to 3600");
      after = *seconds;
      ++i;
    } else if (given[i].starts_with("--")) {
      return fail("shot knows no switch " + given[i] + " (see kel help shot)");
    } else {
      arguments.push_back(given[i]);
    }
  }
  if (arguments.size() != 3)
    return fail("usage: kel shot DIRECTORY ARCHIVE FILE.png [--after SECONDS]");
  Result<std::unique_ptr<Suite>> opened = Suite::open();
  if (!opened) return fail_without_machine(opened.error());
  HostPlatform& platform = (*opened)->platform();
  RequestChecks checks(platform);
  Result<std::string> directory = checks.directory_on_current_drive(
      "the program directory", arguments[0], checks.seen_from(checks.home(), arguments[0]));
  if (!directory) return fail(directory.error());
  const std::string& archive = arguments[1];
  if (Status s = checks.one_word("the archive name", archive); s.failed()) return fail(s);
  if (Status s = checks.plain_name("the archive name", archive); s.failed()) return fail(s);
  if (Status s = checks.archive("the archive", checks.seen_from(*directory, archive)); s.failed()) {
    return fail(s);
  }
  Result<RunStart> plan = plan_run_start(**opened, *directory, archive);
  if (!plan) return fail(plan.error());
  if (!plan->start.found()) {
    return fail("nothing of " + archive + " can be started: " + plan->start.problem);
  }
  Result<shots::ShotRequest> request = shot_request(platform, *directory, archive, after);
  if (!request) return fail(request.error());
  Result<shots::Shot> taken = shots::take_shot(platform, *request);
  if (!taken) return fail("no shot of " + archive + ": " + taken.error().message());
  Result<std::string> png = shots::png_bytes(taken->picture);
  if (!png) return fail(png.error());
  if (Status written = replace_host_text(arguments[2], *png); written.failed()) {
    return fail(written);
  }
  const std::string& program = plan->start.member;
  std::printf("%s: the screen of %s %s %.1f s, %ux%u\n", arguments[2].c_str(), program.c_str(),
              taken->program_ended ? "as it ended after" : "after", taken->taken_after,
              taken->picture.width, taken->picture.height);
  return 0;
}

}  // namespace

Result<shots::ShotRequest> shot_request(HostPlatform& platform, const std::string& directory,
                                        const std::string& archive, double after_seconds) {
  std::optional<std::string> server = platform.find_host_program("Xvfb");
  if (!server) {
    return Error::in_words(std::string("shots need the virtual display server Xvfb: install the "
                                       "Debian package ") +
                               shots::kDisplayServerPackage,
                           DosError::file_not_found);
  }
  shots::ShotRequest request;
  request.machine_folder = platform.store().folder();
  request.directory = directory;
  request.archive = archive;
  request.after_seconds = after_seconds;
  request.program_folder = platform.program_directory();
  request.display_server = *server;
  request.environment = platform.environment();
  return request;
}

const std::vector<Verb>& shot_verbs() {
  static const std::vector<Verb> verbs = {
      {"shot", "kel shot DIRECTORY ARCHIVE FILE.png [--after SECONDS]",
       "Runs the archive's program as kel run runs it (kept changes laid over), with the\n"
       "emulator's window on a virtual display of its own that no one sees, takes its screen\n"
       "after SECONDS (5 unless told; sooner when the program ends, whose last screen it is),\n"
       "ends the program and writes the screen as a PNG at its own resolution (a text screen\n"
       "with its font and colours, graphics with their palette). The run is made on a copy of\n"
       "the archive and what lies beside it: the program directory and its saves stay as they\n"
       "are. Needs Xvfb (Debian package xvfb).\n",
       shot},
  };
  return verbs;
}

}  // namespace kel
