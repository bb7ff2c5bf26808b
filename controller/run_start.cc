// Reading an archive for its start and images, saying them, and the start road's command lines.
#include "controller/run_start.h"

#include <zip.h>

#include <algorithm>
#include <cstdio>

#include "archiver/archive_handle.h"
#include "command/dos_names.h"
#include "controller/verbs.h"
#include "emulator/image_mounts.h"
#include "platform/dos_path.h"
#include "saves/archive_members.h"

namespace kel {

namespace {

// Settings files and CUE sheets are short; a longer member is not read for them.
constexpr zip_uint64_t kLongestTextMember = 1 << 20;

// The text of the archive's member of that name (case-blind), when it holds one that is short.
std::optional<std::string> member_text(zip_t* archive, const std::string& name) {
  // Goes through the entries in archive order and stops at the first whose key matches. That entry
  // alone decides: if it is too long, has no known size or cannot be read, the result is nothing,
  // even if a later entry has the same key.
  zip_int64_t count = zip_get_num_entries(archive, 0);
  std::string wanted = collection::member_key(name);
  for (zip_int64_t i = 0; i < count; ++i) {
    zip_stat_t stat;
    if (zip_stat_index(archive, static_cast<zip_uint64_t>(i), ZIP_FL_ENC_RAW, &stat) != 0 ||
        !(stat.valid & ZIP_STAT_NAME) || collection::member_key(stat.name) != wanted) {
      continue;
    }
    // The size is checked before the text is allocated, since it sets how much memory is taken. A
    // member of exactly 1,048,576 bytes is still read; one byte more gives nothing.
    if (!(stat.valid & ZIP_STAT_SIZE) || stat.size > kLongestTextMember) return std::nullopt;
    // No password is given, so an encrypted member fails to open and counts as having no text.
    zip_file_t* file = zip_fopen_index_encrypted(archive, static_cast<zip_uint64_t>(i), 0, nullptr);
    if (!file) return std::nullopt;
    std::string text(static_cast<std::size_t>(stat.size), '\0');
    zip_int64_t got = zip_fread(file, text.data(), stat.size);
    zip_fclose(file);
    // An error (-1) and a short read both end here, so a caller gets the whole text or none.
    if (got != static_cast<zip_int64_t>(stat.size)) return std::nullopt;
    return text;
  }
  return std::nullopt;
}

std::string listed(const std::vector<std::string>& names) {
  std::string text;
  for (std::size_t i = 0; i < names.size(); ++i) {
    // The first name is tested for before the last, so a single name gets no "and": one name gives
    // "A", two give "A and B", three give "A, B and C".
    text += (i == 0 ? "" : i + 1 == names.size() ? " and " : ", ") + names[i];
  }
  return text;
}

}  // namespace

Result<RunStart> plan_run_start(Suite& suite, const std::string& directory,
                                const std::string& archive,
                                const std::optional<std::string>& asked) {
  std::string path = join_dos(directory, archive);
  Result<saves::ArchiveMembers> read = saves::read_members(suite.platform(), path, true);
  if (!read) return read.error();
  std::vector<collection::MemberName> members;
  // Directory entries are dropped here, so neither the start nor an image can be chosen from them.
  for (const auto& [key, member] : *read) {
    if (!member.is_directory) members.push_back({member.name, member.size});
  }

  RunStart plan;
  std::string settings_name = collection::start_settings_name(archive);
  std::optional<std::string> settings_text =
      suite.read_file(join_dos(directory, settings_name), kLongestTextMember);
  std::map<std::string, std::string> cue_texts;
  // The library opens the archive a second time only for texts it must read out of it.
  std::string settings_key = collection::member_key(settings_name);
  // True when the archive holds a CUE sheet, or when the directory gave no settings text and a
  // member has the settings file's key.
  bool texts_wanted = std::any_of(members.begin(), members.end(), [&](const auto& member) {
    return collection::is_cue_sheet(member.name) ||
           (!settings_text && collection::member_key(member.name) == settings_key);
  });
  // Begins as an error so that an archive not opened and one that fails to open take the same path
  // below: the plan goes on without those texts and is not refused.
  Result<ArchiveHandle> opened = Error(DosError::file_not_found);
  if (texts_wanted) opened = open_archive(suite.platform(), path);
  if (opened) {
    if (!settings_text) settings_text = member_text(opened->get(), settings_name);
    for (const collection::MemberName& member : members) {
      if (!collection::is_cue_sheet(member.name)) continue;
      // A sheet that cannot be read still gets an entry, with empty text.
      cue_texts[member.name] = member_text(opened->get(), member.name).value_or("");
    }
  }
  // The settings must be read before the two choices below, which use them. With no settings text
  // anywhere, an empty one is read.
  plan.settings = collection::read_start_settings(settings_name, settings_text.value_or(""));
  plan.start = asked ? collection::asked_start(*asked, members)
                     : collection::choose_start(archive, members, plan.settings);
  plan.images = collection::find_images(members, cue_texts, plan.settings.cd_order);
  return plan;
}

std::vector<std::string> image_environment(const std::string& directory,
                                           const collection::DiscImages& images) {
  std::vector<std::string> entries;
  // Joins the full paths with semicolons, keeping the order of the names; no names give an empty
  // value.
  auto paths = [&](const std::vector<std::string>& names) {
    std::string value;
    for (const std::string& name : names) {
      value += (value.empty() ? "" : ";") + join_dos(directory, name);
    }
    return value;
  };
  // Set even when empty, so that no images of an outer run's reach this one.
  entries.push_back(std::string(emulator::kCdImagesVariable) + "=" + paths(images.cds));
  entries.push_back(std::string(emulator::kFloppyImagesVariable) + "=" + paths(images.floppies));
  return entries;
}

void say_run_start(Suite& suite, const RunStart& plan) {
  std::printf("starting %s (%s)\n", plan.start.member.c_str(),
              plan.start.reason_words(plan.settings).c_str());
  Platform& platform = suite.platform();
  // Gives the first letter from the given one on that has no drive: with D and E taken, a search
  // from D gives F. The search ends at Y, which is given without being looked at.
  auto free_from = [&](char letter) {
    while (letter < 'Y' && platform.drive_exists(letter)) ++letter;
    return letter;
  };
  if (!plan.images.cds.empty()) {
    const auto& cds = plan.images.cds;
    std::printf("drive %c: holds the disc%s %s%s\n", free_from('D'), cds.size() == 1 ? "" : "s",
                listed(cds).c_str(),
                cds.size() == 1 ? "" : " (the first is in; Ctrl-F4 in the emulator changes disc)");
  }
  if (!plan.images.floppies.empty()) {
    std::printf("drive %c: holds the floppy image%s %s\n", free_from('A'),
                plan.images.floppies.size() == 1 ? "" : "s", listed(plan.images.floppies).c_str());
  }
  // Problems with images are only reported; the run goes on.
  for (const std::string& problem : plan.images.problems) {
    std::fprintf(stderr, "kel: %s\n", problem.c_str());
  }
  std::fflush(stdout);
}

Result<int> run_start_road(Suite& suite, const std::string& directory,
                           const std::string& run_archive, const std::string& start,
                           const std::vector<std::string>& environment,
                           std::vector<LineStatus>& lines) {
  // Each command line records into a list of its own, which is appended before the status is
  // looked at, so lines also keeps what was recorded for a command line that failed.
  auto run_line = [&](const std::string& line, const std::vector<std::string>& extra) {
    std::vector<LineStatus> ran;
    Result<int> status = suite.run_line_recorded(line, directory, ran, extra);
    lines.insert(lines.end(), ran.begin(), ran.end());
    return status;
  };
  // The switches go into a copy, so that only the unpack sees them and not the started program or
  // the erase.
  std::vector<std::string> unpack_environment = environment;
  unpack_environment.emplace_back(kRunUnpackSwitches);
  Result<int> unpacked = run_line("pkunzip " + run_archive, unpack_environment);
  if (!unpacked) return unpacked.error();
  // Nothing of the archive's ran, so no status of a program's can be given: kel's own failure.
  if (*unpacked != 0) return kRefused;
  std::vector<std::string> start_environment = environment;
  // Set for the start's command line alone; the value is the word "errorlevel" itself, not a
  // number.
  start_environment.push_back(std::string(kBatchStatusVariable) + "=errorlevel");
  Result<int> status = run_line(start, start_environment);
  // Erased whatever the start did, as the run program erases its program: the archive keeps it.
  Result<int> erased = run_line("erase " + start, environment);
  // Looked at only after the erase, so a start that could not be run is erased too. Its error then
  // goes back without a word on how the erase ended.
  if (!status) return status.error();
  // A failed erase gives a warning and leaves the result alone: a start that ended with 3 still
  // gives 3.
  if (!erased || *erased != 0) {
    std::fflush(stdout);
    std::fprintf(stderr, "kel: %s could not be erased after the run\n", start.c_str());
  }
  return *status;
}

}  // namespace kel
