// The Windows engines' document script in a stand-in frame, run by node:
// the page API, the bridge and the post function that hands each call to
// `window.chrome.webview.postMessage` as one string.
//   node document_script_test.js <command that writes the script>...
"use strict";

const assert = require("node:assert/strict");
const { test } = require("node:test");
const { execFileSync } = require("node:child_process");
const vm = require("node:vm");
const { webcrypto } = require("node:crypto");

const script = execFileSync(process.argv[2], process.argv.slice(3), { encoding: "utf8" });
// Token, the call's id in decimal (none when the bridge read none), one
// space, the body.
const WIRE = /^([0-9a-f]{32})([0-9]*) ([\s\S]*)$/;

// A frame with what the script uses; `top` false for a frame inside the page.
function loadFrame(top = true) {
  const posted = [];
  const webview = {};
  webview.postMessage = function (message) { posted.push({ message, self: this }); };
  const document = new EventTarget();
  const context = {
    document, EventTarget, CustomEvent, TextEncoder, crypto: webcrypto, setTimeout,
    location: { origin: "https://interview.kestrova.example", reload() {} },
    addEventListener() {},
    chrome: { webview },
  };
  context.window = context;
  context.top = top ? context : {};
  vm.createContext(context);
  vm.runInContext(script, context);
  return { context, document, posted, webview };
}

const decode = (posted) => {
  const match = WIRE.exec(posted.message);
  assert.ok(match, "not the wire's form: " + posted.message);
  return { token: match[1], id: match[2], body: match[3] };
};

const cases = {
  "a call of the page reaches postMessage with its id beside the body"() {
    const frame = loadFrame();
    frame.context.vantrel.invoke("get_monitor_count");
    frame.context.vantrel.invoke("start_monitoring", { a: "b c" });
    assert.equal(frame.posted.length, 2);
    const calls = frame.posted.map(decode);
    assert.equal(calls[0].token, calls[1].token);
    for (const call of calls) {
      assert.equal(call.id, String(JSON.parse(call.body).id));
    }
    assert.equal(JSON.parse(calls[1].body).cmd, "start_monitoring");
    assert.deepEqual(JSON.parse(calls[1].body).args, { a: "b c" });
    assert.ok(frame.posted.every((posted) => posted.self === frame.webview),
              "postMessage called without its object");
  },
  "a lone surrogate keeps the id that answers it"() {
    const frame = loadFrame();
    frame.context.vantrel.invoke("get_monitor_count", { n: "\uD800" });
    const call = decode(frame.posted[0]);
    assert.ok(call.body.includes("\\ud800"), call.body);
    assert.equal(call.id, String(JSON.parse(call.body).id));
  },
  "a body with no id the bridge can read goes with an empty id field"() {
    const frame = loadFrame();
    for (const body of ["not json", '{"id":-1}', '{"id":"7"}']) {
      frame.document.dispatchEvent(new CustomEvent("vantrel:call", { detail: body }));
    }
    assert.deepEqual(frame.posted.map(decode).map((call) => [call.id, call.body]),
                     [["", "not json"], ["", '{"id":-1}'], ["", '{"id":"7"}']]);
  },
  "a page that replaces postMessage afterwards does not get the calls"() {
    const frame = loadFrame();
    const stolen = [];
    frame.webview.postMessage = (message) => stolen.push(message);
    frame.context.chrome.webview = { postMessage: (message) => stolen.push(message) };
    frame.context.vantrel.invoke("get_monitor_count");
    assert.deepEqual(stolen, []);
    assert.equal(frame.posted.length, 1);
  },
  "a frame inside the page gets neither the API nor the bridge"() {
    const frame = loadFrame(false);
    assert.equal(frame.context.vantrel, undefined);
    assert.equal(frame.context.__vantrelBridge, undefined);
    frame.document.dispatchEvent(new CustomEvent("vantrel:call", { detail: '{"id":1}' }));
    assert.deepEqual(frame.posted, []);
  },
};

for (const [name, run] of Object.entries(cases)) {
  test(name, run);
}
