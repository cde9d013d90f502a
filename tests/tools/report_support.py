"""What the tests of the boot.log report share: where the tool and the
fixture logs are, the tool run as a user runs it, and a directory of a
test's own.  Importing it puts tools/ on the path, for `bootlog`."""

import shutil
import subprocess
import sys
import tempfile
from pathlib import Path

HERE = Path(__file__).resolve().parent
REPO = HERE.parent.parent
FIXTURES = HERE / "fixtures"
TOOL = REPO / "tools" / "boot_log_report.py"
sys.path.insert(0, str(REPO / "tools"))


def run_tool(*arguments, timeout=120):
    """tools/boot_log_report.py with `arguments`, its output captured as text."""
    return subprocess.run([sys.executable, str(TOOL), *map(str, arguments)], capture_output=True, text=True,
                          timeout=timeout)


def temporary_directory(test, prefix="boot-log-report-"):
    """A directory removed after `test`."""
    directory = Path(tempfile.mkdtemp(prefix=prefix))
    test.addCleanup(shutil.rmtree, directory, ignore_errors=True)
    return directory
