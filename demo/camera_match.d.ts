// What demo.js takes from camera_match.js (window.cameraMatch), for the type check.

type DemoCameraInUse = "virtual" | "hardware" | "ambiguous" | "unlisted";

interface Window {
    readonly cameraMatch: {
        camerasForLabel(label: string, cameras: Vantrel.CameraInfo[]): Vantrel.CameraInfo[];
        cameraInUse(label: string, cameras: Vantrel.CameraInfo[]): DemoCameraInUse;
        CAMERA_IN_USE_TEXT: Record<DemoCameraInUse, string>;
        microphoneInUse(label: string, microphones: Vantrel.MicrophoneInfo[]): DemoCameraInUse;
        MICROPHONE_IN_USE_TEXT: Record<DemoCameraInUse, string>;
    };
}
