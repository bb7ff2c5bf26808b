// pkunzip's run: the members planned, prepared on threads ahead and committed and reported in
// archive order with their questions, and the -v listing; the -t test is in member_tests.h.
#include "archiver/pkunzip.h"

#include <malloc.h>
#include <zip.h>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <memory>

#include "archiver/answers.h"
#include "archiver/archive_handle.h"
#include "archiver/archive_layout.h"
#include "archiver/decoders/method_decoder.h"
#include "archiver/made_directories.h"
#include "archiver/member_data.h"
#include "archiver/member_names.h"
#include "archiver/member_tests.h"
#include "archiver/password.h"
#include "archiver/progress.h"
#include "archiver/report.h"
#include "archiver/temporary_names.h"
#include "archiver/unzip_archive.h"
#include "archiver/unzip_disk.h"
#include "archiver/unzip_member.h"
#include "archiver/unzip_plan.h"
#include "archiver/unzip_workers.h"
#include "archiver/worker_count.h"

namespace kel {

namespace {

constexpr int kFailed = 1;
// Members handed to the threads ahead of the one being reported, per thread: enough to keep
// them busy on several directories at once, few enough that what waits to be reported stays
// small. Of them, those that replace a file hold a temporary (and its lock) with the old file
// until they are reported, so fewer of those go ahead.
constexpr std::size_t kAheadPerWorker = 256;
constexpr std::size_t kReplacingAheadPerWorker = 32;
// Each member replacing a file holds up to this many descriptors while it waits to be reported
// (its folder, its temporary and the temporary's lock, the old file), and so many more are kept
// for everything else the run holds open: the folders kept open, the free temporaries with their
// locks, and a few more for the workers' archives, the change notices and the standard handles.
constexpr std::size_t kDescriptorsPerReplacing = 4;
constexpr std::size_t kDescriptorsKept =
    MadeDirectories::kMostOpen + 2 * TemporaryNames::kMostFree + 32;
// The average member size below which threads gain nothing.
constexpr std::uint64_t kSmallestWorthAThread = 4096;

// Walks the planned members in archive order, reporting each where it stands. Members that
// need nothing from the user go to the threads ahead of time; one that asks, or that must
// follow the earlier ones, waits until it is reached, is asked about and is extracted then.
class UnzipRun {
 public:
  UnzipRun(Platform& platform, Report& report, LibraryArchive& archive, const MemberPlans& plans,
           const UnzipOptions& options, const std::string& archive_path)
      : platform_(platform),
        report_(report),
        archive_(archive),
        plans_(plans),
        target_(options.target),
        submitted_(plans.size(), false),
        names_(platform),
        progress_(platform, !platform.is_device(kStdout), files_of(plans), bytes_of(plans)) {
    std::size_t jobs = 0;
    for (const MemberPlan& plan : plans) jobs += plan.refusal.empty() ? 1 : 0;
    buffers_.archive_path = archive_path;
    remove_stale_unzip_temporaries(platform, plans, target_);
    // Members of a few hundred bytes are all making and naming of files, which the kernel does
    // one at a time in a folder: threads gain on them only where there are several folders to
    // make them in. Those that replace files are cheapest one after the other, each written over
    // the old file the one before it left: members written ahead of the report would each need a
    // file of their own made, and deleted again.
    bool tiny = bytes_of(plans) < kSmallestWorthAThread * std::max<std::size_t>(1, jobs);
    std::size_t replacing = replacing_of(plans);
    bool one_road = tiny && (one_folder(plans) || replacing * 2 > plans.size());
    if (one_road && replacing > 0) {
      // Most such members write their file again as the last unpack left it, which only needs
      // reading: the threads compare them, and those that differ are written here in their turn.
      unsigned threads = unzip_worker_count(platform, replacing, false, false);
      if (threads > 1) {
        pool_ =
            std::make_unique<ExtractionPool>(platform, archive_path, plans, target_, directories_,
                                             names_, threads, ExtractionPool::Work::compare);
        compare_only_ = true;
        ahead_ = threads * kAheadPerWorker;
      }
      return;
    }
    unsigned threads = threads_for_free_space(
        platform, plans, target_, unzip_worker_count(platform, jobs, one_road, replacing > 0));
    if (threads > 1) {
      pool_ = std::make_unique<ExtractionPool>(platform, archive_path, plans, target_, directories_,
                                               names_, threads);
      ahead_ = threads * kAheadPerWorker;
      // Within the process's limit of open files, however low it is set.
      std::size_t limit = platform.open_files_limit();
      std::size_t room = limit > kDescriptorsKept * 2 ? (limit - kDescriptorsKept) : limit / 2;
      replacing_ahead_ = std::clamp<std::size_t>(room / kDescriptorsPerReplacing, 1,
                                                 threads * kReplacingAheadPerWorker);
    }
  }

  int run() {
    for (std::size_t at = 0; at < plans_.size(); ++at) {
      hand_out(at);
      progress_.clear();  // the report's lines to standard error would land on it
      if (!report_member(at)) {
        finish_after_stop(at);
        break;
      }
      const MemberPlan plan = plans_[at];
      progress_.advance(plan.path.is_directory ? 0 : 1, plan.size);
    }
    progress_.clear();
    pool_.reset();
    names_.let_go();  // the last old files go before the folders get their times
    directories_.restore_times(platform_, target_, plans_);
    return status_;
  }

 private:
  static std::uint64_t files_of(const MemberPlans& plans) {
    std::uint64_t files = 0;
    for (const MemberPlan& plan : plans) files += plan.path.is_directory ? 0 : 1;
    return files;
  }
  static std::uint64_t bytes_of(const MemberPlans& plans) {
    std::uint64_t bytes = 0;
    for (std::size_t at = 0; at < plans.size(); ++at) bytes += plans.size_of(at);
    return bytes;
  }

  // The members whose file is there already.
  static std::size_t replacing_of(const MemberPlans& plans) {
    std::size_t replacing = 0;
    for (const MemberPlan& plan : plans) replacing += plan.exists ? 1 : 0;
    return replacing;
  }

  // The plans name each folder by one pointer.
  static bool one_folder(const MemberPlans& plans) {
    const std::vector<std::string>* first = plans[0].path.folders;
    for (const MemberPlan& plan : plans) {
      if (plan.path.folders != first) return false;
    }
    return true;
  }

  // The library's handle for a member that needs it, opened then.
  zip_t* library_for(const MemberPlan& plan) {
    return needs_library(plan) ? archive_.get() : nullptr;
  }

  // A member that holds its temporary and the old file from its thread until it is reported.
  bool held_ahead(const MemberPlan& plan) const { return plan.exists && !compare_only_; }

  bool waits_for_its_turn(const MemberPlan& plan) const {
    return (plan.ask && !all_) || plan.follows_earlier;
  }

  // Gives the threads every member from the next one on that can go ahead of the report, once
  // half of those ahead are reported: they are handed over together, under one lock.
  void hand_out(std::size_t reported) {
    if (!pool_ || next_ > reported + ahead_ / 2) return;
    handed_.clear();
    while (next_ < plans_.size() && next_ < reported + ahead_) {
      const MemberPlan plan = plans_[next_];
      if (plan.refusal.empty()) {
        if (waits_for_its_turn(plan)) break;
        if (held_ahead(plan) && replacing_ >= replacing_ahead_) break;
        // Threads that only compare leave every other member to this one.
        if (!compare_only_ || compared_first(plan)) {
          handed_.push_back(next_);
          submitted_[next_] = true;
          replacing_ += held_ahead(plan) ? 1 : 0;
        }
      }
      ++next_;
    }
    pool_->submit(handed_);
  }

  // False when the disk is full and no later member should be tried.
  bool report_member(std::size_t at) {
    MemberPlan plan = plans_[at];
    if (!plan.refusal.empty()) {
      report_.problem("  Skipped, as " + plan.refusal.text() + ": " += plan.stored_name);
      status_ = kFailed;
      return true;
    }
    MemberOutcome outcome;
    if (submitted_[at]) {
      replacing_ -= held_ahead(plan) ? 1 : 0;
      outcome = *pool_->wait(at);
      if (outcome.differs) {
        // Only compared on its thread: written now, over the file the member before it left.
        outcome = extract_member(platform_, library_for(plan), plan, target_, directories_, names_,
                                 buffers_, Comparison::done);
      } else if (outcome.stop) {
        // Later members written beside it may have taken the room it needed: they go, and it is
        // tried again alone, so threads write every file one thread would.
        drop_later(at);
        outcome = extract_member(platform_, library_for(plan), plan, target_, directories_, names_,
                                 buffers_);
      } else if (outcome.swapped) {
        // In its place already: the old file it replaced serves the next member of its folder.
        show(plan, outcome);
        retire_member(outcome);
        return true;
      } else {
        // A new file took its name on its worker already; a replacing one that could not be
        // swapped there is renamed now, in its turn.
        rename_member(platform_, plan, target_, outcome);
      }
    } else {
      if (plan.ask && !all_) ask(plan);
      if (next_ == at) ++next_;
      if (plan.skip) return true;
      outcome = extract_member(platform_, library_for(plan), plan, target_, directories_, names_,
                               buffers_);
    }
    show(plan, outcome);
    return !outcome.stop;
  }

  void ask(MemberPlan& plan) {
    Result<ResolvedPath> where = platform_.resolve(target_ + plan.relative());
    std::string shown = where && where->exists ? where->dos : plan.relative();
    // The question names the file below the target, as it stands there.
    report_.question(last_dos_parts(shown, plan.path.directories().size() + 1));
    Answer answer = read_answer(platform_);
    report_.answer(answer == Answer::yes ? "Yes" : answer == Answer::all ? "All" : "No");
    if (answer == Answer::no) plan.skip = true;
    if (answer == Answer::all) all_ = true;
  }

  void show(const MemberPlan& plan, const MemberOutcome& outcome) {
    if (outcome.written) {
      report_.file_line(plan.deflated ? "Inflating" : "Extracting", outcome.created,
                        device_name_note(plan.stored_name));
    } else if (outcome.problem.failed()) {
      report_.problem("  Not extracted, as " + outcome.problem.message() + ": " +=
                      plan.stored_name);
      status_ = kFailed;
    }
  }

  // Drops what the threads prepared after the member, to be handed out again.
  void drop_later(std::size_t at) {
    pool_->cancel();
    for (std::size_t later = at + 1; later < next_; ++later) {
      if (!submitted_[later]) continue;
      std::optional<MemberOutcome> outcome = pool_->wait(later);
      if (outcome) drop_member(*outcome);
      submitted_[later] = false;
      replacing_ -= held_ahead(plans_[later]) ? 1 : 0;
    }
    next_ = at + 1;
  }

  // Members already under way when the disk filled are let finish and then dropped: no file
  // after the one that did not fit is written.
  void finish_after_stop(std::size_t stopped_at) {
    if (pool_) {
      pool_->cancel();
      for (std::size_t at = stopped_at + 1; at < next_; ++at) {
        if (!submitted_[at]) continue;
        std::optional<MemberOutcome> outcome = pool_->wait(at);
        if (outcome) drop_member(*outcome);
      }
    }
    report_.problem("  Stopped, as no further member can be written");
  }

  Platform& platform_;
  Report& report_;
  LibraryArchive& archive_;
  const MemberPlans& plans_;
  std::string target_;
  std::vector<bool> submitted_;
  std::vector<std::size_t> handed_;  // by one hand_out, to be submitted together
  MadeDirectories directories_;
  TemporaryNames names_;
  MemberBuffers buffers_;
  Progress progress_;
  std::unique_ptr<ExtractionPool> pool_;
  std::size_t ahead_ = 0;
  std::size_t replacing_ahead_ = 0;
  std::size_t replacing_ = 0;  // members handed out, not yet reported, that replace a file
  bool compare_only_ = false;  // the threads only compare members with the files they replace
  std::size_t next_ = 0;       // the first member not yet handed out
  bool all_ = false;
  int status_ = 0;
};

// "-v": one line per member with its name, size, packed size, method, date and CRC; nothing is
// written to disk.
int list_members(Platform& platform, ArchiveMembers& members, const std::string& path) {
  std::string text = "  Listing the archive " + path + "\r\n" +
                     "      Size    Packed  Method    Date       Time   CRC-32    Name\r\n";
  (void)members.each([&](const MemberEntry& entry) {
    std::string method = method_name(entry.method);
    char date[32] = "";
    std::tm local{};
    auto modified = static_cast<std::time_t>(entry.modified);
    if (localtime_r(&modified, &local)) std::strftime(date, sizeof date, "%Y-%m-%d %H:%M", &local);
    char line[96];
    std::snprintf(line, sizeof line, "%10llu%10llu  %-8s  %-16s  %08x  ",
                  static_cast<unsigned long long>(entry.size),
                  static_cast<unsigned long long>(entry.packed_size), method.c_str(), date,
                  static_cast<unsigned>(entry.crc));
    text += line + entry.name + "\r\n";
  });
  text += "  " + std::to_string(members.count()) + " members\r\n";
  // A listing that cannot be written is no reason to fail the unpack.
  (void)platform.write(kStdout, text.data(), text.size());
  return 0;
}

// The password from the environment when no switch gives one; asked for on the terminal after
// a bare -p.
void take_password(Platform& platform, UnzipOptions& options) {
  if (options.password.empty() && !options.ask_password) {
    options.password = environment_value(platform, "PKUNZIP_PASSWORD").value_or("");
  }
  if (options.ask_password) options.password = ask_password(platform, "Password: ");
}

}  // namespace

int run_pkunzip(Platform& platform, const std::vector<std::string>& args) {
  Report report(platform);
  report.set_program_name("pkunzip");
  Result<std::vector<std::string>> switched =
      with_default_switches(args, environment_value(platform, kSwitchesVariable));
  Result<UnzipOptions> options =
      switched ? parse_unzip_arguments(*switched) : Result<UnzipOptions>(switched.error());
  if (!options) {
    report.problem(options.error().message());
    return kFailed;
  }
  if (!options->target.empty()) {
    Result<ResolvedPath> target = platform.resolve(options->target);
    if (!target || !target->exists || !target->is_directory) {
      report.problem("  The target directory cannot be found: " + options->target);
      return kFailed;
    }
    if (options->target.back() != '\\' && options->target.back() != '/') options->target += '\\';
  }
  std::optional<std::string> path = find_archive(platform, options->archive);
  if (!path) {
    report.problem("  No archive found under the name " + options->archive);
    return kFailed;
  }
  Result<ArchiveMembers> members = open_members(platform, *path);
  if (!members) {
    report.problem(members.error().message());
    return kFailed;
  }
  std::string warning = members->warning(*path);
  if (!warning.empty()) report.message(warning);
  report.flush();  // ahead of a listing, which goes straight out
  if (options->list_only) return list_members(platform, *members, *path);
  take_password(platform, *options);
  MemberPlanner planner(platform, *options);
  planner.reserve(members->count());
  auto unreadable = [&] {
    report.problem("  The archive is damaged (its central directory cannot be read): " + *path);
    return kFailed;
  };
  if (planner.lists_ahead()) {
    if (!members->each([&](const MemberEntry& entry) { planner.note_folder(entry); })) {
      return unreadable();
    }
    planner.list_noted_folders();
  }
  if (!members->each([&](const MemberEntry& entry) { planner.add(entry); })) return unreadable();
  planner.finish();
  MemberPlans plans = std::move(planner.plans());
  // What the plans need of the directory they hold; the library is opened again when a member
  // needs it, unless it read the directory.
  LibraryArchive archive(platform, *path, members->take_library());
  members->close();
  // What planning held for a while (the landing names, the directory's windows, the entries
  // passing through) lies free among the plans' texts; its pages go back to the host rather than
  // stay for the whole unpack.
  ::malloc_trim(0);
  if (options->test_only) {
    return test_members(platform, report, archive, plans, *path, options->quiet);
  }
  // -r0 lifts this limit too: what fits is written, and the run stops at the first that does not.
  Status room = options->ratio_limit == 0
                    ? Error::none()
                    : room_for_members(platform, planner.room(), options->target);
  if (room.failed()) {
    report.problem("  The archive is refused, as " + room.message() +
                   " (-r0 unpacks what fits): " + *path);
    return kFailed;
  }
  report.message("  Unpacking the archive " + *path);

  if (plans.empty()) {
    if (options->filespecs.empty()) {
      report.message("  The archive holds no files");
    } else {
      report.problem("  No member matches the file names given");
    }
    return options->filespecs.empty() ? 0 : kFailed;
  }
  return UnzipRun(platform, report, archive, plans, *options, *path).run();
}

}  // namespace kel
