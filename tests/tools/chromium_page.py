"""Open a report page in headless Chromium: its screenshot, or its DOM once
the page's script has run (sorted and filtered as the page's address asks)."""

import html
import os
import re
import shutil
import subprocess
import time

TIMEOUT = 300


def find_chromium():
    return shutil.which("chromium") or shutil.which("chromium-browser")


def command(chromium, profile, *arguments):
    """Chromium with no network of its own (no updates, sync or QUIC)."""
    line = [chromium, "--headless", "--disable-gpu", "--disable-quic", "--no-first-run",
            "--disable-background-networking", "--disable-component-update", "--disable-sync",
            f"--user-data-dir={profile}", "--hide-scrollbars",
            # Containers often have a small /dev/shm, which crashes the renderer.
            "--disable-dev-shm-usage", *arguments]
    if os.geteuid() == 0:
        line.insert(1, "--no-sandbox")
    return line


def dump_dom(chromium, profile, url):
    """(the DOM as HTML, seconds Chromium took from start to exit)."""
    started = time.monotonic()
    result = subprocess.run(command(chromium, profile, "--dump-dom", url), capture_output=True, text=True,
                            timeout=TIMEOUT)
    return result.stdout, time.monotonic() - started


def table_rows(dom, table_id):
    """The rows of a table in the DOM as (visible, [cell texts])."""
    table = re.search(rf'<table[^>]* id="{table_id}"[^>]*>(.*?)</table>', dom, re.S)
    if not table:
        return None
    body = table.group(1).split("<tbody>", 1)[1]
    rows = []
    for attributes, content in re.findall(r"<tr([^>]*)>(.*?)</tr>", body, re.S):
        cells = [html.unescape(re.sub(r"<[^>]+>", "", cell))
                 for cell in re.findall(r"<td[^>]*>(.*?)</td>", content, re.S)]
        rows.append(("display: none" not in attributes, cells))
    return rows
