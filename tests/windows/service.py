#!/usr/bin/env python3
"""The Windows service under Wine's service manager: tolvane-server.exe --install-service member
registers TolvaneOstrel-member (with --data-dir), `net start` starts it, it answers a member card
request on its port with the member simulator driver DLL that Option.ini names, `net stop` stops it
and closes the port, and --uninstall-service removes it.

    service.py WINDOWS_BIN_DIR

Wine starts an automatic service whenever its service manager starts; the check keeps one
wineserver (and so one service manager) running throughout, so that `net start` is what starts it.
"""
import os
import shutil
import socket
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import end_to_end  # noqa: E402  (the requests and the expected replies)

SERVICE = "TolvaneOstrel-member"
TIMEOUT = 90


def fail(message):
    print("service: FAILED: " + message, file=sys.stderr)
    sys.exit(1)


def windows_path(path):
    return "Z:" + os.path.abspath(path).replace("/", "\\")


def run(wine, *arguments, expect=0):
    # Output goes to a file, not a pipe: the service manager and the other processes the first wine
    # call starts inherit it and keep a pipe open long after the call has ended.
    with tempfile.TemporaryFile() as output:
        done = subprocess.run([wine, *arguments], stdout=output, stderr=subprocess.STDOUT, timeout=TIMEOUT)
        output.seek(0)
        text = output.read().decode("utf-8", "replace")
    if expect is not None and done.returncode != expect:
        fail("%s exited %d, not %d: %s" % (" ".join(arguments), done.returncode, expect, text))
    return done.returncode, text


def state(wine):
    code, text = run(wine, "sc", "query", SERVICE, expect=None)
    if code != 0:
        return None
    for line in text.splitlines():
        if "STATE" in line:
            return line.split()[-1]
    fail("sc query printed no state: %s" % text)


def port_open(port):
    try:
        socket.create_connection(("127.0.0.1", port), timeout=1).close()
        return True
    except OSError:
        return False


def main():
    bin_dir = sys.argv[1]
    wine = os.environ.get("TOLVANE_WINE") or shutil.which("wine64") or shutil.which("wine")
    folder = tempfile.mkdtemp(prefix="tolvane-service-")
    data = os.path.join(folder, "data")
    os.mkdir(data)
    program = os.path.join(folder, "tolvane-server.exe")
    shutil.copy2(os.path.join(bin_dir, "tolvane-server.exe"), program)
    shutil.copy2(os.path.join(bin_dir, "libtolvane_member_simulator.dll"), folder)
    port = end_to_end.free_port()
    # The service's command line names no device: Option.ini does, relative to the executable.
    with open(os.path.join(data, "Option.ini"), "wb") as ini:
        ini.write(("[SysOption]\r\nMemberPortNo=%d\r\nListenAddress=127.0.0.1\r\n[MemberOption]\r\n"
                   "DriverLibrary=libtolvane_member_simulator.dll\r\n" % port).encode("ascii"))
    with open(os.path.join(data, "DeviceSimulator.ini"), "wb") as ini:
        ini.write(end_to_end.SIMULATOR_INI.encode("gbk"))
    subprocess.run(["wineserver", "-p"])  # exit code 2: one runs already, which serves as well
    installed = False
    try:
        code, text = run(wine, program, "--install-service", "member", "--data-dir", windows_path(data))
        installed = True
        if "--service --mode member --data-dir" not in text:
            fail("the install does not show the service's command line: %s" % text)
        run(wine, program, "--install-service", "member", expect=1)  # there already
        if state(wine) != "STOPPED":
            fail("a new service is %s, not STOPPED" % state(wine))
        run(wine, "net", "start", SERVICE)
        if state(wine) != "RUNNING":
            fail("after net start the service is %s" % state(wine))
        replies = [end_to_end.exchange(port, r) for r in (end_to_end.MEMBER_WRITE, end_to_end.MEMBER_READ)]
        if replies != end_to_end.EXPECTED[:2]:
            fail("the service answered %r" % replies)
        run(wine, "net", "stop", SERVICE)
        if state(wine) != "STOPPED":
            fail("after net stop the service is %s" % state(wine))
        if port_open(port):
            fail("the port is still open after net stop")
        log = [name for name in os.listdir(data) if name.endswith(".LOG")]
        if not log or "8001" not in open(os.path.join(data, log[0]), "rb").read().decode("gbk"):
            fail("no daily log with the card in the data folder: %s" % os.listdir(data))
        run(wine, program, "--uninstall-service", "member")
        installed = False
        if state(wine) is not None:
            fail("the service is still there after --uninstall-service")
        # Started by hand rather than by the service manager, --service says so.
        code, text = run(wine, program, "--service", "--mode", "member", expect=1)
        if "service manager" not in text:
            fail("--service at a console: %s" % text)
    finally:
        if installed:
            run(wine, program, "--uninstall-service", "member", expect=None)
        deadline = time.monotonic() + 10
        while port_open(port) and time.monotonic() < deadline:
            time.sleep(0.5)
        shutil.rmtree(folder, ignore_errors=True)
    print("service: installed, started, answered, stopped and removed under Wine's service manager")


if __name__ == "__main__":
    main()
