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

std::mutex g_texts_lock;
std::vector<std::string>* g_kept_texts = new std::vector<std::string>;  // never freed, as the pool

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
  std::lock_guard lock(g_texts_lock);
  if (g_kept_texts->empty()) return {};
  auto chosen = g_kept_texts->end();
  for (auto it = g_kept_texts->begin(); it != g_kept_texts->end(); ++it) {
    if (it->capacity() >= capacity && (chosen == g_kept_texts->end() || it->capacity() < chosen->capacity())) chosen = it;
  }
  if (chosen == g_kept_texts->end()) {
    chosen = std::max_element(g_kept_texts->begin(), g_kept_texts->end(),
                              [](const std::string& a, const std::string& b) { return a.capacity() < b.capacity(); });
  }
  std::string text = std::move(*chosen);
  g_kept_texts->erase(chosen);
  return text;
}

std::string TextBuffers::TakeLargest() { return Take(kKeptTextCapacity + 1); }

void TextBuffers::GiveBack(std::string text) {
  if (text.capacity() > kKeptTextCapacity) return;
  text.clear();
  std::string dropped;  // freed after the lock
  std::lock_guard lock(g_texts_lock);
  if (g_kept_texts->size() < kKeptTexts) {
    g_kept_texts->push_back(std::move(text));
    return;
  }
  const auto smallest = std::min_element(
      g_kept_texts->begin(), g_kept_texts->end(), [](const std::string& a, const std::string& b) { return a.capacity() < b.capacity(); });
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
