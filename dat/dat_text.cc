// The older text form: blocks of a word and parenthesised pairs of words,
//   game ( name "Game (1993)" rom ( name GAME.EXE size 95 crc 1a2b3c4d ) )
// read a token at a time; the blocks named game, machine or resource are entries, and every
// other block (the header among them) is passed over whole.
#include <optional>

#include "dat/dat_file.h"

namespace kel::dat {

namespace {

struct Token {
  enum class Kind { word, open, close, end } kind = Kind::end;
  std::string_view text;
  std::size_t line = 1;
};

class Tokens {
 public:
  explicit Tokens(std::string_view text) : text_(text) {}

  // The next token; a quoted string is a word without its quotes, and runs to the line's end
  // when its closing quote is missing.
  Token next() {
    while (at_ < text_.size() && is_blank(text_[at_])) {
      if (text_[at_] == '\n') ++line_;
      ++at_;
    }
    Token token;
    token.line = line_;
    if (at_ == text_.size()) return token;
    char c = text_[at_];
    if (c == '(' || c == ')') {
      ++at_;
      token.kind = c == '(' ? Token::Kind::open : Token::Kind::close;
      return token;
    }
    token.kind = Token::Kind::word;
    std::size_t from = at_;
    if (c == '"') {
      std::size_t close = text_.find_first_of("\"\n", from + 1);
      if (close == std::string_view::npos) close = text_.size();
      token.text = text_.substr(from + 1, close - from - 1);
      at_ = close < text_.size() && text_[close] == '"' ? close + 1 : close;
      return token;
    }
    while (at_ < text_.size() && !is_blank(text_[at_]) && text_[at_] != '(' && text_[at_] != ')') {
      ++at_;
    }
    token.text = text_.substr(from, at_ - from);
    return token;
  }

 private:
  static bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

  std::string_view text_;
  std::size_t at_ = 0;
  std::size_t line_ = 1;
};

class TextReader {
 public:
  explicit TextReader(std::string_view text) : tokens_(text) {}

  // The entries, or why the text is not a DAT.
  std::optional<std::string> read(DatFile& dat) {
    for (Token token = tokens_.next(); token.kind != Token::Kind::end; token = tokens_.next()) {
      if (token.kind != Token::Kind::word) return at(token, "a block's name was expected");
      std::string_view block = token.text;
      Token open = tokens_.next();
      if (open.kind != Token::Kind::open) return at(token, "'(' was expected after " + word(block));
      bool entry = block == "game" || block == "machine" || block == "resource";
      std::optional<std::string> wrong = entry ? read_game(dat, token) : pass_over(open);
      if (wrong) return wrong;
    }
    return std::nullopt;
  }

 private:
  static std::string word(std::string_view text) { return std::string(text); }
  static std::string at(const Token& token, const std::string& why) {
    return "line " + std::to_string(token.line) + ": " + why;
  }

  // Everything up to the close of the block just opened.
  std::optional<std::string> pass_over(const Token& open) {
    for (int depth = 1; depth > 0;) {
      Token token = tokens_.next();
      if (token.kind == Token::Kind::end) return at(open, "this block is never closed");
      if (token.kind == Token::Kind::open) ++depth;
      if (token.kind == Token::Kind::close) --depth;
    }
    return std::nullopt;
  }

  std::optional<std::string> read_game(DatFile& dat, const Token& start) {
    Game game;
    while (true) {
      Token key = tokens_.next();
      if (key.kind == Token::Kind::close) break;
      if (key.kind != Token::Kind::word) return at(start, "this entry is never closed");
      Token value = tokens_.next();
      if (value.kind == Token::Kind::open) {
        std::optional<std::string> wrong =
            key.text == "rom" ? read_rom(game, value) : pass_over(value);
        if (wrong) return wrong;
      } else if (value.kind != Token::Kind::word) {
        return at(key, "a value was expected after " + word(key.text));
      } else if (key.text == "name") {
        game.name = value.text;
      }
    }
    if (game.name.empty()) return at(start, "an entry without a name");
    dat.games.push_back(std::move(game));
    return std::nullopt;
  }

  std::optional<std::string> read_rom(Game& game, const Token& open) {
    Rom rom;
    std::optional<std::string_view> size;
    std::optional<std::string_view> crc;
    while (true) {
      Token key = tokens_.next();
      if (key.kind == Token::Kind::close) break;
      Token value = tokens_.next();
      if (key.kind != Token::Kind::word || value.kind != Token::Kind::word) {
        return at(open, "this rom's pairs are not closed");
      }
      if (key.text == "name") rom.name = value.text;
      if (key.text == "size") size = value.text;
      if (key.text == "crc") crc = value.text;
    }
    if (rom.name.empty()) return at(open, "a rom without a name");
    if (!crc) return std::nullopt;  // not dumped: nothing can match it
    if (!size || !size_from(*size, rom.size)) {
      return at(open, "the rom " + rom.name + " has no size in digits");
    }
    if (!crc_from(*crc, rom.crc))
      return at(open, "the rom " + rom.name + " has no CRC of hex digits");
    game.roms.push_back(std::move(rom));
    return std::nullopt;
  }

  Tokens tokens_;
};

}  // namespace

Result<DatFile> read_text_dat(std::string_view text, const std::string& where) {
  DatFile dat;
  TextReader reader(text);
  if (std::optional<std::string> wrong = reader.read(dat)) {
    return Error::in_words(where + ": " + *wrong);
  }
  return dat;
}

}  // namespace kel::dat
