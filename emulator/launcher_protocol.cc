// The launcher's protocol, the bridge's side: a line's files left in the scratch folder for the
// launcher (its input and output, the environment block, the request last), and the report it
// writes back read as the line's outcome.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <optional>

#include "emulator/emulator_names.h"
#include "emulator/report_checks.h"
#include "emulator/session_line.h"

namespace kel::emulator {

namespace {

constexpr std::size_t kMostReport = 4096;
constexpr std::string_view kRequestDraftName = "KELRUN.NEW";

// Variables of the host that mean nothing to a DOS program, or belong to the bridge.
bool host_only_variable(std::string_view name) {
  static const std::string_view kNames[] = {
      "HOME",    "PWD",       "OLDPWD",  "SHELL",           "SHLVL",  "TERM",
      "TERMCAP", "COLORTERM", "USER",    "LOGNAME",         "LANG",   "LANGUAGE",
      "MAIL",    "HOSTNAME",  "DISPLAY", "WAYLAND_DISPLAY", "TMPDIR", "PATH",
      "COMSPEC", "MAKEFLAGS", "EDITOR",  "BLASTER",
  };
  static const std::string_view kPrefixes[] = {"KEL_", "SDL_", "XDG_", "LC_", "DBUS_", "SSH_",
                                               "GTK_", "QT_",  "LS_",  "_",   "XAUTH", "CTEST"};
  for (std::string_view each : kNames) {
    if (name == each) return true;
  }
  for (std::string_view prefix : kPrefixes) {
    if (name.starts_with(prefix)) return true;
  }
  return false;
}

// The sound card's variable, as the emulator's own shell sets it from the same settings.
std::optional<std::string> blaster_variable(const Settings& settings) {
  std::string type = upper_letters(settings.get("sblaster", "sbtype").value_or("sb16"));
  static const std::pair<std::string_view, int> kTypes[] = {
      {"SB1", 1}, {"SB2", 3}, {"SBPRO1", 2}, {"SBPRO2", 4}, {"SB16", 6}};
  std::optional<int> number;
  for (const auto& [name, value] : kTypes) {
    if (type == name) number = value;
  }
  if (!number) return std::nullopt;
  std::string text = "BLASTER=A" + settings.get("sblaster", "sbbase").value_or("220") + " I" +
                     settings.get("sblaster", "irq").value_or("7") + " D" +
                     settings.get("sblaster", "dma").value_or("1");
  if (*number == 6) text += " H" + settings.get("sblaster", "hdma").value_or("5");
  return text + " T" + std::to_string(*number);
}

// The environment block the program gets: the machine's own variables that DOS can hold, a PATH
// of the DOS directories in the machine's PATH with the emulator's own tools, and the emulator's
// shell as COMSPEC (ours is a host program, which DOS cannot start).
std::string environment_block(const std::vector<std::string>& environment,
                              const Settings& settings) {
  std::size_t room = 600;  // as much as the emulator's own shell would hold for them
  // The interpreter puts variables a batch file sets last: those are kept first when room runs
  // out, before the ones inherited from the host.
  std::vector<const std::string*> kept;
  // The machine's interpreter names DOS's own variables; only they reach a DOS program then.
  std::optional<std::string> dos_names = value_of(environment, "KEL_DOS_VARIABLES");
  std::vector<std::string> dos_only = split_path(dos_names.value_or(""), ';');
  for (auto each = environment.rbegin(); each != environment.rend(); ++each) {
    const std::string& entry = *each;
    std::size_t equals = entry.find('=');
    if (equals == 0 || equals == std::string::npos) continue;
    std::string name = entry.substr(0, equals), value = entry.substr(equals + 1);
    if (host_only_variable(name)) continue;
    if (dos_names &&
        std::find(dos_only.begin(), dos_only.end(), upper_letters(name)) == dos_only.end()) {
      continue;
    }
    bool plain_name =
        name.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789_") == std::string::npos;
    // A value that starts with "/" or ":" names a host file (TZ=:/etc/localtime).
    bool plain_value =
        !value.empty() && !value.starts_with("/") && !value.starts_with(":") &&
        value.size() <= 127 && value.find_first_of("<>|\"") == std::string::npos &&
        std::all_of(value.begin(), value.end(), [](char c) { return c >= ' ' && c <= '~'; });
    if (!plain_name || !plain_value || entry.size() + 1 > room) continue;
    room -= entry.size() + 1;
    kept.push_back(&entry);
  }
  std::string block;
  for (auto each = kept.rbegin(); each != kept.rend(); ++each) block += **each + '\0';
  std::string dos_path;
  // The machine's interpreter carries DOS's PATH in KEL_DOS_PATH beside the host's PATH.
  std::string machine_path =
      value_of(environment, "KEL_DOS_PATH").value_or(value_of(environment, "PATH").value_or(""));
  for (const std::string& part : split_path(machine_path, ';')) {
    bool dos_form = part.size() >= 2 && part[1] == ':' && part.find('/') == std::string::npos &&
                    std::all_of(part.begin(), part.end(), [](char c) { return c > ' '; });
    if (dos_form && dos_path.size() + part.size() < 120) dos_path += part + ";";
  }
  block += "PATH=" + dos_path + "Z:\\" + '\0';
  block += std::string("COMSPEC=Z:\\COMMAND.COM") + '\0';
  if (std::optional<std::string> blaster = blaster_variable(settings)) block += *blaster + '\0';
  return block + '\0';
}

std::string describe_refusal(int error) {
  switch (error) {
    case 2:
      return "DOS cannot find the program file";
    case 3:
      return "DOS cannot find the path";
    case 5:
      return "DOS was refused access to the program file";
    case 8:
      return "the program does not fit into DOS's memory";
    case 11:
      return "the file is not a valid DOS program (damaged or cut short)";
    default:
      return "DOS refused to load it (error " + std::to_string(error) + ")";
  }
}

}  // namespace

// This line's files: the input and the output when they are redirected, the environment, and
// the request last, which the launcher takes as the sign to start.
std::optional<DosProgramOutcome> DosSession::write_line_files(const DosProgramRun& run,
                                                              const LinePlan& plan,
                                                              OwnedFd& output) {
  Emulator& session = *emulator_;
  for (std::string_view name : {kLauncherReportName, kLauncherInputName, kLauncherOutputName}) {
    ::unlink(session.file(name).c_str());
  }
  if (run.input_fd >= 0) {
    OwnedFd input(::open(session.file(kLauncherInputName).c_str(),
                         O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644));
    if (!input.valid() || !copy_rest(run.input_fd, input.get())) {
      return refused(5, std::string("cannot hand the program its input: ") + std::strerror(errno));
    }
  }
  bool capture = plan.headless || run.output_fd >= 0;
  if (capture) {
    if (!write_host_file(session.file(kLauncherOutputName), "")) {
      return refused(61, std::string("cannot write the scratch folder: ") + std::strerror(errno));
    }
    output = OwnedFd(::open(session.file(kLauncherOutputName).c_str(), O_RDONLY | O_CLOEXEC));
  }
  if (!write_host_file(session.file(kLauncherEnvironmentName),
                       environment_block(run.environment, plan.settings)) ||
      !write_host_file(session.file(kRequestDraftName), format_launcher_request(plan.request)) ||
      ::rename(session.file(kRequestDraftName).c_str(),
               session.file(kLauncherRequestName).c_str()) != 0) {
    return refused(61, std::string("cannot write the scratch folder: ") + std::strerror(errno));
  }
  return std::nullopt;
}

// The report in the scratch folder, when it is the launcher's answer to this line's request.
// Anyone else's (the program's, written onto the scratch drive) is removed and the wait goes on.
bool DosSession::take_report(LinePlan& plan) {
  std::string path = emulator_->file(kLauncherReportName);
  std::optional<std::string> text = read_host_file(path, kMostReport);
  if (!text) return false;
  LauncherReport report = parse_launcher_report(*text);
  if (report_answers(report, plan.request)) {
    plan.report = std::move(report);
    return true;
  }
  ::unlink(path.c_str());
  plan.passed_over = true;
  return false;
}

// How the program ended, and where it left the machine: only what the request set up.
DosProgramOutcome DosSession::read_report(const DosProgramRun& run, const LinePlan& plan) {
  const LauncherReport& report = plan.report;
  if (report.damaged) {
    end(true);
    return stopped(
        "it freed or wrote over the memory of the launcher that runs it, so the DOS "
        "session ends");
  }
  DosProgramOutcome outcome;
  switch (report.kind) {
    case LauncherReport::Kind::exited:
      outcome.end = DosRunEnd::exited;
      outcome.exit_code = report.number & 0xff;
      break;
    case LauncherReport::Kind::load_refused:
    case LauncherReport::Kind::bad_program:
      outcome = refused(report.number, describe_refusal(report.number));
      break;
    case LauncherReport::Kind::setup_refused:
      outcome = refused(report.number == 0 ? 3 : report.number,
                        "DOS cannot make " +
                            refused_request_line(report, plan.request)
                                .value_or("the machine's drive and directories") +
                            " current");
      break;
    case LauncherReport::Kind::unreadable:
      end(true);
      return stopped("the launcher's report could not be read");
  }
  take_reported_places(report, plan.request, run.drives, outcome);
  return outcome;
}

}  // namespace kel::emulator
