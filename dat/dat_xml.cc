// The XML form read by expat as a stream: each game (or machine) element with its name, and the
// rom elements inside it. Expat loads no external entity or DTD unless asked, and refuses
// entities that grow out of all measure, so a DAT cannot reach a host file or the network.
#include <expat.h>

#include <cstring>
#include <memory>
#include <optional>

#include "dat/dat_file.h"

namespace kel::dat {

namespace {

// The largest piece handed to expat at once: its length is an int.
constexpr std::size_t kPiece = 1 << 30;

class XmlReader {
 public:
  explicit XmlReader(XML_Parser parser) : parser_(parser) {}

  static void XMLCALL started(void* self, const XML_Char* element, const XML_Char** attributes) {
    static_cast<XmlReader*>(self)->start(element, attributes);
  }
  static void XMLCALL ended(void* self, const XML_Char* element) {
    static_cast<XmlReader*>(self)->end(element);
  }

  const std::optional<std::string>& problem() const { return problem_; }
  DatFile take() { return std::move(dat_); }

 private:
  static const char* attribute(const XML_Char** attributes, const char* name) {
    for (std::size_t i = 0; attributes[i] != nullptr; i += 2) {
      if (std::strcmp(attributes[i], name) == 0) return attributes[i + 1];
    }
    return nullptr;
  }

  void fail(const std::string& why) {
    if (!problem_) {
      problem_ = "line " + std::to_string(XML_GetCurrentLineNumber(parser_)) + ": " + why;
    }
    XML_StopParser(parser_, XML_FALSE);
  }

  void start(const char* element, const XML_Char** attributes) {
    bool game = std::strcmp(element, "game") == 0 || std::strcmp(element, "machine") == 0;
    if (game && !in_game_) {
      const char* name = attribute(attributes, "name");
      if (name == nullptr || *name == '\0') return fail("a game without a name");
      dat_.games.push_back({name, {}});
      in_game_ = true;
    } else if (std::strcmp(element, "rom") == 0 && in_game_) {
      rom(attributes);
    }
  }

  void rom(const XML_Char** attributes) {
    const char* name = attribute(attributes, "name");
    const char* size = attribute(attributes, "size");
    const char* crc = attribute(attributes, "crc");
    if (name == nullptr || *name == '\0') return fail("a rom without a name");
    if (crc == nullptr) return;  // not dumped: nothing can match it
    Rom rom{name, 0, 0};
    if (size == nullptr || !size_from(size, rom.size)) {
      return fail("the rom " + rom.name + " has no size in digits");
    }
    if (!crc_from(crc, rom.crc)) return fail("the rom " + rom.name + " has no CRC of hex digits");
    dat_.games.back().roms.push_back(std::move(rom));
  }

  void end(const char* element) {
    if (std::strcmp(element, "game") == 0 || std::strcmp(element, "machine") == 0) {
      in_game_ = false;
    }
  }

  XML_Parser parser_;
  DatFile dat_;
  bool in_game_ = false;
  std::optional<std::string> problem_;
};

struct ParserFree {
  void operator()(XML_Parser parser) const { XML_ParserFree(parser); }
};

}  // namespace

Result<DatFile> read_xml_dat(std::string_view text, const std::string& where) {
  std::unique_ptr<XML_ParserStruct, ParserFree> parser(XML_ParserCreate("UTF-8"));
  if (!parser) return Error::in_words(where + ": there is no memory to read it");
  XML_SetParamEntityParsing(parser.get(), XML_PARAM_ENTITY_PARSING_NEVER);
  XmlReader reader(parser.get());
  XML_SetUserData(parser.get(), &reader);
  XML_SetElementHandler(parser.get(), XmlReader::started, XmlReader::ended);
  bool done = false;
  while (!done) {
    std::string_view piece = text.substr(0, kPiece);
    text.remove_prefix(piece.size());
    done = text.empty();
    if (XML_Parse(parser.get(), piece.data(), static_cast<int>(piece.size()), done) ==
        XML_STATUS_ERROR) {
      if (reader.problem()) return Error::in_words(where + ": " + *reader.problem());
      return Error::in_words(where + ": line " +
                             std::to_string(XML_GetCurrentLineNumber(parser.get())) + ": " +
                             XML_ErrorString(XML_GetErrorCode(parser.get())));
    }
  }
  return reader.take();
}

}  // namespace kel::dat
