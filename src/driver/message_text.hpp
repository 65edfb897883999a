#pragma once
// Caller-supplied text placed inside an exception message. The binding layer
// turns a message into a Python str by decoding it as UTF-8 up to its first
// NUL byte: other bytes would replace the message with a decoding error, and a
// NUL would cut it short.

#include <string>
#include <string_view>

namespace vorn {

// `text` unchanged when it is valid UTF-8 without NUL bytes; otherwise every
// byte outside printable ASCII written as \xNN.
std::string message_safe(std::string_view text);

}  // namespace vorn
