// Writing, reading and laying over the changes archive, through libzip on the machine.
#include "saves/changes_archive.h"

#include <zip.h>

#include <cstdlib>
#include <cstring>
#include <memory>

#include "archiver/archive_handle.h"
#include "archiver/platform_source.h"
#include "base/text_lines.h"
#include "platform/dos_path.h"
#include "platform/owned_handle.h"

namespace kel::saves {

namespace {

constexpr std::size_t kLargestManifest = 4 << 20;
constexpr const char* kLayingName = "KELSAVE.$$$";

std::string stored_name(std::string_view name) {
  std::string stored(name);
  for (char& c : stored) {
    if (c == '\\') c = '/';
  }
  return stored;
}

std::string manifest_text(const std::vector<Change>& changes) {
  std::string text;
  for (const Change& change : changes) {
    text += std::string(kind_word(change.kind)) + " " + change.name + "\r\n";
  }
  return text;
}

bool parse_manifest(std::string_view text, std::vector<Change>& changes) {
  for (std::string_view line : text_lines(text)) {
    if (line.empty()) continue;
    std::size_t blank = line.find(' ');
    if (blank == std::string_view::npos || blank + 1 >= line.size()) return false;
    std::string_view word = line.substr(0, blank);
    Change change;
    change.name = std::string(line.substr(blank + 1));
    if (word == "new") {
      change.kind = Change::Kind::added;
    } else if (word == "changed") {
      change.kind = Change::Kind::changed;
    } else if (word == "deleted") {
      change.kind = Change::Kind::deleted;
    } else {
      return false;
    }
    changes.push_back(std::move(change));
  }
  return true;
}

// Whether a kept name stays inside the directory: no drive, no root, no "..".
bool stays_inside(std::string_view name) {
  if (name.empty() || name.front() == '\\' || name.find(':') != std::string_view::npos) {
    return false;
  }
  std::size_t start = 0;
  while (start <= name.size()) {
    std::size_t end = name.find('\\', start);
    if (end == std::string_view::npos) end = name.size();
    std::string_view part = name.substr(start, end - start);
    if (part.empty() || part == "." || part == "..") return false;
    start = end + 1;
  }
  return true;
}

bool read_member_text(zip_t* archive, const char* name, std::string& text) {
  zip_file_t* file = zip_fopen(archive, name, ZIP_FL_NOCASE);
  if (!file) return false;
  char buffer[8192];
  zip_int64_t got;
  while ((got = zip_fread(file, buffer, sizeof buffer)) > 0) {
    text.append(buffer, static_cast<std::size_t>(got));
    if (text.size() > kLargestManifest) break;
  }
  zip_fclose(file);
  return got == 0;
}

// Writes one member to a temporary beside its place and renames it there when whole.
Status lay_file(FileCalls& platform, zip_t* archive, const ArchiveMember& member,
                const std::string& directory) {
  std::string folder = directory;
  std::string name = member.name;
  for (std::size_t slash; (slash = name.find('\\')) != std::string::npos;) {
    folder += "\\" + name.substr(0, slash);
    name.erase(0, slash + 1);
    Result<ResolvedPath> place = platform.resolve(folder);
    if (place && !place->exists) (void)platform.make_directory(folder);
  }
  std::string target = folder + "\\" + name, temporary = folder + "\\" + kLayingName;
  (void)platform.delete_file(temporary);
  zip_file_t* in = zip_fopen(archive, stored_name(member.name).c_str(), ZIP_FL_NOCASE);
  Result<OwnedHandle> out = owned(platform, platform.create_new_file(temporary));
  bool whole = in && out;
  char buffer[65536];
  zip_int64_t got = 0;
  while (whole && (got = zip_fread(in, buffer, sizeof buffer)) > 0) {
    Result<std::size_t> wrote = platform.write(out->get(), buffer, static_cast<std::size_t>(got));
    whole = wrote && *wrote == static_cast<std::size_t>(got);
  }
  whole = whole && got == 0;
  if (in) zip_fclose(in);
  if (out) whole = out->close() == DosError::none && whole;
  if (whole) whole = platform.rename_file(temporary, target) == DosError::none;
  if (!whole) {
    if (out) (void)platform.delete_file(temporary);
    return Error::in_words("cannot lay " + member.name + " over " + directory,
                           DosError::write_fault, 0, target);
  }
  (void)platform.set_modified(target, member.modified);
  return Error::none();
}

}  // namespace

std::string changes_archive_name(std::string_view archive_name) {
  std::size_t dot = archive_name.rfind('.');
  std::size_t slash = archive_name.find_last_of("\\:");
  if (dot != std::string_view::npos && (slash == std::string_view::npos || dot > slash)) {
    archive_name = archive_name.substr(0, dot);
  }
  return std::string(archive_name) + std::string(kChangesArchiveExtension);
}

namespace {

// Adds the new or changed file to the archive with its time; why not, when it cannot be. A file
// that cannot be read would fail the whole archive when it is written: it is named and left out
// instead.
std::optional<std::string> add_changed_file(FileCalls& platform, zip_t* archive,
                                            const std::string& directory, const Change& change) {
  std::string file = directory + "\\" + change.name;
  Result<OwnedHandle> probe = owned(platform, platform.open_file(file, Access::read));
  Result<FileInfo> info = platform.file_info(file);
  if (!probe || !info) return std::string(describe(probe ? info.error() : probe.error()));
  probe->reset();  // only opened to see that it can be
  zip_error_t file_error;
  zip_error_init(&file_error);
  zip_source_t* source = make_platform_source(platform, file, false, &file_error);
  zip_error_fini(&file_error);
  zip_int64_t index =
      source ? zip_file_add(archive, stored_name(change.name).c_str(), source, ZIP_FL_ENC_GUESS)
             : -1;
  if (index < 0) {
    if (source) zip_source_free(source);
    return "cannot be added";
  }
  zip_file_set_mtime(archive, static_cast<zip_uint64_t>(index), static_cast<time_t>(info->modified),
                     0);
  return std::nullopt;
}

}  // namespace

Status write_changes_archive(FileCalls& platform, const std::string& path,
                             const std::string& directory, const std::vector<Change>& changes,
                             std::vector<std::string>& skipped) {
  auto cannot_write = [&](const std::string& why) {
    return Error::in_words("cannot write " + path + ": " + why, DosError::write_fault, 0, path);
  };
  zip_error_t error;
  zip_error_init(&error);
  zip_source_t* target = make_platform_source(platform, path, true, &error);
  zip_t* archive =
      target ? zip_open_from_source(target, ZIP_CREATE | ZIP_TRUNCATE, &error) : nullptr;
  if (!archive) {
    if (target) zip_source_free(target);
    Error refused = cannot_write(zip_error_strerror(&error));
    zip_error_fini(&error);
    return refused;
  }
  zip_error_fini(&error);
  std::vector<Change> kept;
  for (const Change& change : changes) {
    if (change.kind == Change::Kind::deleted) {
      kept.push_back(change);
      continue;
    }
    if (std::optional<std::string> left_out =
            add_changed_file(platform, archive, directory, change)) {
      skipped.push_back(change.name + ": " + *left_out);
      continue;
    }
    kept.push_back(change);
  }
  std::string manifest = manifest_text(kept);
  auto* bytes = static_cast<char*>(std::malloc(manifest.size() + 1));
  // NOLINTNEXTLINE(bugprone-not-null-terminated-result): counted bytes for libzip, no C string.
  std::memcpy(bytes, manifest.data(), manifest.size());
  zip_source_t* listing = zip_source_buffer(archive, bytes, manifest.size(), 1);
  if (!listing || zip_file_add(archive, std::string(kManifestName).c_str(), listing, 0) < 0) {
    if (listing) zip_source_free(listing);
    Error refused = cannot_write(zip_strerror(archive));
    zip_discard(archive);
    return refused;
  }
  if (zip_close(archive) != 0) {
    Error refused = cannot_write(zip_strerror(archive));
    zip_discard(archive);
    return refused;
  }
  return Error::none();
}

Result<ChangesArchive> read_changes_archive(FileCalls& platform, const std::string& path) {
  Result<ArchiveMembers> members = read_members(platform, path, true);
  if (!members) return members.error();
  ChangesArchive kept;
  kept.files = std::move(*members);
  auto damaged = [&](const std::string& words) {
    return Error::in_words(path + words, DosError::bad_format, 0, path);
  };
  Result<ArchiveHandle> opened = open_archive(platform, path);
  ArchiveHandle archive;
  if (opened) archive = std::move(*opened);
  std::string text;
  if (!archive || !read_member_text(archive.get(), std::string(kManifestName).c_str(), text) ||
      !parse_manifest(text, kept.changes)) {
    return damaged(" is damaged: its list of changes cannot be read");
  }
  kept.files.erase(note_key(kManifestName));
  for (const Change& change : kept.changes) {
    if (!stays_inside(change.name)) {
      return damaged(" names a file that would lead out of the directory: " + change.name);
    }
    if (change.kind != Change::Kind::deleted && !kept.files.count(note_key(change.name))) {
      return damaged(" is damaged: it lists " + change.name + " but does not hold it");
    }
  }
  return kept;
}

Status lay_over(FileCalls& platform, const std::string& path, const std::string& directory,
                const ChangesArchive& kept) {
  Result<ArchiveHandle> opened = open_archive(platform, path);
  if (!opened) return opened.error();
  ArchiveHandle archive = std::move(*opened);
  for (const Change& change : kept.changes) {
    std::string file = directory + "\\" + change.name;
    if (change.kind == Change::Kind::deleted) {
      Result<ResolvedPath> place = platform.resolve(file);
      if (place && place->exists && !place->is_directory) (void)platform.delete_file(file);
      continue;
    }
    Status laid =
        lay_file(platform, archive.get(), kept.files.at(note_key(change.name)), directory);
    if (laid.failed()) return laid;
  }
  return Error::none();
}

}  // namespace kel::saves
