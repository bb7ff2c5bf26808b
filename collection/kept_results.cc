// Kept results written by the JSON library of the reports and read back by RapidJSON, which
// reads a collection's thousands of lines in a fraction of the time and is headers only, so kel
// loads no library for it.
#include "collection/kept_results.h"

#include <rapidjson/document.h>

#include <array>
#include <cstddef>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>

#include "collection/check_report.h"
#include "platform/dos_path.h"

namespace kel::collection {

namespace {

using Pool = rapidjson::MemoryPoolAllocator<>;
using Document = rapidjson::GenericDocument<rapidjson::UTF8<>, Pool, Pool>;
using Value = rapidjson::Value;

bool below(std::string_view path, const std::vector<std::string>& roots) {
  std::string upper = dos_upper(path);
  for (const std::string& root : roots) {
    if (upper.starts_with(root)) return true;
  }
  return false;
}

std::string_view text_of(const Value& string) {
  return {string.GetString(), string.GetStringLength()};
}

bool take(const Value& field, std::string& into) {
  if (!field.IsString()) return false;
  into = text_of(field);
  return true;
}
bool take(const Value& field, std::uint64_t& into) {
  if (!field.IsUint64()) return false;
  into = field.GetUint64();
  return true;
}
bool take(const Value& field, std::int64_t& into) {
  if (!field.IsInt64()) return false;
  into = field.GetInt64();
  return true;
}
bool take(const Value& field, bool& into) {
  if (!field.IsBool()) return false;
  into = field.GetBool();
  return true;
}
bool take(const Value& field, std::vector<std::string>& into) {
  if (!field.IsArray()) return false;
  for (const Value& item : field.GetArray()) {
    if (!item.IsString()) return false;
    into.emplace_back(text_of(item));
  }
  return true;
}

bool take_stamp(const Value& field, std::optional<FileStamp>& into) {
  if (field.IsNull()) return true;
  if (!field.IsObject()) return false;
  FileStamp stamp;
  for (const auto& each : field.GetObject()) {
    std::string_view key = text_of(each.name);
    bool read = key == "size"       ? take(each.value, stamp.size)
                : key == "modified" ? take(each.value, stamp.modified)
                                    : true;
    if (!read) return false;
  }
  into = stamp;
  return true;
}

bool take_save(const Value& field, std::optional<SaveCheck>& into) {
  if (field.IsNull()) return true;
  if (!field.IsObject()) return false;
  SaveCheck save;
  std::string state;
  for (const auto& each : field.GetObject()) {
    std::string_view key = text_of(each.name);
    const Value& value = each.value;
    bool read = key == "path"       ? take(value, save.path)
                : key == "size"     ? take(value, save.stamp.size)
                : key == "modified" ? take(value, save.stamp.modified)
                : key == "state"    ? take(value, state)
                : key == "stale"    ? take(value, save.stale)
                : key == "problem"  ? take(value, save.problem)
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
bool take_line(const Value& fields, ArchiveRecord& record, bool& other) {
  if (!fields.IsObject()) return false;
  std::string sound;
  std::string prints;
  std::vector<std::string> contents;
  bool has_contents = false;
  for (const auto& each : fields.GetObject()) {
    std::string_view key = text_of(each.name);
    const Value& field = each.value;
    bool read = key == "path"             ? take(field, record.path)
                : key == "size"           ? take(field, record.stamp.size)
                : key == "modified"       ? take(field, record.stamp.modified)
                : key == "other"          ? take(field, other)
                : key == "sound"          ? take(field, sound)
                : key == "problem"        ? take(field, record.problem)
                : key == "member"         ? take(field, record.member)
                : key == "files"          ? take(field, record.files)
                : key == "unpacked"       ? take(field, record.unpacked)
                : key == "program"        ? take(field, record.program)
                : key == "start_reason"   ? (record.start_known = take(field, record.start_reason))
                : key == "images"         ? take(field, record.images)
                : key == "image_problems" ? take(field, record.image_problems)
                : key == "settings"       ? take_stamp(field, record.settings)
                : key == "runs"           ? take(field, record.runs)
                : key == "run_problem"    ? take(field, record.run_problem)
                : key == "candidates"     ? take(field, record.candidates)
                : key == "save"           ? take_save(field, record.save)
                : key == "fingerprints"   ? take(field, prints)
                : key == "contents"       ? (has_contents = true, take(field, contents))
                                          : true;  // a field a later check added
    if (!read) return false;
  }
  if (other) return !record.path.empty();
  std::optional<Soundness> soundness = soundness_from_word(sound);
  std::optional<std::vector<std::uint64_t>> fingerprints = fingerprints_from(prints);
  // A line kept before the members were kept is read again, for what a DAT is matched against.
  if (!soundness || !fingerprints || !has_contents || record.path.empty()) return false;
  record.soundness = *soundness;
  record.fingerprints = std::move(*fingerprints);
  record.contents.reserve(contents.size());
  for (const std::string& text : contents) {
    std::optional<dat::Rom> member = content_from(text);
    if (!member) return false;
    record.contents.push_back(std::move(*member));
  }
  return true;
}

// Each line is read into memory of its own that the next line takes over, so reading thousands
// of lines asks the heap for nothing but the records themselves, however long one line is.
class LineReader {
 public:
  // The line's object, or nothing when the line is not one JSON value.
  const Value* read(std::string_view line) {
    document_.reset();
    values_.Clear();
    stack_.Clear();
    document_.emplace(&values_, kStackStart, &stack_);
    // Iterative, so that no line, however deep, can run the thread out of stack.
    document_->Parse<rapidjson::kParseIterativeFlag>(line.data(), line.size());
    if (document_->HasParseError()) return nullptr;
    return &*document_;
  }

 private:
  static constexpr std::size_t kStackStart = 1024;
  alignas(std::max_align_t) std::array<char, 16 * 1024> first_values_{};
  Pool values_{first_values_.data(), first_values_.size()};
  Pool stack_;
  std::optional<Document> document_;
};

}  // namespace

KeptResults read_kept(const std::string& text, const std::vector<std::string>& roots) {
  KeptResults kept;
  auto reader = std::make_unique<LineReader>();
  std::string_view all(text);
  std::size_t start = 0;
  while (start < all.size()) {
    std::size_t end = all.find('\n', start);
    if (end == std::string_view::npos) end = all.size();
    std::string_view line = all.substr(start, end - start);
    start = end + 1;
    if (line.empty()) continue;
    ArchiveRecord record;
    bool other = false;
    // A line that cannot be read only costs its file a new check.
    const Value* fields = reader->read(line);
    if (fields == nullptr || !take_line(*fields, record, other)) {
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
