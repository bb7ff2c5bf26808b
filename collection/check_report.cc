// The report's lines and its summary, worked out from the records alone.
#include "collection/check_report.h"

#include <algorithm>
#include <cstdio>

#include <nlohmann/json.hpp>

namespace kel::collection {

namespace {

std::string mib(std::uint64_t bytes) {
  char text[32];
  std::snprintf(text, sizeof text, "%.1f MiB", static_cast<double>(bytes) / (1024.0 * 1024.0));
  return text;
}

std::string listed(const std::vector<std::string>& names) {
  std::string text;
  for (const std::string& name : names) text += (text.empty() ? "" : ", ") + name;
  return text;
}

std::string soundness_text(const ArchiveRecord& record) {
  std::string member = record.member.empty() ? "" : ": " + record.member;
  switch (record.soundness) {
    case Soundness::sound:
      return "sound";
    case Soundness::not_sound: {
      std::string problem = record.problem;
      if (!problem.empty()) problem[0] = static_cast<char>(std::tolower(problem[0]));
      return "not sound, as " + problem + member;
    }
    case Soundness::cannot_check:
      return "cannot check, " + record.problem + member;
  }
  return "";
}

// What the DATs say of the archive, after its other verdicts.
std::string dat_text(const ArchiveRecord& record) {
  const dat::Match& match = *record.dat_match;
  if (match.kind == dat::MatchKind::none) return "; in no DAT entry";
  std::string line = "; DAT " + std::string(dat::match_word(match.kind)) + " " + record.dat_game;
  std::vector<std::string> renamed;
  for (std::size_t i = 0; i < match.renamed.size(); ++i) {
    renamed.push_back(match.renamed[i] + " as " + match.renamed_to[i]);
  }
  const std::pair<const char*, const std::vector<std::string>*> parts[] = {
      {"renamed", &renamed},
      {"changed", &match.changed},
      {"missing", &match.missing},
      {"extra", &match.extra}};
  const char* between = ": ";
  for (const auto& [what, names] : parts) {
    if (names->empty()) continue;
    line += between + std::string(what) + " " + listed(*names);
    between = "; ";
  }
  return line;
}

}  // namespace

std::string verdict_text(const ArchiveRecord& record) {
  std::string line = soundness_text(record) + "; ";
  if (record.runs) {
    line += "runs " + record.program;
    if (!record.start_reason.empty()) line += " (" + record.start_reason + ")";
  } else {
    line += "will not run, as " + record.run_problem;
    if (!record.candidates.empty())
      line += " (DOS programs at its top: " + listed(record.candidates) + ")";
  }
  if (!record.images.empty()) line += "; images " + listed(record.images);
  for (const std::string& problem : record.image_problems) line += "; " + problem;
  if (!record.duplicate_of.empty()) line += "; the same as " + record.duplicate_of;
  if (!record.contained_in.empty()) line += "; contained in " + record.contained_in;
  if (record.save) {
    const SaveCheck& save = *record.save;
    if (save.state == SaveCheck::State::fits) {
      line += "; saves " + save.path + " fit";
    } else if (save.state == SaveCheck::State::stale) {
      line += "; saves " + save.path + " stale, the archive no longer holds " + listed(save.stale);
    } else {
      line += "; saves cannot be read: " + save.problem;
    }
  }
  if (record.dat_match) line += dat_text(record);
  return line;
}

namespace {

constexpr dat::MatchKind kDatKinds[] = {dat::MatchKind::exact, dat::MatchKind::renamed,
                                        dat::MatchKind::near, dat::MatchKind::none};

std::string line_of(const ArchiveRecord& record) {
  return record.path + ": " + verdict_text(record) + "\n";
}

struct Tally {
  std::uint64_t count = 0;
  std::uint64_t bytes = 0;
  void add(std::uint64_t size) {
    ++count;
    bytes += size;
  }
  std::string text(const char* what) const {
    return std::to_string(count) + " " + what + " (" + mib(bytes) + ")";
  }
};

struct Summary {
  Tally archives, sound, not_sound, cannot_check, will_not_run, duplicates, contained, stale;
  Tally passed_over;
  std::uint64_t dat_kinds[4] = {};  // archives by dat::MatchKind

  explicit Summary(const CollectionCheck& check) {
    for (const ArchiveRecord& record : check.archives) {
      std::uint64_t size = record.stamp.size;
      archives.add(size);
      if (record.soundness == Soundness::sound) sound.add(size);
      if (record.soundness == Soundness::not_sound) not_sound.add(size);
      if (record.soundness == Soundness::cannot_check) cannot_check.add(size);
      if (!record.runs) will_not_run.add(size);
      if (!record.duplicate_of.empty()) duplicates.add(size);
      if (!record.contained_in.empty()) contained.add(size);
      if (record.save && record.save->state != SaveCheck::State::fits) stale.add(size);
      if (record.dat_match) ++dat_kinds[static_cast<int>(record.dat_match->kind)];
    }
    for (const FoundFile& file : check.passed_over) passed_over.add(file.stamp.size);
  }

  nlohmann::json json(const CollectionCheck& check) const {
    auto pair = [](const Tally& tally) {
      return nlohmann::json{{"count", tally.count}, {"bytes", tally.bytes}};
    };
    nlohmann::json summary = {{"kind", "summary"},
                              {"archives", pair(archives)},
                              {"sound", pair(sound)},
                              {"not_sound", pair(not_sound)},
                              {"cannot_check", pair(cannot_check)},
                              {"will_not_run", pair(will_not_run)},
                              {"duplicates", pair(duplicates)},
                              {"contained", pair(contained)},
                              {"saves_not_fitting", pair(stale)},
                              {"passed_over", pair(passed_over)},
                              {"unreadable", check.unreadable.size()},
                              {"links_passed_over", check.links},
                              {"read", check.read}};
    if (check.dat_checked) {
      nlohmann::json& dat = summary["dat"];
      for (dat::MatchKind kind : kDatKinds) {
        dat[std::string(dat::match_word(kind))] = dat_kinds[static_cast<int>(kind)];
      }
      dat["missing"] = check.dat_missing.size();
    }
    return summary;
  }

  std::string dat_text(const CollectionCheck& check) const {
    if (!check.dat_checked) return "";
    auto count = [&](dat::MatchKind kind) {
      return std::to_string(dat_kinds[static_cast<int>(kind)]);
    };
    return "; DAT: " + count(dat::MatchKind::exact) + " exact, " + count(dat::MatchKind::renamed) +
           " renamed, " + count(dat::MatchKind::near) + " near, " + count(dat::MatchKind::none) +
           " in no entry, " + std::to_string(check.dat_missing.size()) + " entries missing";
  }
};

}  // namespace

std::string people_report(const CollectionCheck& check) {
  std::string problems;
  std::string others;
  for (const Unreadable& unreadable : check.unreadable) {
    problems += unreadable.path + ": cannot be read: " + unreadable.problem + "\n";
  }
  for (const ArchiveRecord& record : check.archives) {
    (record.problem_found() ? problems : others) += line_of(record);
  }
  for (const FoundFile& file : check.passed_over) {
    others += file.path + ": passed over, as it holds no ZIP archive\n";
  }
  for (const std::string& game : check.dat_missing) others += "missing: " + game + "\n";
  Summary summary(check);
  std::string text = problems + others + summary.archives.text("archives") + ": " +
                     summary.sound.text("sound") + ", " + summary.not_sound.text("not sound") +
                     ", " + summary.cannot_check.text("that cannot be checked") + "; " +
                     summary.will_not_run.text("will not run") + "; " +
                     summary.duplicates.text("duplicates of another") + ", " +
                     summary.contained.text("contained in another") + "; " +
                     summary.stale.text("with saves that do not fit") + "; " +
                     summary.passed_over.text("other files passed over") + "; " +
                     std::to_string(check.unreadable.size()) + " folders or files unreadable; " +
                     std::to_string(check.links) + " links passed over" + summary.dat_text(check) +
                     "\n";
  return text;
}

std::string json_report(const CollectionCheck& check) {
  std::string text;
  for (const Unreadable& unreadable : check.unreadable) {
    text += json_line(
        {{"kind", "unreadable"}, {"path", unreadable.path}, {"problem", unreadable.problem}});
  }
  for (const ArchiveRecord& record : check.archives) {
    nlohmann::json object = record_json(record, false);
    object["kind"] = "archive";
    text += json_line(object);
  }
  for (const FoundFile& file : check.passed_over) {
    text += json_line({{"kind", "other"},
                       {"path", file.path},
                       {"size", file.stamp.size},
                       {"modified", file.stamp.modified}});
  }
  for (const std::string& game : check.dat_missing) {
    text += json_line({{"kind", "missing"}, {"dat_game", game}});
  }
  return text + json_line(Summary(check).json(check));
}

int check_status(const CollectionCheck& check) {
  if (!check.unreadable.empty()) return kSomeNot;
  for (const ArchiveRecord& record : check.archives) {
    if (record.soundness != Soundness::sound || !record.runs || !record.image_problems.empty()) {
      return kSomeNot;
    }
  }
  return kAllSound;
}

std::string json_text(const nlohmann::json& value) {
  return value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

std::string json_line(const nlohmann::json& value) { return json_text(value) + "\n"; }

}  // namespace kel::collection
