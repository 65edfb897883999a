/*
 * Checks the diagnostic helpers: the global flags, a timer whose result is kept per thread, the
 * print overloads and fixed-point formatting. Printed text is collected by running a callback
 * while stdout is captured, then compared byte for byte.
 */
#include "numeric/diagnostics.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <thread>
#include <vector>

namespace vorn {
namespace {

std::string captured_stdout(const std::function<void()>& write) {
  testing::internal::CaptureStdout();
  write();
  return testing::internal::GetCapturedStdout();
}

TEST(Flags, ValuesAtLoad) {
  EXPECT_FALSE(verbose);
  EXPECT_TRUE(timing);
}

TEST(Timer, MeasuresSecondsPerThread) {
  start_timer();
  std::this_thread::sleep_for(std::chrono::milliseconds(5));
  const double measured = stop_timer();
  // stop_timer both returns the seconds and leaves them in duration, so the two must be identical.
  EXPECT_EQ(measured, duration);
  EXPECT_GE(measured, 0.005);
  // The upper bound is loose because a busy machine may oversleep.
  EXPECT_LT(measured, 5.0);
  EXPECT_EQ(
      measured,
      std::chrono::duration_cast<std::chrono::nanoseconds>(end_time - start_time).count() / 1e9);

  // The -1.0 start proves that the lambda ran: the new thread must see its own duration of 0, and
  // join makes the result ready to read.
  double other_thread_duration = -1.0;
  std::thread([&] { other_thread_duration = duration; }).join();
  EXPECT_EQ(other_thread_duration, 0.0);
  EXPECT_EQ(duration, measured);
}

TEST(Print, WritesEachOverload) {
  struct Case {
    std::function<void()> write;
    std::string expected;
  };
  // A blank follows every element, the last included. An empty row is a bare newline, while an
  // empty outer vector prints nothing. Doubles show six significant digits, so 1234567.0 becomes
  // 1.23457e+06.
  const std::vector<Case> cases = {
      {[] { print(std::vector<int>{}); }, "\n"},
      {[] {
         print(std::vector<int>{1, -2, 3});
       },
       "1 -2 3 \n"},
      {[] {
         print(std::vector<double>{0.5, 1.0 / 3.0, 1e-7});
       },
       "0.5 0.333333 1e-07 \n"},
      {[] { print(std::vector<std::vector<int>>{}); }, ""},
      {[] {
         print(std::vector<std::vector<int>>{{1, 2}, {}, {3}});
       },
       "1 2 \n\n3 \n"},
      {[] { print(std::vector<std::vector<double>>{}); }, ""},
      {[] {
         print(std::vector<std::vector<double>>{{2.5, 1234567.0}});
       },
       "2.5 1.23457e+06 \n"},
      {[] { print(7); }, "7\n"},
      {[] { print(3.14159265); }, "3.14159\n"},
      {[] { print(std::string("H_b changed")); }, "H_b changed\n"},
      {[] { print_node(42); }, "Node 42\n"},
  };
  for (std::size_t i = 0; i < cases.size(); ++i) {
    EXPECT_EQ(captured_stdout(cases[i].write), cases[i].expected) << "case " << i;
  }
}

// Six digits after the point, unlike print: -0.1234567 rounds to -0.123457, and 1e20 is written
// out without an exponent.
TEST(FormatFixed, UsesSixDecimals) {
  EXPECT_EQ(format_fixed(1.5), "1.500000");
  EXPECT_EQ(format_fixed(-0.1234567), "-0.123457");
  EXPECT_EQ(format_fixed(1e20), "100000000000000000000.000000");
  EXPECT_EQ(format_fixed(std::numeric_limits<double>::infinity()), "inf");
  EXPECT_EQ(format_fixed(std::nan("")), "nan");
}

}  // namespace
}  // namespace vorn
