// What the window does for the person before and around the page: which
// permissions the page gets, where the window may lie, and what a failed
// start says.
#include <gtest/gtest.h>

#include <cstdio>
#include <set>
#include <string>
#include <vector>

#include "shell/access/media_permission.hpp"
#include "shell/app/start_failure.hpp"
#include "shell/host/window_placement.hpp"

namespace vantrel::shell {
namespace {

// The own origin is given as scheme, host and port; a page matches only if all three agree, so
// plain http or port 8443 on the same host is denied.
const Origin OWN{"https", "interview.kestrova.example", 443};

// decide_permission takes the kind, whether the request comes from the top frame, the frame's
// address, the own origin and the consent so far. Only camera, microphone and display capture
// asked for by the own origin's top frame can reach the person. Anything else is denied outright,
// including about:blank, an empty address and other kinds.
TEST(MediaPermission, OnlyTheOwnTopFrameIsAskedAndOnlyForMedia) {
    struct Case {
        PermissionKind kind;
        bool top_frame;
        const char* url;
        PermissionDecision unanswered;
    };
    const std::vector<Case> cases = {
        {PermissionKind::camera, true, "https://interview.kestrova.example/room/7",
         PermissionDecision::ask_person},
        {PermissionKind::microphone, true, "https://interview.kestrova.example/",
         PermissionDecision::ask_person},
        {PermissionKind::display_capture, true, "https://interview.kestrova.example/",
         PermissionDecision::ask_person},
        // Another frame, even of the own origin, is never asked for.
        {PermissionKind::camera, false, "https://interview.kestrova.example/",
         PermissionDecision::deny},
        {PermissionKind::camera, true, "https://other.example/", PermissionDecision::deny},
        {PermissionKind::camera, true, "http://interview.kestrova.example/",
         PermissionDecision::deny},
        {PermissionKind::microphone, true, "https://interview.kestrova.example:8443/",
         PermissionDecision::deny},
        {PermissionKind::camera, true, "about:blank", PermissionDecision::deny},
        {PermissionKind::camera, true, "", PermissionDecision::deny},
        {PermissionKind::other, true, "https://interview.kestrova.example/",
         PermissionDecision::deny},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.url) + (c.top_frame ? " top" : " frame"));
        // MediaConsent{} means no answer yet; MediaConsent{true} and MediaConsent{false} stand for
        // a yes and a no already given.
        EXPECT_EQ(decide_permission(c.kind, c.top_frame, c.url, OWN, MediaConsent{}), c.unanswered);
        // Once answered, the answer stands for what may be asked; the rest
        // stays denied whatever the person said.
        const bool askable = c.unanswered == PermissionDecision::ask_person;
        EXPECT_EQ(decide_permission(c.kind, c.top_frame, c.url, OWN, MediaConsent{true}),
                  askable ? PermissionDecision::allow : PermissionDecision::deny);
        EXPECT_EQ(decide_permission(c.kind, c.top_frame, c.url, OWN, MediaConsent{false}),
                  PermissionDecision::deny);
    }
}

TEST(MediaPermission, AYesOrANoStandsForTheRunAClosedQuestionDeniesOnlyTheWaitingRequests) {
    using enum ConsentAnswer;
    // take_consent_answer stores the person's answer in consent and returns whether the waiting
    // requests are allowed. A closed question denies them but stores nothing, so the next request
    // asks again. For closed, then no: the first answer gives false and leaves consent open, the
    // second gives false and stores the no, and the next request is denied.
    struct Case {
        const char* name;
        std::vector<ConsentAnswer> answers;  // one per question put, in order
        std::vector<bool> allowed;           // what the waiting requests got each time
        PermissionDecision next;             // the next request for the camera
    };
    const std::vector<Case> cases{
        {"yes", {yes}, {true}, PermissionDecision::allow},
        {"no", {no}, {false}, PermissionDecision::deny},
        {"closed: asked again", {closed}, {false}, PermissionDecision::ask_person},
        {"closed twice, then yes",
         {closed, closed, yes},
         {false, false, true},
         PermissionDecision::allow},
        {"closed, then no", {closed, no}, {false, false}, PermissionDecision::deny},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MediaConsent consent;
        std::vector<bool> allowed;
        for (const ConsentAnswer answer : c.answers) {
            // In every case only the last answer may stand, so each question put in the loop must
            // still find no standing answer.
            ASSERT_EQ(decide_permission(PermissionKind::camera, true,
                                        "https://interview.kestrova.example/", OWN, consent),
                      PermissionDecision::ask_person)
                << "a question was put after an answer that stands";
            allowed.push_back(take_consent_answer(consent, answer));
        }
        EXPECT_EQ(allowed, c.allowed);
        EXPECT_EQ(decide_permission(PermissionKind::camera, true,
                                    "https://interview.kestrova.example/", OWN, consent),
                  c.next);
    }
}

TEST(MediaPermission, TheQuestionNamesThePagesOrigin) {
    const std::string question = media_permission_question({"http", "localhost", 3000});
    EXPECT_NE(question.find("http://localhost:3000 "), std::string::npos) << question;
}

// fit_into_work_area cuts a PixelRect of x, y, width and height down to the work area's size, then
// moves it to lie inside. Off the right: 1000 + 1280 passes 1920, so x becomes 1920 - 1280 = 640.
// On the second monitor the window is first cut to 1024 x 768, then moved to the area's corner at
// 1920, 0. An empty area yields an empty rectangle.
TEST(WindowPlacement, TheWindowIsCutAndMovedIntoTheWorkArea) {
    struct Case {
        const char* what;
        PixelRect window;
        PixelRect work_area;
        PixelRect fitted;
    };
    const std::vector<Case> cases = {
        {"fits: left alone", {100, 50, 1280, 800}, {0, 0, 1920, 1040}, {100, 50, 1280, 800}},
        {"150 %: 1920 x 1200 on a 1080-line screen",
         {0, 0, 1934, 1255},
         {0, 0, 1920, 1032},
         {0, 0, 1920, 1032}},
        {"too tall: cut, and moved up to the top",
         {10, 200, 1294, 1060},
         {0, 0, 1920, 1020},
         {10, 0, 1294, 1020}},
        {"hanging off the right: moved in",
         {1000, 100, 1280, 800},
         {0, 0, 1920, 1040},
         {640, 100, 1280, 800}},
        {"above and left of the area: moved in",
         {-50, -20, 800, 600},
         {0, 40, 1024, 728},
         {0, 40, 800, 600}},
        {"a second monitor to the right",
         {1900, 10, 1280, 800},
         {1920, 0, 1024, 768},
         {1920, 0, 1024, 768}},
        {"an empty work area", {10, 10, 300, 200}, {0, 0, 0, 0}, {0, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const PixelRect got = fit_into_work_area(c.window, c.work_area);
        EXPECT_EQ(got, c.fitted) << got.x << "," << got.y << " " << got.width << "x" << got.height;
    }
}

// Each failure maps to its own exit status from 2 to 8, and to a message with a fixed title. The
// message text starts with a fixed sentence and carries the details and log location passed in.
TEST(StartFailure, EachFailureHasItsOwnStatusAndPlainWords) {
    const std::vector<StartFailure> failures = {StartFailure::engine_missing,
                                                StartFailure::engine_failed,
                                                StartFailure::page_process_ended};
    std::set<int> statuses;
    for (StartFailure failure : failures) {
        const int status = start_failure_exit_status(failure);
        // Not 0 (a normal end), 1 (a failed loop), 9 or 134 (fail-fast).
        EXPECT_TRUE(status > 1 && status < 9) << status;
        statuses.insert(status);
        const StartFailureMessage message =
            start_failure_message(failure, "error 0x80070002", "/home/ann/.local/state/log");
        EXPECT_EQ(message.title, "Kestrova");
        EXPECT_EQ(message.text.rfind("Kestrova cannot start", 0), 0u) << message.text;
        EXPECT_NE(message.text.find("Details: error 0x80070002"), std::string::npos);
        EXPECT_NE(message.text.find("/home/ann/.local/state/log"), std::string::npos);
    }
    EXPECT_EQ(statuses.size(), failures.size());
    // With empty details the text has no Details line, and the missing-engine text carries an
    // address where the engine can be got.
    EXPECT_NE(start_failure_message(StartFailure::engine_missing, "", {})
                  .text.find("https://developer.microsoft.com/microsoft-edge/webview2/"),
              std::string::npos);
    EXPECT_EQ(start_failure_message(StartFailure::engine_failed, "", {}).text.find("Details"),
              std::string::npos);
}

#ifndef _WIN32  // death tests fork
TEST(StartFailureDeathTest, TheMessageIsShownThenTheProgramEndsWithItsStatus) {
    // end_with_start_failure hands the message to the given show function, then ends the process
    // with the failure's status; EXPECT_EXIT runs it in a child and matches the line the show
    // function wrote to stderr.
    EXPECT_EXIT(
        end_with_start_failure(StartFailure::page_process_ended, "crashed", {},
                               [](const StartFailureMessage& message) {
                                   std::fprintf(stderr, "shown: %s\n", message.title.c_str());
                               }),
        ::testing::ExitedWithCode(start_failure_exit_status(StartFailure::page_process_ended)),
        "shown: Kestrova");
}
#endif

}  // namespace
}  // namespace vantrel::shell
