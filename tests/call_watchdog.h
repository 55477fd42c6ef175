// Names a call that does not return, for the sweeps that call every public function: a thread
// looks ten times a second (so that the end of a sweep is not kept waiting) and, once `seconds`
// pass without the count of finished calls moving, runs `onHang`, which ends the process.
#pragma once

#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <thread>

class CallWatchdog {
 public:
  CallWatchdog(const std::atomic<uint64_t>& callsMade, int seconds, void (*onHang)())
      : callsMade_(callsMade), tenthsAllowed_(seconds * 10), onHang_(onHang), thread_([this] { Watch(); }) {}
  ~CallWatchdog() {
    done_ = true;
    thread_.join();
  }
  CallWatchdog(const CallWatchdog&) = delete;
  CallWatchdog& operator=(const CallWatchdog&) = delete;

 private:
  void Watch() {
    uint64_t last = callsMade_.load();
    for (int tenths = 1; !done_; ++tenths) {
      usleep(100000);
      if (tenths % tenthsAllowed_ != 0) continue;
      const uint64_t now = callsMade_.load();
      if (now == last) onHang_();
      last = now;
    }
  }

  const std::atomic<uint64_t>& callsMade_;
  const int tenthsAllowed_;
  void (*const onHang_)();
  std::atomic<bool> done_{false};
  std::thread thread_;  // Last: it starts once the rest is made.
};
