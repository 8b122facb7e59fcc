"""Start-up choices of the program that a user's environment can see: on a desktop without a
GPU render node (Xvfb has none) the web view draws into shared memory, unless the user has
chosen a renderer; the web process inherits what the program chose."""

import glob
import os
import time

import harness
from harness import wait_until

MANIFEST = "/manifest.webmanifest"
CHOICE = "WEBKIT_DISABLE_DMABUF_RENDERER"


def session_processes(sid):
    """{pid: command name} of the processes in the session that the program leads."""
    found = {}
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open(f"/proc/{entry}/stat", encoding="ascii", errors="replace") as f:
                head, tail = f.read().rsplit(")", 1)
        except OSError:
            continue
        if int(tail.split()[3]) == sid:
            found[int(entry)] = head.split("(", 1)[1]
    return found


def environment(pid):
    with open(f"/proc/{pid}/environ", "rb") as f:
        pairs = [item.split(b"=", 1) for item in f.read().split(b"\0") if b"=" in item]
    return {k.decode(errors="replace"): v.decode(errors="replace") for k, v in pairs}


class RendererChoiceTest(harness.E2ETestCase):
    def web_process_environment(self, program, since):
        """The environment of the program's web process, once its first page has probed."""
        self.wait_main_window(program)
        self.site.wait_request(MANIFEST, since=since)
        pid = wait_until(
            lambda: next((p for p, name in session_processes(program.pid).items()
                          if name.startswith("WebKitWebProces")), None),
            message="the web process")
        return environment(pid)

    def test_shared_memory_without_a_render_node_unless_the_user_chose(self):
        render_node = bool(glob.glob("/dev/dri/renderD*"))
        # (case, the user's environment, what the web process gets for the choice)
        cases = [
            ("nothing chosen", {}, None if render_node else "1"),
            ("the user's own value is kept", {CHOICE: "0"}, "0"),
            ("a forced DMA-BUF renderer is not disabled", {"WEBKIT_FORCE_DMABUF_RENDERER": "1"},
             None),
        ]
        for case, env, expected in cases:
            with self.subTest(case):
                since = time.time()
                program = self.start_program(env=env)
                try:
                    seen = self.web_process_environment(program, since)
                    self.assertEqual(seen.get(CHOICE), expected)
                    for name, value in env.items():
                        self.assertEqual(seen.get(name), value)
                finally:
                    self.stop_program(program)


if __name__ == "__main__":
    harness.main()
