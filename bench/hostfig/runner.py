"""Running the probe, callgrind and openssl, with clear errors."""

import json
import resource
import shutil
import subprocess
import time


class FigureError(Exception):
    """A measurement could not be made; the message says which and why."""


def require_tool(name):
    path = shutil.which(name)
    if path is None:
        raise FigureError(f"'{name}' is not installed (Debian package: "
                          f"{'valgrind' if name == 'valgrind' else name}); install it and run again")
    return path


def tool_version(command):
    try:
        done = subprocess.run(command, capture_output=True, text=True, check=False)
    except OSError:
        return "unknown"
    lines = (done.stdout or done.stderr).strip().splitlines()
    return lines[0] if lines else "unknown"


def _tail(text, lines=15):
    return "\n".join(text.strip().splitlines()[-lines:])


def run_json(command, what):
    """Run a probe command and return the JSON object it printed."""
    try:
        done = subprocess.run(command, capture_output=True, text=True, check=False)
    except OSError as error:
        raise FigureError(f"{what}: cannot start {command[0]}: {error.strerror}") from error
    if done.returncode != 0:
        raise FigureError(f"{what} failed (exit status {done.returncode}):\n{_tail(done.stderr)}")
    objects = [line for line in done.stdout.splitlines() if line.startswith("{")]
    if not objects:
        raise FigureError(f"{what} printed no result; its output was:\n{_tail(done.stdout + done.stderr)}")
    try:
        return json.loads(objects[-1])
    except json.JSONDecodeError as error:
        raise FigureError(f"{what} printed a result that is not JSON: {objects[-1]!r}") from error


def run_timed(command, what):
    """Run a command to its end; its stdout, user and system CPU seconds, and wall seconds."""
    before = _children_cpu()
    start = time.monotonic()
    try:
        process = subprocess.Popen(command, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
    except OSError as error:
        raise FigureError(f"{what}: cannot start {command[0]}: {error.strerror}") from error
    out, err = process.communicate()
    wall = time.monotonic() - start
    if process.returncode != 0:
        raise FigureError(f"{what} failed (exit status {process.returncode}):\n{_tail(err)}")
    # communicate() has reaped the child, so its CPU time is now in the
    # children's totals; no other child ends meanwhile (runs are one at a time).
    after = _children_cpu()
    return out, after[0] - before[0], after[1] - before[1], wall


def _children_cpu():
    usage = resource.getrusage(resource.RUSAGE_CHILDREN)
    return usage.ru_utime, usage.ru_stime
