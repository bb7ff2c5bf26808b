#include "archiver/pkunzip.h"

#include <zip.h>

#include <memory>

#include "archiver/answers.h"
#include "archiver/member_names.h"
#include "archiver/platform_source.h"
#include "archiver/report.h"
#include "archiver/unzip_member.h"
#include "archiver/unzip_plan.h"

namespace kel {

namespace {

constexpr int kFailed = 1;

struct ArchiveCloser {
  void operator()(zip_t* archive) const { zip_discard(archive); }
};
using ArchiveHandle = std::unique_ptr<zip_t, ArchiveCloser>;

ArchiveHandle open_archive(Platform& platform, const std::string& path, std::string& problem) {
  zip_error_t error;
  zip_error_init(&error);
  zip_source_t* source = make_platform_source(platform, path, false, &error);
  zip_t* archive = source ? zip_open_from_source(source, ZIP_RDONLY, &error) : nullptr;
  if (!archive) {
    if (source) zip_source_free(source);
    int code = zip_error_code_zip(&error);
    if (code == ZIP_ER_NOZIP) {
      problem = "  This is not a ZIP archive: " + path;
    } else if (code == ZIP_ER_INCONS) {
      problem = "  The archive is damaged: " + path;
    } else {
      problem =
          std::string("  The archive cannot be read (") + zip_error_strerror(&error) + "): " + path;
    }
  }
  zip_error_fini(&error);
  return ArchiveHandle(archive);
}

// Asks about every planned member whose file exists; "all" spares the later questions.
void settle_questions(Platform& platform, Report& report, std::vector<MemberPlan>& plans,
                      const std::string& target) {
  bool all = false;
  for (MemberPlan& plan : plans) {
    if (!plan.ask || !plan.refusal.empty()) continue;
    if (all) continue;
    Result<ResolvedPath> where = platform.resolve(target + plan.relative());
    std::string shown = where && where->exists ? where->dos : plan.relative();
    // The question names the file below the target, as it stands there.
    std::string name = last_dos_parts(shown, plan.path.directories.size() + 1);
    report.question(name);
    Answer answer = read_answer(platform);
    report.answer(answer == Answer::yes ? "Yes" : answer == Answer::all ? "All" : "No");
    if (answer == Answer::no) plan.skip = true;
    if (answer == Answer::all) all = true;
  }
}

}  // namespace

int run_pkunzip(Platform& platform, const std::vector<std::string>& args) {
  Report report(platform);
  std::string problem;
  std::optional<UnzipOptions> options = parse_unzip_arguments(args, problem);
  if (!options) {
    report.message(problem);
    return kFailed;
  }
  if (!options->target.empty()) {
    Result<ResolvedPath> target = platform.resolve(options->target);
    if (!target || !target->exists || !target->is_directory) {
      report.message("  The target directory cannot be found: " + options->target);
      return kFailed;
    }
    if (options->target.back() != '\\' && options->target.back() != '/') options->target += '\\';
  }
  std::optional<std::string> path = find_archive(platform, options->archive);
  if (!path) {
    report.message("  No archive found under the name " + options->archive);
    return kFailed;
  }
  ArchiveHandle archive = open_archive(platform, *path, problem);
  if (!archive) {
    report.message(problem);
    return kFailed;
  }
  report.message("  Unpacking the archive " + *path);

  std::vector<MemberPlan> plans = plan_members(platform, archive.get(), *options);
  settle_questions(platform, report, plans, options->target);

  int status = 0;
  std::size_t picked = 0;
  for (const MemberPlan& plan : plans) {
    ++picked;
    if (!plan.refusal.empty()) {
      report.message("  Skipped, as " + plan.refusal + ": " + plan.stored_name);
      status = kFailed;
      continue;
    }
    if (plan.skip) continue;
    MemberOutcome outcome = extract_member(platform, archive.get(), plan, options->target);
    if (outcome.written) {
      report.file_line(plan.deflated ? "Inflating" : "Extracting", outcome.created);
    } else if (!outcome.problem.empty()) {
      report.message("  Not extracted, as " + outcome.problem + ": " + plan.stored_name);
      status = kFailed;
      if (outcome.stop) {
        report.message("  Stopped, as no further member can be written");
        break;
      }
    }
  }
  if (picked == 0) {
    report.message(options->filespecs.empty() ? "  The archive holds no files"
                                              : "  No member matches the file names given");
    return options->filespecs.empty() ? status : kFailed;
  }
  return status;
}

}  // namespace kel
