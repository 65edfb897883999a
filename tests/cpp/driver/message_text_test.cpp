#include "driver/message_text.hpp"

#include <gtest/gtest.h>

#include <string>

namespace vorn {
namespace {

TEST(MessageSafe, KeepsValidUtf8AndEscapesEverythingElse) {
  using namespace std::string_literals;
  const struct {
    std::string text;
    std::string expected;
  } cases[] = {
      {"vorn", "vorn"},
      {"", ""},
      {"\xef\xbd\x96orn", "\xef\xbd\x96orn"},        // full-width v: valid, kept
      {"\xf0\x9f\x98\x80", "\xf0\x9f\x98\x80"},      // four-byte sequence
      {"vorn\xff", "vorn\\xff"},                     // invalid lead byte
      {"\xc3", "\\xc3"},                             // truncated sequence
      {"\xc0\xaf", "\\xc0\\xaf"},                    // overlong form
      {"\xed\xa0\x80", "\\xed\\xa0\\x80"},           // surrogate
      {"\xf4\x90\x80\x80", "\\xf4\\x90\\x80\\x80"},  // above U+10FFFF
      {"vorn\0x"s, "vorn\\x00x"},                    // NUL would cut the message
      {"\xe9t\xe9\n", "\\xe9t\\xe9\\x0a"},           // once escaping, controls too
  };
  for (const auto& [text, expected] : cases) {
    EXPECT_EQ(message_safe(text), expected);
  }
}

}  // namespace
}  // namespace vorn
