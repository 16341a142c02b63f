/*
 * Builds the three scripts the shell puts in the top document: the page API, the bridge for the
 * application's own origin, and the refusing bridge for other origins. Each is a raw template
 * whose @NAME@ marks are replaced with event names, limits, the origin, the post function or
 * refusal text. The page API and the bridge talk only through custom DOM events on the document.
 * The bridge tags each call with its random token and posts it to the shell. The shell answers
 * through answer_script and event_script, which reach the bridge's frozen __vantrelBridge object
 * with that token.
 */
#include "shell/bridge/bridge_script.hpp"

#include "shell/bridge/bridge_message.hpp"
#include "shell/bridge/page_bridge.hpp"
#include "watch/json.hpp"

namespace vantrel::shell {

namespace {

// A JavaScript string literal for any text (JSON strings are valid ones).
std::string js_string(std::string_view text) {
    // The JSON form of a string is a quoted, escaped literal, so quotes or backslashes in the
    // origin, token or text cannot end the literal early.
    return to_compact_text(Json(std::string(text)));
}

void replace_all(std::string& text, std::string_view from, std::string_view to) {
    // The search resumes after the inserted text (at + to.size()), so a replacement that itself
    // contains `from` is not replaced again. For example, in "a@M@b@M@" with "@M@" becoming
    // "1048576", the first match is at 1 and the next search starts at 8, finding the second.
    for (auto at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
        text.replace(at, from.size(), to);
    }
}

// Runs in the page's world. Everything it needs from the environment is
// taken at document start, before the page's own scripts can replace it.
constexpr std::string_view PAGE_API = R"JS((() => {
  'use strict';
  if (Object.prototype.hasOwnProperty.call(window, 'vantrel')) return;
  const doc = document;
  const dispatch = EventTarget.prototype.dispatchEvent.bind(doc);
  const listen = EventTarget.prototype.addEventListener.bind(doc);
  const Custom = CustomEvent;
  const stringify = JSON.stringify;
  const parse = JSON.parse;
  const encoder = new TextEncoder();
  const MAX_BYTES = @MAX_BYTES@;
  const pending = new Map();
  const handlers = new Map();
  let nextId = 1;

  const errorOf = (value) => {
    const error = new Error(typeof value === 'string' ? value : stringify(value));
    error.data = value;
    return error;
  };

  const send = (message) => new Promise((resolve, reject) => {
    const id = nextId++;
    message.id = id;
    let text;
    try {
      text = stringify(message);
    } catch (error) {
      reject(new TypeError('arguments cannot be sent as JSON: ' + error.message));
      return;
    }
    if (text.length * 3 > MAX_BYTES && encoder.encode(text).length > MAX_BYTES) {
      reject(new RangeError('message too large'));
      return;
    }
    pending.set(id, { resolve, reject });
    dispatch(new Custom('@CALL@', { detail: text }));
  });

  listen('@ANSWER@', (event) => {
    if (typeof event.detail !== 'string') return;
    let answer;
    try { answer = parse(event.detail); } catch (error) { return; }
    const call = pending.get(answer.id);
    if (!call) return;
    pending.delete(answer.id);
    if (answer.ok) call.resolve(answer.value); else call.reject(errorOf(answer.value));
  });

  listen('@EVENT@', (event) => {
    if (typeof event.detail !== 'string') return;
    let message;
    try { message = parse(event.detail); } catch (error) { return; }
    const handler = handlers.get(message.listener);
    if (!handler) return;
    try {
      handler({ event: message.event, payload: message.payload });
    } catch (error) {
      setTimeout(() => { throw error; });
    }
  });

  const query = (op) => () => send({ kind: 'window', op });
  const change = (op, argsOf) => (...values) => send({ kind: 'window', op, args: argsOf(...values) });

  const api = {
    invoke: (command, args) => send({ kind: 'invoke', cmd: command, args: args === undefined ? {} : args }),
    listen: (event, handler) => {
      if (typeof handler !== 'function') {
        return Promise.reject(new TypeError('handler must be a function'));
      }
      return send({ kind: 'listen', event }).then((listener) => {
        handlers.set(listener, handler);
        let listening = true;
        return () => {
          if (!listening) return Promise.resolve();
          listening = false;
          handlers.delete(listener);
          return send({ kind: 'unlisten', event, listener }).then(() => undefined);
        };
      });
    },
    window: {
      title: query('title'),
      innerSize: query('innerSize'),
      outerSize: query('outerSize'),
      position: query('position'),
      isMaximized: query('isMaximized'),
      isMinimized: query('isMinimized'),
      isFullscreen: query('isFullscreen'),
      isFocused: query('isFocused'),
      isVisible: query('isVisible'),
      scaleFactor: query('scaleFactor'),
      currentMonitor: query('currentMonitor'),
      availableMonitors: query('availableMonitors'),
      toggleMaximize: query('toggleMaximize'),
      setAlwaysOnTop: change('setAlwaysOnTop', (value) => ({ value })),
      setPosition: change('setPosition', (x, y) => ({ x, y })),
      setSize: change('setSize', (width, height) => ({ width, height })),
      close: change('close', () => ({})),
      hide: change('hide', () => ({})),
      setContentProtected: change('setContentProtected', (value) => ({ value })),
      create: change('create', (label, options) => ({ label, options })),
    },
    app: {
      identifier: () => send({ kind: 'app', op: 'identifier' }),
      name: () => send({ kind: 'app', op: 'name' }),
      version: () => send({ kind: 'app', op: 'version' }),
    },
  };
  Object.freeze(api.window);
  Object.freeze(api.app);
  Object.defineProperty(window, 'vantrel', { value: Object.freeze(api), enumerable: true });
})();
)JS";

// Runs in the bridge's world where there is one; the page cannot see its
// variables, so the token and the origin check stay out of its reach.
constexpr std::string_view BRIDGE_WORLD = R"JS((() => {
  'use strict';
  if (window.__vantrelBridge) return;
  const OWN_ORIGIN = @OWN_ORIGIN@;
  const post = @POST@;
  const doc = document;
  const bytes = new Uint8Array(@TOKEN_BYTES@);
  crypto.getRandomValues(bytes);
  const token = Array.from(bytes, (b) => b.toString(16).padStart(2, '0')).join('');
  const deliver = (type, text) => doc.dispatchEvent(new CustomEvent(type, { detail: text }));
  // The id goes beside the body: JSON that this script reads but the shell
  // cannot (a lone surrogate) still gets its answer.
  const parse = JSON.parse;
  const isSafeInteger = Number.isSafeInteger;
  const idOf = (body) => {
    try {
      const id = parse(body).id;
      return isSafeInteger(id) && id >= 0 ? id : null;
    } catch (error) {
      return null;
    }
  };
  doc.addEventListener('@CALL@', (event) => {
    const body = event.detail;
    if (typeof body === 'string' && body.length <= @MAX_BYTES@) post(token, idOf(body), body);
  });
  // Its listeners and calls belong to a token that the shell has retired.
  window.addEventListener('pageshow', (event) => { if (event.persisted) location.reload(); });
  Object.defineProperty(window, '__vantrelBridge', {
    value: Object.freeze({
      answer: (to, text) => { if (to === token) deliver('@ANSWER@', text); },
      event: (to, text) => {
        if (to === token && location.origin === OWN_ORIGIN) deliver('@EVENT@', text);
      },
    }),
  });
})();
)JS";

// Runs in the bridge's world of a document of another origin. The wording
// is the shell's own (refusal_message), split around what was asked.
constexpr std::string_view REFUSING_BRIDGE = R"JS((() => {
  'use strict';
  if (window.__vantrelRefusal) return;
  const HEAD = @HEAD@;
  const TAIL = @TAIL@;
  const doc = document;
  const parse = JSON.parse;
  const stringify = JSON.stringify;
  const isSafeInteger = Number.isSafeInteger;
  const whatOf = (call) => {
    if (call.kind === 'invoke') return 'command ' + String(call.cmd);
    if (call.kind === 'listen' || call.kind === 'unlisten') {
      return call.kind + ' to event ' + String(call.event);
    }
    return String(call.op);
  };
  doc.addEventListener('@CALL@', (event) => {
    if (typeof event.detail !== 'string' || event.detail.length > @MAX_BYTES@) return;
    let call;
    try { call = parse(event.detail); } catch (error) { return; }
    if (call === null || typeof call !== 'object' || !isSafeInteger(call.id) || call.id < 0) return;
    const answer = stringify({ id: call.id, ok: false, value: HEAD + whatOf(call) + TAIL });
    doc.dispatchEvent(new CustomEvent('@ANSWER@', { detail: answer }));
  });
  Object.defineProperty(window, '__vantrelRefusal', { value: true });
})();
)JS";

// All three scripts get the same names from bridge_script.hpp, so the page API dispatches exactly
// the events the bridge listens for, and the bridge answers on the name the API listens for.
std::string fill_event_names(std::string text) {
    replace_all(text, "@CALL@", CALL_EVENT);
    replace_all(text, "@ANSWER@", ANSWER_EVENT);
    replace_all(text, "@EVENT@", PAGE_EVENT);
    return text;
}

// The && guard makes the statement do nothing in a document where the bridge never ran, instead of
// throwing. Token and text both go in as string literals. The bridge compares the token itself and
// ignores text meant for another document.
std::string bridge_call(std::string_view method, std::string_view token, std::string_view text) {
    return "window.__vantrelBridge&&window.__vantrelBridge." + std::string(method) + "(" +
           js_string(token) + "," + js_string(text) + ");";
}

}  // namespace

// The page API gets only event names and the size limit. It holds no token or origin, since the
// page's own scripts can read its world.
std::string page_api_script() {
    std::string text = fill_event_names(std::string(PAGE_API));
    // The API checks text.length * 3 first because one UTF-16 unit encodes to at most 3 UTF-8
    // bytes. Only text that might exceed the limit is encoded. With 1 << 20 = 1048576, a
    // 300000-unit message (at most 900000 bytes) skips encoding.
    replace_all(text, "@MAX_BYTES@", std::to_string(MAX_BRIDGE_MESSAGE_BYTES));
    return text;
}

std::string bridge_world_script(std::string_view own_origin, std::string_view post_function) {
    std::string text = fill_event_names(std::string(BRIDGE_WORLD));
    replace_all(text, "@MAX_BYTES@", std::to_string(MAX_BRIDGE_MESSAGE_BYTES));
    // Each random byte is printed as two hex digits, so 32 / 2 = 16 bytes yield the 32 lower-case
    // digits that is_bridge_token expects.
    replace_all(text, "@TOKEN_BYTES@", std::to_string(BRIDGE_TOKEN_LENGTH / 2));
    replace_all(text, "@OWN_ORIGIN@", js_string(own_origin));
    // Unlike the origin, the post function is spliced in as raw script, so it must be a JavaScript
    // function expression taking (token, id, body).
    replace_all(text, "@POST@", post_function);
    return text;
}

std::string refusing_bridge_script(std::string_view window_label) {
    // The shell's refusal for a command named MARK is built, then split around "command " + MARK
    // into HEAD and TAIL. The script can then rebuild the same wording around whatever any call
    // asked for. For window "main", HEAD is "not allowed: " and TAIL is " is not granted to this
    // page in window main".
    constexpr std::string_view MARK = "\x01";
    const std::string sample = refusal_message(PageOperation::invoke_command, window_label, MARK);
    const std::string asked = "command " + std::string(MARK);
    const auto at = sample.find(asked);
    std::string text = fill_event_names(std::string(REFUSING_BRIDGE));
    replace_all(text, "@MAX_BYTES@", std::to_string(MAX_BRIDGE_MESSAGE_BYTES));
    replace_all(text, "@HEAD@", js_string(sample.substr(0, at)));
    replace_all(text, "@TAIL@", js_string(sample.substr(at + asked.size())));
    return text;
}

// Answers reach the bridge whenever the token matches. Events sent through event_script are also
// dropped by the bridge unless location.origin is still the own origin.
std::string answer_script(std::string_view token, std::string_view answer_text) {
    return bridge_call("answer", token, answer_text);
}

std::string event_script(std::string_view token, std::string_view event_text) {
    return bridge_call("event", token, event_text);
}

// Accepts exactly BRIDGE_TOKEN_LENGTH characters, each 0-9 or a-f. Upper-case hex is rejected,
// matching the bridge's toString(16) output. PageBridge ignores any message whose token fails this
// check.
bool is_bridge_token(std::string_view token) {
    if (token.size() != BRIDGE_TOKEN_LENGTH) {
        return false;
    }
    for (char c : token) {
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) {
            return false;
        }
    }
    return true;
}

}  // namespace vantrel::shell
