// The demo interview page: starts a watch, shows the display count, and lists
// findings and display changes as they arrive. Everything shown comes from
// the watch, so it is written as text, never as HTML.
"use strict";

const bridge = window.vantrel;
const findingsBody = document.getElementById("findings");
const displaysBody = document.getElementById("displays");
const statusText = document.getElementById("status");

function timeOf(millis) {
  return new Date(millis).toLocaleTimeString();
}

function addRow(body, cells, className) {
  const empty = body.querySelector(".empty");
  if (empty) empty.remove();
  const row = document.createElement("tr");
  if (className) row.className = className;
  for (const cell of cells) {
    const td = document.createElement("td");
    td.textContent = String(cell);
    row.appendChild(td);
  }
  body.prepend(row);
}

function showFindings(list, source) {
  for (const p of list) {
    addRow(findingsBody,
           [timeOf(p.timestamp), p.name, p.pid, p.memory_mb, p.spike_count, p.reason, source],
           "reason-" + p.reason);
  }
}

async function refreshDisplayCount() {
  document.getElementById("display-count").textContent = await bridge.invoke("get_monitor_count");
}

async function main() {
  if (!bridge) {
    statusText.textContent = "not running inside the app: no bridge";
    return;
  }
  await bridge.listen("suspicious-process", (event) => showFindings(event.payload.suspicious, "watch"));
  await bridge.listen("monitor-alert", (event) => {
    for (const change of event.payload) {
      addRow(displaysBody, [timeOf(change.timestamp), change.monitor_name, change.action,
                            change.total_monitors]);
    }
    refreshDisplayCount();
  });

  document.getElementById("start").addEventListener("click", async () => {
    await bridge.invoke("start_monitoring");
    statusText.textContent = "watch started " + new Date().toLocaleTimeString();
  });
  document.getElementById("scan").addEventListener("click", async (e) => {
    e.target.disabled = true;
    try {
      const found = await bridge.invoke("get_suspicious_processes");
      showFindings(found, "scan now");
      statusText.textContent = "scanned: " + found.length + " found";
    } finally {
      e.target.disabled = false;
    }
  });

  await bridge.invoke("start_monitoring");
  await refreshDisplayCount();
  statusText.textContent = "watching since " + new Date().toLocaleTimeString();
}

main().catch((error) => { statusText.textContent = "error: " + error.message; });
