#pragma once
// A thread for work that should start at once, joined when destroyed.
//
// Linux queues a new thread on the core of the thread that creates it. On
// some machines (virtual ones among them) it waits there, often for
// milliseconds, until the load balancer moves it, while its creator keeps
// that core busy: a run over an archive that takes 30 ms lost up to 3 ms of
// its second core so. A WorkerThread is therefore started on another core of
// the creator's set and takes the whole set back as soon as it runs.
#include <pthread.h>

#include <functional>

namespace tonecap {

class WorkerThread {
public:
  // Starts `body` on a new thread; throws std::system_error when no thread
  // can be made, as std::thread does. An exception that leaves `body` ends
  // the program, as with std::thread.
  explicit WorkerThread(std::function<void()> body);
  ~WorkerThread();  // joins
  WorkerThread(const WorkerThread&) = delete;
  WorkerThread& operator=(const WorkerThread&) = delete;

private:
  struct Start;
  static void* run(void* start) noexcept;
  pthread_t thread_;
};

}  // namespace tonecap
