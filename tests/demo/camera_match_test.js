// The demo page's match of the opened camera's label against the machine record.
"use strict";

const assert = require("node:assert/strict");
const { test } = require("node:test");
const path = require("node:path");
const { cameraInUse, camerasForLabel, CAMERA_IN_USE_TEXT, microphoneInUse, MICROPHONE_IN_USE_TEXT } =
  require(path.resolve(process.argv[2], "camera_match.js"));

const USB = { name: "Integrated Camera", virtual: false };
const OBS = { name: "OBS Virtual Camera", virtual: true };
const TWIN_VIRTUAL = { name: "Integrated Camera", virtual: true };

const cases = [
  ["OBS Virtual Camera", [USB, OBS], "virtual"],
  ["Integrated Camera", [USB, OBS], "hardware"],
  // Chromium's label carries the USB model after the name.
  ["Integrated Camera (04f2:b6dd)", [USB, OBS], "hardware"],
  ["OBS Virtual Camera (AbCd:0001)", [OBS], "virtual"],
  // Only that exact suffix is taken off.
  ["Integrated Camera (04f2:b6d)", [USB], "unlisted"],
  ["Integrated Camera (front)", [USB], "unlisted"],
  ["Integrated", [USB], "unlisted"],
  ["integrated camera", [USB], "unlisted"],
  ["Integrated Camera", [USB, TWIN_VIRTUAL], "ambiguous"],
  ["Integrated Camera", [TWIN_VIRTUAL, TWIN_VIRTUAL], "virtual"],
  // Before consent a browser gives no label.
  ["", [USB, OBS], "unlisted"],
  [undefined, [OBS], "unlisted"],
  ["OBS Virtual Camera", [], "unlisted"],
  ["OBS Virtual Camera", null, "unlisted"],
  ["OBS Virtual Camera", [null, { name: 5 }, OBS], "virtual"],
];

test("the camera in use against the record", () => {
  for (const [label, cameras, expected] of cases) {
    assert.equal(cameraInUse(label, cameras), expected, JSON.stringify([label, cameras]));
  }
});

test("every answer has its words, the virtual one as the page shows it", () => {
  for (const [, , answer] of cases) assert.ok(CAMERA_IN_USE_TEXT[answer], answer);
  assert.equal(CAMERA_IN_USE_TEXT.virtual, "The camera in use is virtual");
});

test("the matches are the record's own entries", () => {
  assert.deepEqual(camerasForLabel("Integrated Camera (04f2:b6dd)", [USB, OBS, TWIN_VIRTUAL]),
                   [USB, TWIN_VIRTUAL]);
});

const BUILT_IN = { name: "Built-in Audio Analog Stereo", virtual: false };
const CABLE = { name: "CABLE Output (VB-Audio Virtual Cable)", virtual: true };

test("the microphone in use against the record, as the camera", () => {
  const microphoneCases = [
    ["CABLE Output (VB-Audio Virtual Cable)", [BUILT_IN, CABLE], "virtual"],
    ["Built-in Audio Analog Stereo", [BUILT_IN, CABLE], "hardware"],
    ["Built-in Audio Analog Stereo", [BUILT_IN, { ...BUILT_IN, virtual: true }], "ambiguous"],
    ["Null Input", [BUILT_IN, CABLE], "unlisted"],
    ["", [CABLE], "unlisted"],
    ["CABLE Output (VB-Audio Virtual Cable)", undefined, "unlisted"],
  ];
  for (const [label, microphones, expected] of microphoneCases) {
    assert.equal(microphoneInUse(label, microphones), expected, JSON.stringify([label, microphones]));
    assert.ok(MICROPHONE_IN_USE_TEXT[expected], expected);
  }
  assert.equal(MICROPHONE_IN_USE_TEXT.virtual, "The microphone in use is virtual");
});
