// pkzip's run: its switches, the files the filespecs pick (with -r the folders below), the archive
// locked, packed by the deflate jobs, written whole and reported. A new archive is written out as
// its members are packed; one added to goes through libzip, which copies the members kept.
#include "archiver/pkzip.h"

#include <sys/stat.h>
#include <zip.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <memory>
#include <optional>
#include <unordered_map>
#include <unordered_set>

#include "archiver/aes_output.h"
#include "archiver/archive_file.h"
#include "archiver/archive_layout.h"
#include "archiver/deflate_jobs.h"
#include "archiver/member_index.h"
#include "archiver/member_names.h"
#include "archiver/pack_list.h"
#include "archiver/packed_source.h"
#include "archiver/platform_source.h"
#include "archiver/report.h"
#include "archiver/worker_count.h"
#include "archiver/zip_stream.h"
#include "platform/dos_path.h"
#include "platform/temporary_files.h"

namespace kel {

namespace {

constexpr int kFailed = 1;

struct ZipOptions {
  bool wait = true;      // for another pkzip that is writing the same archive
  bool recurse = false;  // -r: the folders below each filespec's too, their paths stored
  AesRequest aes;        // -s, -p: the members added are encrypted
  std::string archive;
  std::vector<std::string> filespecs;
};

// Compression is all the work there is, so every core may take part.
constexpr unsigned kMaxWorkers = 16;
// Folders below a filespec's that -r enters; deeper ones (a link that leads back up, say) are
// named and left out.
constexpr int kDeepestFolder = 32;

// The switches, the archive and the filespecs; refused in the report's words.
Result<ZipOptions> parse_arguments(const std::vector<std::string>& args) {
  ZipOptions options;
  bool have_archive = false;
  for (std::size_t i = 1; i < args.size(); ++i) {
    const std::string& arg = args[i];
    Result<bool> aes = take_aes_switch(arg, options.aes);
    if (!aes) return aes.error();
    if (*aes) continue;
    if (arg.size() >= 2 && (arg[0] == '-' || arg[0] == '/')) {
      // Adding is the only thing this program does; "/a" just says so. "/n": do not wait;
      // "/r": into folders. Letters may stand together ("-ar").
      for (char letter : dos_upper(arg.substr(1))) {
        if (letter == 'N') {
          options.wait = false;
        } else if (letter == 'R') {
          options.recurse = true;
        } else if (letter != 'A') {
          return Error::in_words("Unknown switch " + arg, DosError::bad_name, 0, arg);
        }
      }
    } else if (!have_archive) {
      options.archive = arg;
      have_archive = true;
    } else {
      options.filespecs.push_back(arg);
    }
  }
  if (!have_archive || options.filespecs.empty()) {
    return Error::in_words(
        "Usage: pkzip [-a] [-n] [-r] [-s[BITS]|-st] [-pPASSWORD] ARCHIVE FILESPECS...",
        DosError::bad_name);
  }
  return options;
}

// The name as given; one without an extension that is not there falls back on NAME.ZIP when
// that exists, as the extractor finds archives.
std::string archive_name(Platform& platform, const std::string& given) {
  std::string last = split_dos_path(given).parts.empty() ? "" : split_dos_path(given).parts.back();
  if (last.find('.') != std::string::npos) return given;
  Result<FileInfo> as_given = platform.file_info(given);
  if (as_given) return given;
  Result<FileInfo> with_zip = platform.file_info(given + ".ZIP");
  return with_zip && !with_zip->is_directory ? given + ".ZIP" : given;
}

// The DOS paths of a folder's listed entries. Resolving each of many thousand names costs more
// than packing it, and for most the listing already says what resolving would: a plain file
// whose name DOS allows and no other entry of the folder spells alike is the name in the
// resolved folder. Links, twins in case and names DOS cannot take are resolved as they stand.
class ListedNames {
 public:
  ListedNames(Platform& platform, const std::string& listed, const std::vector<DirEntry>& entries)
      : platform_(platform) {
    Result<ResolvedPath> here = platform.resolve(listed);
    if (!here) return;
    folder_ = here->dos.back() == '\\' ? here->dos : here->dos + '\\';
    std::unordered_set<std::string> seen;
    for (const DirEntry& entry : entries) {
      std::string upper = dos_upper(entry.name);
      if (!seen.insert(upper).second) twins_.insert(std::move(upper));
    }
  }

  // The DOS path that resolving path, the entry's name in the folder, gives; the refusal where
  // the resolver refuses the name.
  Result<std::string> dos_path(const DirEntry& entry, const std::string& path) {
    // A host file named as a DOS device cannot be opened in DOS, which opens the device.
    if (dos_device_name(entry.name)) return DosError::bad_name;
    if (folder_ && !entry.is_link && is_valid_dos_name(entry.name) &&
        entry.name.find('\\') == std::string::npos && !twins_.count(dos_upper(entry.name))) {
      return *folder_ + entry.name;
    }
    Result<ResolvedPath> where = platform_.resolve(path);
    if (!where) return where.error();
    return where->dos;
  }

  bool twin(const DirEntry& entry) const { return twins_.count(dos_upper(entry.name)) != 0; }

 private:
  Platform& platform_;
  std::optional<std::string> folder_;      // the folder's DOS path, ending in a backslash
  std::unordered_set<std::string> twins_;  // upper-case names that several entries spell
};

// Why the machine cannot reach a host entry that a folder lists by this name.
std::string unreachable_reason(const DirEntry& entry, const Error& refusal, bool twin) {
  if (!is_valid_dos_name(entry.name) || entry.name.find('\\') != std::string::npos) {
    return "its name holds a character that DOS names cannot hold";
  }
  if (refusal == DosError::access_denied && entry.is_link) {
    return "it is a link that leads outside its drive";
  }
  if (twin) return "DOS takes its name for another's that differs from it only in case";
  if (std::optional<std::string> device = dos_device_name(entry.name)) {
    return "DOS opens the device " + *device + " by its name";
  }
  return std::string(describe(refusal));
}

// The files picked so far, once each: a file that two filespecs pick is packed once, and a file
// whose member name an earlier one has is left out.
struct Picked {
  PackList files;  // with the member names taken
  // Only several filespecs can pick one file twice; only then is the DOS path of the file that
  // took each member name kept, both in upper case.
  bool several_filespecs = false;
  std::unordered_map<std::string, std::string> taken_by;
  std::size_t left_out = 0;
  // The folders walked below the filespecs' folders, each once, stored after the files.
  std::vector<FolderEntry> folders;
  std::unordered_set<std::string> folder_names;  // upper case

  void add_folder(std::string member, const FileInfo& info) {
    if (!folder_names.insert(dos_upper(member)).second) return;
    folders.push_back({std::move(member), info.modified, info.unix_mode, 0});
  }
};

// What one filespec adds: its folder's matching files and, with -r, those of every folder below,
// named in the archive by their path below the filespec's folder, each part made fit for DOS as
// unpacking makes it. A file that cannot be packed is named with the reason and counted.
struct Collection {
  Platform& platform;
  const std::string& archive_dos;
  bool recurse;
  Picked& picked;
  Report& report;
  std::size_t matched = 0;

  void leave_out(const std::string& what, const std::string& reason) {
    report.message("Left out " + what + ": " + reason);
    ++picked.left_out;
  }

  bool folder(const std::string& directory, const std::string& prefix, const std::string& pattern,
              int depth) {
    const std::string listed = directory.empty() ? "." : directory;
    Result<std::vector<DirEntry>> entries = platform.list_directory(listed, "*.*");
    if (!entries) {
      report.message("Cannot read the directory " + listed + ": " +
                     std::string(describe(entries.error())));
      return false;
    }
    remove_stale_temporaries(platform, directory, *entries, kPkzipTemporary);
    ListedNames names(platform, listed, *entries);
    std::optional<std::uint32_t> folder_number;  // in the pack list, once a file is added
    for (const DirEntry& entry : *entries) {
      // Temporaries of the suite's tools are never members, whether their owner lives or not.
      if (entry.info.is_directory || is_any_temporary_name(entry.name)) continue;
      if (!dos_wildcard_match(pattern, entry.name)) continue;
      const std::string dos_path = directory + entry.name;
      // Names DOS cannot reach, and links that lead out of the drive, are not the machine's.
      Result<std::string> dos = names.dos_path(entry, dos_path);
      if (dos && dos_upper(*dos) == dos_upper(archive_dos)) continue;
      ++matched;
      if (!dos) {
        leave_out(dos_path, unreachable_reason(entry, dos.error(), names.twin(entry)));
        continue;
      }
      // The resolver finds one spelling of a name; its twins in case are out of DOS's reach.
      if (!dos->ends_with(entry.name)) {
        std::string found = last_dos_parts(*dos, 1);
        if (dos_upper(found) == dos_upper(entry.name)) {
          leave_out(dos_path, "its name differs from " + found + " only in case");
          continue;
        }
      }
      // One rule at every depth: each part as unpacking makes it, so the archive lists the
      // names the unpack gives.
      std::string member_name = prefix + safe_name_part(entry.name);
      if (picked.files.has_member(member_name)) {
        if (!picked.several_filespecs ||
            picked.taken_by[dos_upper(member_name)] != dos_upper(*dos)) {
          leave_out(dos_path, "an earlier file has the member name " + member_name);
        }
        continue;
      }
      if (picked.several_filespecs) {
        picked.taken_by.emplace(dos_upper(member_name), dos_upper(*dos));
      }
      if (!folder_number) folder_number = picked.files.add_folder(directory);
      picked.files.add(*folder_number, entry.name, member_name, entry.info);
    }
    if (!recurse) return true;
    for (const DirEntry& entry : *entries) {
      if (!entry.info.is_directory) continue;
      std::string below = directory + entry.name + "\\";
      Result<ResolvedPath> reached = platform.resolve(below + ".");
      if (!reached) {
        leave_out(below, unreachable_reason(entry, reached.error(), false));
        continue;
      }
      if (depth >= kDeepestFolder) {
        leave_out(below, "folders nested deeper than " + std::to_string(kDeepestFolder) +
                             " are not entered");
        continue;
      }
      std::string folder_member = prefix + safe_name_part(entry.name) + "/";
      picked.add_folder(folder_member, entry.info);
      if (!folder(below, folder_member, pattern, depth + 1)) return false;
    }
    return true;
  }
};

bool collect_files(Platform& platform, const ZipOptions& options, const std::string& archive_dos,
                   Picked& picked, Report& report) {
  picked.several_filespecs = options.filespecs.size() > 1;
  for (const std::string& spec : options.filespecs) {
    std::string directory = dos_directory_prefix(spec);
    std::string pattern = spec.substr(directory.size());
    if (pattern.empty()) pattern = "*.*";
    Collection collection{platform, archive_dos, options.recurse, picked, report};
    if (!collection.folder(directory, "", pattern, 0)) return false;
    if (collection.matched == 0) {
      report.message(has_wildcard(pattern) ? "No file matches " + spec : "File not found: " + spec);
      return false;
    }
  }
  return true;
}

// Whether a file cannot be opened for reading, told as it would have been had every file been
// opened before the archive was touched. The packing opens each file anyway, so this is asked
// only once something has failed: an unreadable file is the failure named first.
bool report_unreadable(Platform& platform, const PackList& files, Report& report) {
  for (std::size_t i = 0; i < files.count(); ++i) {
    // Only opened to see that it can be: it closes again at once.
    std::string path = files.dos_path(i);
    Result<OwnedHandle> opened = owned(platform, platform.open_file(path, Access::read));
    if (!opened) {
      report.message("Cannot read " + path + ": " + std::string(describe(opened.error())));
      return true;
    }
  }
  return false;
}

// The layout reader's refusal ("  The archive is damaged (...): PATH") as the words after
// "Cannot write PATH: ".
std::string kept_member_problem(const Error& refusal) {
  std::string words = refusal.message();
  words.erase(0, words.find_first_not_of(' '));
  std::size_t path = words.rfind("): ");
  if (path != std::string::npos) words.erase(path + 1);
  if (!words.empty()) words[0] = static_cast<char>(std::tolower(words[0]));
  return words;
}

std::string close_problem(zip_error_t* error) {
  int code = zip_error_code_zip(error);
  int system = zip_error_code_system(error);
  if ((code == ZIP_ER_WRITE || code == ZIP_ER_TMPOPEN) && system == ENOSPC) {
    return "the disk is full";
  }
  return zip_error_strerror(error);
}

// Adds the file's entry; gives why it could not be, empty when it was.
std::string add_member(zip_t* archive, const MemberIndex& index_of, PackList& files,
                       std::size_t at_file, PackedMember*& added, const AesRequest& aes) {
  PackedFile& file = files.file(at_file);
  const std::string member_name(files.member_name(at_file));
  auto* packed = new PackedMember;
  packed->archive = archive;
  packed->modified = file.modified;
  zip_error_t error;
  zip_error_init(&error);
  zip_source_t* source = make_packed_source(packed, &error);
  if (source && aes.strength != 0) source = make_aes_source(source, aes, &error);
  zip_error_fini(&error);
  if (!source) {
    return "Cannot add " + member_name + ": out of memory";
  }
  std::optional<zip_uint64_t> there = index_of.find(member_name);
  zip_int64_t index = there ? static_cast<zip_int64_t>(*there) : -1;
  zip_int32_t method_before = ZIP_CM_DEFAULT;
  if (index >= 0) {
    file.replaces = true;
    zip_stat_t before;
    if (zip_stat_index(archive, static_cast<zip_uint64_t>(index), ZIP_FL_UNCHANGED, &before) == 0 &&
        (before.valid & ZIP_STAT_COMP_METHOD)) {
      method_before = before.comp_method;
    }
    if (zip_file_replace(archive, static_cast<zip_uint64_t>(index), source, 0) != 0) {
      zip_source_free(source);
      index = -1;
    }
  } else {
    // Not put in the index: the files' member names differ from each other in more than case.
    index = zip_file_add(archive, member_name.c_str(), source, ZIP_FL_ENC_GUESS);
    if (index < 0) zip_source_free(source);
  }
  if (index < 0) {
    return "Cannot add " + member_name + ": " + zip_error_strerror(zip_get_error(archive));
  }
  added = packed;
  auto at = static_cast<zip_uint64_t>(index);
  packed->index = at;
  file.place = at;
  // The data comes deflated, or stored when deflating would not make it smaller. The entry starts
  // as the member was before when it was stored (libzip takes a change back to the old method as
  // no change), else as deflated.
  bool small = DeflateJobs::whole(file.size);
  packed->method = small && method_before == ZIP_CM_STORE ? ZIP_CM_STORE : ZIP_CM_DEFLATE;
  zip_set_file_compression(archive, at, packed->method, 0);
  if (aes.strength != 0 && !seal_aes_member(archive, at, packed, aes)) {
    return "Cannot add " + member_name + " encrypted: this libzip writes no AES";
  }
  // A member that replaces an encrypted one is not encrypted unless asked for: the library would
  // otherwise take the old member's encryption for the new data, with no password to do it.
  if (aes.strength == 0 &&
      zip_file_set_encryption(archive, at, aes.traditional ? ZIP_EM_TRAD_PKWARE : ZIP_EM_NONE,
                              aes.traditional ? aes.password.c_str() : nullptr) != 0) {
    return "Cannot add " + member_name + ": " + zip_error_strerror(zip_get_error(archive));
  }
  zip_file_set_mtime(archive, at, static_cast<time_t>(file.modified), 0);
  std::uint32_t mode = file.mode ? file.mode & 07777 : 0644;
  zip_file_set_external_attributes(archive, at, 0, ZIP_OPSYS_UNIX,
                                   (static_cast<std::uint32_t>(S_IFREG) | mode) << 16);
  return {};
}

// Adds a folder's entry, with its time and mode; one the archive holds already
// takes the folder's time. Gives why it could not be, empty when it was.
std::string add_folder_member(zip_t* archive, const MemberIndex& index_of,
                              const FolderEntry& folder) {
  std::optional<zip_uint64_t> there = index_of.find(folder.member);
  zip_int64_t index = there ? static_cast<zip_int64_t>(*there)
                            : zip_dir_add(archive, folder.member.c_str(), ZIP_FL_ENC_GUESS);
  if (index < 0) {
    return "Cannot add the folder " + folder.member + ": " +
           zip_error_strerror(zip_get_error(archive));
  }
  auto at = static_cast<zip_uint64_t>(index);
  zip_file_set_mtime(archive, at, static_cast<time_t>(folder.modified), 0);
  std::uint32_t mode = folder.mode ? folder.mode & 07777 : 0755;
  zip_file_set_external_attributes(archive, at, 0, ZIP_OPSYS_UNIX,
                                   (static_cast<std::uint32_t>(S_IFDIR) | mode) << 16 | 0x10);
  return {};
}

// The note a member's line carries: how much deflating saved, or that it was stored.
std::string packing_note(std::uint16_t method, std::uint64_t size, std::uint64_t packed_size) {
  if (method != ZIP_CM_DEFLATE || size == 0) return "(stored)";
  std::uint64_t saved = size > packed_size ? (size - packed_size) * 100 / size : 0;
  return "(deflated " + std::to_string(saved) + "%)";
}

// Reports each member as it now stands in the archive libzip wrote.
void report_members(Platform& platform, const std::string& archive_path, const PackList& files,
                    Report& report) {
  zip_error_t error;
  zip_error_init(&error);
  zip_source_t* source = make_platform_source(platform, archive_path, false, &error);
  zip_t* archive = source ? zip_open_from_source(source, ZIP_RDONLY, &error) : nullptr;
  if (!archive && source) zip_source_free(source);
  zip_error_fini(&error);
  // Nothing was deleted, so each member stands where it was added; the names are looked up only
  // where one does not stand there after all.
  std::optional<MemberIndex> index_of;
  for (std::size_t i = 0; i < files.count(); ++i) {
    const PackedFile& file = files.file(i);
    std::string_view member_name = files.member_name(i);
    std::string note;
    zip_stat_t st;
    std::optional<zip_uint64_t> at;
    const char* name = archive ? zip_get_name(archive, file.place, ZIP_FL_ENC_RAW) : nullptr;
    if (name && dos_upper(name) == dos_upper(member_name)) {
      at = file.place;
    } else if (archive) {
      if (!index_of) index_of.emplace(archive);
      at = index_of->find(member_name);
    }
    if (archive && at && zip_stat_index(archive, *at, 0, &st) == 0) {
      note = packing_note(st.comp_method, st.size, st.comp_size);
    }
    report.file_line(file.replaces ? "Updating" : "Adding", member_name, note);
  }
  report.flush();
  if (archive) zip_discard(archive);
}

// The bytes before an existing archive's first member (a self-extracting archive's program, as
// "zip -A" leaves it), which the new archive keeps; 0 for a new archive or one that starts with
// its members. One the layout reader cannot read is left to the library to judge.
std::uint64_t archive_front(Platform& platform, const std::string& archive_path) {
  Result<FileInfo> there = platform.file_info(archive_path);
  if (!there || there->size == 0) return 0;
  Result<ArchiveLayout> layout = read_archive_layout(platform, archive_path);
  if (!layout) return 0;
  std::uint64_t front = layout->directory_offset;
  for (const MemberLayout& member : layout->members) front = std::min(front, member.header_offset);
  return front;
}

// Takes the machine's lock on the archive's name for the whole of reading, writing and renaming;
// readers need none, since the new archive takes the name whole.
std::optional<HeldLock> lock_archive(Platform& platform, const std::string& archive_path, bool wait,
                                     Report& report) {
  Result<Handle> locked = platform.lock_name(archive_path, LockWait::no_wait);
  if (!locked && locked.error() == DosError::lock_violation && wait) {
    report.message("Waiting for another pkzip to finish writing " + archive_path);
    locked = platform.lock_name(archive_path, LockWait::wait);
  }
  if (!locked) {
    report.problem(locked.error() == DosError::lock_violation
                       ? "Another pkzip is writing " + archive_path +
                             "; nothing was added (without -n, pkzip waits for it)"
                       : "Cannot lock " + archive_path + ": " +
                             std::string(describe(locked.error())));
    return std::nullopt;
  }
  return HeldLock(platform, *locked);
}

// Opens the archive to add to, a new one where none is there; null, with the reason reported,
// when it cannot be (an unreadable file named first).
zip_t* open_for_adding(Platform& platform, const std::string& archive_path, const PackList& files,
                       Report& report) {
  Result<std::shared_ptr<const ArchiveSpan>> span = find_archive_span(platform, archive_path);
  if (!span || (*span)->split()) {
    report.message(span ? archive_path + " is split into " + std::to_string((*span)->parts.size()) +
                              " parts, which pkzip reads but does not add to"
                        : span.error().message());
    return nullptr;
  }
  zip_error_t error;
  zip_error_init(&error);
  zip_source_t* source = make_platform_source(platform, archive_path, true, &error,
                                              archive_front(platform, archive_path), *span);
  zip_t* archive = source ? zip_open_from_source(source, ZIP_CREATE, &error) : nullptr;
  if (!archive) {
    if (source) zip_source_free(source);
    int code = zip_error_code_zip(&error);
    if (!report_unreadable(platform, files, report)) {
      report.message(code == ZIP_ER_NOZIP || code == ZIP_ER_INCONS
                         ? archive_path + " is not a ZIP archive that can be added to"
                         : "Cannot open " + archive_path + ": " + zip_error_strerror(&error));
    }
  }
  zip_error_fini(&error);
  return archive;
}

// The pack list in the order of libzip's entries, which is the order it writes them in.
class EntryOrder : public PackInputs {
 public:
  EntryOrder(const PackList& files, std::vector<std::size_t> order)
      : files_(files), order_(std::move(order)) {}
  std::size_t count() const override { return order_.size(); }
  std::uint64_t size(std::size_t input) const override { return files_.size(order_[input]); }
  std::string dos_path(std::size_t input) const override { return files_.dos_path(order_[input]); }

 private:
  const PackList& files_;
  std::vector<std::size_t> order_;
};

std::size_t piece_count(const PackInputs& inputs) {
  std::size_t pieces = 0;
  for (std::size_t i = 0; i < inputs.count(); ++i) {
    pieces += 1 + inputs.size(i) / DeflateJobs::kPiece;
  }
  return pieces;
}

std::uint64_t byte_count(const PackInputs& inputs) {
  std::uint64_t bytes = 0;
  for (std::size_t i = 0; i < inputs.count(); ++i) bytes += inputs.size(i);
  return bytes;
}

// Packs the files on the workers as libzip writes the archive, and writes it; false, with the
// reason reported and the archive left as it was, when it could not be written.
bool pack_and_write(Platform& platform, zip_t* archive, const std::string& archive_path,
                    const PackList& files, const std::vector<PackedMember*>& packed,
                    Report& report) {
  std::vector<std::size_t> order(files.count());
  for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
  std::sort(order.begin(), order.end(),
            [&](std::size_t a, std::size_t b) { return packed[a]->index < packed[b]->index; });
  EntryOrder inputs(files, order);
  // The report comes once the archive is written, so the line never meets it.
  Progress progress(platform, true, inputs.count(), byte_count(inputs));
  DeflateJobs jobs(platform, inputs, worker_count(platform, piece_count(inputs), kMaxWorkers));
  for (std::size_t i = 0; i < order.size(); ++i) {
    packed[order[i]]->jobs = &jobs;
    packed[order[i]]->input = i;
    packed[order[i]]->progress = &progress;
  }
  int closed = zip_close(archive);
  progress.clear();
  if (closed == 0) return true;
  std::string problem = close_problem(zip_get_error(archive));
  zip_discard(archive);
  // A member kept that could not be copied is named, with what is wrong with it, where the
  // library says only that reading failed.
  Result<ArchiveLayout> layout = read_archive_layout(platform, archive_path);
  if (!layout && layout.error().has_words()) problem = kept_member_problem(layout.error());
  if (!report_unreadable(platform, files, report)) {
    report.message("Cannot write " + archive_path + ": " + problem +
                   "; the archive is left as it was");
  }
  return false;
}

// Adds the files to the archive through libzip, which keeps the members already there.
bool add_to_archive(Platform& platform, const std::string& archive_path, PackList& files,
                    const std::vector<FolderEntry>& folders, const AesRequest& aes,
                    Report& report) {
  zip_t* archive = open_for_adding(platform, archive_path, files, report);
  if (!archive) return false;
  MemberIndex index_of(archive);
  // Each owned by its member's source in the archive.
  std::vector<PackedMember*> packed(files.count(), nullptr);
  // Folders go ahead of the files, as a new archive has them.
  for (const FolderEntry& folder : folders) {
    std::string refused = add_folder_member(archive, index_of, folder);
    if (!refused.empty()) {
      zip_discard(archive);
      report.message(refused);
      return false;
    }
  }
  for (std::size_t i = 0; i < files.count(); ++i) {
    std::string refused = add_member(archive, index_of, files, i, packed[i], aes);
    if (!refused.empty()) {
      zip_discard(archive);
      if (!report_unreadable(platform, files, report)) report.message(refused);
      return false;
    }
  }
  if (!pack_and_write(platform, archive, archive_path, files, packed, report)) return false;
  report_members(platform, archive_path, files, report);
  return true;
}

// Writes a new archive straight out as the workers pack its members, and reports them; false,
// with the reason reported and no archive made, when it could not be written.
bool write_new_archive(Platform& platform, const std::string& archive_path, PackList& files,
                       std::vector<FolderEntry>& folders, Report& report) {
  // An archive of no members is not made, as libzip makes none.
  if (files.count() == 0 && folders.empty()) return true;
  Status status = Error::none();
  {
    Progress progress(platform, true, files.count(), byte_count(files));
    DeflateJobs jobs(platform, files, worker_count(platform, piece_count(files), kMaxWorkers));
    ZipStream out(platform);
    status = out.begin(archive_path);
    for (std::size_t i = 0; i < folders.size() && !status.failed(); ++i) {
      status = out.add_folder(folders[i]);
    }
    for (std::size_t i = 0; i < files.count() && !status.failed(); ++i) {
      status = out.add(files, i, jobs, progress);
    }
    if (!status.failed()) status = out.finish(files, folders);
    progress.clear();
  }
  if (status.failed()) {
    if (!report_unreadable(platform, files, report)) {
      std::string problem =
          status == DosError::disk_full ? "the disk is full" : std::string(describe(status));
      report.message("Cannot write " + archive_path + ": " + problem +
                     "; the archive is left as it was");
    }
    return false;
  }
  for (std::size_t i = 0; i < files.count(); ++i) {
    const PackedFile& file = files.file(i);
    report.file_line("Adding", files.member_name(i),
                     packing_note(file.method, file.size, file.packed_size));
  }
  report.flush();
  return true;
}

// Whether the archive is to be made anew: no file stands under its name. One that does, even
// empty, is opened by libzip, which judges it.
bool archive_is_new(Platform& platform, const std::string& archive_path) {
  Result<FileInfo> there = platform.file_info(archive_path);
  return !there && there.error() == DosError::file_not_found;
}

}  // namespace

int run_pkzip(Platform& platform, const std::vector<std::string>& args) {
  Report report(platform);
  Result<ZipOptions> options = parse_arguments(args);
  if (!options) {
    report.message(options.error().message());
    return kFailed;
  }
  if (options->aes.traditional) report.message(kTraditionalWarning);
  if (!settle_aes_password(platform, options->aes, report)) return kFailed;
  std::string archive_path = archive_name(platform, options->archive);
  Result<ResolvedPath> where = platform.resolve(archive_path);
  if (!where) {
    report.message("Cannot make " + archive_path + ": " + std::string(describe(where.error())));
    return kFailed;
  }
  if (where->is_directory) {
    report.message(archive_path + " is a directory");
    return kFailed;
  }

  // One writer at a time: another pkzip's new archive would replace this one's, or this its.
  std::optional<HeldLock> lock = lock_archive(platform, archive_path, options->wait, report);
  if (!lock) return kFailed;
  remove_stale_temporaries(platform, dos_directory_prefix(archive_path), kPkzipTemporary);

  Picked picked;
  if (!collect_files(platform, *options, where->dos, picked, report)) return kFailed;
  // Encrypted members take the library's headers for them.
  bool written =
      archive_is_new(platform, archive_path) && !options->aes.encrypts()
          ? write_new_archive(platform, archive_path, picked.files, picked.folders, report)
          : add_to_archive(platform, archive_path, picked.files, picked.folders, options->aes,
                           report);
  if (!written) return kFailed;
  // The others are packed; the ones left out were named above.
  return picked.left_out == 0 ? 0 : kFailed;
}

}  // namespace kel
