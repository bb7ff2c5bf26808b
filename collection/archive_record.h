// What the collection check finds out about one archive, kept from run to run and handed to
// both reports: whether it is sound, which program the run rule starts, its saves, and the
// fingerprints of its members by which the same archives are found.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "dat/dat_index.h"

namespace kel::collection {

// A file's size and time, by which a kept result is known to still hold.
struct FileStamp {
  std::uint64_t size = 0;
  std::int64_t modified = 0;

  bool operator==(const FileStamp&) const = default;
};

// Whether every member's data matches its CRC, as pkunzip -t tests it.
enum class Soundness {
  sound,
  not_sound,     // a member (or the archive as a whole) fails the test
  cannot_check,  // every member that could be tested is sound; the others are encrypted or
                 // packed by a method not read here
};

std::string_view soundness_word(Soundness soundness);

// The changes archive beside an archive (NAME.SAV).
struct SaveCheck {
  enum class State { fits, stale, unreadable };
  std::string path;
  FileStamp stamp;
  State state = State::fits;
  std::vector<std::string> stale;  // changed or deleted files the archive no longer holds
  std::string problem;             // why it cannot be read
};

std::string_view save_state_word(SaveCheck::State state);

struct ArchiveRecord {
  std::string path;  // the archive's DOS path
  FileStamp stamp;
  Soundness soundness = Soundness::sound;
  std::string problem;         // why it is not sound, or what could not be checked
  std::string member;          // the member the problem is in; empty for the archive as a whole
  std::uint64_t files = 0;     // file members
  std::uint64_t unpacked = 0;  // their bytes unpacked
  // The start rule's member (start_rule.h); empty when the archive has none.
  std::string program;
  std::string start_reason;  // how it was chosen
  bool start_known = false;  // false for a kept result of a check that knew only the run rule
  bool runs = false;
  std::string run_problem;              // why not, when it does not
  std::vector<std::string> candidates;  // DOS programs at the archive's top
  std::optional<SaveCheck> save;
  // The program's settings file beside the archive, as it stood: its start= may change.
  std::optional<FileStamp> settings;
  std::vector<std::string> images;          // the CD images in their order, then the floppies
  std::vector<std::string> image_problems;  // a CUE sheet naming a track the archive lacks
  // One per file member, from its upper-case name, size and CRC, sorted; what "the same" means.
  std::vector<std::uint64_t> fingerprints;
  // Each file member's name as stored, size and CRC, in the archive's order: what a DAT is
  // matched against, kept so that another DAT needs no archive opened.
  std::vector<dat::Rom> contents;

  // The kept JSON it was read from, written back as it stands while the archive is unchanged.
  std::string kept_line;

  // Found across the collection on every run, never kept.
  std::string duplicate_of;  // the first archive of the same members
  std::string contained_in;  // an archive that holds every member of this one and more
  // Against the DATs, when the check was given any: the entry it is or comes nearest to.
  std::optional<dat::Match> dat_match;
  std::string dat_game;  // the entry's name; empty for none

  bool problem_found() const {
    return soundness != Soundness::sound || !runs || !image_problems.empty() ||
           (save && save->state != SaveCheck::State::fits) ||
           (dat_match && dat_match->kind == dat::MatchKind::near);
  }
};

// The record as a JSON object: with_fingerprints for the kept results, without for the report.
nlohmann::json record_json(const ArchiveRecord& record, bool with_fingerprints);
// The words record_json gives read back; nothing for any other.
std::optional<Soundness> soundness_from_word(std::string_view word);
std::optional<SaveCheck::State> save_state_from_word(std::string_view word);
// The kept fingerprints read back from their hexadecimal digits.
std::optional<std::vector<std::uint64_t>> fingerprints_from(std::string_view text);
// A kept member read back from "CRC SIZE NAME" (hexadecimal, decimal, the name as stored).
std::optional<dat::Rom> content_from(std::string_view text);

// A member's fingerprint: its name as DOS sees it (case-blind, either separator), size and CRC.
std::uint64_t member_fingerprint(std::string_view name, std::uint64_t size, std::uint32_t crc);

}  // namespace kel::collection
