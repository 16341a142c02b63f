// Which of the machine's cameras the page has opened: the label of the video
// track that getUserMedia gave, against the names in the machine record.
// Plain logic without the DOM, so that it can be checked on its own.
"use strict";

(function (exports) {
  // Chromium, and so WebView2, adds the USB model to a camera's label:
  // "Integrated Camera (04f2:b6dd)". The record has the system's name alone.
  const USB_MODEL_SUFFIX = /^(.*) \([0-9a-f]{4}:[0-9a-f]{4}\)$/i;

  // The cameras whose name is the label, with or without the model suffix.
  function camerasForLabel(label, cameras) {
    if (typeof label !== "string" || label === "" || !Array.isArray(cameras)) return [];
    const bare = USB_MODEL_SUFFIX.exec(label);
    return cameras.filter((camera) => camera && typeof camera.name === "string" &&
      (camera.name === label || (bare !== null && camera.name === bare[1])));
  }

  // What the page can say about the camera in use:
  //   "virtual"   every camera of that name is virtual;
  //   "hardware"  none is;
  //   "ambiguous" both kinds carry that name;
  //   "unlisted"  no camera of the record has that name (an empty label, as a
  //               browser gives before the person's consent, is unlisted too).
  function cameraInUse(label, cameras) {
    const matches = camerasForLabel(label, cameras);
    if (matches.length === 0) return "unlisted";
    const virtual = matches.filter((camera) => camera.virtual === true).length;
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

  exports.camerasForLabel = camerasForLabel;
  exports.cameraInUse = cameraInUse;
  exports.CAMERA_IN_USE_TEXT = CAMERA_IN_USE_TEXT;
})(typeof module === "object" && module.exports ? module.exports : (window.cameraMatch = {}));
