/*
 * Checks which interpreter version strings python_version_mismatch accepts for a module built for
 * 3.13, where an empty optional means a match.
 */
#include "bindings/version_guard.hpp"

#include <gtest/gtest.h>

#include <string>

namespace vorn {
namespace {

TEST(VersionGuard, AcceptsEveryReleaseOfTheCompiledMinorVersion) {
  for (const char* runtime :
       {"3.13.0 (main, Oct  7 2024, 05:02:14) [GCC 13.2.0]", "3.13.9", "3.13", "3.13.1rc1+"}) {
    EXPECT_FALSE(python_version_mismatch("3.13", runtime).has_value()) << runtime;
  }
}

// 3.130.0 and 3.131 begin with the text 3.13, so a bare prefix comparison would let them through.
// The message repeats the runtime string whole, even an empty one.
TEST(VersionGuard, RefusesOtherVersionsWithTheImportMessage) {
  for (const std::string runtime :
       {"3.12.7 (main) [GCC]", "3.130.0", "3.131", "3.1", "", "4.13.0"}) {
    const auto message = python_version_mismatch("3.13", runtime);
    ASSERT_TRUE(message.has_value()) << runtime;
    EXPECT_EQ(*message,
              "Python version mismatch: module was compiled for Python 3.13, but the interpreter "
              "version is incompatible: " +
                  runtime + ".");
  }
}

}  // namespace
}  // namespace vorn
