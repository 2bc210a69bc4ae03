#!/usr/bin/env python3
"""End-to-end check of the Windows build under Wine: tolvane-server.exe alone in an empty folder
creates Client.mdb, serves member card and door lock requests with the simulated devices over
loopback (member card also through the member simulator built as a driver DLL, loaded by its full
path), logs them in code page 936 beside itself, and stops in order on a console control event.

    end_to_end.py WINDOWS_BIN_DIR [--linux PATH_TO_LINUX_TOLVANE_SERVER]

With --linux the Linux server runs the same scenario and must give the same bytes.

The stop: Wine turns SIGINT sent to a Windows process into CTRL_C_EVENT for its console control
handlers, the way Ctrl+C in a console reaches a Windows program; so the check sends SIGINT.
"""
import argparse
import datetime
import os
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import time

MEMBER_WRITE = ('<Request type="WriteMemberCard"><RequestID>w1</RequestID><CardNo>8001</CardNo>'
                '<Extra1>a</Extra1><Extra2>b</Extra2><Extra3>前台</Extra3></Request>')
MEMBER_READ = '<Request type="ReadMemberCard"><RequestID>r1</RequestID><Flag>1</Flag><CardType>11</CardType></Request>'
DOOR_ISSUE = ('<DoorRequest type="IssueCard"><RequestID>d1</RequestID><RegisterId>R1</RegisterId>'
              '<BuildingCode>00</BuildingCode><FloorCode>01</FloorCode><RoomCode>01</RoomCode>'
              '<GuestName>张三</GuestName><CheckInDate>2024-03-05</CheckInDate><CheckInTime>14:00:00</CheckInTime>'
              '<CheckOutDate>2024-03-07</CheckOutDate><CheckOutTime>12:00:00</CheckOutTime>'
              '<IsCopy>False</IsCopy></DoorRequest>')

# The simulated member card's contents, in code page 936 like every settings file of the program.
SIMULATOR_INI = "[Member]\r\nCardNo=8001\r\nGuestName=张三\r\nScore=120\r\nExpireDate=2027-01-31\r\n"

# What the Linux build answers to the same requests.
EXPECTED = [
    '<DoorResponse><RequestID></RequestID><ResultCode>200</ResultCode><ResultMessage>写卡成功</ResultMessage>'
    '<CardNo>8001</CardNo><ExpireDate></ExpireDate><GuestName></GuestName><Score></Score><Password></Password>'
    '</DoorResponse>',
    '<DoorResponse><RequestID></RequestID><ResultCode>200</ResultCode><ResultMessage>读卡成功</ResultMessage>'
    '<CardNo>8001</CardNo><ExpireDate>2027-01-31</ExpireDate><GuestName>张三</GuestName><Score>120</Score>'
    '<Password></Password></DoorResponse>',
    '<DoorResponse><RequestID></RequestID><ResultCode>200</ResultCode><ResultMessage>发卡成功</ResultMessage>'
    '<CardNo>1</CardNo></DoorResponse>',
]

START_SECONDS = 90  # the first Wine start in a fresh prefix is slow
STOP_SECONDS = 30


def fail(message):
    print("end_to_end: FAILED: " + message, file=sys.stderr)
    sys.exit(1)


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def exchange(port, request):
    with socket.create_connection(("127.0.0.1", port), timeout=30) as s:
        s.sendall(request.encode("utf-8") + b"\0")
        data = b""
        while True:
            chunk = s.recv(65536)
            if not chunk:
                break
            data += chunk
    if not data.endswith(b"\0"):
        fail("reply without its 0x00 end: %r" % data)
    return data[:-1].decode("utf-8")


class Server:
    """One copy of the program alone in a fresh folder."""

    def __init__(self, program, wine):
        self.folder = tempfile.mkdtemp(prefix="tolvane-e2e-")
        self.program = os.path.join(self.folder, os.path.basename(program))
        shutil.copy2(program, self.program)
        with open(os.path.join(self.folder, "DeviceSimulator.ini"), "wb") as ini:
            ini.write(SIMULATOR_INI.encode("gbk"))
        self.wine = wine
        self.process = None

    def command(self, *arguments):
        return ([self.wine] if self.wine else []) + [self.program, *arguments]

    def init_database(self):
        done = subprocess.run(self.command("--init-database"), cwd=self.folder, capture_output=True,
                              timeout=START_SECONDS)
        if done.returncode != 0:
            fail("--init-database exited %d: %r" % (done.returncode, done.stderr))
        if not os.path.isfile(os.path.join(self.folder, "Client.mdb")):
            fail("--init-database made no Client.mdb beside the program: %s" % os.listdir(self.folder))

    def start(self, mode, port, device="simulator"):
        with open(os.path.join(self.folder, "Option.ini"), "wb") as ini:
            ini.write(("[SysOption]\r\nMemberPortNo=%d\r\nDoorlockPortNo=%d\r\nListenAddress=127.0.0.1\r\n"
                       % (port, port)).encode("ascii"))
        # A working folder elsewhere: every file must land beside the program all the same.
        self.process = subprocess.Popen(self.command("--headless", "--mode", mode, "--device", device),
                                        cwd=tempfile.gettempdir(), stdout=subprocess.PIPE,
                                        stderr=subprocess.PIPE)
        deadline = time.monotonic() + START_SECONDS
        while time.monotonic() < deadline:
            if self.process.poll() is not None:
                fail("%s server ended at start (%d): %r" % (mode, self.process.returncode,
                                                            self.process.stderr.read()))
            try:
                socket.create_connection(("127.0.0.1", port), timeout=1).close()
                return
            except OSError:
                time.sleep(0.5)
        fail("%s server did not listen on %d within %d s" % (mode, port, START_SECONDS))

    def stop(self):
        self.process.send_signal(signal.SIGINT)
        try:
            out, err = self.process.communicate(timeout=STOP_SECONDS)
        except subprocess.TimeoutExpired:
            self.process.kill()
            fail("the server did not stop within %d s of SIGINT" % STOP_SECONDS)
        if self.process.returncode != 0:
            fail("the server stopped with exit code %d: %r" % (self.process.returncode, err))
        return out.decode("utf-8", "replace")

    def log_text(self):
        name = datetime.date.today().strftime("%Y%m%d") + ".LOG"
        path = os.path.join(self.folder, name)
        if not os.path.isfile(path):
            fail("no daily log %s beside the program: %s" % (name, os.listdir(self.folder)))
        with open(path, "rb") as log:
            raw = log.read()
        try:
            return raw.decode("gbk")
        except UnicodeDecodeError as error:
            fail("the daily log is not code page 936: %s" % error)

    def remove(self):
        shutil.rmtree(self.folder, ignore_errors=True)


def run(program, wine, member_driver=None):
    """The whole scenario on one build; returns the replies in order. With member_driver (a full
    path as the program sees it), member mode runs on that driver library instead of the built-in
    simulator."""
    server = Server(program, wine)
    replies = []
    try:
        server.init_database()
        for mode, requests in (("member", [MEMBER_WRITE, MEMBER_READ]), ("doorlock", [DOOR_ISSUE])):
            port = free_port()
            server.start(mode, port, member_driver if mode == "member" and member_driver else "simulator")
            for request in requests:
                replies.append(exchange(port, request))
            server.stop()
        log = server.log_text()
        for expected in ("收到消息: \r\n" + MEMBER_WRITE, "收到消息: \r\n" + DOOR_ISSUE, "房间(01)发卡成功"):
            if expected not in log:
                fail("the daily log lacks %r:\n%s" % (expected, log))
        if "\r\n" not in log:
            fail("the daily log's lines do not end in CR LF")
    finally:
        if server.process and server.process.poll() is None:
            server.process.kill()
        server.remove()
    return replies


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("bin")
    parser.add_argument("--linux", help="the Linux build's tolvane-server, to compare with")
    options = parser.parse_args()
    wine = os.environ.get("TOLVANE_WINE") or shutil.which("wine64") or shutil.which("wine")
    program = os.path.join(options.bin, "tolvane-server.exe")
    windows = run(program, wine)
    # The member simulator built as a driver DLL, loaded by its full path (Wine's Z: is the root).
    driver = os.path.abspath(os.path.join(options.bin, "libtolvane_member_simulator.dll"))
    windows_driver = run(program, wine, "Z:" + driver.replace("/", "\\"))
    for replies in (windows, windows_driver):
        for request, reply, expected in zip([MEMBER_WRITE, MEMBER_READ, DOOR_ISSUE], replies, EXPECTED):
            if reply != expected:
                fail("Windows answered %r\n  to %r,\n  expected %r" % (reply, request, expected))
    if options.linux:
        linux = run(options.linux, None)
        if linux != windows:
            fail("Linux and Windows differ:\n  Linux:   %r\n  Windows: %r" % (linux, windows))
    print("end_to_end: member card (built-in simulator and driver DLL) and door lock answered, logged and "
          "stopped under Wine")


if __name__ == "__main__":
    main()
