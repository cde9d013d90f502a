"""One build setting as the two places that check it see it: `make`'s
check-settings step and the CMake script cmake/BuildSettings.cmake, and the
settings source the script generates."""

import subprocess
from pathlib import Path

REPOSITORY = Path(__file__).resolve().parents[2]
SETTINGS_SCRIPT = REPOSITORY / "cmake" / "BuildSettings.cmake"
HOST = "downloads.example.com"
DIGEST = "ab" * 32


def make_check(setting: str, value: str, host: str = HOST) -> subprocess.CompletedProcess:
    """`make check-settings` with HOST, a digest and SETTING=value."""
    return subprocess.run(["make", "-s", "-C", str(REPOSITORY), "check-settings", f"HOST={host}",
                           f"SHA256={DIGEST}", f"{setting}={value}"], capture_output=True, text=True)


def cmake_configure(setting: str, value: str, build_dir: Path, host: str = HOST) -> subprocess.CompletedProcess:
    """The settings script run in build_dir with HOST, a digest and HTTPS_TEST_<SETTING>=value."""
    return subprocess.run(["cmake", f"-DHTTPS_TEST_HOST={host}", f"-DHTTPS_TEST_SHA256={DIGEST}",
                           f"-DHTTPS_TEST_{setting}={value}", "-P", str(SETTINGS_SCRIPT)],
                          cwd=build_dir, capture_output=True, text=True)


def generated_source(build_dir: Path) -> str:
    """The settings source a configuration in build_dir wrote."""
    return (Path(build_dir) / "generated" / "BuildSettings.cpp").read_text()
