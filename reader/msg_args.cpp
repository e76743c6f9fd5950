// The words after a verb.
#include "reader/msg_verbs.h"

namespace postrix::msgtool {

VerbArgs::VerbArgs(std::string verb, const std::vector<std::string>& words, std::size_t from,
                   const std::set<std::string>& flags, const std::set<std::string>& valued)
    : verb_(std::move(verb)) {
  for (std::size_t i = from; i < words.size(); ++i) {
    const std::string& w = words[i];
    if (w == "--") {
      positional_.insert(positional_.end(), words.begin() + static_cast<long>(i) + 1, words.end());
      break;
    }
    if (!w.starts_with("--") || w == "-") {
      if (w.starts_with("-") && w.size() > 1 && (w[1] < '0' || w[1] > '9')) {
        throw UsageError{"unknown option " + w, verb_};
      }
      positional_.push_back(w);
      continue;
    }
    const std::size_t eq = w.find('=');
    const std::string name = w.substr(0, eq);
    if (flags.count(name)) {
      if (eq != std::string::npos) throw UsageError{name + " takes no value", verb_};
      flags_.insert(name);
    } else if (valued.count(name)) {
      if (eq != std::string::npos) {
        values_[name].push_back(w.substr(eq + 1));
      } else if (i + 1 < words.size()) {
        values_[name].push_back(words[++i]);
      } else {
        throw UsageError{name + " needs a value", verb_};
      }
    } else {
      throw UsageError{"unknown option " + name, verb_};
    }
  }
}

std::vector<std::string> VerbArgs::Values(const std::string& name) const {
  auto it = values_.find(name);
  return it == values_.end() ? std::vector<std::string>{} : it->second;
}

std::optional<std::string> VerbArgs::Value(const std::string& name) const {
  auto v = Values(name);
  if (v.size() > 1) throw UsageError{name + " given twice", verb_};
  if (v.empty()) return std::nullopt;
  return v[0];
}

long long VerbArgs::Number() const {
  if (positional_.size() != 1) throw UsageError{"give one message number", verb_};
  const std::string& w = positional_[0];
  if (w.empty() || w.size() > 9 || w.find_first_not_of("0123456789") != std::string::npos ||
      std::stoll(w) == 0) {
    throw UsageError{"not a message number: " + w, verb_};
  }
  return std::stoll(w);
}

void VerbArgs::NoPositional() const {
  if (!positional_.empty()) throw UsageError{"unexpected word " + positional_[0], verb_};
}

}  // namespace postrix::msgtool
