// The table of failure messages and the failures of the program's own storage.
#include "shared/failure.h"

#include <utility>

namespace kel {

namespace {

struct NumberedMessage {
  int number;
  std::string_view message;
};

constexpr NumberedMessage kMessages[] = {
    {failure::illegal_function_call, "Illegal function call"},
    {failure::out_of_memory, "Out of memory"},
    {failure::out_of_string_space, "Out of string space"},
    {failure::device_fault, "Device fault"},
    {failure::bad_file_name_or_number, "Bad file name or number"},
    {failure::file_not_found, "File not found"},
    {failure::bad_file_mode, "Bad file mode"},
    {failure::file_already_open, "File already open"},
    {failure::device_io_error, "Device I/O error"},
    {failure::disk_full, "Disk full"},
    {failure::input_past_end, "Input past end of file"},
    {failure::bad_file_name, "Bad file name"},
    {failure::too_many_files, "Too many files"},
    {failure::device_unavailable, "Device unavailable"},
    {failure::permission_denied, "Permission denied"},
    {failure::disk_not_ready, "Disk not ready"},
    {failure::disk_media_error, "Disk-media error"},
    {failure::path_file_access_error, "Path/File access error"},
    {failure::path_not_found, "Path not found"},
};

}  // namespace

Failure::Failure(int number) : Failure(number, std::string(failure_message(number))) {}

Failure::Failure(int number, std::string message) : number_(number), message_(std::move(message)) {}

Failure::Failure(int number, Error cause)
    : number_(number), message_(failure_message(number)), cause_(std::move(cause)) {}

std::string_view failure_message(int number) {
  for (const NumberedMessage& entry : kMessages) {
    if (entry.number == number) return entry.message;
  }
  return "Unknown failure";
}

void raise_failure(int number) { throw Failure(number); }

void raise_failure(int number, const Error& cause) { throw Failure(number, cause); }

Failure string_space_corrupt() { return Failure(0, "String space corrupt"); }

Failure out_of_stack_space() { return Failure(0, "Out of stack space"); }

}  // namespace kel
