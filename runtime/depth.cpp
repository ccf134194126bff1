#include "runtime/depth.h"

#include <pthread.h>
#include <sys/resource.h>

#include <algorithm>

#include "platform/virtual_memory.h"
#include "runtime/cycles.h"
#include "runtime/error.h"
#include "runtime/fatal.h"

namespace zub::depth {
namespace {

// The main thread's stack as the system sets it, so code run there (tests, start-up) is guarded.
size_t main_stack_size() {
    rlimit limit{};
    if (getrlimit(RLIMIT_STACK, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return size_t{8} << 20;
    return static_cast<size_t>(limit.rlim_cur);
}

size_t usable_of(size_t size) { return size > 2 * kReserve ? size - kReserve : size / 2; }

const char* limit_below(size_t size) {
    const auto* here = static_cast<const char*>(__builtin_frame_address(0));
    return here - usable_of(size);
}

// Under an address-space limit the stack takes this share of it, between these bounds: the whole
// stack is reserved when the thread starts, and the heap needs the rest.
constexpr size_t kStackShare = 8;
constexpr size_t kMinStack = size_t{8} << 20;
constexpr size_t kLeastStack = size_t{1} << 20;  // the last try when the system refuses more

size_t evaluator_stack_size() {
    const size_t limit = platform::address_space_limit();
    if (limit == 0) return kEvaluatorStack;
    return std::clamp(limit / kStackShare, std::min(kMinStack, kEvaluatorStack), kEvaluatorStack);
}

struct Job {
    int (*fn)(void*);
    void* arg;
    size_t stack;
    int result;
};

void* thread_main(void* data) {
    auto* job = static_cast<Job*>(data);
    enter_thread(job->stack);
    fatal::use_signal_stack();
    job->result = job->fn(job->arg);
    return nullptr;
}

}  // namespace

const char* g_limit = limit_below(main_stack_size());
size_t g_usable = usable_of(main_stack_size());

void enter_thread(size_t size) {
    g_limit = limit_below(size);
    g_usable = usable_of(size);
}

void overflow() {
    cycles::reset();
    error::fire(ErrorId::stack_overflow);
}

int run_on_evaluator_thread(int (*fn)(void*), void* arg) {
    Job job{fn, arg, evaluator_stack_size(), 0};
    pthread_t thread;
    const char* saved = g_limit;
    for (;;) {
        pthread_attr_t attr;
        pthread_attr_init(&attr);
        pthread_attr_setstacksize(&attr, job.stack);
        const int failed = pthread_create(&thread, &attr, thread_main, &job);
        pthread_attr_destroy(&attr);
        if (!failed) break;
        // The stack is reserved whole: when the system refuses it, a smaller one still runs.
        if (job.stack <= kLeastStack) fatal::raise(fatal::Code::out_of_memory);
        job.stack = std::max(job.stack / 2, kLeastStack);
    }
    pthread_join(thread, nullptr);
    g_limit = saved;
    return job.result;
}

}  // namespace zub::depth
