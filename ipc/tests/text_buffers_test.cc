#include "ipc/text_buffers.h"

#include <gtest/gtest.h>

#include <string>

namespace ipc {
namespace {

std::string WithCapacity(size_t capacity) {
  std::string text;
  text.reserve(capacity);
  return text;
}

TEST(TextBuffersTest, FullPoolKeepsTheLargerBuffer) {
  for (size_t i = 0; i < kKeptTexts; ++i) TextBuffers::Instance().GiveBack(WithCapacity(1024));
  // Exactly the largest kept size, which no other case's buffers have.
  std::string large = WithCapacity(kKeptTextCapacity);
  ASSERT_EQ(large.capacity(), kKeptTextCapacity);
  const char* bytes = large.data();
  TextBuffers::Instance().GiveBack(std::move(large));
  EXPECT_EQ(TextBuffers::Instance().Take(kKeptTextCapacity).data(), bytes);
}

TEST(TextBuffersTest, TakesTheSmallestBufferThatIsLargeEnough) {
  std::string small = WithCapacity(kKeptTextCapacity - 2);
  std::string large = WithCapacity(kKeptTextCapacity);
  const char* small_bytes = small.data();
  const char* large_bytes = large.data();
  TextBuffers::Instance().GiveBack(std::move(large));
  TextBuffers::Instance().GiveBack(std::move(small));
  EXPECT_EQ(TextBuffers::Instance().Take(kKeptTextCapacity - 3).data(), small_bytes);
  EXPECT_EQ(TextBuffers::Instance().TakeLargest().data(), large_bytes);
}

}  // namespace
}  // namespace ipc
