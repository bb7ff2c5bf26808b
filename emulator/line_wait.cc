// The wait of a DOS line: for the launcher's report, the emulator's end, the line's time limit or
// the break key, with the program's output and the terminal's keys passed on meanwhile; and,
// where its screen is taken, the wait with the last screen standing.
#include <poll.h>
#include <signal.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <optional>

#include "emulator/line_output.h"
#include "emulator/session_line.h"

namespace kel::emulator {

namespace {

// How long a waiting session's launcher may take to pick its request up (it looks every
// millisecond) before the session counts as stopped.
constexpr std::chrono::seconds kLongestTake{3};

// A press of the interrupt key while a line waits for its program.
volatile sig_atomic_t break_pressed = 0;

void note_break(int) { break_pressed = 1; }

// While a line runs, the interrupt key stops its program: it is noted (and interrupts the wait)
// instead of ending or being ignored by this process; the handling before comes back after.
class BreakKeyStopsLine {
 public:
  BreakKeyStopsLine() {
    break_pressed = 0;
    struct sigaction noting {};
    noting.sa_handler = note_break;
    ::sigemptyset(&noting.sa_mask);
    ::sigaction(SIGINT, &noting, &old_interrupt_);
  }
  ~BreakKeyStopsLine() { ::sigaction(SIGINT, &old_interrupt_, nullptr); }
  BreakKeyStopsLine(const BreakKeyStopsLine&) = delete;
  BreakKeyStopsLine& operator=(const BreakKeyStopsLine&) = delete;

 private:
  struct sigaction old_interrupt_ {};
};

// The whole milliseconds left until then, none when it is past: a wait that long ends at or
// after it.
int milliseconds_until(std::chrono::steady_clock::time_point then) {
  auto left = std::chrono::ceil<std::chrono::milliseconds>(then - std::chrono::steady_clock::now());
  return static_cast<int>(std::max<std::chrono::milliseconds::rep>(0, left.count()));
}

// What the change notices waiting on the scratch folder tell: whether the launcher took the
// request (it removes the file), and whether its report was written whole.
struct Noticed {
  bool taken = false;
  bool reported = false;
  bool keys_wanted = false;  // a program asked for a key and found none
};

Noticed read_notices(int notices) {
  Noticed noticed;
  alignas(struct inotify_event) char events[4096];
  ssize_t got;
  while ((got = ::read(notices, events, sizeof events)) > 0) {
    for (char* at = events; at < events + got;) {
      auto* event = reinterpret_cast<struct inotify_event*>(at);
      std::string_view name(event->len ? event->name : "");
      name = name.substr(0, name.find('\0'));
      if (name == kLauncherReportName && (event->mask & IN_CLOSE_WRITE)) noticed.reported = true;
      if (name == kLauncherRequestName && (event->mask & IN_DELETE)) noticed.taken = true;
      if (name == kKeysWantedName && (event->mask & IN_MODIFY)) noticed.keys_wanted = true;
      at += sizeof(struct inotify_event) + event->len;
    }
  }
  return noticed;
}

}  // namespace

// The two times a line's wait keeps: the line's time limit and, until the launcher has taken the
// request, how long it may take to (a session's launcher takes one at once; one that does not
// has lost its DOS).
struct DosSession::LineClock {
  std::optional<std::chrono::steady_clock::time_point> deadline;
  bool taken = false;
  std::chrono::steady_clock::time_point take_by = std::chrono::steady_clock::now() + kLongestTake;

  // How long one look may wait: until the nearer of the two times, or for ever.
  int wait_ms() const {
    int wait_ms = deadline ? milliseconds_until(*deadline) : -1;
    if (!taken) {
      int take_ms = milliseconds_until(take_by);
      wait_ms = wait_ms < 0 ? take_ms : std::min(wait_ms, take_ms);
    }
    return wait_ms;
  }
};

// The screen folder's mark written, the wait with the last screen standing.
void hold_last_screen(const EmulatorProcess& process, const std::string& screen_folder,
                      std::optional<std::chrono::steady_clock::time_point> deadline) {
  if (!write_host_file(screen_folder + "/" + std::string(kScreenHeldName), "")) return;
  while (!process.ended()) {
    int wait_ms = -1;
    if (deadline) {
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
          *deadline - std::chrono::steady_clock::now());
      if (left.count() <= 0) return;
      wait_ms = static_cast<int>(left.count());
    }
    struct pollfd watch = {process.ended_fd(), POLLIN, 0};
    if (::poll(&watch, 1, wait_ms) < 0 && errno != EINTR) return;
  }
}

// The wait: for the report, the emulator's end, the time limit or the break key. What the program
// writes is passed on as the emulator hands it over. Nothing when the report came.
std::optional<DosProgramOutcome> DosSession::wait_for_report(int output, int to, LinePlan& plan) {
  Emulator& session = *emulator_;
  BreakKeyStopsLine break_key;
  LineClock clock{plan.deadline, plan.starting};
  // From the first time the program asks for a key, what is typed is its keyboard.
  KeysFromTerminal keys;
  while (true) {
    struct pollfd watch[3] = {{session.notices.get(), POLLIN, 0},
                              {session.process->ended_fd(), POLLIN, 0},
                              {keys.active() ? STDIN_FILENO : -1, POLLIN, 0}};
    int ready = ::poll(watch, 3, clock.wait_ms());
    if (break_pressed) {
      pass_on_output(output, to);
      end(true);
      return stopped("stopped before it ended (the break key)");
    }
    if (ready < 0 && errno == EINTR) continue;
    if (ready == 0) {
      if (std::optional<DosProgramOutcome> stop = time_up(clock, output, to, plan)) return stop;
      continue;
    }
    if (watch[0].revents & POLLIN) {
      Noticed noticed = read_notices(session.notices.get());
      clock.taken = clock.taken || noticed.taken;
      if (noticed.keys_wanted && plan.feeds_keys) keys.start();
      pass_on_output(output, to);
      if (noticed.reported && take_report(plan)) return std::nullopt;
    }
    if (watch[2].revents & POLLIN) {
      keys.pass_on(session.file(kKeysName));
    } else if (watch[2].revents & (POLLHUP | POLLERR)) {
      keys.stop();
    }
    if (watch[1].revents & (POLLIN | POLLHUP)) {
      // The emulator ended before the program did; its report may still have come first.
      if (::access(session.file(kLauncherReportName).c_str(), F_OK) == 0 && take_report(plan)) {
        return std::nullopt;
      }
      pass_on_output(output, to);
      return emulator_ended();
    }
  }
}

// A look that found nothing: the outcome when the launcher never took the request or the line's
// time limit is up, nothing when the wait goes on.
std::optional<DosProgramOutcome> DosSession::time_up(LineClock& clock, int output, int to,
                                                     LinePlan& plan) {
  auto now = std::chrono::steady_clock::now();
  if (!clock.taken && now >= clock.take_by) {
    if (::access(emulator_->file(kLauncherRequestName).c_str(), F_OK) != 0) {
      clock.taken = true;
      return std::nullopt;
    }
    plan.unanswered = true;
    end(true);
    return stopped("the DOS session stopped answering");
  }
  // Woken before either time was up: look again.
  if (!clock.deadline || now < *clock.deadline) return std::nullopt;
  pass_on_output(output, to);
  end(true);
  int timeout = plan.timeout;
  return stopped("stopped after " + std::to_string(timeout) +
                 (timeout == 1 ? " second, its time limit" : " seconds, its time limit"));
}

}  // namespace kel::emulator
