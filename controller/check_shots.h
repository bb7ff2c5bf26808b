// kel check --shots: a shot of every runnable archive the check found, taken on several threads
// (an emulator each) and kept in the machine folder beside the check's results, and the contact
// sheet written from them into a folder the user names.
#pragma once

#include <string>

#include "collection/collection_check.h"
#include "platform/host_platform.h"

namespace kel {

struct SheetRequest {
  std::string page_folder;  // a host folder; index.html and the pictures go there
  double after_seconds = 5;
  bool fresh = false;  // every shot taken again, whatever is kept
  std::string title;
};

struct SheetDone {
  std::size_t shots = 0;  // archives with a picture of their screen
  std::size_t taken = 0;  // of them, taken this time
  std::size_t without = 0;
};

Result<SheetDone> write_contact_sheet(HostPlatform& platform,
                                      const collection::CollectionCheck& check,
                                      const SheetRequest& request);

}  // namespace kel
