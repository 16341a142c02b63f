/*
 * Runs a task on a new POSIX thread with a chosen stack size and blocks until it finishes, so the
 * call behaves like a plain function call with a larger stack. Each failure to set up, start or
 * join the thread ends the process through fatal_error.
 */
#include "shell/app/thread_with_stack.hpp"

#include <pthread.h>

#include <cstring>
#include <string>

#include "shell/app/fatal.hpp"

namespace vantrel::shell {

namespace {

// Lives on the caller's stack; this holds because the caller joins the thread before returning.
struct ThreadTask {
    std::string name;
    const std::function<void()>* task;
};

void* run_task(void* argument) {
    auto* job = static_cast<ThreadTask*>(argument);
    install_fatal_handlers();
    set_thread_label(job->name);
    // The kernel keeps at most 15 characters of a thread name.
    pthread_setname_np(pthread_self(), job->name.substr(0, 15).c_str());
    (*job->task)();
    return nullptr;
}

// Reports the requested stack size with the error text.
[[noreturn]] void fail(std::size_t stack_bytes, int code) {
    fatal_error(thread_creation_error(stack_bytes, std::strerror(code)));
}

}  // namespace

void run_on_thread_with_stack(std::string_view name, std::size_t stack_bytes,
                              const std::function<void()>& task) {
    pthread_attr_t attributes;
    if (int code = pthread_attr_init(&attributes); code != 0) {
        fail(stack_bytes, code);
    }
    if (int code = pthread_attr_setstacksize(&attributes, stack_bytes); code != 0) {
        fail(stack_bytes, code);
    }
    ThreadTask job{std::string(name), &task};
    pthread_t thread;
    const int created = pthread_create(&thread, &attributes, run_task, &job);
    // Destroying the attributes once pthread_create has returned does not affect the running
    // thread.
    pthread_attr_destroy(&attributes);
    if (created != 0) {
        fail(stack_bytes, created);
    }
    if (int code = pthread_join(thread, nullptr); code != 0) {
        fatal_error("unable to wait for thread " + job.name + ": " + std::strerror(code));
    }
}

}  // namespace vantrel::shell
