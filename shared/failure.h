// The suite's failure numbers and messages, and the one exception a program's step ends early
// with, ProgramStop: a Failure (reported by number and message, as the failure report prints
// them), the program's own end, or the end of its redirected input.
#pragma once

#include <exception>
#include <string>
#include <string_view>

#include "platform/error.h"

namespace kel {

// The failure numbers of the suite.
namespace failure {
inline constexpr int illegal_function_call = 5;
inline constexpr int out_of_memory = 7;
inline constexpr int out_of_string_space = 14;
inline constexpr int device_fault = 25;
inline constexpr int bad_file_name_or_number = 52;
inline constexpr int file_not_found = 53;
inline constexpr int bad_file_mode = 54;
inline constexpr int file_already_open = 55;
inline constexpr int device_io_error = 57;
inline constexpr int disk_full = 61;
inline constexpr int input_past_end = 62;
inline constexpr int bad_file_name = 64;
inline constexpr int too_many_files = 67;
inline constexpr int device_unavailable = 68;
inline constexpr int permission_denied = 70;
inline constexpr int disk_not_ready = 71;
inline constexpr int disk_media_error = 72;
inline constexpr int path_file_access_error = 75;
inline constexpr int path_not_found = 76;
}  // namespace failure

// How the failure scheme reads: below the programs nothing is thrown and every refusal is an
// Error given back (platform/result.h); in a program, a step that cannot go on throws, and what
// it throws is always a ProgramStop. run_program catches the three kinds, and Program::step hands
// only Failures to a failure handler, so neither planned end can be taken for a failure.
class ProgramStop : public std::exception {};

// A failure of an operation: its number and message, and the refusal of the machine that caused
// it when there was one (naming the file and the host's reason). Number 0 marks the two failures
// of the program's own storage that have no number ("String space corrupt", "Out of stack
// space").
class Failure : public ProgramStop {
 public:
  explicit Failure(int number);  // the message from the table of failures
  Failure(int number, std::string message);
  Failure(int number, Error cause);  // the message from the table, the cause kept beside it

  int number() const { return number_; }
  const std::string& message() const { return message_; }
  const Error& cause() const { return cause_; }
  const char* what() const noexcept override { return message_.c_str(); }

 private:
  int number_;
  std::string message_;
  Error cause_;
};

// A program's end by its own steps, with the exit code it ends with.
class ProgramEnd : public ProgramStop {
 public:
  explicit ProgramEnd(int exit_code) : exit_code(exit_code) {}
  int exit_code = 0;
};

// A key wait that met the end of redirected standard input: the program ends as at its normal
// end.
class InputEnded : public ProgramStop {};

// The message that belongs to a failure number, such as "Path not found" for 76.
std::string_view failure_message(int number);

[[noreturn]] void raise_failure(int number);
[[noreturn]] void raise_failure(int number, const Error& cause);

Failure string_space_corrupt();
Failure out_of_stack_space();

}  // namespace kel
