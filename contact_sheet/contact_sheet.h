// The contact sheet of a collection: one HTML page that shows, for each archive, a thumbnail of
// its program's screen, its name, its program, its size and the check's verdict, in the groups
// and order of the check's report. The page needs no server and nothing from outside: its
// pictures lie beside it, and it holds no script. Every name on it comes out of archives or
// folders, so all of it is escaped.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace kel::contact_sheet {

struct SheetEntry {
  std::string archive;  // the archive's DOS path
  std::string program;  // the program the run rule starts, or what it would be
  std::uint64_t size = 0;
  std::string verdict;
  bool problem = false;  // grouped with the problems, as the report puts it first
  std::string picture;   // the picture's file name beside the page
  std::string no_shot;   // why there is no shot of its screen, when there is none
};

// The page's text, the entries in the order given within each group.
std::string page_html(const std::string& title, const std::vector<SheetEntry>& entries);

// Text made safe for HTML, in an element or between an attribute's double quotes; bytes that
// are no UTF-8 become U+FFFD.
std::string escaped(std::string_view text);

}  // namespace kel::contact_sheet
