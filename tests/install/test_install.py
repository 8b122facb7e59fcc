"""Installing the program as a Linux user does: `cmake --install` under a prefix (and, for the
program that runs below, with DESTDIR into a staging folder) lays out the GNU layout (the program, its toolkit module and web-process extension, the
desktop entry, the icons at every size of the .ico, the AppStream metadata), and the entry and
the metadata pass their validators.

Then, on the private desktop of the end-to-end harness, with the installed entry made the
handler of "tolvaren" links as the README says (linked into the user's applications folder,
update-desktop-database, xdg-mime default), `xdg-open` of a sign-in link starts the installed
program on the site's hand-off page when no copy runs, and hands the link to the running copy
when one does. The build folder is out of reach of the installed program: where the system
allows a mount namespace, an empty folder is mounted over it for the program; in any case the
program's and its web processes' mapped files show that the module and the extension come
from the staging folder and nothing from the build folder.

The program that runs is the end-to-end program (built for the loopback stand-in site), which
the install component "e2e-program" puts in place of the real one: the real program would
reach for the real service. Everything else is installed as for a user.
"""

import filecmp
import os
import re
import shutil
import signal
import struct
import subprocess
import sys
import tempfile
import time
import unittest
import xml.etree.ElementTree as ElementTree

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "e2e"))

import harness  # noqa: E402
from harness import wait_until  # noqa: E402
from site_server import PRIMARY  # noqa: E402

HANDOFF = "/dang-nhap-app/nhan"
SCHEME_TYPE = "x-scheme-handler/tolvaren"
PROGRAM_NAME = "tolvaren"


def setting(name):
    value = os.environ.get(name)
    if not value:
        raise unittest.SkipTest(f"{name} is not set")
    return value


BUILD_DIR = os.environ.get("TOLVAREN_INSTALL_BUILD_DIR", "")
IDENTIFIER = os.environ.get("TOLVAREN_INSTALL_IDENTIFIER", "vn.tolvaren.desktop")


def run(argv, env=None, check=True, timeout=120):
    result = subprocess.run(argv, env=env, capture_output=True, text=True, timeout=timeout)
    if check and result.returncode != 0:
        raise AssertionError(f"{' '.join(argv)} failed ({result.returncode}):\n"
                             f"{result.stdout}{result.stderr}")
    return result


def install(stage, component=None, destdir=True):
    """`cmake --install` of the build folder into stage/usr: under the prefix /usr with
    DESTDIR=stage, or with the prefix stage/usr itself."""
    argv = [setting("TOLVAREN_INSTALL_CMAKE"), "--install", setting("TOLVAREN_INSTALL_BUILD_DIR"),
            "--prefix", "/usr" if destdir else os.path.join(stage, "usr")]
    if component:
        argv += ["--component", component]
    env = {k: v for k, v in os.environ.items() if k != "DESTDIR"}
    if destdir:
        env["DESTDIR"] = stage
    run(argv, env=env)


def ico_images(path):
    """[(width, height, bytes)] of a Windows icon file, in directory order."""
    with open(path, "rb") as f:
        data = f.read()
    reserved, kind, count = struct.unpack_from("<HHH", data, 0)
    assert (reserved, kind) == (0, 1), f"{path} is not an icon file"
    images = []
    for i in range(count):
        width, height, _, _, _, _, size, offset = struct.unpack_from("<BBBBHHII", data, 6 + 16 * i)
        images.append((width or 256, height or 256, data[offset:offset + size]))
    return images


def png_size(data):
    assert data[:8] == b"\x89PNG\r\n\x1a\n", "not a PNG file"
    return struct.unpack(">II", data[16:24])


def desktop_entry(path):
    """The keys of the [Desktop Entry] group."""
    keys, group = {}, None
    with open(path, encoding="utf-8") as f:
        for line in f:
            line = line.rstrip("\n")
            if line.startswith("["):
                group = line
            elif group == "[Desktop Entry]" and "=" in line and not line.startswith("#"):
                key, value = line.split("=", 1)
                keys[key] = value
    return keys


def validator_knows_single_main_window():
    """desktop-file-utils before 0.27 predates version 1.5 of the desktop entry
    specification, whose key SingleMainWindow it takes for an unknown one."""
    with tempfile.TemporaryDirectory() as folder:
        probe = os.path.join(folder, "probe.desktop")
        with open(probe, "w", encoding="utf-8") as f:
            f.write("[Desktop Entry]\nType=Application\nName=Probe\nExec=probe\n"
                    "SingleMainWindow=true\n")
        return run(["desktop-file-validate", probe], check=False).returncode == 0


def elf_search_paths(path):
    out = run(["readelf", "-d", path]).stdout
    return re.findall(r"\((?:RPATH|RUNPATH)\).*\[(.*)\]", out)


def hide_build_folder_prefix(empty):
    """The command prefix that runs a command with an empty folder mounted over the build
    folder, in a mount namespace of its own; None where the system allows none."""
    if not BUILD_DIR or not shutil.which("unshare"):
        return None
    prefix = ["unshare", "--mount", "--propagation", "private", "sh", "-c",
              'mount --bind "$0" "$1" && shift && exec "$@"', empty, BUILD_DIR]
    probe = subprocess.run(prefix + ["ls", "-A", BUILD_DIR], capture_output=True, text=True)
    if probe.returncode != 0 or probe.stdout.strip():
        return None
    return prefix


class Stage:
    """The installation, made once for every test of this file."""

    root = None

    @classmethod
    def get(cls):
        if cls.root is None:
            setting("TOLVAREN_INSTALL_BUILD_DIR")
            cls.root = tempfile.mkdtemp(prefix="tolvaren-install-")
            # As a user installs it (under a prefix); and, staged with DESTDIR, everything but
            # the program, with the loopback program in its place.
            cls.user = os.path.join(cls.root, "user")
            install(cls.user, destdir=False)
            cls.e2e = os.path.join(cls.root, "e2e")
            install(cls.e2e, component="desktop")
            install(cls.e2e, component="e2e-program")
            # Never the real program, which would reach for the real service.
            installed = os.path.join(cls.e2e, "usr", "bin", PROGRAM_NAME)
            if not filecmp.cmp(installed, setting("TOLVAREN_E2E_PROGRAM"), shallow=False):
                raise AssertionError(f"{installed} is not the end-to-end program")
        return cls

    @classmethod
    def remove(cls):
        if cls.root and not os.environ.get("TOLVAREN_E2E_KEEP"):
            shutil.rmtree(cls.root, ignore_errors=True)
        cls.root = None


def tearDownModule():
    Stage.remove()


class InstalledFilesTest(unittest.TestCase):
    def setUp(self):
        self.stage = Stage.get().user
        self.usr = os.path.join(self.stage, "usr")

    def installed(self):
        found = set()
        for folder, _, files in os.walk(self.stage):
            for name in files:
                found.add(os.path.relpath(os.path.join(folder, name), self.usr))
        return found

    def test_the_gnu_layout_holds_the_program_module_entry_icons_and_metadata(self):
        files = self.installed()
        modules = [f for f in files if f.endswith("/libtarp-gtk.so")]
        self.assertEqual(len(modules), 1, files)
        module_dir = os.path.dirname(modules[0])
        # The module lies in a folder of its own in the library directory (lib/ or the
        # system's multiarch folder under it).
        self.assertRegex(module_dir, r"^lib(/[a-z0-9_]+-linux-gnu[a-z0-9_]*)?/tolvaren$")
        ico = setting("TOLVAREN_INSTALL_ICO")
        sizes = sorted({(w, h) for w, h, _ in ico_images(ico)})
        self.assertEqual(len(sizes), 6)
        expected = {
            f"bin/{PROGRAM_NAME}",
            f"{module_dir}/libtarp-gtk.so",
            f"{module_dir}/tarp-web-process/libtarp-web-process.so",
            f"share/applications/{IDENTIFIER}.desktop",
            f"share/metainfo/{IDENTIFIER}.metainfo.xml",
        } | {f"share/icons/hicolor/{w}x{h}/apps/{IDENTIFIER}.png" for w, h in sizes}
        self.assertEqual(files, expected)
        self.assertTrue(os.access(os.path.join(self.usr, "bin", PROGRAM_NAME), os.X_OK))

    def test_every_icon_is_the_image_of_its_size_in_the_ico(self):
        for width, height, data in ico_images(setting("TOLVAREN_INSTALL_ICO")):
            with self.subTest(size=f"{width}x{height}"):
                path = os.path.join(self.usr, "share", "icons", "hicolor", f"{width}x{height}",
                                    "apps", f"{IDENTIFIER}.png")
                with open(path, "rb") as f:
                    installed = f.read()
                self.assertEqual(png_size(installed), (width, height))
                if data.startswith(b"\x89PNG"):
                    self.assertEqual(installed, data)

    def test_no_installed_file_looks_for_libraries_in_the_build_folder(self):
        for relative in self.installed():
            path = os.path.join(self.usr, relative)
            with open(path, "rb") as f:
                if f.read(4) != b"\x7fELF":
                    continue
            with self.subTest(file=relative):
                self.assertEqual(elf_search_paths(path), [])

    def test_the_desktop_entry_passes_the_validator_and_names_the_handler(self):
        path = os.path.join(self.usr, "share", "applications", f"{IDENTIFIER}.desktop")
        result = run(["desktop-file-validate", path], check=False)
        problems = [line for line in (result.stdout + result.stderr).splitlines() if line.strip()]
        if not validator_knows_single_main_window():
            problems = [p for p in problems if '"SingleMainWindow"' not in p]
        self.assertEqual(problems, [])
        entry = desktop_entry(path)
        self.assertEqual(entry["Type"], "Application")
        self.assertEqual(entry["Name"], "Tolvaren")
        self.assertEqual(entry["Icon"], IDENTIFIER)
        self.assertEqual(entry["Exec"], f"{PROGRAM_NAME} %u")
        self.assertEqual(entry["MimeType"], f"{SCHEME_TYPE};")
        self.assertIn("Education", entry["Categories"].split(";"))
        self.assertEqual(entry["SingleMainWindow"], "true")
        # Checked against the real window's class by the desktop tests below.
        self.assertEqual(entry["StartupWMClass"], "Tolvaren")

    def test_the_appstream_metadata_is_valid_and_describes_this_release(self):
        path = os.path.join(self.usr, "share", "metainfo", f"{IDENTIFIER}.metainfo.xml")
        if shutil.which("appstreamcli"):
            result = run(["appstreamcli", "validate", "--no-net", path], check=False)
            self.assertEqual(result.returncode, 0, result.stdout + result.stderr)
        component = ElementTree.parse(path).getroot()
        self.assertEqual(component.get("type"), "desktop-application")
        self.assertEqual(component.findtext("id"), IDENTIFIER)
        self.assertEqual(component.findtext("name"), "Tolvaren")
        self.assertEqual(component.findtext("summary"), "Tolvaren cho máy tính")
        description = " ".join(p.text for p in component.find("description").iter("p"))
        self.assertIn("khoá học trực tuyến", description)
        self.assertEqual(component.find("launchable").get("type"), "desktop-id")
        self.assertEqual(component.findtext("launchable"), f"{IDENTIFIER}.desktop")
        self.assertEqual(component.find("url").get("type"), "homepage")
        self.assertEqual(component.findtext("url"), setting("TOLVAREN_INSTALL_URL"))
        releases = component.find("releases").findall("release")
        self.assertEqual([r.get("version") for r in releases], [setting("TOLVAREN_INSTALL_VERSION")])
        self.assertRegex(releases[0].get("date"), r"^\d{4}-\d{2}-\d{2}$")


# ---------------------------------------------------------------------------------------------
# The installed program on a desktop

def processes_of_group(group):
    """Pids of the live processes of a process group."""
    found = []
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            if os.getpgid(int(entry)) == group:
                found.append(int(entry))
        except OSError:
            pass
    return found


def mapped_files(pid):
    try:
        with open(f"/proc/{pid}/maps", encoding="utf-8", errors="replace") as f:
            return {line.split(None, 5)[5].strip() for line in f if len(line.split(None, 5)) == 6}
    except OSError:
        return set()


def program_of(pid):
    try:
        return os.readlink(f"/proc/{pid}/exe")
    except OSError:
        return None


class InstalledProgramTest(harness.E2ETestCase):
    def setUp(self):
        self.stage = os.path.realpath(Stage.get().e2e)
        # Stopped after the desktop's clean-up, which takes a failed test's screenshot first.
        self.launches = []
        self.addCleanup(self.stop_launches)
        super().setUp()
        self.bin = os.path.join(self.stage, "usr", "bin")
        self.program = os.path.join(self.bin, PROGRAM_NAME)
        self.empty = os.path.join(self.root, "empty")
        os.makedirs(self.empty)
        self.hide = hide_build_folder_prefix(self.empty)
        if self.hide is None:
            print("\nno mount namespace here: the build folder stays in place; the mapped "
                  "files alone show that the program does not use it", file=sys.stderr)
        self.make_handler()

    def env(self):
        env = self.desktop.env()
        env["PATH"] = self.bin + os.pathsep + env.get("PATH", os.defpath)
        return env

    def make_handler(self):
        """The README's steps for a prefix that the desktop does not read."""
        apps = os.path.join(self.desktop.xdg["XDG_DATA_HOME"], "applications")
        entry = os.path.join(self.stage, "usr", "share", "applications", f"{IDENTIFIER}.desktop")
        os.symlink(entry, os.path.join(apps, f"{IDENTIFIER}.desktop"))
        run(["update-desktop-database", apps], env=self.env())
        run(["xdg-mime", "default", f"{IDENTIFIER}.desktop", SCHEME_TYPE], env=self.env())
        default = run(["xdg-mime", "query", "default", SCHEME_TYPE], env=self.env()).stdout
        self.assertEqual(default.strip(), f"{IDENTIFIER}.desktop")

    def xdg_open(self, link, name):
        """Starts `xdg-open link` in a process group of its own (the build folder hidden when
        the system allows it)."""
        log = open(os.path.join(self.root, f"{name}.log"), "wb")
        self.addCleanup(log.close)
        proc = subprocess.Popen((self.hide or []) + ["xdg-open", link], env=self.env(),
                                cwd=self.desktop.home, stdout=log, stderr=log,
                                start_new_session=True)
        self.launches.append(proc)
        return proc

    def stop_launches(self):
        for proc in self.launches:
            for signal_number in (signal.SIGTERM, signal.SIGKILL):
                if not processes_of_group(proc.pid):
                    break
                try:
                    os.killpg(proc.pid, signal_number)
                except ProcessLookupError:
                    break
                try:
                    wait_until(lambda: not processes_of_group(proc.pid), 5,
                               message="the started programs to end")
                except harness.WaitTimeout:
                    pass
            if proc.poll() is None:
                proc.wait(5)

    def installed_programs(self, group):
        return [pid for pid in processes_of_group(group) if program_of(pid) == self.program]

    def wait_handoff(self, ticket):
        wait_until(lambda: ticket in [r.params.get("ve") for r in self.site.requests(path=HANDOFF)],
                   30, message=f"the hand-off page of ticket {ticket}")

    def check_runs_from_the_stage(self, group):
        """The program and its web processes map the module and the extension from the
        staging folder and no file of the build folder."""
        pids = wait_until(lambda: self.installed_programs(group), message="the installed program")
        self.assertEqual(len(pids), 1)
        module = wait_until(
            lambda: [f for f in mapped_files(pids[0]) if f.endswith("/libtarp-gtk.so")],
            message="the module to be mapped")
        self.assertEqual(len(module), 1)
        self.assertTrue(module[0].startswith(self.stage + "/usr/lib"), module)
        extension = wait_until(
            lambda: [f for pid in processes_of_group(group) for f in mapped_files(pid)
                     if f.endswith("/libtarp-web-process.so")],
            message="a web process with the extension")
        self.assertTrue(all(f.startswith(self.stage + "/usr/lib") for f in extension), extension)
        if BUILD_DIR:
            build = os.path.realpath(BUILD_DIR) + "/"
            for pid in processes_of_group(group):
                self.assertEqual([f for f in mapped_files(pid) if f.startswith(build)], [])
        return pids[0]

    def check_window_class(self):
        window = self.desktop.wait_window("main")
        out = self.desktop._run(["xprop", "-id", str(window), "WM_CLASS"])
        classes = re.findall(r'"([^"]*)"', out)
        entry = desktop_entry(os.path.join(self.stage, "usr", "share", "applications",
                                           f"{IDENTIFIER}.desktop"))
        self.assertEqual(classes, [PROGRAM_NAME, entry["StartupWMClass"]])

    def test_a_sign_in_link_starts_the_installed_program_on_the_handoff_page(self):
        launch = self.xdg_open("tolvaren://dang-nhap?ve=cai-dat_1", "xdg-open-1")
        self.wait_handoff("cai-dat_1")
        self.site.wait_report("load", match=lambda r: r["href"] == PRIMARY + HANDOFF +
                              "?ve=cai-dat_1")
        self.check_runs_from_the_stage(launch.pid)
        self.check_window_class()

    def test_a_sign_in_link_reaches_the_running_installed_copy(self):
        first = self.xdg_open("tolvaren://dang-nhap?ve=dau-tien", "xdg-open-1")
        self.wait_handoff("dau-tien")
        running = self.check_runs_from_the_stage(first.pid)
        since = time.time()
        second = self.xdg_open("tolvaren://dang-nhap?ve=lan-hai", "xdg-open-2")
        # The second start hands the link over and ends, and xdg-open with it.
        self.assertEqual(second.wait(30), 0)
        self.wait_handoff("lan-hai")
        self.site.wait_report("load", since=since,
                              match=lambda r: r["href"] == PRIMARY + HANDOFF + "?ve=lan-hai")
        self.assertEqual(self.installed_programs(first.pid), [running])
        self.assertEqual(self.installed_programs(second.pid), [])
        self.assertEqual(list(self.desktop.windows()), ["main"])


if __name__ == "__main__":
    harness.main()
