"""The build setting TOLVAREN_IDENTIFIER: a build configured with another identifier (the
README's stand-in build) generates its program's context and the end-to-end program's with
that identifier, and names its desktop entry, metadata and icons by it; an identifier that is
no reverse-DNS name (it becomes file and folder names) stops the configuration.

Each case configures a scratch build folder of the checkout and runs only the generator's own
command from it, so nothing is compiled."""

import os
import shutil
import subprocess
import tempfile
import unittest

STANDIN = "vn.tolvaren.thu-nghiem"


def setting(name):
    value = os.environ.get(name)
    if not value:
        raise unittest.SkipTest(f"{name} is not set")
    return value


class StandInIdentifierTest(unittest.TestCase):
    def setUp(self):
        self.source = setting("TOLVAREN_INSTALL_SOURCE_DIR")
        self.cmake = setting("TOLVAREN_INSTALL_CMAKE")
        self.ninja = shutil.which("ninja")
        if not self.ninja:
            self.skipTest("ninja is not installed")
        self.root = tempfile.mkdtemp(prefix="tolvaren-identifier-")
        self.addCleanup(shutil.rmtree, self.root, ignore_errors=True)

    def configure(self, identifier):
        build = os.path.join(self.root, "build")
        shutil.rmtree(build, ignore_errors=True)
        result = subprocess.run(
            [self.cmake, "-S", self.source, "-B", build, "-G", "Ninja",
             f"-DTOLVAREN_IDENTIFIER={identifier}", "-DTOLVAREN_URL=http://127.0.0.1:18707",
             "-DTOLVAREN_TESTS=OFF", "-DTOLVAREN_BENCHMARKS=OFF"],
            capture_output=True, text=True, timeout=240)
        return build, result

    def generate(self, build, output):
        """Runs the build's own command for `output` (a path in the build folder)."""
        command = subprocess.run([self.ninja, "-C", build, "-t", "commands", "-s", output],
                                 capture_output=True, text=True, check=True).stdout.strip()
        self.assertTrue(command, f"the build has no command for {output}")
        subprocess.run(command, shell=True, check=True, capture_output=True, timeout=60)
        with open(os.path.join(build, output), encoding="utf-8") as f:
            return f.read()

    def test_the_identifier_reaches_the_program_context_and_the_installed_files(self):
        build, result = self.configure(STANDIN)
        self.assertEqual(result.returncode, 0, result.stdout + result.stderr)
        context = self.generate(build, "src/context/generated/generated_context.cpp")
        self.assertIn(f'config.identifier = "{STANDIN}";', context)
        self.assertNotIn("vn.tolvaren.desktop", context)
        # The end-to-end program's context: its command takes the same identifier.
        command = subprocess.run([self.ninja, "-C", build, "-t", "commands", "-s",
                                  "src/main/e2e_context.cpp"],
                                 capture_output=True, text=True).stdout
        if command.strip():
            self.assertIn(f"--identifier {STANDIN}", command)
        packaging = os.path.join(build, "packaging", "linux")
        with open(os.path.join(packaging, f"{STANDIN}.desktop"), encoding="utf-8") as f:
            self.assertIn(f"\nIcon={STANDIN}\n", f.read())
        with open(os.path.join(packaging, f"{STANDIN}.metainfo.xml"), encoding="utf-8") as f:
            metainfo = f.read()
        self.assertIn(f"<id>{STANDIN}</id>", metainfo)
        self.assertIn(f"<launchable type=\"desktop-id\">{STANDIN}.desktop</launchable>", metainfo)
        self.assertIn("<url type=\"homepage\">http://127.0.0.1:18707</url>", metainfo)
        manifest = subprocess.run([self.ninja, "-C", build, "-t", "targets", "all"],
                                  capture_output=True, text=True, check=True).stdout
        self.assertIn(f"packaging/linux/icons/256x256/apps/{STANDIN}.png", manifest)

    def test_an_identifier_that_is_no_reverse_dns_name_stops_the_configuration(self):
        cases = [
            ("a path", "vn.tolvaren/../desktop"),
            ("one word", "tolvaren"),
            ("an empty word", "vn..tolvaren"),
            ("a space", "vn.tolvaren desktop"),
            ("a word starting with a digit", "vn.2tolvaren"),
        ]
        for name, identifier in cases:
            with self.subTest(name):
                _, result = self.configure(identifier)
                self.assertNotEqual(result.returncode, 0)
                # CMake wraps its messages.
                self.assertIn("is not a reverse-DNS name", " ".join(result.stderr.split()))


if __name__ == "__main__":
    unittest.main(verbosity=2)
