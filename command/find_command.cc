// FIND, DOS's search of files or of its input for a string, whose errorlevel tells whether it
// found any: batch files test that rather than read what it printed.
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "command/builtins.h"
#include "command/dos_names.h"
#include "command/file_selection.h"
#include "command/filter_text.h"
#include "platform/dos_path.h"

namespace kel {

namespace {

constexpr int kFound = 0;
constexpr int kNoneFound = 1;
constexpr int kFindError = 2;

struct FindOptions {
  bool inverted = false;  // /V
  bool counted = false;   // /C
  bool numbered = false;  // /N
  bool blind = false;     // /I
  std::optional<std::string> string;
  std::vector<std::string> files;
};

bool is_blank(char c) { return c == ' ' || c == '\t'; }

// The string between the quotes at the start of the text, "" inside standing for one quote;
// nothing when it lacks its closing quote. Takes what it read off the text.
std::optional<std::string> take_quoted(std::string_view& text) {
  std::string value;
  std::size_t at = 1;
  while (at < text.size()) {
    if (text[at] == '"') {
      if (at + 1 < text.size() && text[at + 1] == '"') {
        value += '"';
        at += 2;
        continue;
      }
      text.remove_prefix(at + 1);
      return value;
    }
    value += text[at++];
  }
  return std::nullopt;
}

// The switches, the string and the names as the tail gives them, switches anywhere outside the
// string; the message when they do not make a search.
std::optional<std::string> take_find_line(std::string_view text, FindOptions& options) {
  while (true) {
    while (!text.empty() && is_blank(text.front())) text.remove_prefix(1);
    if (text.empty()) break;
    if (text.front() == '"') {
      std::optional<std::string> quoted = take_quoted(text);
      if (!quoted) return "FIND: Parameter format not correct";
      if (options.string) {
        options.files.push_back(*quoted);
      } else {
        options.string = *quoted;
      }
      continue;
    }
    std::size_t end = 1;
    while (end < text.size() && !is_blank(text[end]) && text[end] != '/' && text[end] != '"') {
      ++end;
    }
    std::string word(text.substr(0, end));
    text.remove_prefix(end);
    if (word.front() != '/') {
      // The string comes before the names, and in quotes.
      if (!options.string) return "FIND: Parameter format not correct";
      options.files.push_back(word);
      continue;
    }
    std::string letter = dos_upper(word.substr(1));
    if (letter == "V") {
      options.inverted = true;
    } else if (letter == "C") {
      options.counted = true;
    } else if (letter == "N") {
      options.numbered = true;
    } else if (letter == "I") {
      options.blind = true;
    } else {
      return "FIND: Invalid switch";
    }
  }
  if (!options.string) return "FIND: Parameter format not correct";
  return std::nullopt;
}

class Search {
 public:
  Search(CommandIo& io, const FindOptions& options)
      : io_(io),
        options_(options),
        wanted_(options.blind ? dos_upper(*options.string) : *options.string),
        out_(io.platform(), io.output()) {}

  // Searches one text; with a name, under its header. Gives false when it could not be read.
  bool search(Handle text, const std::string* name) {
    TextReader reader(io_.platform(), text);
    std::uint64_t number = 0;
    std::uint64_t count = 0;
    if (name && !options_.counted) {
      out_.line("");
      out_.line("---------- " + *name);
    }
    while (true) {
      Result<std::optional<std::string>> line = reader.next_line();
      if (!line) {
        (void)out_.flush();
        refuse_with(io_, "FIND: Cannot read " + (name ? *name : std::string("the input")),
                    line.error());
        return false;
      }
      if (!*line) break;
      ++number;
      if (holds(**line) == options_.inverted) continue;
      ++count;
      if (options_.counted) continue;
      if (options_.numbered) out_.write("[" + std::to_string(number) + "]");
      out_.line(**line);
    }
    if (options_.counted) {
      if (name) {
        out_.line("");
        out_.line("---------- " + *name + ": " + std::to_string(count));
      } else {
        out_.line(std::to_string(count));
      }
    }
    if (count > 0) found_ = true;
    return true;
  }

  // Says a refusal in between the lines found, in the order it came.
  void say(std::string_view message) {
    (void)out_.flush();
    io_.line(message);
  }

  bool found() const { return found_; }
  Status finish() { return out_.flush(); }

 private:
  // An empty string is in no line, so /V "" gives every line, as DOS's does.
  bool holds(const std::string& line) const {
    if (wanted_.empty()) return false;
    if (!options_.blind) return line.find(wanted_) != std::string::npos;
    return dos_upper(line).find(wanted_) != std::string::npos;
  }

  CommandIo& io_;
  const FindOptions& options_;
  std::string wanted_;
  TextWriter out_;
  bool found_ = false;
};

// The files a name picks, each with the name FIND shows for it; none when the name picks none.
std::vector<std::pair<std::string, std::string>> picked_files(Platform& platform,
                                                              const std::string& name) {
  std::vector<std::pair<std::string, std::string>> files;
  DirectoryAndName parts = split_last_name(name);
  if (!has_wildcard(parts.name)) {
    files.emplace_back(name, dos_upper(name));
    return files;
  }
  Result<FileSelection> selection = select_files(platform, name);
  if (!selection) return files;
  for (const std::string& each : selection->names) {
    files.emplace_back(join_dos(selection->directory, each),
                       dos_upper(join_dos(parts.directory, each)));
  }
  return files;
}

}  // namespace

int find_command(CommandIo& io, std::string_view tail) {
  FindOptions options;
  if (std::optional<std::string> wrong = take_find_line(tail, options)) {
    io.line(*wrong);
    return kFindError;
  }
  Search search(io, options);
  if (options.files.empty()) {
    if (!search.search(io.input(), nullptr)) return kFindError;
    if (search.finish().failed()) return kFindError;
    return search.found() ? kFound : kNoneFound;
  }
  Platform& platform = io.platform();
  bool any_searched = false;
  for (const std::string& name : options.files) {
    std::vector<std::pair<std::string, std::string>> files = picked_files(platform, name);
    if (files.empty()) search.say("File not found - " + dos_upper(name));
    for (const auto& [path, shown] : files) {
      Result<OwnedHandle> file = owned(platform, platform.open_file(path, Access::read));
      if (!file) {
        DosError why = file.error();
        if (why == DosError::file_not_found || why == DosError::path_not_found) {
          search.say("File not found - " + shown);
        } else {
          search.say("FIND: Cannot read " + shown + ": " + std::string(describe(file.error())));
        }
        continue;
      }
      if (search.search(file->get(), &shown)) any_searched = true;
    }
  }
  if (search.finish().failed() || !any_searched) return kFindError;
  return search.found() ? kFound : kNoneFound;
}

}  // namespace kel
