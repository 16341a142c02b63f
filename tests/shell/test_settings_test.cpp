// What a test may set in place of the person or the machine, and that a build
// without the test settings ignores it all.
#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "shell/app/test_settings.hpp"
#include "watch/test_settings.hpp"

namespace vantrel::shell {
namespace {

// Sets an environment variable for the life of the object and unsets it on destruction, whatever
// it held before. Copying is deleted so that only one object unsets it. The name is kept as a
// pointer and must outlive the object.
class Variable {
  public:
    Variable(const char* name, const char* value) : name_(name) { set(name, value); }
    ~Variable() { set(name_, nullptr); }
    Variable(const Variable&) = delete;
    Variable& operator=(const Variable&) = delete;

  private:
    // An empty value on Windows removes the variable, which reads as unset.
    static void set(const char* name, const char* value) {
#ifdef _WIN32
        ::_putenv_s(name, value == nullptr ? "" : value);
#else
        if (value == nullptr) {
            ::unsetenv(name);
        } else {
            ::setenv(name, value, 1);
        }
#endif
    }

    const char* name_;
};

// In a test build each reader is strict. The answer must be exactly allow or deny, and capture is
// on only for 1. The delay must be a plain decimal from 0 to 60000, otherwise it reads 0. The
// camera root must start with a slash, and spaces inside it are allowed. Without test settings
// every reader gives unset, false or 0.
TEST(TestSettings, TakenFromTheEnvironmentOnlyInATestBuild) {
    struct Case {
        const char* answer;
        std::optional<bool> expected;
        const char* capture;
        bool mock;
        const char* delay;
        int delay_ms;
        const char* camera;
        std::optional<std::string> camera_root;
    };
    const std::vector<Case> cases = {
        {"allow", true, "1", true, "2500", 2500, "/tmp/cameras", "/tmp/cameras"},
        {"deny", false, "0", false, "0", 0, "/", "/"},
        {nullptr, std::nullopt, nullptr, false, nullptr, 0, nullptr, std::nullopt},
        {"", std::nullopt, "", false, "", 0, "", std::nullopt},
        {"Allow", std::nullopt, "yes", false, "-5", 0, "tmp/cameras", std::nullopt},
        {"allow ", std::nullopt, "11", false, "12ms", 0, " /tmp", std::nullopt},
        {"yes", std::nullopt, "true", false, "60001", 0, "C:\\cameras", std::nullopt},
        {"deny\n", std::nullopt, " 1", false, "60000", 60000, "/a b/", "/a b/"},
    };
    for (const Case& c : cases) {
        // The four variables live in the loop body, so each one is unset again before the next
        // case.
        const Variable answer("VANTREL_TEST_PERMISSION_ANSWER", c.answer);
        const Variable capture("VANTREL_TEST_MOCK_CAPTURE", c.capture);
        const Variable delay("VANTREL_TEST_READY_DELAY_MS", c.delay);
        const Variable camera("VANTREL_TEST_CAMERA_ROOT", c.camera);
        // The label names all four values, so a failure shows which case it came from.
        const std::string label = std::string(c.answer ? c.answer : "(unset)") + " / " +
                                  (c.capture ? c.capture : "(unset)") + " / " +
                                  (c.delay ? c.delay : "(unset)") + " / " +
                                  (c.camera ? c.camera : "(unset)");
#if VANTREL_TEST_SETTINGS
        EXPECT_EQ(test_permission_answer(), c.expected) << label;
        EXPECT_EQ(test_mock_capture_devices(), c.mock) << label;
        EXPECT_EQ(test_ready_delay_ms(), c.delay_ms) << label;
        EXPECT_EQ(test_camera_root(), c.camera_root) << label;
#else
        EXPECT_EQ(test_permission_answer(), std::nullopt) << label;
        EXPECT_FALSE(test_mock_capture_devices()) << label;
        EXPECT_EQ(test_ready_delay_ms(), 0) << label;
        EXPECT_EQ(test_camera_root(), std::nullopt) << label;
#endif
    }
}

}  // namespace
}  // namespace vantrel::shell
