// The page API that the Kestrova window gives every page it shows, as
// `window.vantrel` (absent in an ordinary browser). A page's script can be
// checked against it with `// @ts-check` at its top and
//
//     tsc --noEmit --checkJs vantrel.d.ts page.js
//
// or, in TypeScript, by naming this file among the sources. Every call
// returns a Promise. A refused or failed call rejects with an Error whose
// message is the shell's or the command's error (see `Vantrel.CallError`).

declare namespace Vantrel {
    /** Why a process was reported. */
    type SuspicionReason =
        /** Three or more memory jumps of more than 5 MiB; once reported, 8 more. */
        | "frequent_spikes"
        /** Started after the watch began and already uses 30 MiB or more. */
        | "new_heavy_process"
        /** Exactly two jumps, and its memory changes by a steady amount. */
        | "rhythmic_pattern"
        /** Owns a window that screen capture leaves out or shows black, shown or not. */
        | "hidden_from_capture"
        /** Owns an always-on-top window that the mouse passes through, seen for 1.5 s or more. */
        | "overlay_window"
        /**
         * Records from a microphone, or from what the speakers play. Meeting
         * programs, dictation, noise suppression and screen recorders do too.
         */
        | "recording_audio"
        /** Has a camera open. */
        | "using_camera";

    /** One finding of a scan about one process. */
    interface SuspiciousProcess {
        pid: number;
        /** The executable's file name, in lower case. */
        name: string;
        /** Working set in whole MiB; 0 when it could not be measured. */
        memory_mb: number;
        spike_count: number;
        reason: SuspicionReason;
        /** Milliseconds since 1970-01-01 00:00 UTC. */
        timestamp: number;
        /** The program behind the process, read when it was first reported. */
        program: Program;
    }

    /** What a finding tells about its program. Every text is "" when unknown. */
    interface Program {
        /**
         * The executable's full path, written from the person's home folder
         * where it lies inside it: "~/tools/x" on Linux,
         * "%USERPROFILE%\AppData\…" on Windows.
         */
        path: string;
        /** The version resource's FileDescription (Windows; "" on Linux). */
        description: string;
        /** ProductName (Windows; "" on Linux). */
        product: string;
        /** CompanyName (Windows; "" on Linux). */
        company: string;
        /** OriginalFilename, which a renamed copy keeps (Windows; "" on Linux). */
        original_name: string;
        /**
         * The name on the signature's leaf certificate, embedded or by catalog
         * (Windows; "" on Linux). "" when unsigned or not yet known. Anyone can
         * make a certificate in any name: read it together with `signature`.
         */
        signer: string;
        /**
         * Whether the signature holds (Windows; "" on Linux): "valid" (a
         * trusted chain, and the file is as signed), "untrusted" (the file is
         * as signed, the certificate leads to no trusted root), "invalid" (the
         * file was changed after it was signed), "none" (no signature); ""
         * when not checked: the check had not answered when the finding was
         * made, or the file is larger than 64 MiB (the signer is then still
         * read). A valid signature says who signed, not that the program is
         * harmless.
         */
        signature: "valid" | "untrusted" | "invalid" | "none" | "";
        /**
         * The Debian package that owns the file, as dpkg names it ("coreutils",
         * "libc6:amd64"; Linux; "" on Windows). "" for a file that no package
         * lists (one in a home folder or /tmp), or while the list is read.
         */
        package: string;
    }

    /** One display that was connected or disconnected. */
    interface MonitorChange {
        /** The system's device name, unchanged. */
        monitor_name: string;
        action: "connected" | "disconnected";
        /** The displays attached at that scan. */
        total_monitors: number;
        timestamp: number;
    }

    /** One camera the system offers to programs, and so to the page. */
    interface CameraInfo {
        /** The system's name for it; a page's video track label names it too. */
        name: string;
        /**
         * A software camera (a filter or loopback driver with no device
         * behind it). A fact about the camera, not a verdict about the person:
         * streamers and background blur use such cameras too.
         */
        virtual: boolean;
    }

    /** One microphone the system offers to programs, and so to the page. */
    interface MicrophoneInfo {
        /** The system's name for it; a page's audio track label names it too. */
        name: string;
        /**
         * Belongs to no hardware device: a virtual audio cable, a null or
         * remapped source. A fact about the device, not a verdict about the
         * person: streamers and noise suppression use such devices too.
         */
        virtual: boolean;
    }

    /** The cameras, the microphones and the session kind of the machine. */
    interface MachineRecord {
        /** In the system's order. */
        cameras: CameraInfo[];
        /** In the system's order; the speakers' loopback is none of them. */
        microphones: MicrophoneInfo[];
        /** A remote or remotely controlled session (Windows; always false on Linux). */
        remote_session: boolean;
        /**
         * Recording streams that no running process could be named for: the
         * process they claim is gone, or is the window's own and the claim
         * does not check out.
         */
        unattributed_recordings: number;
    }

    /** The payload of "machine-alert": the new record, and when it was sent. */
    interface MachineEvent extends MachineRecord {
        timestamp: number;
    }

    /** The payload of "suspicious-process": one scan's findings, never empty. */
    interface SuspiciousEvent {
        suspicious: SuspiciousProcess[];
        timestamp: number;
    }

    /** The commands and what each resolves to; their arguments are ignored. */
    interface Commands {
        /** Starts a new watch: the next scan takes the baseline. */
        start_monitoring: null;
        /**
         * Scans now; its findings are not sent as events too. The display
         * changes and the machine change it finds are sent as
         * "monitor-alert" and "machine-alert" after the answer.
         */
        get_suspicious_processes: SuspiciousProcess[];
        /** The displays attached now. */
        get_monitor_count: number;
        /** The machine record, read now. */
        get_machine: MachineRecord;
    }

    /** The events and their payloads. */
    interface Events {
        "suspicious-process": SuspiciousEvent;
        /** The changes of one scan, connections first. */
        "monitor-alert": MonitorChange[];
        /**
         * A camera or a microphone came or went, the session turned remote or
         * local, or the count of unattributed recordings changed.
         */
        "machine-alert": MachineEvent;
    }

    /** What a listener receives. */
    interface Event<E extends keyof Events> {
        event: E;
        payload: Events[E];
    }

    /** What a refused or failed call rejects with. */
    interface CallError extends Error {
        /** The error value as the shell or the command sent it. */
        data: unknown;
    }

    /** Physical pixels. */
    interface Size {
        width: number;
        height: number;
    }

    /** Physical pixels. */
    interface Position {
        x: number;
        y: number;
    }

    interface Monitor {
        name: string | null;
        position: Position;
        size: Size;
        scaleFactor: number;
    }

    /** The window the page is shown in. */
    interface WindowApi {
        title(): Promise<string>;
        innerSize(): Promise<Size>;
        outerSize(): Promise<Size>;
        position(): Promise<Position>;
        isMaximized(): Promise<boolean>;
        isMinimized(): Promise<boolean>;
        isFullscreen(): Promise<boolean>;
        isFocused(): Promise<boolean>;
        isVisible(): Promise<boolean>;
        scaleFactor(): Promise<number>;
        currentMonitor(): Promise<Monitor | null>;
        availableMonitors(): Promise<Monitor[]>;
        toggleMaximize(): Promise<null>;
        // Never granted to a page: these always reject.
        setAlwaysOnTop(value: boolean): Promise<never>;
        setPosition(x: number, y: number): Promise<never>;
        setSize(width: number, height: number): Promise<never>;
        close(): Promise<never>;
        hide(): Promise<never>;
        setContentProtected(value: boolean): Promise<never>;
        create(label: string, options?: unknown): Promise<never>;
    }

    /** The application's identity. */
    interface AppApi {
        identifier(): Promise<string>;
        name(): Promise<string>;
        version(): Promise<string>;
    }

    interface Api {
        invoke<C extends keyof Commands>(command: C, args?: unknown): Promise<Commands[C]>;
        /** Resolves to a function that stops listening. */
        listen<E extends keyof Events>(
            event: E,
            handler: (event: Event<E>) => void,
        ): Promise<() => Promise<void>>;
        readonly window: WindowApi;
        readonly app: AppApi;
    }
}

interface Window {
    readonly vantrel?: Vantrel.Api;
}
