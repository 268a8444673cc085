// Threads with a stack size and a priority of their own.
#include "os/threads.h"

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <mutex>

#include <pthread.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include "os/layer.h"

namespace tolvan::os {

struct Thread::State {
    std::function<void()> body;
    pthread_t handle{};
    std::mutex m;
    std::condition_variable cv;
    pid_t tid = 0;  // host thread id, known once the thread runs
    int priorityClass = 2;
    int level = 0;
};

namespace {
void* threadEntry(void* arg) {
    // The heap-allocated pointer carries shared ownership through the void* argument. This thread
    // frees it; start() does so only when no thread was created.
    std::shared_ptr<Thread::State> st(std::move(*static_cast<std::shared_ptr<Thread::State>*>(arg)));
    delete static_cast<std::shared_ptr<Thread::State>*>(arg);
    {
        std::lock_guard g(st->m);
        st->tid = pid_t(::syscall(SYS_gettid));
    }
    st->cv.notify_all();
    // Moved to a local, so that what the body captured is released when the thread ends, not when
    // the Thread object lets go of the state.
    std::function<void()> body = std::move(st->body);
    body();
    return nullptr;
}

// The calling thread's standing: class (1 idle, 2 regular) and level.
int callerRank() {
    int cls = ::sched_getscheduler(0) == SCHED_IDLE ? 1 : 2;
    return cls * 32 + threadLevel();
}
constexpr size_t kLimitedStackBytes = size_t(1) << 20;

bool underAddressSpaceLimit() {
    struct rlimit rl;
    return ::getrlimit(RLIMIT_AS, &rl) == 0 && rl.rlim_cur != RLIM_INFINITY;
}

}  // namespace

Thread::~Thread() {
    if (joinable_) join();
}

int Thread::start(std::function<void()> body, size_t stackBytes) {
    if (joinable_) return kInvalidParameter;
    auto st = std::make_shared<State>();
    st->body = std::move(body);
    st->priorityClass = ::sched_getscheduler(0) == SCHED_IDLE ? 1 : 2;
    st->level = threadLevel();
    // No size named: the system's default (RLIMIT_STACK), but under an
    // address-space limit 1 MiB, ample for the workers, so that their
    // stacks (8 MiB each by default) do not take the room the limit leaves.
    if (stackBytes == 0 && underAddressSpaceLimit()) stackBytes = kLimitedStackBytes;
#if defined(__SANITIZE_ADDRESS__)
    stackBytes *= 4;  // the sanitizer's red zones make every frame larger
#endif
    size_t minimum = size_t(PTHREAD_STACK_MIN);
    size_t page = size_t(::sysconf(_SC_PAGESIZE));
    size_t stack = (std::max(stackBytes, minimum) + page - 1) / page * page;
    pthread_attr_t attr;
    if (::pthread_attr_init(&attr) != 0) return 8;
    int rc = stackBytes == 0 ? 0 : ::pthread_attr_setstacksize(&attr, stack);
    auto* arg = new std::shared_ptr<State>(st);
    if (rc == 0) rc = sys().threadCreate(&st->handle, &attr, threadEntry, arg);
    ::pthread_attr_destroy(&attr);
    if (rc != 0) {
        delete arg;
        return rc == EAGAIN ? 164 : rc == ENOMEM ? 8 : codeOf(rc);
    }
    std::unique_lock lock(st->m);
    st->cv.wait(lock, [&] { return st->tid != 0; });
    lock.unlock();
    state_ = std::move(st);
    joinable_ = true;
    return kOk;
}

void Thread::join() {
    if (!joinable_) return;
    ::pthread_join(state_->handle, nullptr);
    joinable_ = false;
}

void Thread::detach() {
    if (!joinable_) return;
    ::pthread_detach(state_->handle);
    joinable_ = false;
}

int Thread::setPriority(int priorityClass, int delta) {
    if (!state_) return kInvalidParameter;
    if (priorityClass < 0 || priorityClass > 4) return kInvalidParameter;
    State& st = *state_;
    if (priorityClass != 0) {
        struct sched_param sp {};
        int policy = priorityClass == 1 ? SCHED_IDLE : SCHED_OTHER;
        if (int rc = ::pthread_setschedparam(st.handle, policy, &sp); rc != 0) return codeOf(rc);
        st.priorityClass = priorityClass == 1 ? 1 : 2;
    }
    st.level = std::clamp(st.level + delta, 0, 31);
    // The nice value follows the standing relative to the caller.
    errno = 0;
    int callerNice = ::getpriority(PRIO_PROCESS, id_t(::syscall(SYS_gettid)));
    if (errno == 0) {
        int rank = st.priorityClass * 32 + st.level, mine = callerRank();
        int nice = std::clamp(callerNice + (rank > mine ? -1 : rank < mine ? 1 : 0), -20, 19);
        ::setpriority(PRIO_PROCESS, id_t(st.tid), nice);  // best effort
    }
    return kOk;
}

int Thread::priorityClass() const { return state_ ? state_->priorityClass : 0; }
int Thread::priorityLevel() const { return state_ ? state_->level : 0; }

int Thread::niceValue() const {
    if (!state_) return 0;
    errno = 0;
    int n = ::getpriority(PRIO_PROCESS, id_t(state_->tid));
    return errno == 0 ? n : 0;
}

}  // namespace tolvan::os
