#pragma once

// What the stand-in web engine reads: the variables through which tests
// play the page and the engine, and the steps of an engine script.
//   VANTREL_STAND_IN_PAGE_MESSAGES names a file of messages, one a line:
//     the sending document's address, one space, and the text the bridge's
//     post function sends (token, id, one space, body); delivered once the
//     web view counts as started, in order, on the UI thread (with an
//     engine script, where its `messages` step says);
//   VANTREL_STAND_IN_SCRIPT_LOG names a file that receives every script the
//     bridge runs in the document, one a line: the id of the thread that ran
//     it, one space, the script;
//   VANTREL_STAND_IN_ENGINE_SCRIPT names a file of steps, one a line, that
//     the engine takes on the UI thread as if they happened to it:
//       started                        the web view counts as started here
//                                      (without this step: before the first)
//       messages                       the page messages above arrive
//       message ADDRESS POSTED         one such message, as a line of that
//                                      file
//       page-process-failed            the page's process ended
//       page-unresponsive              one report that the page's process
//                                      does not answer; from here on the
//                                      page runs no script the host asks it
//                                      to (ask-page)
//       page-answers                   the page runs scripts again: those
//                                      it was asked to run meanwhile, and
//                                      the next ones at once
//       browser-process-failed         the browser process ended
//       browser-process PID            the engine's browser process is PID
//                                      (the stand-in has none otherwise); the
//                                      host reads its start time and the
//                                      folder of its executable, so a test
//                                      names a process of its own
//       load-failed ERROR STATUS SHOWN ADDRESS
//                                      a load of the main frame failed:
//                                      ERROR is cancelled, aborted,
//                                      no-connection, certificate,
//                                      invalid-response or other; STATUS the
//                                      HTTP status (0: none); SHOWN 1 when
//                                      the engine showed its own error page
//       navigated ADDRESS              a navigation of the main frame to
//                                      ADDRESS committed: its document
//                                      replaces the page's (as a reload and
//                                      the error page do)
//       download ADDRESS               a download is starting
//       new-window ADDRESS             the page asks for a new window on
//                                      the person's click
//       script-new-window ADDRESS      the page asks for one by itself
//       engine-failed TEXT             the web view could not be created
//                                      after all (before `started`)
//       runtime-gone TEXT              the same, for want of the engine's
//                                      runtime
//       permission KIND FRAME ADDRESS  the document at ADDRESS asks for a
//                                      permission: KIND is camera,
//                                      microphone, display-capture or any
//                                      other name (geolocation, …); FRAME
//                                      is top or frame
//       wait MILLISECONDS              the next steps come that much later
//       next-engine                    the steps after it are for the next
//                                      engine this process creates with this
//                                      script, and so on
//   VANTREL_STAND_IN_ENGINE_LOG names a file that receives, one a line, the
//     milliseconds since system start, one space, and what the engine was
//     given or told: `created`, `setting NAME VALUE` for each setting,
//     `started`, `step STEP` for each step above as it is taken, `reload`,
//     `end-page-process` when the host ends the page's process (its end
//     comes back as `page-process-failed` does), `ask-page` when the host
//     asks the page to run a trivial script and `page-answered` when it has,
//     `error-page HTML` (new lines as spaces), `download-cancelled ADDRESS`
//     or `download-allowed ADDRESS`,
//     `new-window-handled ADDRESS` once the host has had the request,
//     `bounds WIDTH HEIGHT` for each size the
//     host gives the page, `focus` when the host hands the page the keyboard,
//     `permission-answer KIND FRAME ADDRESS allow|deny` when the host
//     answers a request, `destroyed`;
//   VANTREL_STAND_IN_START_FAILURE makes the engine fail to start at all:
//     `runtime-missing` (no runtime on the machine) or `start-failed`.
// The WebView2 engine knows none of these variables.

#include <string>
#include <vector>

#include "shell/access/media_permission.hpp"
#include "shell/platform/windows/engine_options.hpp"

namespace vantrel::shell::platform::stand_in {

inline constexpr const wchar_t* PAGE_MESSAGES_VARIABLE = L"VANTREL_STAND_IN_PAGE_MESSAGES";
inline constexpr const wchar_t* SCRIPT_LOG_VARIABLE = L"VANTREL_STAND_IN_SCRIPT_LOG";
inline constexpr const wchar_t* ENGINE_SCRIPT_VARIABLE = L"VANTREL_STAND_IN_ENGINE_SCRIPT";
inline constexpr const wchar_t* ENGINE_LOG_VARIABLE = L"VANTREL_STAND_IN_ENGINE_LOG";
inline constexpr const wchar_t* START_FAILURE_VARIABLE = L"VANTREL_STAND_IN_START_FAILURE";

// The variable's value; empty when it is not set.
std::wstring environment_value(const wchar_t* name);

// The lines of a file, without their line ends; none when it cannot be read.
std::vector<std::string> lines_of(const std::wstring& path);

// The steps of the engine script for the next engine created with it.
std::vector<std::string> next_engine_steps(const std::wstring& script);

// The first word of `text`, taken off it.
std::string take_word(std::string& text);

NavigationError navigation_error(const std::string& name);
PermissionKind permission_kind(const std::string& name);

// A malformed number in a test's script counts as 0.
unsigned long number_of(const std::string& text);

// New lines as spaces, carriage returns dropped: one line of a log.
std::string one_line(const std::string& text);

}  // namespace vantrel::shell::platform::stand_in
