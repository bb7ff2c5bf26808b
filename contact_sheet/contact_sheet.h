// The contact sheet of a collection: one HTML page that shows, for each archive, a thumbnail of
// its program's screen, its name, its program, its size and the check's verdict, in the groups
// and order of the check's report. The page needs no server and nothing from outside: its
// pictures lie beside it, and it holds no script. Every name on it comes out of archives or
// folders, so all of it is escaped.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kel::contact_sheet {

struct SheetEntry {
  std::string archive;  // the archive's DOS path
  std::string program;  // the program the archive starts, as the archive holds it; empty for none
  std::uint64_t program_size = 0;
  std::uint64_t size = 0;  // the archive's
  std::string verdict;
  bool problem = false;  // grouped with the problems, as the report puts it first
  std::string picture;   // the picture's file name beside the page
  // The picture's size in pixels, 0 when not known: a picture wider than a graphics screen (a
  // text screen's 640 by 400) is shown at its own size, so its letters can be read.
  unsigned width = 0;
  unsigned height = 0;
  std::string no_shot;  // why there is no shot of its screen, when there is none
};

// What the page says of the collection as a whole, above the pictures.
struct SheetSummary {
  std::size_t archives = 0, sound = 0, runnable = 0, problems = 0, duplicates = 0;
  // Against DATs, when the check was given any: archives exact or renamed, near, and the
  // entries that no archive is.
  std::optional<std::size_t> dat_matched, dat_near, dat_missing;
  std::string made;  // when the page was made, as people read a time
};

// The page's text, the entries in the order given within each group.
std::string page_html(const std::string& title, const SheetSummary& summary,
                      const std::vector<SheetEntry>& entries);

// Text made safe for HTML, in an element or between an attribute's double quotes; bytes that
// are no UTF-8 become U+FFFD.
std::string escaped(std::string_view text);

}  // namespace kel::contact_sheet
