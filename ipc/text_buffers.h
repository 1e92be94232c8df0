// Megabyte string buffers kept from one message to the next. Under Wine a
// fresh heap block of a megabyte costs more than writing a message into a
// used one: each of its pages faults anew, about 3.5 ms per megabyte. A
// sender writes each packet's text into a kept buffer, a receiver writes each
// long string of a packet it reads into one, and a packet that dies gives
// its long strings back for the next message.
#pragma once

#include <cstddef>
#include <mutex>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace ipc {

// Strings shorter than this cost little to allocate: a packet that dies
// keeps only longer ones, and a receiver writes only longer ones into a kept
// buffer.
constexpr size_t kKeptTextMinimum = 64u << 10;
// The largest string kept, and how many.
constexpr size_t kKeptTextCapacity = 4u << 20;
constexpr size_t kKeptTexts = 8;

// Shared by every thread: with the MinGW runtime a thread's thread_local
// storage is freed before that thread's thread_local destructors run, so a
// string kept per thread would be freed a second time when its thread ended.
class TextBuffers {
 public:
  // Never destroyed: senders and handlers may still run while the process
  // exits.
  static TextBuffers& Instance();
  // An empty string: the kept one with the least capacity of at least
  // `capacity` bytes, or, when none is that large, the largest one (or a new
  // string when none is kept).
  std::string Take(size_t capacity);
  // The kept string with the most capacity, emptied (a new one when none
  // is kept): for text whose length is not known before it is written.
  std::string TakeLargest();
  // Keeps `text`'s buffer, emptied, unless it is larger than the largest
  // kept; a full pool keeps the larger buffers.
  void GiveBack(std::string text);
  // Gives back the long strings of `value`, down to a few levels of nesting,
  // leaving them empty.
  void GiveBackStrings(nlohmann::json& value);

 private:
  TextBuffers() = default;

  std::mutex lock_;
  std::vector<std::string> kept_;
};

}  // namespace ipc
