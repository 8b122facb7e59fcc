#!/usr/bin/env python3
"""Writes a copy of the application configuration whose updater asks a loopback stand-in site
and trusts a given public key, for the end-to-end and benchmark programs.

  update_test_config.py <configuration.json> <public-key-file> <endpoint> <output.json>

A public-key file of "-" keeps the configured key.
"""

import base64
import json
import os
import sys


def main():
    if len(sys.argv) != 5:
        sys.exit(__doc__)
    config_path, key_path, endpoint, output = sys.argv[1:]
    with open(config_path, encoding="utf-8") as f:
        config = json.load(f)
    updater = config.setdefault("plugins", {}).setdefault("updater", {})
    updater["endpoints"] = [endpoint]
    if key_path != "-":
        with open(key_path, "rb") as f:
            updater["pubkey"] = base64.b64encode(f.read()).decode("ascii")
    # The stand-in site speaks plain HTTP on the loopback.
    updater["dangerousInsecureTransportProtocol"] = True
    temporary = output + ".tmp"
    with open(temporary, "w", encoding="utf-8") as f:
        json.dump(config, f, ensure_ascii=False, indent=2)
    os.replace(temporary, output)


if __name__ == "__main__":
    main()
