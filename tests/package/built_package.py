"""The Debian package of this build, made with CPack into a scratch folder, for the
package tests and the lintian run."""

import os
import subprocess

BUILD = os.environ.get("ZEMRATH_BUILD_DIR", "")
CPACK = os.environ.get("ZEMRATH_CPACK", "cpack")


def make_package(scratch):
    """The path of the one .deb that cpack makes of BUILD in scratch/out."""
    if not os.path.exists(os.path.join(BUILD, "CPackConfig.cmake")):
        raise AssertionError(f"no CPackConfig.cmake in {BUILD}")
    out = os.path.join(scratch, "out")
    made = subprocess.run([CPACK, "-G", "DEB", "--config",
                           os.path.join(BUILD, "CPackConfig.cmake"), "-B", out],
                          capture_output=True, check=False)
    if made.returncode != 0:
        raise AssertionError("cpack failed:\n" + (made.stdout + made.stderr).decode())
    debs = [name for name in os.listdir(out) if name.endswith(".deb")]
    if len(debs) != 1:
        raise AssertionError(f"cpack made {debs}, not one package")
    return os.path.join(out, debs[0])
