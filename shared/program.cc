// Running a program's steps and ending it: files closed, break keys given back, or the failure
// report with the key wait and its exit code.
#include "shared/program.h"

#include <new>
#include <optional>
#include <utility>

namespace kel {

namespace {

constexpr std::size_t kModuleNameWidth = 8;
constexpr std::string_view kHitAnyKey = "Hit any key to return to system";

// The report goes out as far as it can; a report about a failure has nobody further to tell.
void write_out(Platform& platform, std::string_view bytes) {
  (void)platform.write(kStdout, bytes.data(), bytes.size());
}

std::string report_place(const Program& program) {
  return program.place().empty() ? "start" : "step " + program.place();
}

// The end after a failure that nobody handled: the report, every file closed, and the key wait
// when a user sits at the terminal. The exit code tells a controller that the run failed.
int end_with_report(Program& program, const Failure& failed) {
  Platform& platform = program.platform();
  write_out(platform,
            failure_report_text(program.module(), failed.message(), report_place(program)));
  try {
    program.files().close_all_files();
  } catch (const Failure&) {
    // The report is out already; the files are closed all the same.
  }
  if (platform.is_device(kStdin) && platform.is_device(kStdout)) {
    write_out(platform, "\r\n" + std::string(kHitAnyKey));
    platform.discard_typed_keys();
    (void)platform.read_keystroke();  // any key, or none when the keyboard is gone
    write_out(platform, "\r\n");
  }
  platform.set_break_ignored(false);
  return failed.number() == 0 ? 1 : failed.number();
}

}  // namespace

std::string failure_report_text(const Module& module, std::string_view message,
                                std::string_view place) {
  std::string name = module.name;
  if (name.size() < kModuleNameWidth) name.resize(kModuleNameWidth, ' ');
  std::string text = "\r\n";
  text += message;
  text += " in ";
  if (module.line_numbers) text += "line 0 of ";
  text += "module " + name + " at address ";
  text += place;
  text += "\r\n";
  return text;
}

Program::Program(Platform& platform, Module module)
    : platform_(platform),
      module_(std::move(module)),
      console_(platform),
      files_(platform),
      runner_(platform, console_) {}

void Program::set_failure_handler(std::function<void(const Failure&)> handler) {
  handler_ = std::move(handler);
}

void Program::step(std::string_view place, const std::function<void()>& body) {
  place_ = place;
  std::optional<Failure> failed;
  try {
    body();
    return;
  } catch (const Failure& caught) {
    failed = caught;
  } catch (const std::bad_alloc&) {
    failed = Failure(failure::out_of_string_space);
  }
  // A failure of the handler itself, or one without a handler, goes on to the failure report.
  if (!handler_ || handling_) throw *failed;
  handling_ = true;
  try {
    handler_(*failed);
  } catch (...) {
    handling_ = false;
    throw;
  }
  handling_ = false;
}

int run_program(Platform& platform, const Module& module,
                const std::function<void(Program&)>& procedure) {
  platform.set_break_ignored(true);
  Program program(platform, module);
  int exit_code = 0;
  try {
    procedure(program);
    exit_code = program.exit_code();
  } catch (const ProgramEnd& end) {
    exit_code = end.exit_code;
  } catch (const InputEnded&) {
    exit_code = program.exit_code();
  } catch (const Failure& failed) {
    return end_with_report(program, failed);
  } catch (const std::bad_alloc&) {
    return end_with_report(program, Failure(failure::out_of_string_space));
  }
  try {
    program.files().close_all_files();
  } catch (const Failure& failed) {
    return end_with_report(program, failed);
  }
  platform.set_break_ignored(false);
  return exit_code;
}

}  // namespace kel
