// Threads with a stack size and a priority of their own.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>

namespace tolvan::os {

// A thread with a stack size of its own (std::thread cannot set one).
// A started thread that is neither joined nor detached is joined on
// destruction.
class Thread {
  public:
    Thread() = default;
    ~Thread();
    Thread(const Thread&) = delete;
    Thread& operator=(const Thread&) = delete;

    // Starts the body on a stack of stackBytes (at least the system's
    // minimum; 0 is the system's default size). Returns 0, 8 (no memory), 164 (no more threads) or another
    // code.
    int start(std::function<void()> body, size_t stackBytes);
    void join();
    void detach();
    // Priority of this thread as setThreadPriority gives the calling one:
    // the class picks the policy, the delta moves the recorded level. The
    // thread's nice value is set one below the caller's when it ranks above
    // the caller (class, then level), one above when below: best effort, an
    // unprivileged process usually cannot lower it.
    int setPriority(int priorityClass, int delta);
    int priorityClass() const;
    int priorityLevel() const;
    int niceValue() const;  // the thread's nice value now

    struct State;

  private:
    std::shared_ptr<State> state_;
    bool joinable_ = false;
};

}  // namespace tolvan::os
