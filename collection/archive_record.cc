// The archive record in JSON, the one form of both the kept results and the scripts' report.
#include "collection/archive_record.h"

#include <nlohmann/json.hpp>

#include "platform/dos_path.h"

namespace kel::collection {

namespace {

constexpr Soundness kSoundnesses[] = {Soundness::sound, Soundness::not_sound,
                                      Soundness::cannot_check};
constexpr SaveCheck::State kSaveStates[] = {SaveCheck::State::fits, SaveCheck::State::stale,
                                            SaveCheck::State::unreadable};

template <typename Value, std::size_t count>
std::optional<Value> by_word(const Value (&values)[count], std::string_view (*word)(Value),
                             const std::string& text) {
  for (Value value : values) {
    if (word(value) == text) return value;
  }
  return std::nullopt;
}

}  // namespace

std::string_view soundness_word(Soundness soundness) {
  switch (soundness) {
    case Soundness::sound:
      return "sound";
    case Soundness::not_sound:
      return "not sound";
    case Soundness::cannot_check:
      return "cannot check";
  }
  return "cannot check";
}

std::string_view save_state_word(SaveCheck::State state) {
  switch (state) {
    case SaveCheck::State::fits:
      return "fits";
    case SaveCheck::State::stale:
      return "stale";
    case SaveCheck::State::unreadable:
      return "unreadable";
  }
  return "unreadable";
}

nlohmann::json record_json(const ArchiveRecord& record, bool with_fingerprints) {
  nlohmann::json object = {
      {"path", record.path},
      {"size", record.stamp.size},
      {"modified", record.stamp.modified},
      {"sound", soundness_word(record.soundness)},
      {"problem", record.problem},
      {"member", record.member},
      {"files", record.files},
      {"unpacked", record.unpacked},
      {"program", record.program},
      {"runs", record.runs},
      {"run_problem", record.run_problem},
      {"candidates", record.candidates},
  };
  if (record.save) {
    const SaveCheck& save = *record.save;
    object["save"] = {{"path", save.path},
                      {"size", save.stamp.size},
                      {"modified", save.stamp.modified},
                      {"state", save_state_word(save.state)},
                      {"stale", save.stale},
                      {"problem", save.problem}};
  } else {
    object["save"] = nullptr;
  }
  if (with_fingerprints) {
    object["fingerprints"] = record.fingerprints;
  } else {
    object["duplicate_of"] = record.duplicate_of;
    object["contained_in"] = record.contained_in;
  }
  return object;
}

std::optional<ArchiveRecord> record_from_json(const nlohmann::json& object) {
  try {
    ArchiveRecord record;
    record.path = object.at("path").get<std::string>();
    record.stamp = {object.at("size").get<std::uint64_t>(),
                    object.at("modified").get<std::int64_t>()};
    std::optional<Soundness> soundness =
        by_word(kSoundnesses, soundness_word, object.at("sound").get<std::string>());
    if (!soundness) return std::nullopt;
    record.soundness = *soundness;
    record.problem = object.at("problem").get<std::string>();
    record.member = object.at("member").get<std::string>();
    record.files = object.at("files").get<std::uint64_t>();
    record.unpacked = object.at("unpacked").get<std::uint64_t>();
    record.program = object.at("program").get<std::string>();
    record.runs = object.at("runs").get<bool>();
    record.run_problem = object.at("run_problem").get<std::string>();
    record.candidates = object.at("candidates").get<std::vector<std::string>>();
    const nlohmann::json& save = object.at("save");
    if (!save.is_null()) {
      SaveCheck check;
      check.path = save.at("path").get<std::string>();
      check.stamp = {save.at("size").get<std::uint64_t>(), save.at("modified").get<std::int64_t>()};
      std::optional<SaveCheck::State> state =
          by_word(kSaveStates, save_state_word, save.at("state").get<std::string>());
      if (!state) return std::nullopt;
      check.state = *state;
      check.stale = save.at("stale").get<std::vector<std::string>>();
      check.problem = save.at("problem").get<std::string>();
      record.save = std::move(check);
    }
    record.fingerprints = object.at("fingerprints").get<std::vector<std::uint64_t>>();
    return record;
  } catch (const nlohmann::json::exception&) {
    return std::nullopt;
  }
}

std::uint64_t member_fingerprint(std::string_view name, std::uint64_t size, std::uint32_t crc) {
  // FNV-1a over the name, the size and the CRC: the same on every run and every host, since the
  // fingerprints are kept.
  std::uint64_t hash = 14695981039346656037ULL;
  auto mix = [&hash](unsigned char byte) {
    hash ^= byte;
    hash *= 1099511628211ULL;
  };
  for (char c : name) mix(static_cast<unsigned char>(c == '\\' ? '/' : dos_upper(c)));
  mix(0);
  for (int shift = 0; shift < 64; shift += 8) mix(static_cast<unsigned char>(size >> shift));
  for (int shift = 0; shift < 32; shift += 8) mix(static_cast<unsigned char>(crc >> shift));
  return hash;
}

}  // namespace kel::collection
