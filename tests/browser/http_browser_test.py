#!/usr/bin/python3
"""The HTTP interface in a real browser: headless Chromium, driven by Selenium, uses the test page of
a running tolvane-server in each mode, and pages from other loopback origins call the JSON interface.

    http_browser_test.py SERVER READER_SIMULATOR [--screenshots DIR] [unittest arguments]
"""
import argparse
import functools
import http.server
import os
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import threading
import time
import unittest
import urllib.request

from selenium import webdriver
from selenium.webdriver.chrome.service import Service
from selenium.webdriver.common.by import By
from selenium.webdriver.support.ui import WebDriverWait

SERVER = ""
READER_SIMULATOR = ""
SCREENSHOTS = ""
WAIT_SECONDS = 30
MODE_PORT_KEYS = {"police": "PolicePortNo", "doorlock": "DoorlockPortNo", "member": "MemberPortNo"}
# Loopback needs no proxy, whatever the environment says.
DIRECT = urllib.request.build_opener(urllib.request.ProxyHandler({}))
# The reader simulator's card, code page 936 text as the reader library hands it over.
GUEST_INI = ("[IdCardReader]\r\nReadResult=1\r\nName=王晓梅\r\nSex=女\r\nNation=汉\r\nBirth=19850612\r\n"
             "IdNo=990101198506120021\r\nAddress=示范省示范市示范路8号\r\n")


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


class Server:
    """One tolvane-server process in its own data folder, serving HTTP on a free loopback port."""

    def __init__(self, mode, device_arguments, simulator_ini="", allowed_origins=""):
        self.Mode = mode
        self.Directory = tempfile.mkdtemp(prefix="tolvane-browser-")
        self.TcpPort, self.HttpPort = free_port(), free_port()
        self.Url = "http://127.0.0.1:%d/" % self.HttpPort
        options = ("[SysOption]\r\nListenAddress=127.0.0.1\r\n%s=%d\r\nHttpAllowedOrigins=%s\r\n"
                   % (MODE_PORT_KEYS[mode], self.TcpPort, allowed_origins))
        self.Write("Option.ini", options)
        if simulator_ini:
            self.Write("DeviceSimulator.ini", simulator_ini)
        environment = dict(os.environ)
        environment.pop("TOLVANE_SIMULATOR_DIR", None)  # the server names its data folder itself
        self.Output = open(os.path.join(self.Directory, "server.out"), "wb")
        self.Process = subprocess.Popen(
            [SERVER, "--headless", "--mode", mode, "--data-dir", self.Directory,
             "--http-port", str(self.HttpPort)] + device_arguments,
            stdout=self.Output, stderr=subprocess.STDOUT, env=environment)
        try:
            self.WaitUntilServing()
        except BaseException:
            self.Stop()
            raise

    def Write(self, name, text):
        with open(os.path.join(self.Directory, name), "wb") as f:
            f.write(text.encode("gbk"))

    def DeviceTrace(self):
        path = os.path.join(self.Directory, "DeviceSimulator.log")
        if not os.path.exists(path):
            return ""
        with open(path, "rb") as f:
            return f.read().decode("gbk")

    def DailyLog(self):
        names = [name for name in os.listdir(self.Directory) if name.endswith(".LOG")]
        text = ""
        for name in names:
            with open(os.path.join(self.Directory, name), "rb") as f:
                text += f.read().decode("gbk")
        return text

    def ServerOutput(self):
        self.Output.flush()
        with open(os.path.join(self.Directory, "server.out"), "rb") as f:
            return f.read().decode("utf-8", "replace")

    def WaitUntilServing(self):
        deadline = time.monotonic() + WAIT_SECONDS
        while time.monotonic() < deadline:
            if self.Process.poll() is not None:
                raise AssertionError("tolvane-server ended with %d:\n%s"
                                     % (self.Process.returncode, self.ServerOutput()))
            try:
                with DIRECT.open(self.Url + "api/status", timeout=5) as reply:
                    if reply.status == 200:
                        return
            except OSError:
                time.sleep(0.1)
        raise AssertionError("tolvane-server does not serve %s:\n%s" % (self.Url, self.ServerOutput()))

    def Stop(self):
        if self.Process.poll() is None:
            self.Process.send_signal(signal.SIGTERM)
            try:
                self.Process.wait(timeout=WAIT_SECONDS)
            except subprocess.TimeoutExpired:
                self.Process.kill()
                self.Process.wait()
        self.Output.close()
        shutil.rmtree(self.Directory, ignore_errors=True)


class StaticSite:
    """A page from another loopback origin: python's file server in a thread."""

    def __init__(self, html):
        self.Directory = tempfile.mkdtemp(prefix="tolvane-site-")
        with open(os.path.join(self.Directory, "index.html"), "w", encoding="utf-8") as f:
            f.write(html)
        handler = functools.partial(QuietHandler, directory=self.Directory)
        self.Httpd = http.server.ThreadingHTTPServer(("127.0.0.1", 0), handler)
        self.Origin = "http://127.0.0.1:%d" % self.Httpd.server_address[1]
        self.Thread = threading.Thread(target=self.Httpd.serve_forever, daemon=True)
        self.Thread.start()

    def Stop(self):
        self.Httpd.shutdown()
        self.Httpd.server_close()
        self.Thread.join()
        shutil.rmtree(self.Directory, ignore_errors=True)


class QuietHandler(http.server.SimpleHTTPRequestHandler):
    def log_message(self, *arguments):
        pass


# The foreign page posts to the server and writes what came back, or the error, into #outcome.
FOREIGN_PAGE = """<!DOCTYPE html><meta charset="utf-8"><pre id="outcome"></pre><script>
function done(text) { document.getElementById('outcome').textContent = text; }
async function call(url, withJson) {
  try {
    const init = withJson ? {method: 'POST', headers: {'Content-Type': 'application/json'}, body: '{}'}
                          : {method: 'POST'};
    const response = await fetch(url, init);
    done('HTTP ' + response.status + ' ' + await response.text());
  } catch (e) {
    done(e.name + ': ' + e.message);
  }
}
</script>"""


class BrowserTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        options = webdriver.ChromeOptions()
        options.binary_location = "/usr/bin/chromium"
        for argument in ("--headless=new", "--no-sandbox", "--disable-gpu", "--disable-dev-shm-usage",
                         "--no-proxy-server",
                         "--window-size=1000,900", "--lang=zh-CN"):
            options.add_argument(argument)
        cls.Driver = webdriver.Chrome(service=Service(executable_path="/usr/bin/chromedriver"),
                                      options=options)

    @classmethod
    def tearDownClass(cls):
        cls.Driver.quit()

    def StartServer(self, *arguments, **keywords):
        server = Server(*arguments, **keywords)
        self.addCleanup(server.Stop)
        return server

    def StartSite(self, html):
        site = StaticSite(html)
        self.addCleanup(site.Stop)
        return site

    def Text(self, element_id):
        return self.Driver.find_element(By.ID, element_id).text

    def Fill(self, element_id, value):
        element = self.Driver.find_element(By.ID, element_id)
        element.clear()
        element.send_keys(value)

    def OpenTestPage(self, server):
        self.Driver.get(server.Url)
        WebDriverWait(self.Driver, WAIT_SECONDS).until(
            lambda d: d.find_element(By.ID, server.Mode + "-panel").is_displayed())
        self.assertEqual(self.Text("status-tcp-port"), str(server.TcpPort))
        for mode in MODE_PORT_KEYS:
            if mode != server.Mode:
                self.assertFalse(self.Driver.find_element(By.ID, mode + "-panel").is_displayed(), mode)

    def Click(self, element_id):
        """Clicks an operation's button and waits until its reply is shown and the counters refreshed."""
        reply = self.Driver.find_element(By.ID, "reply")
        count = int(reply.get_attribute("data-count"))
        self.Driver.find_element(By.ID, element_id).click()
        WebDriverWait(self.Driver, WAIT_SECONDS).until(
            lambda d: int(reply.get_attribute("data-count")) > count)

    def Screenshot(self, name):
        if not SCREENSHOTS:
            return
        os.makedirs(SCREENSHOTS, exist_ok=True)
        # The whole page: the window's height minus its own frame is the page's.
        height = self.Driver.execute_script("return document.documentElement.scrollHeight")
        self.Driver.set_window_size(1000, height)
        inner = self.Driver.execute_script("return window.innerHeight")
        self.Driver.set_window_size(1000, 2 * height - inner)
        self.Driver.save_screenshot(os.path.join(SCREENSHOTS, name))
        self.Driver.set_window_size(1000, 900)

    def test_member_card_written_and_read_through_the_page(self):
        server = self.StartServer("member", ["--device", "simulator"], simulator_ini=(
            "[Member]\r\nResult=1\r\nCardNo=8001\r\nPassword=123456\r\nExpireDate=2027-12-31\r\n"
            "GuestName=李雷\r\nScore=350\r\n"))
        self.OpenTestPage(server)
        for element_id, value in (("mb-card-no", "8001"), ("mb-extra1", "金卡"), ("mb-extra2", "b"),
                                  ("mb-extra3", "c"), ("mb-card-type", "11")):
            self.Fill(element_id, value)
        self.Click("mb-write")
        self.assertEqual(self.Text("member-resultCode"), "200", self.Text("reply"))
        self.assertIn("WriteCard\t8001\t金卡\tb\tc\t11", server.DeviceTrace())

        self.Driver.find_element(By.ID, "mb-flag").click()
        self.Click("mb-read")
        self.assertEqual(self.Text("member-resultCode"), "200", self.Text("reply"))
        self.assertEqual(self.Text("member-cardNo"), "8001")
        self.assertEqual(self.Text("member-guestName"), "李雷")
        self.assertIn('"score": "350"', self.Text("reply"))
        self.assertEqual(self.Text("status-requests"), "2")
        self.Screenshot("http-member.png")

    def test_door_card_issued_through_the_page(self):
        server = self.StartServer("doorlock", ["--device", "simulator"],
                                  simulator_ini="[Doorlock]\r\nResult=1\r\nCardNo=4711\r\n")
        self.OpenTestPage(server)
        self.Fill("dl-room", "0203")
        self.Fill("dl-guest-name", "张三")
        self.Click("dl-issue")
        self.assertEqual(self.Text("doorlock-resultCode"), "200", self.Text("reply"))
        self.assertEqual(self.Text("doorlock-cardNo"), "4711")
        self.assertIn("0203", server.DeviceTrace())
        self.assertEqual(self.Text("status-requests"), "1")
        self.Screenshot("http-doorlock.png")

    def test_id_card_read_through_the_page(self):
        server = self.StartServer("police", ["--reader-library", READER_SIMULATOR],
                                  simulator_ini="[IdCardReader]\r\nReadResult=0\r\n")
        self.OpenTestPage(server)
        self.Click("police-read")
        self.assertEqual(self.Text("police-message"), "未读到身份证")

        server.Write("DeviceSimulator.ini", GUEST_INI)
        self.Click("police-read")
        self.assertEqual(self.Text("guest-Name"), "王晓梅")
        self.assertEqual(self.Text("guest-IdCardNo"), "990101198506120021")
        self.assertEqual(self.Text("guest-Birthday"), "1985-06-12")
        self.assertEqual(self.Text("status-requests"), "2")
        self.Screenshot("http-police.png")

    def test_page_of_another_origin_is_served_only_when_listed(self):
        allowed = self.StartSite(FOREIGN_PAGE)
        other = self.StartSite(FOREIGN_PAGE)
        server = self.StartServer("police", ["--reader-library", READER_SIMULATOR],
                                  simulator_ini=GUEST_INI, allowed_origins=allowed.Origin)
        url = server.Url + "api/police/read"
        cases = (
            # site, with a JSON body (the browser asks first with OPTIONS), what the page sees
            (allowed, False, "HTTP 200"),
            (allowed, True, "HTTP 200"),
            (other, False, "TypeError"),
            (other, True, "TypeError"),
        )
        for site, with_json, expected in cases:
            with self.subTest(origin=site.Origin, with_json=with_json):
                reads = server.DeviceTrace().count("ReadBaseInfos")
                self.Driver.get(site.Origin + "/index.html")
                self.Driver.execute_script("call(arguments[0], arguments[1])", url, with_json)
                WebDriverWait(self.Driver, WAIT_SECONDS).until(lambda d: self.Text("outcome"))
                outcome = self.Text("outcome")
                self.assertTrue(outcome.startswith(expected), outcome)
                if site is allowed:
                    self.assertIn('"Name":"王晓梅"', outcome.replace(" ", ""))
                    self.assertEqual(server.DeviceTrace().count("ReadBaseInfos"), reads + 1)
                else:
                    # Refused by the server, not only hidden by the browser: the reader was not used.
                    self.assertEqual(server.DeviceTrace().count("ReadBaseInfos"), reads)
                    self.assertIn("拒绝HTTP来源: " + site.Origin, server.DailyLog())


def main():
    global SERVER, READER_SIMULATOR, SCREENSHOTS
    parser = argparse.ArgumentParser()
    parser.add_argument("server")
    parser.add_argument("reader_simulator")
    parser.add_argument("--screenshots", default="")
    arguments, rest = parser.parse_known_args()
    SERVER = os.path.abspath(arguments.server)
    READER_SIMULATOR = os.path.abspath(arguments.reader_simulator)
    SCREENSHOTS = os.path.abspath(arguments.screenshots) if arguments.screenshots else ""
    unittest.main(argv=[sys.argv[0]] + rest, verbosity=2)


if __name__ == "__main__":
    main()
