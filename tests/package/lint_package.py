"""lintian, with every tag it has down to the pedantic ones, finds nothing to say of the
Debian package of this build."""

import os
import re
import shutil
import subprocess
import tempfile
import unittest

from built_package import BUILD, make_package


class Lintian(unittest.TestCase):
    def test_no_tag_at_all(self):
        if not BUILD:
            raise unittest.SkipTest("ZEMRATH_BUILD_DIR is not set")
        if os.environ.get("ZEMRATH_RELEASE_BUILD") != "1":
            raise unittest.SkipTest("lintian is for the package of a hardened, optimised g++ "
                                    "build, as released")
        scratch = tempfile.mkdtemp(prefix="zemrath-lintian-")
        self.addCleanup(shutil.rmtree, scratch)
        package = make_package(scratch)
        done = subprocess.run(["lintian", "--pedantic", "--display-info",
                               "--display-experimental", "--tag-display-limit", "0",
                               package], capture_output=True, text=True, check=False)
        # As root it warns that root should not run it; that is no finding.
        tags = [line for line in done.stdout.splitlines()
                if re.match(r"^[EWIPXO]: ", line)]
        self.assertEqual((done.returncode, tags), (0, []), done.stdout + done.stderr)


if __name__ == "__main__":
    unittest.main()
