#include "net/text_pattern.h"

#include <cwctype>
#include <functional>
#include <limits>
#include <utility>

namespace net {

struct TextPattern::Node {
  enum class Kind { kSequence, kAlternatives, kGroup, kRepeat, kChar, kAny, kSet, kStart, kEnd, kWordEdge, kNotWordEdge };
  // The classes of \d \D \w \W \s \S.
  enum class Class { kDigit, kNotDigit, kWord, kNotWord, kSpace, kNotSpace };

  Kind kind = Kind::kSequence;
  std::vector<std::shared_ptr<const Node>> children;  // items, alternatives, or the one body
  wchar_t ch = 0;
  // kSet
  bool negated = false;
  std::vector<std::pair<wchar_t, wchar_t>> ranges;
  std::vector<Class> classes;
  // kGroup: its capture's number, 0 for (?:...)
  std::size_t group = 0;
  // kRepeat
  std::size_t min = 0;
  std::size_t max = 0;
  bool lazy = false;

  bool OneCharacter() const { return kind == Kind::kChar || kind == Kind::kAny || kind == Kind::kSet; }
};

namespace {

using Node = TextPattern::Node;
using NodePtr = std::shared_ptr<const Node>;
constexpr std::size_t kUnbounded = std::numeric_limits<std::size_t>::max();

bool IsWord(wchar_t c) { return std::iswalnum(c) || c == L'_'; }

bool InClass(Node::Class which, wchar_t c) {
  switch (which) {
    case Node::Class::kDigit: return std::iswdigit(c);
    case Node::Class::kNotDigit: return !std::iswdigit(c);
    case Node::Class::kWord: return IsWord(c);
    case Node::Class::kNotWord: return !IsWord(c);
    case Node::Class::kSpace: return std::iswspace(c);
    case Node::Class::kNotSpace: return !std::iswspace(c);
  }
  return false;
}

int HexValue(wchar_t c) {
  if (c >= L'0' && c <= L'9') return c - L'0';
  if (c >= L'a' && c <= L'f') return c - L'a' + 10;
  if (c >= L'A' && c <= L'F') return c - L'A' + 10;
  return -1;
}

class Parser {
 public:
  explicit Parser(std::wstring_view pattern) : pattern_(pattern) {}

  NodePtr ParseWhole() {
    NodePtr root = ParseAlternatives();
    if (!root || at_ != pattern_.size()) return nullptr;  // e.g. an unmatched ")"
    return root;
  }
  std::size_t groups() const { return groups_; }

 private:
  bool AtEnd() const { return at_ == pattern_.size(); }
  wchar_t Peek() const { return pattern_[at_]; }

  NodePtr ParseAlternatives() {
    auto node = std::make_shared<Node>();
    node->kind = Node::Kind::kAlternatives;
    for (;;) {
      NodePtr sequence = ParseSequence();
      if (!sequence) return nullptr;
      node->children.push_back(std::move(sequence));
      if (AtEnd() || Peek() != L'|') break;
      ++at_;
    }
    return node;
  }

  NodePtr ParseSequence() {
    auto node = std::make_shared<Node>();
    node->kind = Node::Kind::kSequence;
    while (!AtEnd() && Peek() != L'|' && Peek() != L')') {
      NodePtr atom = ParseAtom();
      if (!atom) return nullptr;
      const bool assertion = atom->kind == Node::Kind::kStart || atom->kind == Node::Kind::kEnd ||
                             atom->kind == Node::Kind::kWordEdge || atom->kind == Node::Kind::kNotWordEdge;
      std::size_t min = 0;
      std::size_t max = 0;
      // Counts may follow one another: each counts what stands before it.
      while (ParseCount(min, max)) {
        if (assertion) return nullptr;
        auto repeat = std::make_shared<Node>();
        repeat->kind = Node::Kind::kRepeat;
        repeat->min = min;
        repeat->max = max;
        if (!AtEnd() && Peek() == L'?') {
          repeat->lazy = true;
          ++at_;
        }
        repeat->children.push_back(std::move(atom));
        atom = std::move(repeat);
      }
      if (failed_) return nullptr;
      node->children.push_back(std::move(atom));
    }
    return node;
  }

  // A count after an atom; false without one (or when it is malformed, then
  // failed_ is set).
  bool ParseCount(std::size_t& min, std::size_t& max) {
    if (AtEnd()) return false;
    switch (Peek()) {
      case L'*': ++at_; min = 0; max = kUnbounded; return true;
      case L'+': ++at_; min = 1; max = kUnbounded; return true;
      case L'?': ++at_; min = 0; max = 1; return true;
      case L'{': break;
      default: return false;
    }
    ++at_;
    if (!ReadNumber(min)) return Fail();
    max = min;
    if (!AtEnd() && Peek() == L',') {
      ++at_;
      max = kUnbounded;
      if (!AtEnd() && Peek() != L'}' && (!ReadNumber(max) || max < min)) return Fail();
    }
    if (AtEnd() || Peek() != L'}') return Fail();
    ++at_;
    return true;
  }

  bool ReadNumber(std::size_t& value) {
    const std::size_t from = at_;
    value = 0;
    while (!AtEnd() && Peek() >= L'0' && Peek() <= L'9') {
      if (value > 100000) return false;
      value = value * 10 + (Peek() - L'0');
      ++at_;
    }
    return at_ != from;
  }

  bool Fail() {
    failed_ = true;
    return false;
  }

  NodePtr ParseAtom() {
    auto node = std::make_shared<Node>();
    const wchar_t c = pattern_[at_++];
    switch (c) {
      case L'(': {
        if (!AtEnd() && Peek() == L'?') {
          if (at_ + 1 >= pattern_.size() || pattern_[at_ + 1] != L':') return nullptr;  // look-arounds
          at_ += 2;
        } else {
          node->group = ++groups_;
        }
        node->kind = Node::Kind::kGroup;
        NodePtr body = ParseAlternatives();
        if (!body || AtEnd() || Peek() != L')') return nullptr;
        ++at_;
        node->children.push_back(std::move(body));
        return node;
      }
      case L'[': return ParseSet();
      case L'.': node->kind = Node::Kind::kAny; return node;
      case L'^': node->kind = Node::Kind::kStart; return node;
      case L'$': node->kind = Node::Kind::kEnd; return node;
      case L'*':
      case L'+':
      case L'?':
      case L'{': return nullptr;  // nothing to count
      case L'\\': {
        if (AtEnd()) return nullptr;
        const wchar_t e = Peek();
        if (e == L'b' || e == L'B') {
          ++at_;
          node->kind = e == L'b' ? Node::Kind::kWordEdge : Node::Kind::kNotWordEdge;
          return node;
        }
        if (!ParseEscape(*node, false)) return nullptr;
        return node;
      }
      default: node->kind = Node::Kind::kChar; node->ch = c; return node;
    }
  }

  // After a backslash: one character, or (in a set, or as a set of its own)
  // a class. In a set \b is a backspace.
  bool ParseEscape(Node& node, bool in_set) {
    const wchar_t e = pattern_[at_++];
    auto one = [&node, in_set](wchar_t c) {
      if (in_set) {
        node.ranges.emplace_back(c, c);
      } else {
        node.kind = Node::Kind::kChar;
        node.ch = c;
      }
      return true;
    };
    auto cls = [&node, in_set](Node::Class which) {
      if (!in_set) node.kind = Node::Kind::kSet;
      node.classes.push_back(which);
      return true;
    };
    switch (e) {
      case L'd': return cls(Node::Class::kDigit);
      case L'D': return cls(Node::Class::kNotDigit);
      case L'w': return cls(Node::Class::kWord);
      case L'W': return cls(Node::Class::kNotWord);
      case L's': return cls(Node::Class::kSpace);
      case L'S': return cls(Node::Class::kNotSpace);
      case L't': return one(L'\t');
      case L'n': return one(L'\n');
      case L'v': return one(L'\v');
      case L'f': return one(L'\f');
      case L'r': return one(L'\r');
      case L'b': return in_set && one(L'\b');
      case L'0':
        if (!AtEnd() && Peek() >= L'0' && Peek() <= L'9') return false;
        return one(L'\0');
      case L'x':
      case L'u': {
        const std::size_t digits = e == L'x' ? 2 : 4;
        if (at_ + digits > pattern_.size()) return false;
        unsigned value = 0;
        for (std::size_t i = 0; i < digits; ++i) {
          const int digit = HexValue(pattern_[at_ + i]);
          if (digit < 0) return false;
          value = value * 16 + static_cast<unsigned>(digit);
        }
        at_ += digits;
        return one(static_cast<wchar_t>(value));
      }
      default:
        if (e >= L'1' && e <= L'9') return false;  // back references
        return one(e);
    }
  }

  NodePtr ParseSet() {
    auto node = std::make_shared<Node>();
    node->kind = Node::Kind::kSet;
    if (!AtEnd() && Peek() == L'^') {
      node->negated = true;
      ++at_;
    }
    for (;;) {
      if (AtEnd()) return nullptr;
      if (Peek() == L']') {
        ++at_;
        return node;
      }
      // "[:alpha:]", "[=a=]" and "[.a.]" are not taken.
      if (Peek() == L'[' && at_ + 1 < pattern_.size() &&
          (pattern_[at_ + 1] == L':' || pattern_[at_ + 1] == L'=' || pattern_[at_ + 1] == L'.')) {
        return nullptr;
      }
      // One member: a character (that may start a range) or a class.
      const std::size_t ranges_before = node->ranges.size();
      const std::size_t classes_before = node->classes.size();
      if (Peek() == L'\\') {
        ++at_;
        if (AtEnd() || !ParseEscape(*node, true)) return nullptr;
      } else {
        node->ranges.emplace_back(Peek(), Peek());
        ++at_;
      }
      const bool single = node->classes.size() == classes_before && node->ranges.size() == ranges_before + 1;
      if (AtEnd() || Peek() != L'-' || at_ + 1 >= pattern_.size() || pattern_[at_ + 1] == L']') continue;
      if (!single) return nullptr;  // a class cannot start a range
      ++at_;  // the '-'
      wchar_t high = 0;
      if (Peek() == L'\\') {
        ++at_;
        Node end;
        if (AtEnd() || !ParseEscape(end, true) || end.ranges.size() != 1 || !end.classes.empty()) return nullptr;
        high = end.ranges.front().first;
      } else {
        high = Peek();
        ++at_;
      }
      if (high < node->ranges.back().first) return nullptr;
      node->ranges.back().second = high;
    }
  }

  std::wstring_view pattern_;
  std::size_t at_ = 0;
  std::size_t groups_ = 0;
  bool failed_ = false;
};

class Matcher {
 public:
  using Continuation = std::function<bool(std::size_t)>;

  Matcher(std::wstring_view text, std::size_t groups, bool ignore_case)
      : text_(text), captures_(groups + 1), ignore_case_(ignore_case) {}

  // The match that starts at `start`, or nothing; `not_empty` refuses an
  // empty one.
  bool MatchAt(const Node& root, std::size_t start, bool not_empty) {
    for (auto& capture : captures_) capture = {};
    return Match(root, start, [&](std::size_t end) {
      if (not_empty && end == start) return false;
      captures_[0] = {start, end, true};
      return true;
    });
  }
  const TextPattern::Match& captures() const { return captures_; }

 private:
  bool Same(wchar_t a, wchar_t b) const {
    return a == b || (ignore_case_ && std::towlower(a) == std::towlower(b));
  }

  bool InSet(const Node& set, wchar_t c) const {
    bool found = false;
    for (const auto& [low, high] : set.ranges) {
      found = (c >= low && c <= high);
      if (!found && ignore_case_) {
        const wchar_t lower = static_cast<wchar_t>(std::towlower(c));
        const wchar_t upper = static_cast<wchar_t>(std::towupper(c));
        found = (lower >= low && lower <= high) || (upper >= low && upper <= high);
      }
      if (found) break;
    }
    for (std::size_t i = 0; !found && i < set.classes.size(); ++i) found = InClass(set.classes[i], c);
    return found != set.negated;
  }

  bool OneMatches(const Node& node, std::size_t at) const {
    if (at >= text_.size()) return false;
    const wchar_t c = text_[at];
    switch (node.kind) {
      case Node::Kind::kChar: return Same(c, node.ch);
      case Node::Kind::kAny: return c != L'\n' && c != L'\r' && c != L'\x2028' && c != L'\x2029';
      case Node::Kind::kSet: return InSet(node, c);
      default: return false;
    }
  }

  bool WordBefore(std::size_t at) const { return at > 0 && IsWord(text_[at - 1]); }
  bool WordAt(std::size_t at) const { return at < text_.size() && IsWord(text_[at]); }

  bool Match(const Node& node, std::size_t at, const Continuation& next) {
    switch (node.kind) {
      case Node::Kind::kSequence: return Sequence(node, 0, at, next);
      case Node::Kind::kAlternatives:
        for (const NodePtr& alternative : node.children) {
          if (Match(*alternative, at, next)) return true;
        }
        return false;
      case Node::Kind::kGroup: {
        if (node.group == 0) return Match(*node.children.front(), at, next);
        const TextPattern::Capture before = captures_[node.group];
        const bool matched = Match(*node.children.front(), at, [&](std::size_t end) {
          const TextPattern::Capture inner = captures_[node.group];
          captures_[node.group] = {at, end, true};
          if (next(end)) return true;
          captures_[node.group] = inner;
          return false;
        });
        if (!matched) captures_[node.group] = before;
        return matched;
      }
      case Node::Kind::kRepeat: return Repeat(node, at, next);
      case Node::Kind::kStart: return at == 0 && next(at);
      case Node::Kind::kEnd: return at == text_.size() && next(at);
      case Node::Kind::kWordEdge: return WordBefore(at) != WordAt(at) && next(at);
      case Node::Kind::kNotWordEdge: return WordBefore(at) == WordAt(at) && next(at);
      default: return OneMatches(node, at) && next(at + 1);
    }
  }

  bool Sequence(const Node& node, std::size_t item, std::size_t at, const Continuation& next) {
    if (item == node.children.size()) return next(at);
    return Match(*node.children[item], at, [&](std::size_t end) { return Sequence(node, item + 1, end, next); });
  }

  bool Repeat(const Node& node, std::size_t at, const Continuation& next) {
    const Node& body = *node.children.front();
    if (body.OneCharacter()) {
      // Counted in a loop: a long run of characters needs no deep recursion.
      std::size_t most = 0;
      while (most < node.max && OneMatches(body, at + most)) ++most;
      if (most < node.min) return false;
      if (node.lazy) {
        for (std::size_t count = node.min; count <= most; ++count) {
          if (next(at + count)) return true;
        }
      } else {
        for (std::size_t count = most + 1; count-- > node.min;) {
          if (next(at + count)) return true;
        }
      }
      return false;
    }
    return RepeatFrom(node, 0, at, next);
  }

  bool RepeatFrom(const Node& node, std::size_t count, std::size_t at, const Continuation& next) {
    auto more = [&] {
      if (count >= node.max) return false;
      return Match(*node.children.front(), at, [&](std::size_t end) {
        // An iteration that consumed nothing ends the repetition.
        if (end == at) return next(end);
        return RepeatFrom(node, count + 1, end, next);
      });
    };
    if (node.lazy) return (count >= node.min && next(at)) || more();
    return more() || (count >= node.min && next(at));
  }

  std::wstring_view text_;
  TextPattern::Match captures_;
  bool ignore_case_;
};

}  // namespace

std::optional<TextPattern> TextPattern::Compile(std::wstring_view pattern, bool ignore_case) {
  Parser parser(pattern);
  NodePtr root = parser.ParseWhole();
  if (!root) return std::nullopt;
  TextPattern compiled;
  compiled.root_ = std::move(root);
  compiled.groups_ = parser.groups();
  compiled.ignore_case_ = ignore_case;
  return compiled;
}

std::vector<TextPattern::Match> TextPattern::FindAll(std::wstring_view text) const {
  std::vector<Match> matches;
  Matcher matcher(text, groups_, ignore_case_);
  std::size_t from = 0;
  bool after_empty = false;
  for (;;) {
    bool found = false;
    if (after_empty) {
      found = matcher.MatchAt(*root_, from, true);
      if (!found) {
        if (from == text.size()) break;
        ++from;
      }
    }
    for (std::size_t start = from; !found && start <= text.size(); ++start) {
      found = matcher.MatchAt(*root_, start, false);
    }
    if (!found) break;
    matches.push_back(matcher.captures());
    from = matcher.captures()[0].end;
    after_empty = matcher.captures()[0].begin == matcher.captures()[0].end;
  }
  return matches;
}

}  // namespace net
