// ERASE (DEL) with its question before a whole directory goes, TYPE, and the refusal every
// built-in gives.
#include "command/builtins.h"
#include "command/dos_names.h"
#include "command/file_selection.h"
#include "command/filter_text.h"
#include "platform/dos_path.h"

namespace kel {

namespace {

// Switches of the other commands that these ones do not know are refused rather than taken
// for names: a misread "erase /p" must not erase anything.
bool is_switch(const std::string& argument) { return !argument.empty() && argument[0] == '/'; }

std::string shown_directory(Platform& platform, const std::string& directory) {
  Result<ResolvedPath> place = platform.resolve(directory);
  return place ? place->dos : directory;
}

// The whole directory goes only when the answer begins with Y; no answer is no.
bool confirm_erase_all(CommandIo& io, const std::string& directory) {
  return answer_letter(io, "Every file in " + shown_directory(io.platform(), directory) +
                               " will be erased. Go on (Y/N)? ") == 'Y';
}

int erase_one_argument(CommandIo& io, const std::string& argument) {
  Platform& platform = io.platform();
  Result<FileSelection> selection = select_files(platform, argument);
  if (!selection) {
    return refuse(io, "Cannot erase " + argument + ": " + std::string(describe(selection.error())));
  }
  if (selection->names.empty()) return refuse(io, "Cannot erase " + argument + ": file not found");
  if (selection->whole_directory && !confirm_erase_all(io, selection->directory)) {
    return refuse(io, "Nothing erased");
  }
  int status = kCommandDone;
  for (const std::string& name : selection->names) {
    std::string path = join_dos(selection->directory, name);
    Status erased = platform.delete_file(path);
    if (erased != DosError::none) {
      status = refuse(io, "Cannot erase " + path + ": " + std::string(describe(erased)));
    }
  }
  return status;
}

int type_one_file(CommandIo& io, const std::string& path) {
  Platform& platform = io.platform();
  Result<OwnedHandle> file = owned(platform, platform.open_file(path, Access::read));
  if (!file) return refuse_with(io, "Cannot type " + path, file.error());
  int status = kCommandDone;
  char buffer[16384];
  while (true) {
    Result<std::size_t> got = platform.read(file->get(), buffer, sizeof buffer);
    if (!got) {
      status = refuse(io, "Cannot read " + path + ": " + std::string(describe(got.error())));
      break;
    }
    if (*got == 0) break;
    // DOS's text ends at the first end mark (Ctrl-Z); a join made by COPY has one at its end.
    std::string_view bytes(buffer, *got);
    std::size_t mark = bytes.find(kEndOfText);
    io.write(bytes.substr(0, mark));
    if (mark != std::string_view::npos) break;
  }
  return status;
}

}  // namespace

int refuse(CommandIo& io, std::string_view message) {
  io.line(message);
  return kCommandFailed;
}

std::optional<std::string> ask(CommandIo& io, std::string_view question) {
  io.write(question);
  std::optional<std::string> answer = io.read_line();
  if (!answer) {
    io.line("");
    return std::nullopt;
  }
  // An answer from a file or a pipe is shown, as if it had been typed.
  if (!io.platform().is_device(io.input())) io.line(*answer);
  return answer;
}

char first_letter(const std::string& answer) {
  std::size_t first = answer.find_first_not_of(" \t");
  return first == std::string::npos ? 0 : dos_upper(answer[first]);
}

char answer_letter(CommandIo& io, std::string_view question) {
  std::optional<std::string> answer = ask(io, question);
  return answer ? first_letter(*answer) : 0;
}

int refuse_with(CommandIo& io, std::string_view what, const Error& error) {
  if (error.has_words()) return refuse(io, error.message());
  return refuse(io, std::string(what) + ": " + std::string(describe(error)));
}

int erase_command(CommandIo& io, const Arguments& arguments) {
  if (arguments.empty()) return refuse(io, "Name the file to erase");
  for (const std::string& argument : arguments) {
    if (is_switch(argument)) return refuse(io, "Unknown switch " + argument + ", nothing erased");
  }
  int status = kCommandDone;
  for (const std::string& argument : arguments) {
    if (erase_one_argument(io, argument) != kCommandDone) status = kCommandFailed;
  }
  return status;
}

int type_command(CommandIo& io, const Arguments& arguments) {
  if (arguments.empty()) return refuse(io, "Name the file to type");
  Platform& platform = io.platform();
  int status = kCommandDone;
  for (const std::string& argument : arguments) {
    std::vector<std::string> paths = {argument};
    if (has_wildcard(split_last_name(argument).name)) {
      Result<FileSelection> selection = select_files(platform, argument);
      if (!selection || selection->names.empty()) {
        status = refuse(io, "Cannot type " + argument + ": file not found");
        continue;
      }
      paths.clear();
      for (const std::string& name : selection->names) {
        paths.push_back(join_dos(selection->directory, name));
      }
    }
    for (const std::string& path : paths) {
      if (type_one_file(io, path) != kCommandDone) status = kCommandFailed;
    }
  }
  return status;
}

}  // namespace kel
