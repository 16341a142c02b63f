// What demo.js takes from event_log.js (window.demoLog), for the type check.

interface DemoLogEntry {
    kind: "item" | "marker";
    value?: any;
    time?: number;
}

interface DemoLogChange {
    added: DemoLogEntry | null;
    updated: DemoLogEntry | null;
    dropped: DemoLogEntry[];
}

declare class DemoEventLog {
    constructor(limit: number);
    entries: DemoLogEntry[];
    droppedItems: number;
    addItem(value: unknown): DemoLogChange;
    addMarker(time: number): DemoLogChange;
}

interface Window {
    readonly demoLog: {
        REASONS: Record<Vantrel.SuspicionReason, { label: string; meaning: string }>;
        reasonLabel(reason: string): string;
        programLabel(program: Vantrel.Program | undefined): string;
        EventLog: typeof DemoEventLog;
    };
}
