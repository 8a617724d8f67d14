"""The harness cleans up after itself: processes are asked to stop before
they are killed, and an X server leaves no socket or lock file behind."""

import os
import signal
import subprocess
import sys
import unittest

import harness


def server_files(xvfb):
    return [path for path in (xvfb.socket, xvfb.lock) if os.path.exists(path)]


class HarnessTest(unittest.TestCase):

    def test_server_files_are_gone_after_close(self):
        for name, before_close in (("stopped", lambda xvfb: None),
                                   ("killed beforehand", harness.Xvfb.crash)):
            with self.subTest(name):
                xvfb = harness.Xvfb()
                self.addCleanup(xvfb.close)
                self.assertIn(xvfb.socket, server_files(xvfb))
                before_close(xvfb)
                xvfb.close()
                self.assertEqual(server_files(xvfb), [])
                xvfb.close()  # a second close is harmless

    def test_stop_asks_first_and_kills_only_what_does_not_stop(self):
        cases = (
            ("stops on SIGTERM", "", -signal.SIGTERM),
            ("ignores SIGTERM", "signal.signal(signal.SIGTERM, signal.SIG_IGN); ", -signal.SIGKILL),
        )
        for name, set_up, status in cases:
            with self.subTest(name):
                program = f"import signal, time; {set_up}print('ready', flush=True); time.sleep(60)"
                process = subprocess.Popen(
                    [sys.executable, "-c", program],
                    stdout=subprocess.PIPE, start_new_session=True)
                self.assertEqual(process.stdout.readline(), b"ready\n")
                out, _ = harness.stop_process(process, group=True, timeout=1.0)
                self.assertEqual(process.returncode, status)
                self.assertEqual(out, b"")


if __name__ == "__main__":
    unittest.main()
