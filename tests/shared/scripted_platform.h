// A real machine with the terminal and a few services under a test's control, for the shared
// library's tests and the fault tests.
#pragma once

#include <atomic>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "shared/failure.h"
#include "tests/support/forwarding_platform.h"

namespace kel::testing {

// A real machine with the terminal and a few services under the test's control: whether standard
// input and output are terminals, what standard output received, what standard input holds, the
// keystrokes, the environment, and refusals to inject.
class ScriptedPlatform : public ForwardingPlatform {
 public:
  using ForwardingPlatform::ForwardingPlatform;

  bool stdin_is_terminal = false;
  bool stdout_is_terminal = false;
  std::string output;  // what went to standard output
  std::string input;   // what standard input holds when it is not a terminal
  std::size_t input_at = 0;
  int keystrokes_read = 0;
  std::optional<CursorPosition> cursor;
  std::optional<std::vector<std::string>> environment_entries;
  std::vector<std::string> events;  // break changes, key discards and key reads, in order

  // Refusals: the next file read or write (not standard input or output), or process start.
  std::optional<DosError> read_refusal;
  std::optional<DosError> write_refusal;
  std::optional<std::size_t> write_limit;  // bytes a write takes at most, as on a full disk
  std::optional<DosError> start_refusal;
  // Counted on the archivers' worker threads too.
  std::atomic<int> file_reads = 0;
  std::atomic<int> file_writes = 0;

  bool is_device(Handle handle) override {
    if (handle == kStdin) return stdin_is_terminal;
    if (handle == kStdout) return stdout_is_terminal;
    return ForwardingPlatform::is_device(handle);
  }
  Result<std::size_t> read(Handle handle, void* buffer, std::size_t size) override {
    if (handle == kStdin) {
      std::size_t n = std::min(size, input.size() - input_at);
      input.copy(static_cast<char*>(buffer), n, input_at);
      input_at += n;
      return n;
    }
    ++file_reads;
    if (read_refusal) return *read_refusal;
    return ForwardingPlatform::read(handle, buffer, size);
  }
  Result<std::size_t> write(Handle handle, const void* buffer, std::size_t size) override {
    if (handle == kStdout) {
      output.append(static_cast<const char*>(buffer), size);
      return size;
    }
    ++file_writes;
    if (write_refusal) return *write_refusal;
    if (write_limit) size = std::min(size, *write_limit);
    return ForwardingPlatform::write(handle, buffer, size);
  }
  Result<int> run_process(const ProcessSpec& spec) override {
    if (start_refusal) return *start_refusal;
    return ForwardingPlatform::run_process(spec);
  }
  std::vector<std::string> environment() override {
    return environment_entries ? *environment_entries : ForwardingPlatform::environment();
  }
  void set_break_ignored(bool ignored) override {
    events.push_back(ignored ? "break ignored" : "break restored");
    ForwardingPlatform::set_break_ignored(ignored);
  }
  Result<Keystroke> read_keystroke() override {
    ++keystrokes_read;
    events.push_back("key read");
    return Keystroke{"x"};
  }
  void discard_typed_keys() override { events.push_back("keys discarded"); }
  std::optional<CursorPosition> cursor_position() override { return cursor; }
};

// The number of the failure that the action raises, or 0 when it raises none.
inline int failure_of(const std::function<void()>& action) {
  try {
    action();
  } catch (const Failure& failed) {
    return failed.number();
  }
  return 0;
}

}  // namespace kel::testing
