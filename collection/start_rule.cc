// The start rule and the images: chosen from the members' names alone (and the CUE sheets'
// texts), so that a check that reads an archive once and a run that is about to unpack it agree.
#include "collection/start_rule.h"

#include <algorithm>
#include <cctype>

#include "emulator/emulator_settings.h"
#include "platform/dos_path.h"

namespace kel::collection {

namespace {

bool at_top(std::string_view name) { return name.find_first_of("/\\") == std::string_view::npos; }

std::string_view extension_of(std::string_view name) {
  std::size_t slash = name.find_last_of("/\\");
  std::string_view last = slash == std::string_view::npos ? name : name.substr(slash + 1);
  std::size_t dot = last.rfind('.');
  return dot == std::string_view::npos ? std::string_view() : last.substr(dot);
}

bool has_extension(std::string_view name, std::string_view extension) {
  return dos_upper(extension_of(name)) == extension;
}

// The member of that name, case-blind and with either separator, as stored.
const MemberName* member_named(const std::vector<MemberName>& members, std::string_view name) {
  std::string wanted = member_key(name);
  for (const MemberName& member : members) {
    if (member_key(member.name) == wanted) return &member;
  }
  return nullptr;
}

std::string stored(std::string_view name) {
  std::string text(name);
  std::replace(text.begin(), text.end(), '/', '\\');
  return text;
}

// Whether every folder and file name in it is one DOS can spell: the start and the images
// become parts of command lines and of a list separated by ";", where a blank, a "|" or a ";"
// would be read as more than a name.
bool spelt_as_dos_names(std::string_view name) {
  for (char c : name) {
    auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte == 0x7F ||
        std::string_view(" \"*+,:;<=>?[]|").find(c) != std::string_view::npos) {
      return false;
    }
  }
  return true;
}

// A member name a settings file or a user may give: below the archive's top, never climbing.
std::string unfit_member_name(std::string_view name) {
  if (name.empty()) return "it names nothing";
  if (name.find(':') != std::string_view::npos || name.front() == '\\' || name.front() == '/') {
    return "it must name a member of the archive, such as GO.BAT, without a drive or a root";
  }
  if (!spelt_as_dos_names(name)) return "it holds a character no DOS name may hold";
  std::string key = member_key(name);
  std::size_t start = 0;
  while (start <= key.size()) {
    std::size_t end = std::min(key.find('\\', start), key.size());
    std::string_view part(key.data() + start, end - start);
    if (part.empty() || part.find_first_not_of('.') == std::string_view::npos) {
      return "it must name a member of the archive, not climb out of its folder";
    }
    start = end + 1;
  }
  if (!dos_start_name(name)) return "DOS starts only an .EXE, .COM or .BAT file";
  return {};
}

StartChoice none(std::string problem) {
  StartChoice choice;
  choice.problem = std::move(problem);
  return choice;
}

StartChoice chosen(const MemberName& member, StartReason reason) {
  StartChoice choice;
  choice.member = stored(member.name);
  choice.reason = reason;
  return choice;
}

std::string base_of(std::string_view archive_name) {
  std::size_t dot = archive_name.rfind('.');
  return std::string(dot == std::string_view::npos ? archive_name : archive_name.substr(0, dot));
}

// The one program at the top, else its one batch file; or why there is none.
StartChoice only_program(std::string_view archive_name, const std::vector<MemberName>& members,
                         const StartSettings& settings) {
  std::vector<const MemberName*> programs, batches;
  for (const MemberName& member : members) {
    if (!at_top(member.name)) continue;
    if (has_extension(member.name, ".EXE") || has_extension(member.name, ".COM")) {
      programs.push_back(&member);
    } else if (has_extension(member.name, ".BAT")) {
      batches.push_back(&member);
    }
  }
  if (programs.size() == 1) return chosen(*programs.front(), StartReason::only_program);
  if (programs.empty() && batches.size() == 1) {
    return chosen(*batches.front(), StartReason::only_program);
  }
  std::string base = dos_upper(base_of(archive_name));
  if (programs.empty() && batches.empty()) {
    return none("its top holds no program (no " + base + ".EXE, .COM or .BAT, and no other)");
  }
  std::string names;
  for (const auto* list : {&programs, &batches}) {
    for (const MemberName* each : *list) names += (names.empty() ? "" : ", ") + each->name;
  }
  return none("its top holds " + std::to_string(programs.size() + batches.size()) + " programs (" +
              names + ") and none named " + base +
              ": name the one to start with start= under [kel] in " + settings.file);
}

// Natural order: DISC2 before DISC10, case-blind.
bool name_order(const std::string& a, const std::string& b) {
  std::string x = member_key(a), y = member_key(b);
  std::size_t i = 0, j = 0;
  while (i < x.size() && j < y.size()) {
    if (std::isdigit(static_cast<unsigned char>(x[i])) &&
        std::isdigit(static_cast<unsigned char>(y[j]))) {
      std::size_t ei = x.find_first_not_of("0123456789", i),
                  ej = y.find_first_not_of("0123456789", j);
      if (ei == std::string::npos) ei = x.size();
      if (ej == std::string::npos) ej = y.size();
      std::string_view nx(x.data() + i, ei - i), ny(y.data() + j, ej - j);
      nx.remove_prefix(std::min(nx.find_first_not_of('0'), nx.size()));
      ny.remove_prefix(std::min(ny.find_first_not_of('0'), ny.size()));
      if (nx.size() != ny.size()) return nx.size() < ny.size();
      if (nx != ny) return nx < ny;
      i = ei;
      j = ej;
      continue;
    }
    if (x[i] != y[j]) return x[i] < y[j];
    ++i;
    ++j;
  }
  return x.size() - i < y.size() - j;
}

// The sizes of the floppy formats DOS reads, from 160 KiB to 2.88 MiB (1.68 MiB is DMF).
bool floppy_size(std::uint64_t size) {
  constexpr std::uint64_t kSizes[] = {163840,  184320,  327680,  368640, 737280,
                                      1228800, 1474560, 1720320, 2949120};
  return std::find(std::begin(kSizes), std::end(kSizes), size) != std::end(kSizes);
}

// The folder part of a member's name, with its separator: "CD\\" for "CD\\GAME.CUE".
std::string folder_of(std::string_view name) {
  std::size_t slash = name.find_last_of("/\\");
  return slash == std::string_view::npos ? std::string() : stored(name.substr(0, slash + 1));
}

}  // namespace

bool dos_start_name(std::string_view name) {
  return has_extension(name, ".EXE") || has_extension(name, ".COM") || has_extension(name, ".BAT");
}

std::string member_key(std::string_view name) {
  std::string key = dos_upper(name);
  std::replace(key.begin(), key.end(), '/', '\\');
  return key;
}

std::string start_settings_name(std::string_view archive_name) {
  return base_of(archive_name) + std::string(emulator::kProgramSettingsExtension);
}

StartSettings read_start_settings(std::string_view file_name, std::string_view text) {
  StartSettings settings;
  settings.file = file_name;
  emulator::Settings parsed = emulator::Settings::parse(text);
  if (std::optional<std::string> start = parsed.get("kel", "start")) {
    std::string value = *start;
    value.erase(0, value.find_first_not_of(" \t"));
    value.erase(value.find_last_not_of(" \t") + 1);
    settings.start = value;
  }
  if (std::optional<std::string> order = parsed.get("kel", "cd")) {
    std::size_t at = 0;
    while (at < order->size()) {
      std::size_t start = order->find_first_not_of(", \t", at);
      if (start == std::string::npos) break;
      std::size_t end = std::min(order->find_first_of(", \t", start), order->size());
      settings.cd_order.push_back(order->substr(start, end - start));
      at = end;
    }
  }
  return settings;
}

bool StartChoice::batch() const { return has_extension(member, ".BAT"); }

std::string StartChoice::reason_words(const StartSettings& settings) const {
  switch (reason) {
    case StartReason::settings:
      return "named by start= in " + settings.file;
    case StartReason::run_rule:
      return "by the run rule";
    case StartReason::archive_name:
      return "named as the archive is";
    case StartReason::only_program:
      return "the one program at the archive's top";
    case StartReason::asked:
      return "as --program asks";
  }
  return {};
}

StartChoice choose_start(std::string_view archive_name, const std::vector<MemberName>& members,
                         const StartSettings& settings) {
  if (settings.start) {
    const std::string& start = *settings.start;
    if (std::string unfit = unfit_member_name(start); !unfit.empty()) {
      return none("start=" + start + " in " + settings.file + " cannot be started: " + unfit);
    }
    const MemberName* member = member_named(members, start);
    if (!member) {
      return none("start=" + start + " in " + settings.file + " names no member of the archive");
    }
    return chosen(*member, StartReason::settings);
  }
  if (!archive_name.empty()) {
    std::string rule = std::string(archive_name.substr(0, archive_name.size() - 1)) + "exe";
    if (const MemberName* member = member_named(members, rule)) {
      return chosen(*member, StartReason::run_rule);
    }
  }
  std::string base = base_of(archive_name);
  for (const char* extension : {".EXE", ".COM", ".BAT"}) {
    if (const MemberName* member = member_named(members, base + extension)) {
      return chosen(*member, StartReason::archive_name);
    }
  }
  return only_program(archive_name, members, settings);
}

StartChoice asked_start(std::string_view asked, const std::vector<MemberName>& members) {
  std::string name(asked);
  if (std::string unfit = unfit_member_name(name); !unfit.empty()) {
    return none("--program " + name + " cannot be started: " + unfit);
  }
  const MemberName* member = member_named(members, name);
  if (!member) return none("--program " + name + " names no member of the archive");
  return chosen(*member, StartReason::asked);
}

bool is_run_rule_start(std::string_view archive_name, const StartChoice& choice) {
  if (!choice.found() || archive_name.empty()) return false;
  if (choice.reason == StartReason::asked) return false;
  std::string rule = std::string(archive_name.substr(0, archive_name.size() - 1)) + "exe";
  return member_key(choice.member) == member_key(rule);
}

bool is_cue_sheet(std::string_view name) { return has_extension(name, ".CUE"); }

std::vector<std::string> cue_track_files(std::string_view text) {
  std::vector<std::string> files;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = std::min(text.find('\n', start), text.size());
    std::string_view line = text.substr(start, end - start);
    start = end + 1;
    std::size_t word = line.find_first_not_of(" \t");
    if (word == std::string_view::npos || dos_upper(line.substr(word, 5)) != "FILE ") continue;
    std::string_view rest = line.substr(word + 5);
    rest.remove_prefix(std::min(rest.find_first_not_of(" \t"), rest.size()));
    std::string name;
    if (rest.starts_with('"')) {
      std::size_t close = rest.find('"', 1);
      if (close == std::string_view::npos) continue;
      name = rest.substr(1, close - 1);
    } else {
      name = rest.substr(0, rest.find_first_of(" \t\r"));
    }
    if (!name.empty()) files.push_back(name);
  }
  return files;
}

DiscImages find_images(const std::vector<MemberName>& members,
                       const std::map<std::string, std::string>& cue_texts,
                       const std::vector<std::string>& cd_order) {
  DiscImages images;
  std::vector<std::string> tracks;  // keys of the members the CUE sheets name
  for (const auto& [cue, text] : cue_texts) {
    for (const std::string& file : cue_track_files(text)) {
      // A track is named from the sheet's own folder; a path in it is taken as it stands.
      std::string track = folder_of(cue) + file;
      if (member_named(members, track)) {
        tracks.push_back(member_key(track));
      } else {
        images.problems.push_back(stored(cue) + " names the track " + file +
                                  ", which the archive does not hold");
      }
    }
  }
  for (const MemberName& member : members) {
    if (member.name.ends_with('/') || member.name.ends_with('\\')) continue;
    if (!spelt_as_dos_names(member.name)) continue;
    std::string key = member_key(member.name);
    bool track = std::find(tracks.begin(), tracks.end(), key) != tracks.end();
    if (has_extension(member.name, ".ISO") || has_extension(member.name, ".CUE")) {
      if (!track) images.cds.push_back(stored(member.name));
    } else if (!track && (has_extension(member.name, ".IMA") ||
                          (has_extension(member.name, ".IMG") && floppy_size(member.size)))) {
      images.floppies.push_back(stored(member.name));
    }
  }
  std::sort(images.floppies.begin(), images.floppies.end(), name_order);
  std::sort(images.cds.begin(), images.cds.end(), name_order);
  // The discs cd= names come first, in its order; a name may leave out the disc's folder.
  std::vector<std::string> ordered;
  for (const std::string& wanted : cd_order) {
    std::string key = member_key(wanted);
    for (auto each = images.cds.begin(); each != images.cds.end(); ++each) {
      std::string name = member_key(*each);
      std::string last = name.substr(name.find_last_of('\\') + 1);
      if (name == key || last == key) {
        ordered.push_back(*each);
        images.cds.erase(each);
        break;
      }
    }
  }
  ordered.insert(ordered.end(), images.cds.begin(), images.cds.end());
  images.cds = std::move(ordered);
  return images;
}

}  // namespace kel::collection
