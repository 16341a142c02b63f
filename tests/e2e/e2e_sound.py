"""A PulseAudio server of the test's own for the end-to-end cases: in the
run's runtime folder, with a null sink ("speakers") and a null source
("cable", the default source), no autospawn, ended by its pid."""

import os
import subprocess
import time

from e2e_host import Failure, end_process


class SoundServer:
    def __init__(self, home):
        self.env = dict(os.environ)
        self.env.update(home.env)
        self.env.pop("PULSE_SERVER", None)
        # setpriv ties it to the driver: killed when the driver ends, however.
        self.process = subprocess.Popen(
            ["setpriv", "--pdeathsig", "KILL", "pulseaudio", "-n", "--daemonize=no",
             "--exit-idle-time=-1", "--disallow-exit", "--use-pid-file=no", "-L", "module-native-protocol-unix auth-anonymous=1",
             "-L", "module-null-sink sink_name=speakers",
             "-L", "module-null-source source_name=cable"],
            env=self.env, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
            stderr=subprocess.DEVNULL)
        deadline = time.monotonic() + 10
        while self.pactl("info") is None:
            if time.monotonic() > deadline or self.process.poll() is not None:
                self.stop()
                raise Failure("the test's sound server did not start")
            time.sleep(0.1)
        self.pactl("set-default-source", "cable")

    def pactl(self, *arguments):
        """pactl's output, or None when it failed."""
        done = subprocess.run(["pactl"] + list(arguments), env=self.env, capture_output=True,
                              text=True, timeout=10)
        return done.stdout if done.returncode == 0 else None

    def recorder_pids(self):
        """The pids that the recording streams claim, as the server lists them."""
        listed = self.pactl("list", "source-outputs") or ""
        return [int(line.split("=", 1)[1].strip().strip('"')) for line in listed.splitlines()
                if line.strip().startswith("application.process.id")]

    def record(self, source="speakers.monitor"):
        return subprocess.Popen(["setpriv", "--pdeathsig", "KILL", "parec", "--device=" + source],
                                env=self.env, stdin=subprocess.DEVNULL,
                                stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)

    def stop(self):
        end_process(self.process)
