#include "driver/progress.hpp"

#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cinttypes>
#include <cstdio>

namespace vorn {
namespace {

constexpr auto kPeriod = std::chrono::milliseconds(100);

// Standard error is unbuffered at this level: one write per update, resumed
// only if a signal or a short write cuts it.
void write_to_stderr(std::string_view text) {
  while (!text.empty()) {
    const ssize_t written = ::write(STDERR_FILENO, text.data(), text.size());
    if (written < 0) {
      if (errno == EINTR) continue;
      return;  // nowhere to report a broken standard error
    }
    text.remove_prefix(static_cast<std::size_t>(written));
  }
}

void draw(std::string_view label, std::int64_t done, std::int64_t total) {
  write_to_stderr(progress_line(label, done, total));
}

void display_phase(std::string_view label, const std::atomic<std::int64_t>& counter,
                   std::int64_t total, const std::atomic<bool>& finished) {
  draw(label, 0, total);
  std::int64_t shown = -1;
  while (true) {
    std::this_thread::sleep_for(kPeriod);  // resumes after a signal
    const std::int64_t count = counter.load();
    if (count != shown) draw(label, count, total);
    shown = count;
    if (count >= total || finished.load()) break;
  }
  draw(label, total, total);
  write_to_stderr("\n");
}

}  // namespace

std::string progress_line(std::string_view label, std::int64_t done, std::int64_t total) {
  const auto percent = total > 0 ? static_cast<std::int64_t>(static_cast<double>(done) * 100.0 /
                                                             static_cast<double>(total))
                                 : std::int64_t{100};
  // Room for a short label and three 64-bit numbers at any width.
  char line[128];
  const int length =
      std::snprintf(line, sizeof line, "\r%-11.*s%6" PRId64 " / %6" PRId64 " [%3" PRId64 "%%]",
                    static_cast<int>(label.size()), label.data(), done, total, percent);
  return {line, static_cast<std::size_t>(length)};
}

void display_progress(const ProgressState& progress) {
  if (progress.warmup_total > 0) {
    display_phase("Warmup:", progress.warmup_done, progress.warmup_total, progress.done);
  }
  display_phase("Sampling:", progress.samples_done, progress.sample_total, progress.done);
}

ProgressDisplay::ProgressDisplay(ProgressState& progress, bool show) : progress_(progress) {
  if (show) thread_ = std::thread(display_progress, std::cref(progress_));
}

void ProgressDisplay::finish() {
  progress_.done.exchange(true);
  if (thread_.joinable()) thread_.join();
}

}  // namespace vorn
