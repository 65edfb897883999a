#pragma once
// The interpreter lock, released for a native run. Once the interpreter has
// begun to exit, a thread that takes the lock again is ended by an unwinding
// that C++ turns into an abort of the whole process; a fit still running in a
// daemon thread at exit therefore never takes it again, and waits for the
// process to end instead.

#include <Python.h>

#include <chrono>
#include <thread>

namespace vorn {

[[noreturn]] inline void wait_for_interpreter_exit() {
  for (;;) std::this_thread::sleep_for(std::chrono::hours(1));
}

// Call before taking the lock from a thread that runs without it.
inline void wait_if_interpreter_exits() {
  if (Py_IsFinalizing()) wait_for_interpreter_exit();
}

class ReleasedLock {
 public:
  ReleasedLock() : thread_state_(PyEval_SaveThread()) {}
  ~ReleasedLock() {
    wait_if_interpreter_exits();
    PyEval_RestoreThread(thread_state_);
  }
  ReleasedLock(const ReleasedLock&) = delete;
  ReleasedLock& operator=(const ReleasedLock&) = delete;

 private:
  PyThreadState* thread_state_;
};

}  // namespace vorn
