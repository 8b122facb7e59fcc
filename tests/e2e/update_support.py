"""Update packages for the end-to-end tests: the manifest, a package that records how it was
started, and minisign signatures made with Debian's minisign.

The end-to-end program trusts the key pair of its build folder (update-signing/, named by
TOLVAREN_E2E_UPDATE_KEY); a test that needs a wrong signature makes a key pair of its own.
"""

import base64
import json
import os
import subprocess

import site_server

MANIFEST_PATH = "/downloads/latest.json"
PACKAGE_PATH = "/downloads/tolvaren-update.run"
PACKAGE_URL = site_server.PRIMARY + PACKAGE_PATH

QUESTION_TITLE = "Có bản Tolvaren mới"
FAILURE_TITLE = "Chưa cập nhật được"


def build_key():
    key = os.environ.get("TOLVAREN_E2E_UPDATE_KEY")
    if not key or not os.path.isfile(key):
        raise RuntimeError("TOLVAREN_E2E_UPDATE_KEY names no secret key")
    return key


def make_key_pair(folder):
    """A fresh key pair without a password; returns the secret key's path."""
    secret = os.path.join(folder, "other.key")
    subprocess.run(["minisign", "-G", "-f", "-W", "-p", os.path.join(folder, "other.pub"),
                    "-s", secret], check=True, capture_output=True, timeout=30)
    return secret


def sign(path, secret_key):
    """The Base64 text of the minisign signature file of `path`, as a manifest carries it."""
    subprocess.run(["minisign", "-S", "-s", secret_key, "-m", path, "-x", path + ".minisig"],
                   check=True, capture_output=True, timeout=30)
    with open(path + ".minisig", "rb") as f:
        return base64.b64encode(f.read()).decode("ascii")


def installer(folder, marker):
    """A package: a shell script that writes its arguments and its own path into `marker`,
    then ends with code 0. Returns its path."""
    path = os.path.join(folder, "package.run")
    with open(path, "w", encoding="utf-8") as f:
        f.write("#!/bin/sh\n"
                f"printf '%s\\n' \"$0\" \"$@\" > '{marker}'\n"
                "exit 0\n")
    return path


def manifest(version, signature, url=PACKAGE_URL):
    return site_server.Response(
        body=json.dumps({
            "version": version,
            "notes": "Bài học mới",
            "pub_date": "2026-12-01T08:00:00Z",
            "platforms": {"linux-x86_64": {"url": url, "signature": signature}},
        }),
        content_type="application/json")


MEBIBYTE = 1 << 20


def flood(head, mebibytes, tail=b"", content_type="application/octet-stream"):
    """A body of `head`, then `mebibytes` MiB of filler, then `tail`, sent as it is made: no
    length is announced, and the stand-in holds one MiB of filler however much it sends."""
    filler = b"a" * MEBIBYTE
    parts = [(0, head)] + [(0, filler)] * mebibytes + [(0, tail)]
    return site_server.Streamed(parts, content_type=content_type)


def peak_memory_mb(pid):
    """The highest resident memory of the process so far (VmHWM), in MiB."""
    with open(f"/proc/{pid}/status", encoding="ascii") as f:
        for line in f:
            if line.startswith("VmHWM:"):
                return int(line.split()[1]) / 1024
    raise RuntimeError(f"no VmHWM for process {pid}")


def package(path):
    with open(path, "rb") as f:
        return site_server.Response(body=f.read(), content_type="application/octet-stream")
