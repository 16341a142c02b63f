// The demo page's bounded log and reason words, run by node.
"use strict";

const assert = require("node:assert/strict");
const { test } = require("node:test");
const path = require("node:path");
const { REASONS, reasonLabel, programLabel, EventLog } = require(path.resolve(process.argv[2], "event_log.js"));

const cases = {
  "keeps the latest items and counts the rest"() {
    const log = new EventLog(200);
    let dropped = 0;
    for (let i = 0; i < 250; i++) dropped += log.addItem(i).dropped.length;
    assert.equal(log.entries.length, 200);
    assert.equal(log.droppedItems, 50);
    assert.equal(dropped, 50);
    assert.equal(log.entries[0].value, 50);
    assert.equal(log.entries[199].value, 249);
  },
  "drops a marker when the first item of its watch goes, never the newest"() {
    const log = new EventLog(2);
    const names = (change) => change.dropped.map((e) => e.value ?? "marker");
    log.addItem("a");
    log.addMarker(1);
    log.addItem("b");
    assert.deepEqual(names(log.addItem("c")), ["a"]);
    assert.equal(log.entries[0].kind, "marker", "the marker still heads its watch");
    const change = log.addItem("d");
    assert.deepEqual(names(change), ["marker", "b"]);
    assert.deepEqual(log.entries.map((e) => e.value), ["c", "d"]);
    assert.equal(log.droppedItems, 2);
    assert.equal(change.added.value, "d");
  },
  "markers with no item between them are one"() {
    const log = new EventLog(200);
    assert.ok(log.addMarker(1).added);
    for (let i = 2; i < 1000; i++) {
      const change = log.addMarker(i);
      assert.equal(change.added, null);
      assert.equal(change.updated.time, i);
    }
    assert.equal(log.entries.length, 1);
    log.addItem("x");
    assert.ok(log.addMarker(5000).added);
    assert.equal(log.entries.length, 3);
  },
  "stays flat through a long interview"() {
    const log = new EventLog(200);
    for (let i = 0; i < 100000; i++) {
      log.addItem(i);
      if (i % 7 === 0) log.addMarker(i);
    }
    assert.ok(log.entries.length <= 2 * 200 + 1, String(log.entries.length));
    assert.equal(log.entries.filter((e) => e.kind === "item").length, 200);
  },
  "every reason has words, and an unknown one is shown as sent"() {
    for (const reason of ["new_heavy_process", "frequent_spikes", "rhythmic_pattern",
                          "hidden_from_capture", "overlay_window"]) {
      assert.ok(REASONS[reason].meaning.length > 20, reason);
      assert.notEqual(reasonLabel(reason), reason);
    }
    assert.equal(reasonLabel("something_new"), "something_new");
    assert.equal(reasonLabel("toString"), "toString");
  },
  "a program is named by its description, else its file name, and its company"() {
    const none = { path: "", description: "", product: "", company: "", original_name: "",
                   signer: "", signature: "", package: "" };
    const rows = [
      [{ ...none, path: "%USERPROFILE%\\AppData\\x\\svc_helper.exe", description: "Screen Helper",
         company: "Assist Ltd" }, "Screen Helper (Assist Ltd)"],
      [{ ...none, path: "C:\\Tools\\svc_helper.exe", company: "Assist Ltd" },
       "svc_helper.exe (Assist Ltd)"],
      [{ ...none, path: "~/tools/Heavy Tool" }, "Heavy Tool"],
      [{ ...none, path: "/usr/bin/x (deleted)" }, "x (deleted)"],
      [{ ...none, company: "Assist Ltd" }, "Assist Ltd"],
      [none, ""],
      [undefined, ""],  // an older program sends no program
    ];
    for (const [program, label] of rows) assert.equal(programLabel(program), label);
  },
  "after the program comes who vouches for it: its package, or its signer and signature"() {
    const none = { path: "C:\\Tools\\helper.exe", description: "", product: "", company: "",
                   original_name: "", signer: "", signature: "", package: "" };
    const rows = [
      [{ ...none, signer: "Assist Ltd", signature: "valid" }, "helper.exe, signed by Assist Ltd"],
      [{ ...none, signer: "Assist Ltd", signature: "untrusted" },
       "helper.exe, signed by Assist Ltd, untrusted certificate"],
      [{ ...none, signer: "Microsoft Corporation", signature: "invalid" },
       "helper.exe, changed after signing (signature of Microsoft Corporation)"],
      [{ ...none, signature: "invalid" }, "helper.exe, changed after signing"],
      [{ ...none, signature: "valid" }, "helper.exe, signed"],
      [{ ...none, signature: "none" }, "helper.exe, unsigned"],
      // Larger than 64 MiB: the signer is read, the signature not checked.
      [{ ...none, signer: "Assist Ltd" }, "helper.exe, signed by Assist Ltd, not checked"],
      [{ ...none, description: "Screen Helper", company: "Assist Ltd", signature: "none" },
       "Screen Helper (Assist Ltd), unsigned"],
      [{ ...none, path: "/usr/bin/dd", package: "coreutils" }, "dd, package coreutils"],
      [{ ...none, path: "", package: "coreutils" }, "package coreutils"],
      [{ ...none, signature: "something_new" }, "helper.exe"],
      // A program of an older version has no such members.
      [{ path: "C:\\Tools\\helper.exe", description: "", product: "", company: "",
         original_name: "" }, "helper.exe"],
    ];
    for (const [program, label] of rows) assert.equal(programLabel(program), label);
  },
};

for (const [name, run] of Object.entries(cases)) {
  test(name, run);
}
