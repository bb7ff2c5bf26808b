// The collection check's run: the walk, the kept results matched by path, size and time, the
// files left to read shared out to a thread per core, biggest first, and the likeness found.
#include "collection/collection_check.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <unordered_map>

#include "archiver/member_data.h"
#include "archiver/progress.h"
#include "archiver/worker_count.h"
#include "collection/archive_check.h"
#include "collection/kept_results.h"
#include "collection/likeness.h"

namespace kel::collection {

namespace {

constexpr unsigned kMostThreads = 64;

bool same_save(const std::optional<SaveCheck>& kept, const std::optional<SaveCheck>& found) {
  if (kept.has_value() != found.has_value()) return false;
  return !kept || (kept->path == found->path && kept->stamp == found->stamp);
}

// What one file turned out to be.
struct Outcome {
  enum class Kind { archive, other, unreadable } kind = Kind::other;
  ArchiveRecord record;
  std::string problem;
};

Outcome read_file(Platform& platform, const FoundFile& file, MemberBuffers& buffers) {
  Outcome outcome;
  FileStamp stamp = file.stamp;
  // An archive that changes while it is checked is checked again; one that changes again is
  // named.
  for (int attempt = 0; attempt < 2; ++attempt) {
    Result<bool> zip = holds_zip_archive(platform, file.path, stamp.size);
    if (!zip) {
      outcome.kind = Outcome::Kind::unreadable;
      outcome.problem = zip.error().message();
      return outcome;
    }
    if (*zip) {
      outcome.kind = Outcome::Kind::archive;
      outcome.record = check_archive(platform, file.path, stamp, file.save, file.settings, buffers);
    } else {
      outcome.kind = Outcome::Kind::other;
    }
    Result<FileInfo> after = platform.file_info(file.path);
    if (!after) {
      outcome.kind = Outcome::Kind::unreadable;
      outcome.problem = after.error().message();
      return outcome;
    }
    FileStamp now{after->size, after->modified};
    if (now == stamp) return outcome;
    stamp = now;
  }
  outcome.kind = Outcome::Kind::unreadable;
  outcome.problem = "it changed while it was checked, twice";
  return outcome;
}

// Reads the files on a thread per core, the largest first so that no large one is left for
// last, and shows how far they are.
std::vector<Outcome> read_files(Platform& platform, const std::vector<const FoundFile*>& files,
                                bool progress_shown) {
  std::vector<std::size_t> order(files.size());
  for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
  std::sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
    return files[a]->stamp.size > files[b]->stamp.size;
  });
  std::uint64_t bytes = 0;
  for (const FoundFile* file : files) bytes += file->stamp.size;

  std::vector<Outcome> outcomes(files.size());
  std::atomic<std::size_t> next{0};
  std::mutex lock;
  std::condition_variable changed;
  std::size_t done = 0;
  std::uint64_t bytes_done = 0;
  auto work = [&] {
    MemberBuffers buffers;
    while (true) {
      std::size_t at = next.fetch_add(1);
      if (at >= order.size()) break;
      const FoundFile& file = *files[order[at]];
      buffers.use_archive(file.path);
      outcomes[order[at]] = read_file(platform, file, buffers);
      std::lock_guard<std::mutex> held(lock);
      ++done;
      bytes_done += file.stamp.size;
      changed.notify_one();
    }
    buffers.use_archive("");
  };
  // The workers read; this thread only shows how far they are.
  unsigned threads = worker_count(platform, files.size(), kMostThreads);
  std::vector<std::thread> workers;
  for (unsigned i = 0; i < threads && !files.empty(); ++i) workers.emplace_back(work);
  {
    Progress progress(platform, progress_shown, files.size(), bytes, "archives and files");
    std::unique_lock<std::mutex> held(lock);
    std::size_t shown = 0;
    std::uint64_t bytes_shown = 0;
    while (done < files.size()) {
      changed.wait_for(held, std::chrono::milliseconds(200));
      progress.advance(done - shown, bytes_done - bytes_shown);
      shown = done;
      bytes_shown = bytes_done;
    }
  }
  for (std::thread& worker : workers) worker.join();
  return outcomes;
}

}  // namespace

CollectionCheck check_collection(Platform& platform, const std::vector<std::string>& folders,
                                 const CheckOptions& options, const std::string& kept_text) {
  return check_collection(platform, find_files(platform, folders), options, kept_text);
}

CollectionCheck check_collection(Platform& platform, FoundFiles found, const CheckOptions& options,
                                 const std::string& kept_text) {
  CollectionCheck check;
  check.unreadable = std::move(found.unreadable);
  check.links = found.links;
  KeptResults kept = read_kept(kept_text, found.roots);
  check.kept_elsewhere = std::move(kept.elsewhere);
  if (options.fresh) kept = KeptResults{};

  std::vector<const FoundFile*> to_read;
  check.archives.reserve(found.files.size());
  for (FoundFile& file : found.files) {
    if (auto kept_archive = kept.archives.find(file.path); kept_archive != kept.archives.end()) {
      ArchiveRecord& record = kept_archive->second;
      if (record.stamp == file.stamp && same_save(record.save, file.save) && record.start_known &&
          record.settings == file.settings) {
        check.archives.push_back(std::move(record));
        continue;
      }
    }
    if (auto other = kept.passed_over.find(file.path); other != kept.passed_over.end()) {
      if (other->second == file.stamp) {
        check.passed_over.push_back(file);
        continue;
      }
    }
    to_read.push_back(&file);
  }
  check.read = to_read.size();
  check.changed = check.read > 0 || kept.damaged > 0 ||
                  check.archives.size() != kept.archives.size() ||
                  check.passed_over.size() != kept.passed_over.size();
  std::vector<Outcome> outcomes = read_files(platform, to_read, options.progress);
  for (std::size_t i = 0; i < outcomes.size(); ++i) {
    Outcome& outcome = outcomes[i];
    if (outcome.kind == Outcome::Kind::archive) {
      check.archives.push_back(std::move(outcome.record));
    } else if (outcome.kind == Outcome::Kind::other) {
      check.passed_over.push_back(*to_read[i]);
    } else {
      check.unreadable.push_back({to_read[i]->path, std::move(outcome.problem)});
    }
  }
  std::sort(check.archives.begin(), check.archives.end(),
            [](const ArchiveRecord& a, const ArchiveRecord& b) { return a.path < b.path; });
  std::sort(check.passed_over.begin(), check.passed_over.end(),
            [](const FoundFile& a, const FoundFile& b) { return a.path < b.path; });
  find_likeness(check.archives);
  return check;
}

std::string kept_text(const CollectionCheck& check, char drive) {
  std::string text;
  for (const ArchiveRecord& record : check.archives) {
    if (record.path.front() == drive) text += archive_line(record);
  }
  for (const FoundFile& file : check.passed_over) {
    if (file.path.front() == drive) text += passed_over_line(file.path, file.stamp);
  }
  for (const auto& [line_drive, line] : check.kept_elsewhere) {
    if (line_drive == drive) text += line + "\n";
  }
  return text;
}

}  // namespace kel::collection
