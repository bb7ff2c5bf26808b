// Reading a verb's switches from its table wherever they stand, and the nearest known word.
#include "controller/switches.h"

#include <algorithm>

namespace kel {

namespace {

bool is_switch_word(std::string_view word) { return word.size() > 2 && word.starts_with("--"); }

const Switch* find_switch(const SwitchTable& table, std::string_view name) {
  for (const Switch& known : table.switches) {
    if (name == known.name) return &known;
  }
  return nullptr;
}

Error refused(std::string words) { return Error::in_words(std::move(words), DosError::bad_name); }

std::vector<std::string> names_of(const SwitchTable& table) {
  std::vector<std::string> names;
  for (const Switch& known : table.switches) names.emplace_back(known.name);
  return names;
}

// Letters left out, added, changed, or two neighbours swapped, as a typing slip makes them.
std::size_t slips_between(std::string_view a, std::string_view b) {
  std::vector<std::vector<std::size_t>> d(a.size() + 1, std::vector<std::size_t>(b.size() + 1));
  for (std::size_t i = 0; i <= a.size(); ++i) d[i][0] = i;
  for (std::size_t j = 0; j <= b.size(); ++j) d[0][j] = j;
  for (std::size_t i = 1; i <= a.size(); ++i) {
    for (std::size_t j = 1; j <= b.size(); ++j) {
      std::size_t changed = d[i - 1][j - 1] + (a[i - 1] == b[j - 1] ? 0 : 1);
      d[i][j] = std::min({d[i - 1][j] + 1, d[i][j - 1] + 1, changed});
      if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1]) {
        d[i][j] = std::min(d[i][j], d[i - 2][j - 2] + 1);
      }
    }
  }
  return d[a.size()][b.size()];
}

}  // namespace

std::optional<std::string> SwitchesRead::value(std::string_view name) const {
  auto found = given.find(name);
  if (found == given.end()) return std::nullopt;
  return found->second.back();
}

std::vector<std::string> SwitchesRead::values(std::string_view name) const {
  auto found = given.find(name);
  return found == given.end() ? std::vector<std::string>{} : found->second;
}

Result<SwitchesRead> read_switches(std::string_view verb, const Arguments& words,
                                   const SwitchTable& table) {
  SwitchesRead read;
  bool ended = false;
  std::string see = " (see kel help " + std::string(verb) + ")";
  for (std::size_t i = 0; i < words.size(); ++i) {
    const std::string& word = words[i];
    if (!ended && word == "--") {
      ended = true;
      continue;
    }
    if (ended || !is_switch_word(word)) {
      read.operands.push_back(word);
      ended = ended || table.first_operand_ends;
      continue;
    }
    std::size_t equals = word.find('=');
    std::string name = word.substr(0, equals);
    const Switch* known = find_switch(table, name);
    if (!known) {
      if (table.switches.empty())
        return refused(std::string(verb) + " takes no switch " + name + see);
      return refused(std::string(verb) + " knows no switch " + name +
                     did_you_mean(name, names_of(table)) + see);
    }
    if (!known->value && equals != std::string::npos) {
      return refused(name + " takes no value" + see);
    }
    std::string value;
    if (known->value && equals != std::string::npos) {
      value = word.substr(equals + 1);
    } else if (known->value) {
      if (i + 1 == words.size()) return refused(name + " needs a value, " + known->value + see);
      value = words[++i];
    }
    read.given[name].push_back(std::move(value));
  }
  return read;
}

bool take_front_switch(Arguments& words, std::string_view name, const SwitchTable& table) {
  bool taken = false;
  Arguments kept;
  bool ended = false;
  for (std::size_t i = 0; i < words.size(); ++i) {
    const std::string& word = words[i];
    if (!ended && word == name) {
      taken = true;
      continue;
    }
    kept.push_back(word);
    if (ended) continue;
    if (word == "--" || (!is_switch_word(word) && table.first_operand_ends)) {
      ended = true;
    } else if (const Switch* known = find_switch(table, word); known && known->value) {
      // The next word is this switch's value, whatever it looks like.
      if (i + 1 < words.size()) kept.push_back(words[++i]);
    }
  }
  words = std::move(kept);
  return taken;
}

std::string describe_switches(const SwitchTable& table, const std::vector<Switch>& front) {
  std::vector<const Switch*> all;
  for (const Switch& known : table.switches) all.push_back(&known);
  for (const Switch& known : front) all.push_back(&known);
  std::size_t width = 0;
  auto shown = [](const Switch& s) {
    return std::string(s.name) + (s.value ? " " + std::string(s.value) : "");
  };
  for (const Switch* known : all) width = std::max(width, shown(*known).size());
  std::string text;
  for (const Switch* known : all) {
    std::string left = shown(*known);
    text += "  " + left + std::string(width - left.size() + 2, ' ') + known->help + "\n";
  }
  return text;
}

std::optional<std::string> nearest_word(std::string_view word,
                                        const std::vector<std::string>& known) {
  std::size_t allowed = word.size() >= 6 ? 2 : 1;
  std::optional<std::string> nearest;
  std::size_t best = allowed + 1;
  bool tied = false;
  for (const std::string& candidate : known) {
    std::size_t slips = slips_between(word, candidate);
    if (slips < best) {
      best = slips;
      nearest = candidate;
      tied = false;
    } else if (slips == best) {
      tied = true;
    }
  }
  if (nearest && !tied) return nearest;
  // The start of one known word alone ("unp" for unpack).
  std::optional<std::string> started;
  for (const std::string& candidate : known) {
    if (word.size() < 2 || !candidate.starts_with(word)) continue;
    if (started) return std::nullopt;
    started = candidate;
  }
  return started;
}

std::string did_you_mean(std::string_view word, const std::vector<std::string>& known) {
  std::optional<std::string> nearest = nearest_word(word, known);
  return nearest ? ": did you mean " + *nearest + "?" : "";
}

}  // namespace kel
