"""The boot.log files a report is asked for: files as given, folders searched.

`make report LOGS=<folder>` (a lab's run folder, a copy of many sticks, the
lab server's upload folder) reads every boot.log under the folder and every
log a PC uploaded there (named <MAC>-<UTC date and time>-<run number>.log,
as the image built with LOG_UPLOAD names it); other tools that collect logs
into a folder call `boot_logs_under` too.
"""

import os
import re
from typing import List, Tuple

from . import model

LOG_NAME = "boot.log"
# The name of a log the image uploads (sequence/LogUploadName.cpp).
UPLOADED_NAME = re.compile(r"[0-9a-f]{1,32}-\d{8}T\d{6}Z-\d{1,10}\.log")


def _natural_key(path: str):
    """pc2 before pc10: the digits of a path compare as numbers."""
    return [int(part) if part.isdigit() else part.lower() for part in re.split(r"(\d+)", path)]


def boot_logs_under(folder: str) -> List[str]:
    """Every file named boot.log (any case, as FAT shows it) or named as an
    uploaded log under `folder`, in natural order.

    Links inside the folder are not followed (a link back up would never
    end); the folder itself may be a link (build/lab/last).
    """
    found = []
    for directory, subdirectories, files in os.walk(folder, onerror=lambda error: None):
        subdirectories.sort()
        found += [os.path.join(directory, name) for name in files
                  if name.lower() == LOG_NAME or UPLOADED_NAME.fullmatch(name)]
    return sorted(found, key=_natural_key)


def expand(paths: List[str]) -> Tuple[List[str], List[model.Problem]]:
    """(the log files of `paths`, folders searched in place; a problem for each folder without one)."""
    files, problems = [], []
    for path in paths:
        if not os.path.isdir(path):
            files.append(path)
            continue
        under = boot_logs_under(path)
        if not under:
            problems.append(model.Problem(path, 0, f"a folder without any {LOG_NAME} under it", fatal=True))
        files += under
    return files, problems
