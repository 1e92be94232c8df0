#include "base/cmdline_parser.h"

#include <cwctype>
#include <limits>
#include <typeinfo>

namespace cmdline {
namespace {

// The whole text must be one decimal number as a stream reads it: white
// space first, then an optional sign and ASCII digits, nothing after them; a
// value out of the type's range is refused. A minus sign is taken only for a
// signed type (a stream would wrap "-5" around for an unsigned one).
template <typename T>
T ReadNumber(const std::wstring& text) {
  std::size_t at = 0;
  while (at < text.size() && std::iswspace(text[at])) ++at;
  bool negative = false;
  if (at < text.size() && (text[at] == L'+' || text[at] == L'-')) negative = text[at++] == L'-';
  if (at == text.size()) throw std::bad_cast();
  if (negative && !std::numeric_limits<T>::is_signed) throw std::bad_cast();

  // The magnitude's bound: one more below zero than above it for a signed type.
  const std::uint64_t bound = static_cast<std::uint64_t>(std::numeric_limits<T>::max()) + (negative ? 1 : 0);
  std::uint64_t magnitude = 0;
  for (; at < text.size(); ++at) {
    const wchar_t c = text[at];
    if (c < L'0' || c > L'9') throw std::bad_cast();
    const unsigned digit = static_cast<unsigned>(c - L'0');
    if (magnitude > (bound - digit) / 10) throw std::bad_cast();
    magnitude = magnitude * 10 + digit;
  }
  return static_cast<T>(negative ? 0 - magnitude : magnitude);
}

}  // namespace

std::int32_t default_reader<std::int32_t>::operator()(const std::wstring& text) const {
  return ReadNumber<std::int32_t>(text);
}

std::uint64_t default_reader<std::uint64_t>::operator()(const std::wstring& text) const {
  return ReadNumber<std::uint64_t>(text);
}

bool parser::add_option(std::unique_ptr<option_base> option) {
  const std::wstring& name = option->long_name();
  if (options_.contains(name)) return false;
  options_.emplace(name, std::move(option));
  return true;
}

bool parser::exist(const std::wstring& name) const {
  const auto it = options_.find(name);
  return it != options_.end() && it->second->was_set();
}

void parser::set_option(const std::wstring& name, const std::wstring& value) {
  const auto it = options_.find(name);
  if (it == options_.end()) {
    errors_.push_back(L"undefined option: --" + name);
    return;
  }
  if (!it->second->set_value(value)) {
    errors_.push_back(L"option value is invalid: --" + name + L"=" + value);
  }
}

bool parser::parse(int argc, const wchar_t* const argv[]) {
  errors_.clear();
  plain_args_.clear();
  if (argc < 1) {
    errors_.push_back(L"argument number must be longer than 0");
    return false;
  }
  if (program_name_.empty()) program_name_ = argv[0];

  for (int i = 1; i < argc; ++i) {
    const std::wstring arg = argv[i];
    if (arg.starts_with(L"--")) {
      const std::wstring rest = arg.substr(2);
      if (const std::size_t equals = rest.find(L'='); equals != std::wstring::npos) {
        set_option(rest.substr(0, equals), rest.substr(equals + 1));
      } else if (!options_.contains(rest)) {
        errors_.push_back(L"undefined option: --" + rest);
      } else if (i + 1 >= argc) {
        errors_.push_back(L"option needs value: --" + rest);
      } else {
        set_option(rest, argv[++i]);
      }
    } else if (arg.starts_with(L"-")) {
      for (std::size_t j = 1; j < arg.size(); ++j) {
        errors_.push_back(std::wstring(L"undefined short option: -") + arg[j]);
      }
    } else {
      plain_args_.push_back(arg);
    }
  }

  for (const auto& [name, option] : options_) {
    if (!option->is_satisfied()) errors_.push_back(L"need option: --" + name);
  }
  return errors_.empty();
}

}  // namespace cmdline
