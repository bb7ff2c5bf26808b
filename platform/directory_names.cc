// The folder listings behind the resolver: plain scans while they cost little, then the kernel's
// change notices on watched folders, read before every lookup.
#include "platform/directory_names.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdint>

#include "platform/dos_path.h"

namespace kel {

namespace {

// Folders watched at once; past that the oldest is given up.
constexpr std::size_t kMostFolders = 256;
// What plain scans may cost before folders are watched, in entries read, each scan counted as
// so many more: a short process (one command line) never pays for setting notices up and
// tearing them down, a long one stops scanning soon.
constexpr std::size_t kScanBudget = 32768;
constexpr std::size_t kScanCost = 64;

constexpr std::uint32_t kChanges = IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO |
                                   IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR | IN_EXCL_UNLINK;

// What asking for one spelling costs, in entries a scan reads in the same time, and how many
// spellings are asked at most. A folder's size in bytes is taken as so many bytes an entry, which
// a short name's entry is on the common file systems.
constexpr std::size_t kSpellingCost = 16;
constexpr std::size_t kMostLettersProbed = 10;
constexpr std::size_t kBytesPerEntry = 32;

bool same_dos_name(const char* host_name, const std::string& upper) {
  std::size_t i = 0;
  for (; host_name[i] != '\0'; ++i) {
    if (i == upper.size() || dos_upper(host_name[i]) != upper[i]) return false;
  }
  return i == upper.size();
}

}  // namespace

std::optional<std::vector<std::string>> probe_spellings(int folder, std::string_view name,
                                                        std::size_t* asked) {
  // "." and "..", and a name that would lead into another folder, are for a scan to judge.
  if (name.empty() || name == "." || name == ".." ||
      name.find_first_of(std::string_view("/\0", 2)) != std::string_view::npos) {
    return std::nullopt;
  }
  std::string upper = dos_upper(name);
  std::vector<std::size_t> letters;
  for (std::size_t i = 0; i < upper.size(); ++i) {
    if (upper[i] >= 'A' && upper[i] <= 'Z') letters.push_back(i);
  }
  if (letters.size() > kMostLettersProbed) return std::nullopt;
  std::size_t spellings = std::size_t{1} << letters.size();
  struct stat info;
  if (::fstat(folder, &info) != 0 || info.st_size < 0) return std::nullopt;
  if (spellings * kSpellingCost >= static_cast<std::size_t>(info.st_size) / kBytesPerEntry) {
    return std::nullopt;
  }
  // dos_upper changes only the letters a to z, so these are every host name it makes the name of.
  if (asked) *asked += spellings;
  std::vector<std::string> found;
  for (std::size_t mask = 0; mask < spellings; ++mask) {
    std::string spelling = upper;
    for (std::size_t bit = 0; bit < letters.size(); ++bit) {
      if (mask & (std::size_t{1} << bit)) spelling[letters[bit]] += 'a' - 'A';
    }
    struct stat entry;
    if (::fstatat(folder, spelling.c_str(), &entry, AT_SYMLINK_NOFOLLOW) == 0) {
      found.push_back(std::move(spelling));
    }
  }
  std::sort(found.begin(), found.end());
  return found;
}

bool DirectoryNames::DosOrder::operator()(std::string_view a, std::string_view b) const {
  std::size_t common = std::min(a.size(), b.size());
  for (std::size_t i = 0; i < common; ++i) {
    char upper_a = dos_upper(a[i]);
    char upper_b = dos_upper(b[i]);
    if (upper_a != upper_b) {
      return static_cast<unsigned char>(upper_a) < static_cast<unsigned char>(upper_b);
    }
  }
  if (a.size() != b.size()) return a.size() < b.size();
  return a < b;
}

std::optional<std::string> DirectoryNames::Listing::first(const std::string& upper) const {
  // The upper-case spelling sorts first of all those of its DOS name.
  auto at = names.lower_bound(upper);
  if (at == names.end() || !same_dos_name(at->c_str(), upper)) return std::nullopt;
  return *at;
}

DirectoryNames::DirectoryNames() : scan_budget_(kScanBudget) {}

// Closing a queue that still holds watches makes the kernel wait for their teardown, several
// milliseconds at the end of every process; watches taken off first cost almost nothing.
DirectoryNames::~DirectoryNames() {
  if (queue_count_ > 0) forget_all();
}

std::size_t DirectoryNames::queue_of(const FolderId& id) const {
  return (static_cast<std::size_t>(id.first) * 31 + static_cast<std::size_t>(id.second)) %
         queue_count_;
}

std::optional<std::string> DirectoryNames::scan(const std::string& folder, const std::string& upper,
                                                std::size_t& entries) {
  // Opened as opendir opens a folder, so a folder that cannot be read is refused either way.
  OwnedFd opened(::open(folder.c_str(), O_RDONLY | O_NONBLOCK | O_DIRECTORY | O_CLOEXEC));
  if (!opened.valid()) return std::nullopt;
  if (std::optional<std::vector<std::string>> spellings =
          probe_spellings(opened.get(), upper, &entries)) {
    if (spellings->empty()) return std::nullopt;
    return spellings->front();
  }
  DIR* dir = ::fdopendir(opened.get());
  if (!dir) return std::nullopt;
  (void)opened.release();  // the listing holds the descriptor now
  std::optional<std::string> found;
  while (dirent* entry = ::readdir(dir)) {
    ++entries;
    if (!same_dos_name(entry->d_name, upper)) continue;
    if (!found || entry->d_name < *found) found = entry->d_name;
  }
  ::closedir(dir);
  return found;
}

void DirectoryNames::forget_all() {
  for (auto& [id, listing] : listings_) {
    if (listing.watch >= 0) ::inotify_rm_watch(queues_[listing.queue].notices.get(), listing.watch);
  }
  listings_.clear();
  watches_.clear();
}

void DirectoryNames::sync_notices(const FolderId& id) {
  std::size_t number = queue_of(id);
  Queue& queue = queues_[number];
  std::uint64_t mine = queue.asked.fetch_add(1, std::memory_order_acq_rel) + 1;
  std::lock_guard<std::mutex> reading(queue.reading);
  // A read begun after this call was made took every notice queued before it.
  if (queue.served >= mine) return;
  std::uint64_t covered = queue.asked.load(std::memory_order_acquire);
  alignas(inotify_event) char buffer[16384];
  while (true) {
    // The queue is read without the names' lock, which lookups of other threads need meanwhile.
    ssize_t got = ::read(queue.notices.get(), buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;  // nothing pending
    // A read takes every notice that fits; one that left room for another took all there were,
    // and a later one is as good as made after this lookup, so no second read is spent on it.
    bool all_read =
        static_cast<std::size_t>(got) + sizeof(inotify_event) + NAME_MAX + 1 <= sizeof buffer;
    {
      std::lock_guard<BriefMutex> hold(mutex_);
      apply_notices(number, buffer, static_cast<std::size_t>(got));
    }
    if (all_read) break;
  }
  queue.served = covered;
}

void DirectoryNames::apply_notices(std::size_t queue, const char* buffer, std::size_t size) {
  for (const char* at = buffer; at < buffer + size;) {
    const auto* notice = reinterpret_cast<const inotify_event*>(at);
    at += sizeof(inotify_event) + notice->len;
    if (notice->mask & IN_Q_OVERFLOW) {
      forget_all();
      continue;
    }
    auto watch = watches_.find(watch_key(queue, notice->wd));
    if (watch == watches_.end()) continue;
    auto listing = listings_.find(watch->second);
    if (notice->mask & (IN_DELETE_SELF | IN_MOVE_SELF | IN_IGNORED)) {
      if (listing != listings_.end()) {
        if (!(notice->mask & IN_IGNORED)) {
          ::inotify_rm_watch(queues_[queue].notices.get(), notice->wd);
        }
        listings_.erase(listing);
      }
      watches_.erase(watch);
      continue;
    }
    if (listing == listings_.end() || notice->len == 0) continue;
    if (notice->mask & (IN_CREATE | IN_MOVED_TO)) {
      listing->second.names.emplace(notice->name);
    } else if (notice->mask & (IN_DELETE | IN_MOVED_FROM)) {
      auto spelt = listing->second.names.find(std::string_view(notice->name));
      if (spelt != listing->second.names.end()) listing->second.names.erase(spelt);
    }
  }
}

DirectoryNames::Listing* DirectoryNames::listing_of(const std::string& folder, const FolderId& id) {
  auto known = listings_.find(id);
  if (known != listings_.end()) return &known->second;
  if (listings_.size() >= kMostFolders) forget_all();
  // Watch first, then list: a change between the two shows as a notice and is applied on top.
  std::size_t queue = queue_of(id);
  int notices = queues_[queue].notices.get();
  int watch = ::inotify_add_watch(notices, folder.c_str(), kChanges);
  if (watch < 0) return nullptr;
  DIR* dir = ::opendir(folder.c_str());
  if (!dir) {
    ::inotify_rm_watch(notices, watch);
    return nullptr;
  }
  Listing listing;
  listing.queue = queue;
  listing.watch = watch;
  while (dirent* entry = ::readdir(dir)) {
    std::string name = entry->d_name;
    if (name == "." || name == "..") continue;
    listing.names.insert(std::move(name));
  }
  ::closedir(dir);
  // A watch on a folder already watched under another path gives the same number back.
  auto previous = watches_.find(watch_key(queue, watch));
  if (previous != watches_.end() && previous->second != id) listings_.erase(previous->second);
  watches_[watch_key(queue, watch)] = id;
  return &(listings_[id] = std::move(listing));
}

bool DirectoryNames::watching() {
  // Once set up, the queue stays for the life of the names: every lookup after that needs no
  // lock to know it, which threads making files side by side would otherwise all wait for.
  if (watched_.load(std::memory_order_acquire)) return true;
  std::lock_guard<BriefMutex> hold(mutex_);
  if (queue_count_ > 0) return true;
  if (scan_budget_ > 0) return false;
  // A host short of queues gives fewer; one serves every folder as well.
  while (queue_count_ < kQueues) {
    queues_[queue_count_].notices.reset(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC));
    if (!queues_[queue_count_].notices.valid()) break;
    ++queue_count_;
  }
  if (queue_count_ == 0) scan_budget_ = SIZE_MAX;  // no notices: scans it is, for good
  watched_.store(queue_count_ > 0, std::memory_order_release);
  return queue_count_ > 0;
}

std::optional<std::string> DirectoryNames::scan_counted(const std::string& folder,
                                                        const std::string& upper) {
  std::size_t entries = kScanCost;
  std::optional<std::string> found = scan(folder, upper, entries);
  std::lock_guard<BriefMutex> hold(mutex_);
  if (scan_budget_ != SIZE_MAX) scan_budget_ -= std::min(scan_budget_, entries);
  return found;
}

std::optional<std::string> DirectoryNames::find(const std::string& folder,
                                                const std::string& upper) {
  if (!watching()) return scan_counted(folder, upper);
  struct stat info;
  if (::stat(folder.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) return std::nullopt;
  return find(folder, {info.st_dev, info.st_ino}, upper);
}

std::optional<std::string> DirectoryNames::find(const std::string& folder, const FolderId& id,
                                                const std::string& upper) {
  if (!watching()) return scan_counted(folder, upper);
  sync_notices(id);
  std::lock_guard<BriefMutex> hold(mutex_);
  Listing* listing = listing_of(folder, id);
  std::size_t entries = 0;
  if (!listing) return scan(folder, upper, entries);
  return listing->first(upper);
}

bool DirectoryNames::listed(const std::string& folder, const FolderId& id, const std::string& upper,
                            std::optional<std::string>& spelling) {
  if (!watching()) return false;
  sync_notices(id);
  std::lock_guard<BriefMutex> hold(mutex_);
  Listing* listing = listing_of(folder, id);
  if (!listing) return false;
  spelling = listing->first(upper);  // upper case sorts first, as the resolver prefers it
  return true;
}

}  // namespace kel
