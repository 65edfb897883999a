/*
 * Holds the diagnostic switches and timing scratch, and prints scalars, vectors and nested vectors
 * to standard output. The vector overloads share two templates that put a space after each value
 * and a newline after each row.
 */
#include "numeric/diagnostics.hpp"

#include <cstdio>
#include <iostream>

namespace vorn {

// Neither flag is atomic, so change them only while no other thread reads them.
bool verbose = false;
bool timing = true;

thread_local constinit WallClock::time_point start_time;
thread_local constinit WallClock::time_point end_time;
thread_local constinit double duration = 0.0;

// Needs an earlier start_timer() on the same thread; otherwise start_time is still the clock's
// epoch.
double stop_timer() {
  end_time = WallClock::now();
  duration =
      static_cast<double>(
          std::chrono::duration_cast<std::chrono::nanoseconds>(end_time - start_time).count()) /
      1e9;
  return duration;
}

namespace {

// Leaves flushing to the callers, so nested rows are flushed once at the end.
template <typename Value>
void write_row(const std::vector<Value>& values) {
  for (const Value& value : values) {
    std::cout << value << ' ';
  }
  std::cout << '\n';
}

template <typename Value>
void write_rows(const std::vector<std::vector<Value>>& rows) {
  for (const auto& row : rows) {
    write_row(row);
  }
  std::cout << std::flush;
}

}  // namespace

void print(std::vector<std::vector<int>> rows) { write_rows(rows); }
void print(std::vector<std::vector<double>> rows) { write_rows(rows); }

void print(std::vector<int> values) {
  write_row(values);
  std::cout << std::flush;
}

void print(std::vector<double> values) {
  write_row(values);
  std::cout << std::flush;
}

void print(int value) { std::cout << value << std::endl; }
void print(double value) { std::cout << value << std::endl; }
void print(std::string text) { std::cout << text << std::endl; }

void print_node(std::size_t node) {
  std::printf("Node %zu\n", node);
  std::fflush(stdout);
}

// The first call only measures: 1.5 gives "1.500000", length 8. The count omits the terminator,
// hence size() + 1 below.
std::string format_fixed(double value) {
  const int length = std::snprintf(nullptr, 0, "%f", value);
  std::string text(static_cast<std::size_t>(length), '\0');
  std::snprintf(text.data(), text.size() + 1, "%f", value);
  return text;
}

}  // namespace vorn
