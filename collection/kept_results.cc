// Kept results written by the JSON library of the reports and read back by simdjson, which reads
// a collection's thousands of lines in a fraction of the time.
#include "collection/kept_results.h"

#include <simdjson.h>

#include <nlohmann/json.hpp>

#include "collection/check_report.h"
#include "platform/dos_path.h"

namespace kel::collection {

namespace {

using simdjson::ondemand::object;
using simdjson::ondemand::value;

bool below(std::string_view path, const std::vector<std::string>& roots) {
  std::string upper = dos_upper(path);
  for (const std::string& root : roots) {
    if (upper.starts_with(root)) return true;
  }
  return false;
}

bool take(value field, std::string& into) {
  std::string_view text;
  if (field.get_string().get(text)) return false;
  into = text;
  return true;
}
bool take(value field, std::uint64_t& into) { return !field.get_uint64().get(into); }
bool take(value field, std::int64_t& into) { return !field.get_int64().get(into); }
bool take(value field, bool& into) { return !field.get_bool().get(into); }
bool take(value field, std::vector<std::string>& into) {
  simdjson::ondemand::array items;
  if (field.get_array().get(items)) return false;
  for (auto item : items) {
    std::string_view text;
    if (item.get_string().get(text)) return false;
    into.emplace_back(text);
  }
  return true;
}

bool take_save(value field, std::optional<SaveCheck>& into) {
  bool null = false;
  if (!field.is_null().get(null) && null) return true;
  object fields;
  if (field.get_object().get(fields)) return false;
  SaveCheck save;
  std::string state;
  for (auto each : fields) {
    std::string_view key;
    if (each.unescaped_key().get(key)) return false;
    bool read = key == "path"       ? take(each.value(), save.path)
                : key == "size"     ? take(each.value(), save.stamp.size)
                : key == "modified" ? take(each.value(), save.stamp.modified)
                : key == "state"    ? take(each.value(), state)
                : key == "stale"    ? take(each.value(), save.stale)
                : key == "problem"  ? take(each.value(), save.problem)
                                    : true;
    if (!read) return false;
  }
  std::optional<SaveCheck::State> known = save_state_from_word(state);
  if (!known) return false;
  save.state = *known;
  into = std::move(save);
  return true;
}

// One line's fields into the record, or its stamp for a file that holds no archive.
bool take_line(object fields, ArchiveRecord& record, bool& other) {
  std::string sound;
  std::string prints;
  for (auto each : fields) {
    std::string_view key;
    if (each.unescaped_key().get(key)) return false;
    value field = each.value();
    bool read = key == "path"           ? take(field, record.path)
                : key == "size"         ? take(field, record.stamp.size)
                : key == "modified"     ? take(field, record.stamp.modified)
                : key == "other"        ? take(field, other)
                : key == "sound"        ? take(field, sound)
                : key == "problem"      ? take(field, record.problem)
                : key == "member"       ? take(field, record.member)
                : key == "files"        ? take(field, record.files)
                : key == "unpacked"     ? take(field, record.unpacked)
                : key == "program"      ? take(field, record.program)
                : key == "runs"         ? take(field, record.runs)
                : key == "run_problem"  ? take(field, record.run_problem)
                : key == "candidates"   ? take(field, record.candidates)
                : key == "save"         ? take_save(field, record.save)
                : key == "fingerprints" ? take(field, prints)
                                        : true;  // a field a later check added
    if (!read) return false;
  }
  if (other) return !record.path.empty();
  std::optional<Soundness> soundness = soundness_from_word(sound);
  std::optional<std::vector<std::uint64_t>> fingerprints = fingerprints_from(prints);
  if (!soundness || !fingerprints || record.path.empty()) return false;
  record.soundness = *soundness;
  record.fingerprints = std::move(*fingerprints);
  return true;
}

}  // namespace

KeptResults read_kept(const std::string& text, const std::vector<std::string>& roots) {
  KeptResults kept;
  simdjson::padded_string padded(text);
  simdjson::ondemand::parser parser;
  std::string_view all(padded.data(), padded.size());
  std::size_t start = 0;
  while (start < all.size()) {
    std::size_t end = all.find('\n', start);
    if (end == std::string_view::npos) end = all.size();
    std::string_view line = all.substr(start, end - start);
    std::size_t room = padded.size() + simdjson::SIMDJSON_PADDING - start;
    start = end + 1;
    if (line.empty()) continue;
    simdjson::ondemand::document document;
    object fields;
    ArchiveRecord record;
    bool other = false;
    // A line that cannot be read only costs its file a new check.
    if (parser.iterate(line.data(), line.size(), room).get(document) ||
        document.get_object().get(fields) || !take_line(fields, record, other)) {
      ++kept.damaged;
    } else if (!below(record.path, roots)) {
      kept.elsewhere.emplace_back(record.path.front(), line);
    } else if (other) {
      kept.passed_over[record.path] = record.stamp;
    } else {
      record.kept_line = line;
      std::string path = record.path;
      kept.archives[path] = std::move(record);
    }
  }
  return kept;
}

std::string archive_line(const ArchiveRecord& record) {
  if (!record.kept_line.empty()) return record.kept_line + "\n";
  return json_line(record_json(record, true));
}

std::string passed_over_line(const std::string& path, FileStamp stamp) {
  return json_line(
      {{"path", path}, {"other", true}, {"size", stamp.size}, {"modified", stamp.modified}});
}

}  // namespace kel::collection
