// The page's memory of what it has shown: the latest entries of one table, a
// count of those no longer shown, and marker entries where a new watch starts.
// Plain logic without the DOM, so that it can be checked on its own.
"use strict";

(function (exports) {
  // What each reason means, in words an interviewer can act on.
  const REASONS = {
    new_heavy_process: {
      label: "New heavy program",
      meaning: "started after the watch began and already uses 30 MiB or more",
    },
    frequent_spikes: {
      label: "Frequent memory jumps",
      meaning: "its memory jumped by more than 5 MiB three or more times " +
               "(reported again after 8 more jumps)",
    },
    rhythmic_pattern: {
      label: "Steady rhythm",
      meaning: "its memory jumped twice and changes by a steady amount from scan to scan",
    },
    hidden_from_capture: {
      label: "Hidden from screen sharing",
      meaning: "it shows a window that screen sharing and recording leave out (or show " +
               "black), whenever it started; password managers and some messengers do this " +
               "too, so ask rather than conclude",
    },
    overlay_window: {
      label: "Overlay over the screen",
      meaning: "an always-on-top window that the mouse passes through, seen for 1.5 s " +
               "or more; game overlays and screen-annotation tools do this too",
    },
    recording_audio: {
      label: "Recording sound",
      meaning: "it records from a microphone or from what the speakers play, whenever it " +
               "started; meeting programs, dictation, noise suppression, voice chat and " +
               "screen recorders do this too, so ask rather than conclude",
    },
    using_camera: {
      label: "Using the camera",
      meaning: "it has a camera open, whenever it started; meeting programs, virtual-camera " +
               "tools and screen recorders do this too",
    },
  };

  // The label of a reason; a reason the page does not know is shown as sent.
  function reasonLabel(reason) {
    return Object.prototype.hasOwnProperty.call(REASONS, reason)
      ? REASONS[reason].label : String(reason);
  }

  // Who vouches for the program, in a few words: the package that installed
  // it, or who signed it and whether the signature holds. A valid signature
  // says who signed, not that the program is harmless; anyone can make a
  // certificate in any name, which "untrusted" tells. "" when nothing is known.
  function originLabel(program) {
    const signer = String(program.signer || "");
    const signed = signer ? "signed by " + signer : "signed";
    if (program.package) return "package " + program.package;
    switch (program.signature) {
      case "valid": return signed;
      case "untrusted": return signed + ", untrusted certificate";
      case "invalid": return "changed after signing" + (signer ? " (signature of " + signer + ")" : "");
      case "none": return "unsigned";
    }
    return signer ? signed + ", not checked" : "";
  }

  // The program of a finding in a few words: its description, or its file
  // name where it has none, then its company, then who vouches for it. A page
  // that talks to an older program gets no program, or fewer members, and
  // the words are then "" or fewer.
  function programLabel(program) {
    if (!program) return "";
    const path = String(program.path || "");
    const file = path.slice(Math.max(path.lastIndexOf("/"), path.lastIndexOf("\\")) + 1);
    const what = program.description || file;
    const company = program.company || "";
    const named = what && company ? what + " (" + company + ")" : what || company;
    const origin = originLabel(program);
    return named && origin ? named + ", " + origin : named || origin;
  }

  // At most `limit` items, oldest first, with markers between them. Every change
  // returns what the view must do: the entry to add, the marker whose time was
  // updated, and the entries that dropped out.
  class EventLog {
    constructor(limit) {
      this.limit = limit;
      this.entries = [];
      this.items = 0;
      this.droppedItems = 0;
    }

    addItem(value) {
      const entry = { kind: "item", value };
      this.entries.push(entry);
      this.items += 1;
      const dropped = [];
      while (this.items > this.limit) {
        const oldest = this.entries.shift();
        dropped.push(oldest);
        if (oldest.kind === "item") {
          this.items -= 1;
          this.droppedItems += 1;
        }
      }
      return { added: entry, updated: null, dropped };
    }

    // A new watch began at `time`. Markers with no item between them are one
    // marker, so that markers can never outnumber the items.
    addMarker(time) {
      const newest = this.entries[this.entries.length - 1];
      if (newest && newest.kind === "marker") {
        newest.time = time;
        return { added: null, updated: newest, dropped: [] };
      }
      const entry = { kind: "marker", time };
      this.entries.push(entry);
      return { added: entry, updated: null, dropped: [] };
    }
  }

  exports.REASONS = REASONS;
  exports.reasonLabel = reasonLabel;
  exports.programLabel = programLabel;
  exports.EventLog = EventLog;
})(typeof module === "object" && module.exports ? module.exports : (window.demoLog = {}));
