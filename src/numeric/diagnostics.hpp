#pragma once
// Process-wide switches, the per-thread timing scratch and the diagnostic
// printing to standard output.

#include <chrono>
#include <cstddef>
#include <string>
#include <vector>

namespace vorn {

// false at load: when set, the sampler writes diagnostic text to standard output.
extern bool verbose;
// true at load: when set, the partition update times its term computations.
extern bool timing;

using WallClock = std::chrono::system_clock;
// constinit: no dynamic initialisation, so other files reach them directly
// instead of through a per-access initialisation wrapper.
extern thread_local constinit WallClock::time_point start_time;
extern thread_local constinit WallClock::time_point end_time;
extern thread_local constinit double duration;  // seconds

// Timing convention: start_time before a step, then stop_timer() after it,
// which sets end_time and duration and returns duration.
inline void start_timer() { start_time = WallClock::now(); }
double stop_timer();

// Timed windows over the timing scratch, one after another: close() adds the
// time since the window opened to an accumulator and opens the next window at
// the same clock reading; open() restarts the window after untimed work. Reads
// no clock while the timing flag is clear.
class TimedWindows {
 public:
  TimedWindows() : on_(timing) { open(); }
  void open() {
    if (on_) start_timer();
  }
  void close(double& accumulator) {
    if (!on_) return;
    accumulator += stop_timer();
    start_time = end_time;
  }

 private:
  bool on_;
};

void print(std::vector<std::vector<int>> rows);
void print(std::vector<std::vector<double>> rows);
void print(std::vector<int> values);
void print(std::vector<double> values);
void print(int value);
void print(double value);
void print(std::string text);
void print_node(std::size_t node);

// "%f" rendering used inside diagnostic lines.
std::string format_fixed(double value);

}  // namespace vorn
