#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace vantrel::shell {

// The names of the DOM events by which the page's script and the bridge
// talk on the top document. A frame of another origin cannot reach that
// document, so it cannot reach the bridge either.
inline constexpr std::string_view CALL_EVENT = "vantrel:call";
inline constexpr std::string_view ANSWER_EVENT = "vantrel:answer";
inline constexpr std::string_view PAGE_EVENT = "vantrel:event";

// The script that defines `window.vantrel` in the page's own world, at the
// start of every top-level document.
std::string page_api_script();

// The bridge, run in the top document at its start: in a script world of
// its own where the platform has one. It tags each call with a random
// per-document token, hands it to `post_function` (a JavaScript function
// expression taking (token, id, body), where id is the call's id read from
// the body, a safe non-negative integer, or null when the body names none),
// and delivers answers only to the document with that token and events
// only while the document's origin is `own_origin`. A document restored
// from the back-forward cache is loaded afresh: the bridge has retired its
// token and listeners.
std::string bridge_world_script(std::string_view own_origin, std::string_view post_function);

// The bridge for a document that is not the application's own, where the
// platform can choose scripts by address: it posts nothing, and answers
// every call in the document with the shell's refusal for this window, as
// the shell would. Such a document never reaches the shell at all.
std::string refusing_bridge_script(std::string_view window_label);

// Script for the bridge's world: delivers one answer or event text to the
// document with this token.
std::string answer_script(std::string_view token, std::string_view answer_text);
std::string event_script(std::string_view token, std::string_view event_text);

// The bridge's per-document token: this many lower-case hex digits.
inline constexpr std::size_t BRIDGE_TOKEN_LENGTH = 32;

// Whether a token has the form the bridge gives it.
bool is_bridge_token(std::string_view token);

}  // namespace vantrel::shell
