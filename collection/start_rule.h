// Which member of an archive a run starts, and which disc and floppy images it mounts: one rule
// for kel run, kel check, kel shot and the contact sheet, so that each names the same start.
// Real collections are not all shaped as NAME.Z holding NAME.EXE: their archives end in .ZIP,
// some start from a batch file or a program of another name, and CD games carry their discs.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kel::collection {

// A member as the rule sees it: its name as stored (either separator between folders) and size.
struct MemberName {
  std::string name;
  std::uint64_t size = 0;
};

// A member's name as DOS compares it: upper case, with "\\" between folders.
std::string member_key(std::string_view name);

// Whether DOS starts a file of this name: an .EXE, .COM or .BAT.
bool dos_start_name(std::string_view name);

// What the program's settings file says for the road, under [kel]: start= names the member to
// start, cd= the order of the discs (names separated by commas or blanks).
struct StartSettings {
  std::string file;  // the settings file's name, such as GAME.CONF
  std::optional<std::string> start;
  std::vector<std::string> cd_order;
};

// The settings file of an archive's program: the archive's name less its extension, with
// .CONF ("GAME.ZIP" gives "GAME.CONF").
std::string start_settings_name(std::string_view archive_name);
// Reads [kel] start= and cd= from a settings file's text.
StartSettings read_start_settings(std::string_view file_name, std::string_view text);

enum class StartReason {
  settings,      // start= in the settings file
  run_rule,      // the run program's own rule: the archive's name less its last character, "exe"
  archive_name,  // NAME.EXE, NAME.COM or NAME.BAT for an archive NAME.ext
  only_program,  // the one program at the archive's top
  asked,         // kel run --program
};

struct StartChoice {
  std::string member;  // as stored, with "\\" between folders; empty when there is none
  StartReason reason = StartReason::run_rule;
  std::string problem;  // why there is none

  bool found() const { return !member.empty(); }
  bool batch() const;  // a .BAT file, which the interpreter runs
  // How it was chosen, for the line said before a run and for the reports.
  std::string reason_words(const StartSettings& settings) const;
};

// The start of an archive with these members, by the first rule that gives one: the settings
// file's start=; the run program's own rule; NAME.EXE, NAME.COM, NAME.BAT at the top; the one
// program (.EXE or .COM) at the top, or else its one batch file.
StartChoice choose_start(std::string_view archive_name, const std::vector<MemberName>& members,
                         const StartSettings& settings);
// The member kel run --program names, when the archive holds it and DOS starts it.
StartChoice asked_start(std::string_view asked, const std::vector<MemberName>& members);

// Whether the choice is the run program's own: then the run program itself takes the road.
bool is_run_rule_start(std::string_view archive_name, const StartChoice& choice);

// The disc and floppy images an archive holds, in the order they are mounted.
struct DiscImages {
  std::vector<std::string> cds;       // ISO images and CUE sheets, as stored, with "\\"
  std::vector<std::string> floppies;  // floppy images
  std::vector<std::string> problems;  // a CUE naming a track the archive does not hold
  bool empty() const { return cds.empty() && floppies.empty(); }
};

// Whether a member is a CUE sheet, whose text find_images needs.
bool is_cue_sheet(std::string_view name);
// The track files a CUE sheet names, as written in its FILE lines.
std::vector<std::string> cue_track_files(std::string_view text);

// The images among the members: CDs (.ISO, and .CUE sheets with their tracks, which are not
// images of their own), floppies (.IMA, and .IMG of a floppy's size that no CUE names as a
// track). The CDs follow cd= where it names them and their names' order after (DISC2 before
// DISC10); cue_texts holds each CUE sheet's text by its name as stored.
DiscImages find_images(const std::vector<MemberName>& members,
                       const std::map<std::string, std::string>& cue_texts,
                       const std::vector<std::string>& cd_order);

}  // namespace kel::collection
