#include "util/worker_thread.hpp"

#include <sched.h>

#include <memory>
#include <system_error>

namespace tonecap {

struct WorkerThread::Start {
  std::function<void()> body;
  cpu_set_t cores;       // the creator's set, taken back at the start
  bool elsewhere = false;  // started away from the creator's core
};

void* WorkerThread::run(void* start) noexcept {
  std::unique_ptr<Start> s(static_cast<Start*>(start));
  if (s->elsewhere) ::sched_setaffinity(0, sizeof s->cores, &s->cores);
  s->body();
  return nullptr;
}

WorkerThread::WorkerThread(std::function<void()> body) {
  auto start = std::make_unique<Start>();
  start->body = std::move(body);
  pthread_attr_t attr;
  if (int e = ::pthread_attr_init(&attr)) throw std::system_error(e, std::generic_category(), "thread");
  if (::sched_getaffinity(0, sizeof start->cores, &start->cores) == 0) {
    cpu_set_t others = start->cores;
    const int here = ::sched_getcpu();
    if (here >= 0 && here < CPU_SETSIZE) CPU_CLR(here, &others);
    start->elsewhere = CPU_COUNT(&others) > 0 && ::pthread_attr_setaffinity_np(&attr, sizeof others, &others) == 0;
  }
  int e = ::pthread_create(&thread_, &attr, &WorkerThread::run, start.get());
  if (e != 0 && start->elsewhere) {  // the other cores may have gone offline
    start->elsewhere = false;
    ::pthread_attr_destroy(&attr);
    ::pthread_attr_init(&attr);
    e = ::pthread_create(&thread_, &attr, &WorkerThread::run, start.get());
  }
  ::pthread_attr_destroy(&attr);
  if (e != 0) throw std::system_error(e, std::generic_category(), "thread");
  start.release();  // the thread owns it now
}

WorkerThread::~WorkerThread() { ::pthread_join(thread_, nullptr); }

}  // namespace tonecap
