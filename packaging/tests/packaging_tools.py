"""What the packaging checks share: ctest's skip code, the check for the tools they run, and
the .deb that CPack makes."""
import glob
import os
import shutil
import subprocess

SKIP = 77  # the tests' SKIP_RETURN_CODE


def missing_tools(tools):
    """None when every tool (name -> its Debian package) is installed. Otherwise the exit code,
    said why: a skip, or a failure on CI, where scripts/install-deps.sh must have installed them."""
    missing = [t for t in tools if not shutil.which(t)]
    if not missing:
        return None
    message = "%s not installed (Debian packages %s)" % (
        ", ".join(missing), ", ".join(sorted({tools[t] for t in missing})))
    if os.environ.get("CI") == "true":
        print("FAIL: " + message + "; scripts/install-deps.sh must install them")
        return 1
    print("SKIP: " + message)
    return SKIP


def build_deb(cpack, build, out):
    """Makes the .deb with CPack into out; its path, or None (said why)."""
    result = subprocess.run([cpack, "-G", "DEB", "--config", os.path.join(build, "CPackConfig.cmake"),
                             "-B", out], capture_output=True, text=True)
    debs = glob.glob(os.path.join(out, "*.deb"))
    if result.returncode != 0 or len(debs) != 1:
        print("FAIL: cpack -G DEB made %s:\n%s" % (debs, (result.stdout + result.stderr).strip()))
        return None
    return debs[0]
