#include "ipc/text_buffers.h"

#include <algorithm>
#include <mutex>
#include <utility>
#include <vector>

namespace ipc {
namespace {

// How deep in a packet's body strings are looked for: bodies carry their
// long texts near the top, and a body may nest deeper than is worth walking.
constexpr int kGiveBackDepth = 4;

bool LessCapacity(const std::string& a, const std::string& b) { return a.capacity() < b.capacity(); }

void GiveBackFrom(TextBuffers& buffers, nlohmann::json& value, int depth) {
  if (value.is_string()) {
    auto& text = value.get_ref<std::string&>();
    if (text.capacity() >= kKeptTextMinimum) buffers.GiveBack(std::move(text));
    return;
  }
  if (depth >= kGiveBackDepth || !value.is_structured()) return;
  for (auto& element : value) GiveBackFrom(buffers, element, depth + 1);
}

}  // namespace

TextBuffers& TextBuffers::Instance() {
  static TextBuffers* const instance = new TextBuffers;
  return *instance;
}

std::string TextBuffers::Take(size_t capacity) {
  std::lock_guard lock(lock_);
  if (kept_.empty()) return {};
  auto chosen = kept_.end();
  for (auto it = kept_.begin(); it != kept_.end(); ++it) {
    if (it->capacity() >= capacity && (chosen == kept_.end() || LessCapacity(*it, *chosen))) chosen = it;
  }
  if (chosen == kept_.end()) {
    chosen = std::max_element(kept_.begin(), kept_.end(), LessCapacity);
  }
  std::string text = std::move(*chosen);
  kept_.erase(chosen);
  return text;
}

std::string TextBuffers::TakeLargest() { return Take(kKeptTextCapacity + 1); }

void TextBuffers::GiveBack(std::string text) {
  if (text.capacity() > kKeptTextCapacity) return;
  text.clear();
  std::string dropped;  // freed after the lock
  std::lock_guard lock(lock_);
  if (kept_.size() < kKeptTexts) {
    kept_.push_back(std::move(text));
    return;
  }
  const auto smallest = std::min_element(kept_.begin(), kept_.end(), LessCapacity);
  if (smallest->capacity() >= text.capacity()) return;
  dropped = std::exchange(*smallest, std::move(text));
}

void TextBuffers::GiveBackStrings(nlohmann::json& value) {
  // Runs in destructors: a pool that cannot take a string lets it go.
  try {
    GiveBackFrom(*this, value, 0);
  } catch (...) {
  }
}

}  // namespace ipc
