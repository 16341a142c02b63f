// Which of the machine's cameras and microphones the page has opened: the
// label of the track that getUserMedia gave, against the names in the
// machine record. Plain logic without the DOM, so that it can be checked on
// its own.
"use strict";

(function (exports) {
  // Chromium, and so WebView2, adds the USB model to a camera's label:
  // "Integrated Camera (04f2:b6dd)". The record has the system's name alone.
  const USB_MODEL_SUFFIX = /^(.*) \([0-9a-f]{4}:[0-9a-f]{4}\)$/i;

  // The devices (cameras or microphones) whose name is the label, with or
  // without the model suffix.
  function devicesForLabel(label, devices) {
    if (typeof label !== "string" || label === "" || !Array.isArray(devices)) return [];
    const bare = USB_MODEL_SUFFIX.exec(label);
    return devices.filter((device) => device && typeof device.name === "string" &&
      (device.name === label || (bare !== null && device.name === bare[1])));
  }

  // What the page can say about the device in use:
  //   "virtual"   every device of that name is virtual;
  //   "hardware"  none is;
  //   "ambiguous" both kinds carry that name;
  //   "unlisted"  no device of the record has that name (an empty label, as a
  //               browser gives before the person's consent, is unlisted too).
  function deviceInUse(label, devices) {
    const matches = devicesForLabel(label, devices);
    if (matches.length === 0) return "unlisted";
    const virtual = matches.filter((device) => device.virtual === true).length;
    if (virtual === matches.length) return "virtual";
    return virtual === 0 ? "hardware" : "ambiguous";
  }

  // The words the demo page shows for each answer.
  const CAMERA_IN_USE_TEXT = {
    virtual: "The camera in use is virtual",
    hardware: "The camera in use is a device on the machine",
    ambiguous: "A virtual and a device camera share the name of the camera in use",
    unlisted: "The camera in use is not among the machine's cameras",
  };

  const MICROPHONE_IN_USE_TEXT = {
    virtual: "The microphone in use is virtual",
    hardware: "The microphone in use is a device on the machine",
    ambiguous: "A virtual and a device microphone share the name of the microphone in use",
    unlisted: "The microphone in use is not among the machine's microphones",
  };

  exports.camerasForLabel = devicesForLabel;
  exports.cameraInUse = deviceInUse;
  exports.microphoneInUse = deviceInUse;
  exports.CAMERA_IN_USE_TEXT = CAMERA_IN_USE_TEXT;
  exports.MICROPHONE_IN_USE_TEXT = MICROPHONE_IN_USE_TEXT;
})(typeof module === "object" && module.exports ? module.exports : (window.cameraMatch = {}));
