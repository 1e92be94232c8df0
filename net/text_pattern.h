// A small backtracking matcher for the patterns the request layer searches
// response headers with. It takes the part of the ECMAScript grammar such
// patterns use and matches as std::regex does there (leftmost match, ordered
// alternatives, greedy or lazy counts):
//   literals; "." (any character but a line end); [...] and [^...] with ranges
//   and the escapes below; (...) and (?:...); a|b; *, +, ?, {n}, {n,}, {n,m},
//   each lazy with a following "?"; ^ and $ (the text's start and end); \d \D
//   \w \W \s \S \b \B \t \n \v \f \r \0 \xHH \uHHHH, and a backslash before a
//   character that is not a letter or a digit.
// Anything else (back references, look-arounds, classes by name as in
// "[[:alpha:]]", an unbalanced bracket, a count with nothing to count) does
// not compile.
#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

namespace net {

class TextPattern {
 public:
  // A captured part: [begin, end) in the text, or unmatched.
  struct Capture {
    std::size_t begin = 0;
    std::size_t end = 0;
    bool matched = false;
  };
  // Whole match first, then each capturing group in the order of its "(".
  using Match = std::vector<Capture>;

  // Nothing when `pattern` does not compile.
  static std::optional<TextPattern> Compile(std::wstring_view pattern, bool ignore_case);

  // Every match in order, each search starting where the last match ended;
  // after an empty match, a non-empty one at the same place or the next
  // search a character later (as std::regex_iterator walks).
  std::vector<Match> FindAll(std::wstring_view text) const;

  struct Node;

 private:
  std::shared_ptr<const Node> root_;
  std::size_t groups_ = 0;
  bool ignore_case_ = false;
};

}  // namespace net
