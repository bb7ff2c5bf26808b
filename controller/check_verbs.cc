// kel check: the collection check's verb, its switches read, its results kept in the machine
// folder and its report written; the check itself lives in collection/.
#include <cstdio>
#include <set>

#include "collection/check_report.h"
#include "collection/collection_check.h"
#include "collection/dat_check.h"
#include "collection/kept_report.h"
#include "controller/check_shots.h"
#include "controller/host_paths.h"
#include "controller/shot_verbs.h"
#include "controller/verbs.h"
#include "dat/dat_file.h"
#include "platform/host_platform.h"
#include "platform/host_text_files.h"
#include "platform/machine_state.h"

namespace kel {

namespace {

// The kept results of a drive's archives, beside the machine's state and outside every drive;
// a drive's own file, so a check of one collection reads nothing of the others'.
std::string kept_path(const std::string& machine, char drive) {
  return machine + "/checked-archives." + drive;
}
// The last report of a check of folders on these drives, for people or as JSON lines.
std::string kept_report_path(const std::string& machine, const std::set<char>& drives, bool json) {
  return machine + "/checked-report." + std::string(drives.begin(), drives.end()) +
         (json ? ".json" : "");
}
// Far more than 100,000 archives' records.
constexpr std::size_t kLongestKept = 1ULL << 30;

void write_out(const std::string& text) { std::fwrite(text.data(), 1, text.size(), stdout); }

// What kel check was asked for.
struct CheckRequest {
  collection::CheckOptions options;
  bool json = false;
  std::optional<SheetRequest> sheet;
  std::vector<std::string> dats;  // host files
  std::vector<std::string> folders;
};

const SwitchTable kCheckSwitches = {
    {{"--json", nullptr, "gives one JSON object a line instead, the summary last"},
     {"--fresh", nullptr, "checks every archive again, whatever is kept"},
     {"--dat", "FILE", "checks the archives against a DAT file of the host (given again: more)"},
     {"--shots", "PAGE_FOLDER", "takes a shot of each archive that runs, and writes the sheet"},
     {"--after", "SECONDS", "with --shots: the shots are taken after SECONDS (5 unless told)"}}};

// Reads the switches and folders; the refusal's words when they do not make a request.
std::optional<std::string> read_check_arguments(const Arguments& arguments, CheckRequest& request) {
  Result<SwitchesRead> read = read_switches("check", arguments, kCheckSwitches);
  if (!read) return read.error().message();
  request.json = read->has("--json");
  request.options.fresh = read->has("--fresh");
  request.dats = read->values("--dat");
  std::optional<SheetRequest>& sheet = request.sheet;
  if (read->has("--shots") || read->has("--after")) sheet.emplace();
  if (std::optional<std::string> folder = read->value("--shots")) sheet->page_folder = *folder;
  if (std::optional<std::string> after = read->value("--after")) {
    std::optional<double> seconds = shot_seconds(*after);
    if (!seconds) return "--after needs a number of seconds from 0 to 3600";
    sheet->after_seconds = *seconds;
  }
  request.folders = read->operands;
  if (request.folders.empty()) {
    return "usage: kel check [--json] [--fresh] [--dat FILE]... [--shots PAGE_FOLDER [--after "
           "SECONDS]] FOLDER...";
  }
  if (sheet && sheet->page_folder.empty()) return "--after goes with --shots PAGE_FOLDER";
  return std::nullopt;
}

// A DAT far larger than any published.
constexpr std::size_t kLongestDat = 1ULL << 30;

// The DATs' texts, and what a report made against them was made from: each text's length and
// a hash of its bytes. They are read into entries only when no kept report serves.
struct DatTexts {
  std::vector<std::pair<std::string, std::string>> texts;  // each file with its text
  std::string basis;
};

// Reads every DAT named; the refusal names the file and why.
Result<DatTexts> read_dat_texts(const std::vector<std::string>& files) {
  DatTexts dats;
  for (const std::string& file : files) {
    Result<std::optional<std::string>> text = read_host_text(file, kLongestDat);
    if (!text) {
      return Error::in_words("the DAT " + file + " cannot be read: " + text.error().message());
    }
    if (!*text) return Error::in_words("there is no DAT " + file);
    std::uint64_t hash = 14695981039346656037ULL;
    for (unsigned char c : **text) hash = (hash ^ c) * 1099511628211ULL;
    dats.basis += "dat " + std::to_string((*text)->size()) + " " + std::to_string(hash) + "\n";
    dats.texts.emplace_back(file, std::move(**text));
  }
  return dats;
}

// The entries of every DAT, indexed; the refusal names the file, the line and what is wrong.
Result<dat::Index> read_dats(const DatTexts& dats) {
  std::vector<dat::Game> games;
  for (const auto& [file, text] : dats.texts) {
    Result<dat::DatFile> read = dat::read_dat(text, "the DAT " + file);
    if (!read) return read.error();
    if (read->games.empty()) return Error::in_words("the DAT " + file + " holds no entries");
    std::move(read->games.begin(), read->games.end(), std::back_inserter(games));
  }
  return dat::Index(std::move(games));
}

// The results kept by earlier checks of the drives' archives; a file that cannot be read only
// makes its archives be checked again.
std::string read_kept_results(const std::string& machine, const std::set<char>& drives) {
  std::string kept;
  for (char drive : drives) {
    Result<std::optional<std::string>> text =
        read_host_text(kept_path(machine, drive), kLongestKept);
    if (!text) {
      std::fprintf(stderr, "kel: the archives of %c: are checked again, as %s\n", drive,
                   text.error().message().c_str());
    } else if (*text) {
      kept += **text;
    }
  }
  return kept;
}

// The report of the last check, told again when it was made from the same files with the same
// sizes and times; nothing when anything differs or no such report is kept.
std::optional<int> tell_kept_report(const std::string& path, const std::string& basis) {
  Result<std::optional<std::string>> kept = read_host_text(path, kLongestKept);
  if (!kept || !*kept) return std::nullopt;
  std::optional<collection::KeptReport> report = collection::kept_report_for(**kept, basis);
  if (!report) return std::nullopt;
  std::fwrite(report->text.data(), 1, report->text.size(), stdout);
  return report->status;
}

// Keeps both reports of this check as the next check of the same files would tell them, when
// nothing in them is to be read again; the report for people, which does not count what was
// read, is the one this check made.
void keep_reports(const std::string& machine, const std::set<char>& drives,
                  const std::string& basis, collection::CollectionCheck& result,
                  const std::string& people) {
  std::uint64_t read = result.read;
  result.read = 0;
  int status = collection::check_status(result);
  for (bool json : {false, true}) {
    std::string report = json ? collection::json_report(result) : people;
    Status saved = replace_host_text(kept_report_path(machine, drives, json),
                                     collection::kept_report_text(basis, status, report));
    if (saved.failed()) {
      std::fprintf(stderr, "kel: the report is not kept for the next check, as %s\n",
                   saved.message().c_str());
      break;
    }
  }
  result.read = read;
}

// Keeps the results for the next check, each drive's in its own file.
void keep_results(const std::string& machine, const std::set<char>& drives,
                  const collection::CollectionCheck& result) {
  for (char drive : drives) {
    // An unchanged collection leaves the files as they are, and costs no write to the disk.
    if (!result.changed) break;
    Status saved =
        replace_host_text(kept_path(machine, drive), collection::kept_text(result, drive));
    if (saved.failed()) {
      std::fprintf(stderr, "kel: the results are not kept for the next check, as %s\n",
                   saved.message().c_str());
    }
  }
}

int check(const Arguments& arguments) {
  CheckRequest request;
  if (std::optional<std::string> wrong = read_check_arguments(arguments, request)) {
    return fail(*wrong);
  }
  collection::CheckOptions& options = request.options;
  std::optional<SheetRequest>& sheet = request.sheet;
  const std::vector<std::string>& folders = request.folders;
  std::string machine = machine_folder_from_environment();
  Result<std::unique_ptr<HostPlatform>> opened = HostPlatform::open(machine);
  if (!opened) return fail_without_machine(opened.error());
  Platform& platform = **opened;
  // Every file a folder lists is checked, under the name the host gives it.
  (*opened)->find_host_spellings(true);
  std::set<char> drives;
  for (const std::string& folder : folders) {
    Result<ResolvedPath> where = platform.resolve(folder);
    if (!where || !where->exists || !where->is_directory) {
      std::optional<HostPathHint> hint = host_path_hint(drive_roots(**opened), folder);
      if (hint && hint->inside) return fail("no such folder in the machine: " + hint->words);
      return fail("no such folder in the machine: " + folder +
                  " (a host folder is checked once mounted: kel mount LETTER HOSTFOLDER)");
    }
    drives.insert(where->drive);
  }
  Result<DatTexts> dat_texts = read_dat_texts(request.dats);
  if (!dat_texts) return fail(dat_texts.error());

  // A collection in which no file has changed since the last check of the same folders gets
  // that check's report again.
  collection::FoundFiles found = collection::find_files(platform, folders);
  std::optional<std::string> basis = collection::report_basis(found);
  if (basis) *basis += dat_texts->basis;
  if (basis && !options.fresh && !sheet) {
    if (std::optional<int> status =
            tell_kept_report(kept_report_path(machine, drives, request.json), *basis)) {
      return *status;
    }
  }

  std::optional<dat::Index> dats;
  if (!request.dats.empty()) {
    Result<dat::Index> index = read_dats(*dat_texts);
    if (!index) return fail(index.error());
    dats.emplace(std::move(*index));
    dat_texts->texts.clear();
  }
  std::string kept = read_kept_results(machine, drives);
  options.progress = true;
  collection::CollectionCheck result =
      collection::check_collection(platform, std::move(found), options, kept);
  keep_results(machine, drives, result);
  if (dats) collection::match_dats(result, *dats);
  std::string people = collection::people_report(result);
  write_out(request.json ? collection::json_report(result) : people);
  if (basis) keep_reports(machine, drives, *basis, result, people);
  if (sheet) {
    sheet->fresh = options.fresh;
    sheet->title = "The archives of";
    for (const std::string& folder : folders) sheet->title += " " + folder;
    std::fflush(stdout);
    Result<SheetDone> written = write_contact_sheet(**opened, result, *sheet);
    if (!written) {
      std::fprintf(stderr, "kel: no contact sheet: %s\n", written.error().message().c_str());
      return collection::kSomeNot;
    }
    std::fprintf(stderr,
                 "kel: the contact sheet is %s/index.html: %zu shots (%zu taken now), %zu "
                 "archives without one\n",
                 sheet->page_folder.c_str(), written->shots, written->taken, written->without);
  }
  return collection::check_status(result);
}

}  // namespace

const std::vector<Verb>& check_verbs() {
  static const std::vector<Verb> verbs = {
      {"check",
       "kel check [--json] [--fresh] [--dat FILE]... [--shots PAGE_FOLDER [--after SECONDS]] "
       "FOLDER...",
       "Checks every ZIP archive below the folders (DOS paths of the machine; mount a host\n"
       "folder as a drive first), whatever its name: every member's data against its CRC, as\n"
       "pkunzip -t tests it; the start kel run would start (start= in NAME.CONF, NAME.exe for\n"
       "NAME.X, NAME.EXE for NAME.ZIP, or the one program at its top), whether it is a DOS\n"
       "program, and the CD and floppy images it mounts (a CUE sheet's missing track named);\n"
       "archives of the same members (duplicates) and archives whose members another holds;\n"
       "and the changes archive NAME.SAV beside it (readable, and stale when files it changed\n"
       "are gone from the archive). One line an archive, problems first, and one a file passed\n"
       "over, then a summary; --json gives one JSON object a line instead, the summary last.\n"
       "Results are kept in the machine folder by each archive's path, size and time, so a\n"
       "second check reads only what changed; --fresh checks every archive again. Nothing is\n"
       "written into the folders.\n"
       "--dat FILE (a host file; again for more) matches each archive against the entries of\n"
       "a DAT, in its XML form or its older text form, by its members' sizes and CRCs: exact,\n"
       "renamed (the same files under other names), near (the entry sharing the most, with\n"
       "what differs) or none; the entries no archive is are listed as missing.\n"
       "--shots PAGE_FOLDER takes a shot of every archive that runs (as kel shot does, after\n"
       "SECONDS, 5 unless told; several at once, one emulator a core), keeps them in the\n"
       "machine folder beside the results, and writes the contact sheet PAGE_FOLDER/index.html\n"
       "with the pictures beside it in PAGE_FOLDER/shots: each archive's screen, name, program,\n"
       "size and verdict, grouped and sorted as the report. It needs no server.\n"
       "Exit status: 0 when every archive is sound and runs, 1 when any is not or something\n"
       "could not be read.\n",
       check, &kCheckSwitches},
  };
  return verbs;
}

}  // namespace kel
