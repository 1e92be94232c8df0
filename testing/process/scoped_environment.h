// Variables of this process for the life of the object, each given back its
// earlier value (or none) afterwards: children started meanwhile inherit
// them, the next case does not.
#pragma once

#include <windows.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace testing_process {

class ScopedEnvironment {
 public:
  ScopedEnvironment() = default;
  ScopedEnvironment(const ScopedEnvironment&) = delete;
  ScopedEnvironment& operator=(const ScopedEnvironment&) = delete;
  ~ScopedEnvironment() {
    for (auto it = earlier_.rbegin(); it != earlier_.rend(); ++it) {
      ::SetEnvironmentVariableW(it->first.c_str(), it->second ? it->second->c_str() : nullptr);
    }
  }

  bool Set(const std::wstring& name, const std::wstring& value) {
    std::optional<std::wstring> earlier;
    if (const DWORD size = ::GetEnvironmentVariableW(name.c_str(), nullptr, 0); size > 0) {
      std::wstring text(size, L'\0');
      text.resize(::GetEnvironmentVariableW(name.c_str(), text.data(), size));
      earlier = std::move(text);
    }
    earlier_.emplace_back(name, std::move(earlier));
    return ::SetEnvironmentVariableW(name.c_str(), value.c_str()) != FALSE;
  }

 private:
  std::vector<std::pair<std::wstring, std::optional<std::wstring>>> earlier_;
};

}  // namespace testing_process
