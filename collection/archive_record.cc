// The archive record in JSON, the one form of both the kept results and the scripts' report.
#include "collection/archive_record.h"

#include <charconv>
#include <cstdio>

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
                             std::string_view text) {
  for (Value value : values) {
    if (word(value) == text) return value;
  }
  return std::nullopt;
}

// The fingerprints as one string of 16 hexadecimal digits each: far quicker to read back than
// an array of numbers, for a kept collection of many thousand archives.
std::string fingerprints_text(const std::vector<std::uint64_t>& prints) {
  std::string text(prints.size() * 16, '0');
  for (std::size_t i = 0; i < prints.size(); ++i) {
    for (int digit = 0; digit < 16; ++digit) {
      text[i * 16 + 15 - digit] = "0123456789abcdef"[(prints[i] >> (4 * digit)) & 15];
    }
  }
  return text;
}

// A member kept as "CRC SIZE NAME": the name last, so that it may hold any byte.
std::string content_text(const dat::Rom& member) {
  char numbers[40];
  std::snprintf(numbers, sizeof numbers, "%08x %llu ", member.crc,
                static_cast<unsigned long long>(member.size));
  return numbers + member.name;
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
      {"start_reason", record.start_reason},
      {"runs", record.runs},
      {"run_problem", record.run_problem},
      {"candidates", record.candidates},
      {"images", record.images},
      {"image_problems", record.image_problems},
  };
  if (record.settings) {
    object["settings"] = {{"size", record.settings->size}, {"modified", record.settings->modified}};
  } else {
    object["settings"] = nullptr;
  }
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
    object["fingerprints"] = fingerprints_text(record.fingerprints);
    nlohmann::json& contents = object["contents"] = nlohmann::json::array();
    for (const dat::Rom& member : record.contents) contents.push_back(content_text(member));
  } else {
    object["duplicate_of"] = record.duplicate_of;
    object["contained_in"] = record.contained_in;
    if (record.dat_match) {
      object["dat_game"] = record.dat_game;
      object["dat_match"] = dat::match_word(record.dat_match->kind);
      object["dat_differs"] = record.dat_match->differs();
    }
  }
  return object;
}

std::optional<std::vector<std::uint64_t>> fingerprints_from(std::string_view text) {
  if (text.size() % 16 != 0) return std::nullopt;
  std::vector<std::uint64_t> prints(text.size() / 16);
  for (std::size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    int value = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
    if (value < 0) return std::nullopt;
    prints[i / 16] = prints[i / 16] << 4 | static_cast<std::uint64_t>(value);
  }
  return prints;
}

std::optional<dat::Rom> content_from(std::string_view text) {
  dat::Rom member;
  std::size_t blank = text.find(' ');
  std::size_t second = blank == std::string_view::npos ? blank : text.find(' ', blank + 1);
  if (blank != 8 || second == std::string_view::npos) return std::nullopt;
  auto crc = std::from_chars(text.data(), text.data() + blank, member.crc, 16);
  auto size = std::from_chars(text.data() + blank + 1, text.data() + second, member.size);
  if (crc.ec != std::errc() || crc.ptr != text.data() + blank || size.ec != std::errc() ||
      size.ptr != text.data() + second) {
    return std::nullopt;
  }
  member.name = text.substr(second + 1);
  return member;
}

std::optional<Soundness> soundness_from_word(std::string_view word) {
  return by_word(kSoundnesses, soundness_word, word);
}

std::optional<SaveCheck::State> save_state_from_word(std::string_view word) {
  return by_word(kSaveStates, save_state_word, word);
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
