// The bridge script in a stand-in document, run by node: what it posts for
// each call, and a document restored from the back-forward cache.
//   node bridge_script_test.js <bridge_script_dump>
"use strict";

const assert = require("node:assert/strict");
const { test } = require("node:test");
const { execFileSync } = require("node:child_process");
const vm = require("node:vm");
const { webcrypto } = require("node:crypto");

const OWN_ORIGIN = "http://localhost:3000";
const script = execFileSync(process.argv[2], ["bridge", OWN_ORIGIN, "globalThis.__post"],
                            { encoding: "utf8" });
const refusing = execFileSync(process.argv[2], ["refusing", "main"], { encoding: "utf8" });
const MAX_BYTES = 1 << 20;

// A top document with just what the bridge uses.
function loadDocument(origin = OWN_ORIGIN, source = script) {
  const posted = [];
  const reloads = [];
  const listeners = (target) => {
    const byType = new Map();
    target.addEventListener = (type, fn) => {
      if (!byType.has(type)) byType.set(type, []);
      byType.get(type).push(fn);
    };
    target.dispatchEvent = (event) => {
      for (const fn of byType.get(event.type) || []) fn(event);
      return true;
    };
    return target;
  };
  class CustomEvent {
    constructor(type, init) { this.type = type; this.detail = init && init.detail; }
  }
  const document = listeners({});
  const context = listeners({
    document, CustomEvent, crypto: webcrypto,
    location: { origin, reload: () => reloads.push(true) },
    __post: (...args) => posted.push(args),
  });
  context.window = context;
  vm.createContext(context);
  vm.runInContext(source, context);
  const call = (detail) => document.dispatchEvent(new CustomEvent("vantrel:call", { detail }));
  const seen = [];
  for (const type of ["vantrel:answer", "vantrel:event"]) {
    document.addEventListener(type, (event) => seen.push([type, event.detail]));
  }
  return { context, document, posted, reloads, call, seen };
}

const cases = {
  "posts the token, the id read from the body and the body"() {
    const doc = loadDocument();
    doc.call('{"kind":"invoke","cmd":"echo","id":7}');
    assert.equal(doc.posted.length, 1);
    const [token, id, body] = doc.posted[0];
    assert.match(token, /^[0-9a-f]{32}$/);
    assert.equal(id, 7);
    assert.equal(body, '{"kind":"invoke","cmd":"echo","id":7}');
  },
  "the id of a body that the shell cannot decode"() {
    const doc = loadDocument();
    // JSON.stringify's form of a lone surrogate: JavaScript reads it, a strict decoder does not.
    const lone = JSON.stringify({ id: 12, kind: "invoke", cmd: "echo", args: { n: "\uD800" } });
    assert.ok(lone.includes("\\ud800"), lone);
    doc.call(lone);
    assert.deepEqual(doc.posted.map((p) => p[1]), [12]);
  },
  "no id where the body names no valid one, and the body still goes"() {
    const doc = loadDocument();
    const bodies = ["not json", "null", "[1]", '{"id":"3"}', '{"id":-1}', '{"id":1.5}',
                    '{"id":9007199254740992}', '{"kind":"invoke"}', '{"id":1e400}'];
    for (const body of bodies) doc.call(body);
    assert.deepEqual(doc.posted.map((p) => [p[1], p[2]]), bodies.map((b) => [null, b]));
  },
  "a page that replaces JSON.parse cannot change the id"() {
    const doc = loadDocument();
    vm.runInContext("JSON.parse = () => ({ id: 999 });", doc.context);
    doc.call('{"id":4}');
    assert.equal(doc.posted[0][1], 4);
  },
  "posts nothing for a body that is not text or too large"() {
    const doc = loadDocument();
    doc.call({ id: 1 });
    doc.call(null);
    doc.call("x".repeat(MAX_BYTES + 1));
    assert.deepEqual(doc.posted, []);
  },
  "a document restored from the back-forward cache loads afresh"() {
    const doc = loadDocument();
    doc.context.dispatchEvent({ type: "pageshow", persisted: false });
    assert.equal(doc.reloads.length, 0, "a fresh load is left alone");
    doc.context.dispatchEvent({ type: "pageshow", persisted: true });
    assert.equal(doc.reloads.length, 1);
  },
  "answers reach the document with the token, events only on the own origin"() {
    for (const [origin, events] of [[OWN_ORIGIN, 1], ["http://127.0.0.1:3000", 0]]) {
      const doc = loadDocument(origin);
      doc.call('{"id":1}');
      const token = doc.posted[0][0];
      const bridge = doc.context.__vantrelBridge;
      bridge.answer("f".repeat(32), "wrong token");
      bridge.answer(token, "answer");
      bridge.event("f".repeat(32), "wrong token");
      bridge.event(token, "event");
      assert.deepEqual(doc.seen, [["vantrel:answer", "answer"],
                                  ...(events ? [["vantrel:event", "event"]] : [])], origin);
    }
  },
  "a document of another origin: every call refused in place, nothing posted"() {
    const doc = loadDocument("https://sign-in.example", refusing);
    const calls = [
      ['{"id":1,"kind":"invoke","cmd":"start_monitoring","args":{}}', "command start_monitoring"],
      ['{"id":2,"kind":"listen","event":"monitor-alert"}', "listen to event monitor-alert"],
      ['{"id":3,"kind":"unlisten","event":"monitor-alert","listener":1}',
       "unlisten to event monitor-alert"],
      ['{"id":4,"kind":"window","op":"setAlwaysOnTop","args":{"value":true}}', "setAlwaysOnTop"],
      ['{"id":5,"kind":"app","op":"version"}', "version"],
    ];
    for (const [body] of calls) doc.call(body);
    // No id, nowhere to answer.
    for (const body of ["not json", "null", '{"kind":"invoke"}', '{"id":-1}']) doc.call(body);
    doc.call("x".repeat(MAX_BYTES + 1));
    assert.deepEqual(doc.posted, []);
    assert.deepEqual(doc.seen, calls.map(([body, what]) => ["vantrel:answer", JSON.stringify({
      id: JSON.parse(body).id, ok: false,
      value: "not allowed: " + what + " is not granted to this page in window main",
    })]));
  },
};

for (const [name, run] of Object.entries(cases)) {
  test(name, run);
}
