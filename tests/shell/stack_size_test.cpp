// Linux only: reads the stack size the thread really got.
#include <gtest/gtest.h>
#include <pthread.h>

#include "shell/app/thread_with_stack.hpp"

namespace vantrel::shell {
namespace {

TEST(ThreadWithStack, TheThreadHasTheRequestedStack) {
    std::size_t stack = 0;
    run_on_thread_with_stack("config-builder", CONFIG_THREAD_STACK_BYTES, [&stack] {
        pthread_attr_t attributes;
        ASSERT_EQ(pthread_getattr_np(pthread_self(), &attributes), 0);
        ASSERT_EQ(pthread_attr_getstacksize(&attributes, &stack), 0);
        pthread_attr_destroy(&attributes);
    });
    EXPECT_EQ(stack, std::size_t{8388608});
}

}  // namespace
}  // namespace vantrel::shell
