// Error, the one value every refusal in the project is given back as: the DOS error, and where
// the host said more, its errno, the path or name it concerns and the words of a message.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "platform/dos_error.h"

namespace kel {

// What Error::none gives: success, which a Status is and a Result is not (a Result that worked
// holds its value), so the compiler refuses one handed to a Result.
struct Success {};

// A refusal: what the machine or a layer above could not do. Below the programs nothing is
// thrown; every call that can be refused answers with an Error (as Status or inside Result<T>).
// It converts to and from its DosError, so callers compare and switch on the DOS error as they
// would on the code itself; what the host said (the errno, the path, a message in words) rides
// along for the messages that name the file and the reason. Error::none is success. Cheap to
// copy and to give back when nothing went wrong: the details are shared and only made on failure.
class [[nodiscard]] Error {
 public:
  Error() = default;
  Error(DosError code) : code_(code) {}  // NOLINT: implicit on purpose, a DOS error is an Error
  Error(Success) {}                      // NOLINT: implicit on purpose, success is no refusal
  static Success none() { return {}; }

  // A refusal the host gave: its errno and the DOS path or name of what it concerns.
  static Error from_host(DosError code, int host_errno, std::string_view subject);
  // A refusal said in words, as a message shows it ("the state file is damaged: ..."); the code
  // says which DOS error it is nearest to.
  static Error in_words(std::string words, DosError code = DosError::device_error,
                        int host_errno = 0, std::string_view subject = {});

  operator DosError() const { return code_; }  // NOLINT: implicit on purpose, see above
  DosError code() const { return code_; }
  // Whether the refusal was said in words, which its message then is whole.
  bool has_words() const;
  bool failed() const { return code_ != DosError::none; }

  int host_errno() const { return detail_ ? detail_->host_errno : 0; }
  // The DOS path or name the refusal concerns, empty when none was given.
  const std::string& subject() const;
  // The message: the words when it was said in words, else the subject, the DOS error's phrase
  // and the host's reason ("C:\GAMES\SAVE.DAT: access denied (Permission denied)").
  std::string message() const;

  // The same refusal, now said to concern the given name (kept when it already names one).
  Error about(std::string_view subject) const;

  // What a Result is given in place of a success that has no value: a refusal of its own, named
  // as the fault it is, so no caller hands "success" on with nothing in it.
  static Error success_without_value();

 private:
  struct Detail {
    int host_errno = 0;
    std::string subject;
    std::string words;
  };
  DosError code_ = DosError::none;
  std::shared_ptr<const Detail> detail_;
};

std::string_view describe(const Error& error);

}  // namespace kel
