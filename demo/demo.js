// @ts-check
// The demo interview page: starts a watch, shows the display count and the
// machine's cameras, microphones and session, tells whether the camera and the
// microphone it opened are virtual ones, and lists findings and display changes
// as they arrive. Everything shown comes from
// the watch, so it is written as text, never as HTML.
"use strict";

const { REASONS, reasonLabel, programLabel, EventLog } = window.demoLog;
const { cameraInUse, CAMERA_IN_USE_TEXT, microphoneInUse, MICROPHONE_IN_USE_TEXT } =
  window.cameraMatch;

// Rows kept per table: a long interview must not grow the page without bound.
const SHOWN_ROWS = 200;
// New-finding notices on screen at once, and how long each stays.
const NOTICE_LIMIT = 5;
const NOTICE_MILLIS = 8000;

const bridge = window.vantrel;
const statusText = document.getElementById("status");
const errorText = document.getElementById("error");
const noticeArea = document.getElementById("notices");

function timeOf(millis) {
  return new Date(millis).toLocaleTimeString();
}

function errorMessage(error) {
  if (error && error.data !== undefined && typeof error.data !== "string") {
    return JSON.stringify(error.data);
  }
  return error && error.message ? error.message : String(error);
}

function showError(what, error) {
  errorText.textContent = what + " failed: " + errorMessage(error);
  errorText.hidden = false;
}

function clearError() {
  errorText.hidden = true;
  errorText.textContent = "";
}

function makeRow(cells, className) {
  const row = document.createElement("tr");
  if (className) row.className = className;
  for (const cell of cells) {
    const td = document.createElement("td");
    td.textContent = String(cell);
    row.appendChild(td);
  }
  return row;
}

// One table, newest row first, kept in step with its EventLog.
class Table {
  constructor(bodyId, columns, hiddenId, render) {
    this.body = document.getElementById(bodyId);
    this.columns = columns;
    this.hidden = document.getElementById(hiddenId);
    this.render = render;
    this.log = new EventLog(SHOWN_ROWS);
    this.rows = new Map();
  }

  apply(change) {
    const empty = this.body.querySelector(".empty");
    if (empty && change.added) empty.remove();
    for (const entry of change.dropped) {
      this.rows.get(entry).remove();
      this.rows.delete(entry);
    }
    if (change.updated) {
      this.rows.get(change.updated).replaceWith(this.rowOf(change.updated));
    }
    if (change.added) {
      this.body.prepend(this.rowOf(change.added));
    }
    const older = this.log.droppedItems;
    this.hidden.textContent = older === 0 ? "" : older + " older not shown";
    return change.added ? this.rows.get(change.added) : null;
  }

  rowOf(entry) {
    let row;
    if (entry.kind === "marker") {
      row = makeRow(["New watch started " + timeOf(entry.time)], "marker");
      /** @type {HTMLTableCellElement} */ (row.firstChild).colSpan = this.columns;
    } else {
      row = this.render(entry.value);
    }
    this.rows.set(entry, row);
    return row;
  }

  add(value) { return this.apply(this.log.addItem(value)); }
  mark(time) { this.apply(this.log.addMarker(time)); }
}

/** @typedef {{ p: Vantrel.SuspiciousProcess, source: string }} Finding */

const findings = new Table("findings", 8, "findings-hidden",
  (/** @type {Finding} */ { p, source }) => {
    const row = makeRow([timeOf(p.timestamp), p.name, programLabel(p.program), p.pid,
                         p.memory_mb, p.spike_count, reasonLabel(p.reason), source],
                        "reason-" + p.reason);
    row.title = p.program ? p.program.path : "";
    return row;
  });
const displays = new Table("displays", 4, "displays-hidden",
  (/** @type {Vantrel.MonitorChange} */ change) =>
    makeRow([timeOf(change.timestamp), change.monitor_name, change.action,
             change.total_monitors]));

/** @param {Vantrel.SuspiciousProcess} p */
function notify(p) {
  const notice = document.createElement("div");
  notice.className = "notice reason-" + p.reason;
  const program = programLabel(p.program);
  notice.textContent = "New finding: " + p.name + (program ? ", " + program : "") + " (pid " +
                       p.pid + ", " + p.memory_mb + " MiB): " + reasonLabel(p.reason);
  notice.title = p.program ? p.program.path : "";
  noticeArea.prepend(notice);
  while (noticeArea.childElementCount > NOTICE_LIMIT) noticeArea.lastElementChild.remove();
  setTimeout(() => notice.remove(), NOTICE_MILLIS);
}

/**
 * @param {Vantrel.SuspiciousProcess[]} list
 * @param {string} source
 */
function showFindings(list, source) {
  for (const p of list) {
    const row = findings.add({ p, source });
    row.classList.add("fresh");
    setTimeout(() => row.classList.remove("fresh"), NOTICE_MILLIS);
    notify(p);
  }
}

async function refreshDisplayCount() {
  const count = document.getElementById("display-count");
  try {
    count.textContent = String(await bridge.invoke("get_monitor_count"));
  } catch (error) {
    count.textContent = "?";
    showError("Counting the displays", error);
  }
}

/** @type {Vantrel.MachineRecord | null} */
let machine = null;
/** The label of the camera the page opened, once the person allowed it. */
let openedLabel = null;
/** The label of the microphone the page opened, likewise. */
let openedMicrophone = null;

/**
 * Lists cameras or microphones, each virtual one tagged so.
 * @param {string} id
 * @param {{name: string, virtual: boolean}[]} devices
 * @param {string} none
 */
function showDevices(id, devices, none) {
  const list = document.getElementById(id);
  list.replaceChildren();
  if (devices.length === 0) {
    const item = document.createElement("li");
    item.className = "empty";
    item.textContent = none;
    list.appendChild(item);
  }
  for (const device of devices) {
    const item = document.createElement("li");
    item.textContent = device.name;
    if (device.virtual) {
      const tag = document.createElement("span");
      tag.className = "virtual-tag";
      tag.textContent = "virtual";
      item.append(" ", tag);
    }
    list.appendChild(item);
  }
}

/** @param {Vantrel.MachineRecord} record */
function showMachine(record) {
  // A program older than the microphones sends none.
  const microphones = Array.isArray(record.microphones) ? record.microphones : [];
  machine = { cameras: record.cameras, microphones, remote_session: record.remote_session,
              unattributed_recordings: record.unattributed_recordings || 0 };
  showDevices("cameras", record.cameras, "No camera.");
  showDevices("microphones", microphones, "No microphone.");
  document.getElementById("session").textContent =
    record.remote_session ? "remote, or controlled remotely" : "local";
  document.getElementById("unattributed").textContent = String(machine.unattributed_recordings);
  showCameraInUse();
  showMicrophoneInUse();
}

function showCameraInUse() {
  const text = document.getElementById("camera-in-use");
  if (openedLabel === null || machine === null) return;
  const answer = cameraInUse(openedLabel, machine.cameras);
  text.textContent = CAMERA_IN_USE_TEXT[answer] + (openedLabel ? " (" + openedLabel + ")" : "");
  text.className = "camera-in-use answer-" + answer;
}

function showMicrophoneInUse() {
  const text = document.getElementById("microphone-in-use");
  if (openedMicrophone === null || machine === null) return;
  const answer = microphoneInUse(openedMicrophone, machine.microphones);
  text.textContent = MICROPHONE_IN_USE_TEXT[answer] +
    (openedMicrophone ? " (" + openedMicrophone + ")" : "");
  text.className = "camera-in-use answer-" + answer;
}

async function refreshMachine() {
  try {
    showMachine(await bridge.invoke("get_machine"));
  } catch (error) {
    showError("Reading the machine", error);
  }
}

/**
 * Opens the camera or the microphone (the person answers the browser's
 * question first) and gives its track's label, closing it again: a real
 * interview page would keep the stream.
 * @param {MediaStreamConstraints} constraints
 * @returns {Promise<string>}
 */
async function labelOfOpened(constraints) {
  const stream = await navigator.mediaDevices.getUserMedia(constraints);
  try {
    const [track] = stream.getTracks();
    return track ? track.label : "";
  } finally {
    for (const track of stream.getTracks()) track.stop();
  }
}

async function checkCameraInUse() {
  openedLabel = await labelOfOpened({ video: true });
  showCameraInUse();
}

async function checkMicrophoneInUse() {
  openedMicrophone = await labelOfOpened({ audio: true });
  showMicrophoneInUse();
}

/**
 * A button that runs `work`, disabled meanwhile, and shows its error.
 * @param {string} id
 * @param {string} what
 * @param {() => Promise<void>} work
 */
function onCheck(id, what, work) {
  const button = /** @type {HTMLButtonElement} */ (document.getElementById(id));
  button.addEventListener("click", async () => {
    button.disabled = true;
    try {
      clearError();
      await work();
    } catch (error) {
      showError(what, error);
    } finally {
      button.disabled = false;
    }
  });
}

async function startWatch() {
  await bridge.invoke("start_monitoring");
  const now = Date.now();
  findings.mark(now);
  displays.mark(now);
  statusText.textContent = "watching since " + timeOf(now);
}

function showLegend() {
  const legend = document.getElementById("legend");
  for (const key of Object.keys(REASONS)) {
    const item = document.createElement("li");
    const label = document.createElement("strong");
    label.className = "reason-" + key;
    label.textContent = REASONS[key].label;
    item.append(label, ": " + REASONS[key].meaning + ".");
    legend.appendChild(item);
  }
}

async function main() {
  showLegend();
  if (!bridge) {
    statusText.textContent = "not running inside the app: no bridge";
    return;
  }
  await bridge.listen("suspicious-process", (event) => showFindings(event.payload.suspicious, "watch"));
  await bridge.listen("monitor-alert", (event) => {
    for (const change of event.payload) displays.add(change);
    refreshDisplayCount();
  });
  await bridge.listen("machine-alert", (event) => {
    showMachine(event.payload);
    statusText.textContent = "machine changed " + timeOf(event.payload.timestamp);
  });

  const startButton = /** @type {HTMLButtonElement} */ (document.getElementById("start"));
  const scanButton = /** @type {HTMLButtonElement} */ (document.getElementById("scan"));
  onCheck("check-camera", "Opening the camera", checkCameraInUse);
  onCheck("check-microphone", "Opening the microphone", checkMicrophoneInUse);
  startButton.addEventListener("click", async () => {
    startButton.disabled = true;
    try {
      clearError();
      await startWatch();
    } catch (error) {
      showError("Start watch", error);
    } finally {
      startButton.disabled = false;
    }
  });
  scanButton.addEventListener("click", async () => {
    scanButton.disabled = true;
    try {
      clearError();
      const found = await bridge.invoke("get_suspicious_processes");
      showFindings(found, "scan now");
      statusText.textContent = "scanned " + new Date().toLocaleTimeString() + ": " +
                               found.length + " found";
    } catch (error) {
      showError("Scan now", error);
    } finally {
      scanButton.disabled = false;
    }
    await refreshDisplayCount();
  });

  await startWatch();
  await refreshDisplayCount();
  await refreshMachine();
}

main().catch((error) => showError("Starting the page", error));
