#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""Measures the real Jelvane program as a user gets it: its window open in an X server of the
bench's own (Xvfb), on a private session bus, driven only through its command line, OSC, X
events and its timing log (the "jelvane.timing" logging category).

1. OSC: "/jv/newChapter" f 1.0 until the "/jv/lastChapterTitle" that names the new chapter,
   isolated (100 ms apart) and back to back, beside a bare liblo echo; and the CPU time of
   20 s of idle recording.
2. A document of 10,000 chapters: launch until the first paint of its table, one wheel step
   over the table, one clock tick while recording with the table in view.

Usage: app_bench.py [--quick] [--osc-only] [--spacing MS] [--jelvane PATH] [--helpers DIR]
JELVANE_BENCH_KEEP=1 keeps the logs (in /tmp/jelvane-bench-last) after a run that passed too.
"""

import argparse
import os
import plistlib
import re
import select
import shutil
import signal
import socket
import statistics
import struct
import subprocess
import sys
import tempfile
import time
import uuid

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
SESSION_CONF = os.path.join(ROOT, "tests", "desktop_dbus", "session.conf")

# Seconds since 1970 of the keyed archive's date reference, 2001-01-01 UTC.
NSDATE_EPOCH = 978307200.0


class Failure(Exception):
    pass


# ---------------------------------------------------------------- processes

class Processes:
    """Every process the bench starts, ended by its own id when the bench ends."""

    def __init__(self):
        self.started = []

    def start(self, args, **kwargs):
        process = subprocess.Popen(args, **kwargs)
        self.started.append(process)
        return process

    @staticmethod
    def stop(process):
        if process.poll() is not None:
            return
        process.terminate()
        try:
            process.wait(timeout=3)
        except subprocess.TimeoutExpired:
            process.kill()
            process.wait(timeout=3)

    def stop_all(self):
        for process in reversed(self.started):
            self.stop(process)


class Lines:
    """Lines of a helper's output, each within a time limit (select() on the pipe itself, as a
    buffered reader would hide lines it already holds)."""

    def __init__(self, process, name):
        self.process = process
        self.name = name
        self.buffer = b""

    def read(self, timeout):
        line = self.read_within(timeout)
        if line is None:
            raise Failure(f"{self.name}: no answer within {timeout:.0f} s")
        return line

    def read_within(self, timeout):
        """The next line, or None when none came in time."""
        deadline = time.monotonic() + timeout
        while b"\n" not in self.buffer:
            left = deadline - time.monotonic()
            ready = left > 0 and select.select([self.process.stdout], [], [], left)[0]
            if not ready:
                return None
            chunk = os.read(self.process.stdout.fileno(), 65536)
            if not chunk:
                raise Failure(f"{self.name}: ended early")
            self.buffer += chunk
        line, self.buffer = self.buffer.split(b"\n", 1)
        return line.decode().strip()

    def send(self, command):
        self.process.stdin.write(command.encode() + b"\n")
        self.process.stdin.flush()


def start_xvfb(processes, scratch):
    """A display Xvfb picks and locks itself, written to -displayfd once it accepts clients."""
    if not shutil.which("Xvfb"):
        raise Failure("Xvfb is not installed")
    read_end, write_end = os.pipe()
    log = open(os.path.join(scratch, "xvfb.log"), "w")
    server = processes.start(
        ["Xvfb", "-screen", "0", "1400x900x24", "-nolisten", "tcp", "-displayfd", str(write_end)],
        pass_fds=(write_end,), stdout=log, stderr=log)
    os.close(write_end)
    ready, _, _ = select.select([read_end], [], [], 10)
    answer = os.read(read_end, 64) if ready else b""
    os.close(read_end)
    if answer.strip():
        return f":{answer.decode().strip()}"
    Processes.stop(server)
    raise Failure("Xvfb could not be started")


def free_udp_port():
    with socket.socket(socket.AF_INET, socket.SOCK_DGRAM) as probe:
        probe.bind(("0.0.0.0", 0))
        return probe.getsockname()[1]


def cpu_ticks(pid):
    with open(f"/proc/{pid}/stat") as stat:
        fields = stat.read().rsplit(")", 1)[1].split()
    # utime and stime, fields 14 and 15 of the whole line.
    return int(fields[11]) + int(fields[12])


# ---------------------------------------------------------------- OSC from Python

def osc_float(address, value):
    def padded(data):
        data += b"\0"
        return data + b"\0" * (-len(data) % 4)
    return padded(address.encode()) + padded(b",f") + struct.pack(">f", value)


def osc_address(datagram):
    return datagram.split(b"\0", 1)[0].decode(errors="replace")


# ---------------------------------------------------------------- documents

class NSDate:
    def __init__(self, seconds_since_2001):
        self.seconds = seconds_since_2001


def keyed_archive(root):
    """The bytes of an NSKeyedArchiver archive with root under "root" in $top."""
    objects = ["$null"]
    classes = {}
    strings = {}

    def class_uid(name):
        if name not in classes:
            objects.append({"$classname": name, "$classes": [name, "NSObject"]})
            classes[name] = plistlib.UID(len(objects) - 1)
        return classes[name]

    def encode(value):
        if isinstance(value, str) and value in strings:
            return strings[value]
        index = len(objects)
        objects.append(None)
        if isinstance(value, dict):
            keys = [encode(k) for k in value]
            values = [encode(v) for v in value.values()]
            objects[index] = {"NS.keys": keys, "NS.objects": values,
                              "$class": class_uid("NSDictionary")}
        elif isinstance(value, list):
            objects[index] = {"NS.objects": [encode(v) for v in value],
                              "$class": class_uid("NSArray")}
        elif isinstance(value, NSDate):
            objects[index] = {"NS.time": value.seconds, "$class": class_uid("NSDate")}
        else:
            objects[index] = value
            if isinstance(value, str):
                strings[value] = plistlib.UID(index)
        return plistlib.UID(index)

    top = {"root": encode(root)}
    return plistlib.dumps({"$archiver": "NSKeyedArchiver", "$version": 100000, "$top": top,
                           "$objects": objects}, fmt=plistlib.FMT_BINARY, sort_keys=False)


def chapter(number, time_stamp, title, link="", enabled=True, date=None):
    return {"TimeStamp": float(time_stamp), "Enabled": enabled, "Title": title, "Link": link,
            "Tags": "", "Date": NSDate(date if date is not None else -63114076800.0),
            "UUID": str(uuid.UUID(int=number + 1)).upper()}


def big_document(path, count):
    """A long show: a chapter every 30 s with a wall-clock date, links on some, a few off."""
    started = time.time() - NSDATE_EPOCH - count * 30.0
    chapters = [chapter(k, k * 30.0,
                        f"Chapter {k + 1:05d}: listener questions and the week's news",
                        f"https://example.org/show/{k + 1}" if k % 3 == 0 else "",
                        enabled=k % 50 != 49, date=started + k * 30.0)
                for k in range(count)]
    templates = [chapter(count + k, 0.0, f"Topic {k + 1:03d}") for k in range(50)]
    with open(path, "wb") as out:
        out.write(keyed_archive({"Chapters": chapters, "Duration": count * 30.0 + 15.0,
                                 "Templates": templates}))


# ---------------------------------------------------------------- the application

class App:
    def __init__(self, processes, jelvane, env, document, log_path, timing):
        self.osc_port = free_udp_port()
        self.reply_port = free_udp_port()
        app_env = dict(env)
        if timing:
            app_env["QT_LOGGING_RULES"] = "jelvane.timing.debug=true"
            app_env["QT_MESSAGE_PATTERN"] = "%{category}: %{message}"
        self.log_path = log_path
        self.log = open(log_path, "w")
        self.spawned = time.monotonic()
        self.process = processes.start(
            [jelvane, "--osc-port", str(self.osc_port),
             "--osc-output", f"127.0.0.1:{self.reply_port}", document],
            env=app_env, stdin=subprocess.DEVNULL, stdout=self.log, stderr=self.log)
        self.name = os.path.basename(document).rsplit(".", 1)[0]

    def alive(self):
        if self.process.poll() is not None:
            raise Failure(f"jelvane exited with status {self.process.returncode}; see "
                          f"{self.log_path}")

    def wait_for_window(self, timeout=20):
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            self.alive()
            found = subprocess.run(
                ["xdotool", "search", "--onlyvisible", "--name",
                 f"^{re.escape(self.name)}.* Jelvane$"],
                capture_output=True, text=True).stdout.split()
            if found:
                return found[0]
            time.sleep(0.1)
        raise Failure(f"no window of {self.name} within {timeout} s")

    def log_lines(self):
        self.log.flush()
        with open(self.log_path, errors="replace") as log:
            return log.read().splitlines()

    def stop(self):
        Processes.stop(self.process)
        self.log.close()


def timing_records(lines, kind):
    """The "jelvane.timing: KIND key=value ..." lines as dictionaries."""
    prefix = f"jelvane.timing: {kind} "
    records = []
    for line in lines:
        if line.startswith(prefix):
            record = dict(word.split("=", 1) for word in line[len(prefix):].split()
                          if "=" in word)
            records.append(record)
    return records


# ---------------------------------------------------------------- figures

def percentile(values, share):
    ordered = sorted(values)
    if not ordered:
        return float("nan")
    index = min(len(ordered) - 1, max(0, int(len(ordered) * share + 0.999999) - 1))
    return ordered[index]


def median(values):
    return statistics.median(values) if values else float("nan")


def verdict(ok):
    return "PASS" if ok else "MISS"


def latency_series(samples, lost, count):
    """Median, p99, and the medians of the first and last tenth (1-100 and 901-1,000)."""
    tenth = max(1, count // 10)
    values = [us for _, us in samples]
    first = [us for k, us in samples if k < tenth]
    last = [us for k, us in samples if k >= count - tenth]
    return {"n": len(values), "lost": lost, "median": median(values),
            "p99": percentile(values, 0.99), "first": median(first), "last": median(last),
            "tenth": tenth}


# ---------------------------------------------------------------- phase 1: OSC and CPU

def measure_osc(processes, args, env, scratch, helpers, report):
    count = args.commands
    order = os.path.join(scratch, "order.txt")
    with open(order, "w") as out:
        for k in range(1, 2 * count + 50):
            out.write(f"- Bench {k:05d}\n")
    document = os.path.join(scratch, "latency.jelvane")
    subprocess.run([args.jelvane, "new", "--templates", order, document], check=True, env=env)

    echo_port, echo_reply = free_udp_port(), free_udp_port()
    echo = processes.start([os.path.join(helpers, "osc_echo"), str(echo_port), "127.0.0.1",
                            str(echo_reply)], stdin=subprocess.PIPE, stdout=subprocess.PIPE)
    Lines(echo, "osc_echo").read(10)
    app = App(processes, args.jelvane, env, document, os.path.join(scratch, "latency.log"),
              timing=False)
    probe = processes.start([os.path.join(helpers, "osc_probe"), str(app.osc_port),
                             str(app.reply_port), str(echo_port), str(echo_reply)],
                            stdin=subprocess.PIPE, stdout=subprocess.PIPE)
    lines = Lines(probe, "osc_probe")
    lines.read(10)
    app.wait_for_window()

    def ask(command, timeout):
        lines.send(command)
        return lines.read(timeout)

    if ask("start", 30) != "running":
        raise Failure("the clock did not start on /jv/toggleRecording")

    # Idle recording: the window shows the running clock, nothing else happens.
    hz = os.sysconf("SC_CLK_TCK")
    before, began = cpu_ticks(app.process.pid), time.monotonic()
    time.sleep(args.idle_seconds)
    ticks, wall = cpu_ticks(app.process.pid) - before, time.monotonic() - began
    app.alive()
    report.cpu = (ticks / hz / wall * 100.0, wall, ticks, hz)

    series = {}

    def collect(command, ends, timeout):
        lines.send(command)
        samples, lost, ended = {}, {}, 0
        deadline = time.monotonic() + timeout
        while ended < ends:
            if time.monotonic() > deadline:
                raise Failure(f"osc_probe: {command.split()[0]} did not end in time")
            # A program that died is no reason to wait for the probe's time limits.
            line = lines.read_within(1)
            if line is None:
                app.alive()
                continue
            words = line.split()
            if words[0] == "sample":
                samples.setdefault((words[1], words[2]), []).append((int(words[3]),
                                                                     float(words[4])))
            elif words[0] == "lost":
                key = (words[1], words[2])
                lost[key] = lost.get(key, 0) + 1
            elif words[0] == "done":
                ended += 1
                report.sent.append(line)
        for key in set(samples) | set(lost):
            series[key] = latency_series(samples.get(key, []), lost.get(key, 0), count)

    spacing = args.spacing
    isolated_cut = int(count * spacing / 1000 * 1.15) + 5
    collect(f"isolated {count} {spacing} {isolated_cut}", 1, isolated_cut + 10)
    collect(f"backtoback {count} 40", 2, 90)
    report.latency = series
    app.alive()
    app.stop()
    probe.stdin.close()
    echo.stdin.close()
    Processes.stop(probe)
    Processes.stop(echo)


# ---------------------------------------------------------------- phase 2: a long document

def send_osc(port, address):
    with socket.socket(socket.AF_INET, socket.SOCK_DGRAM) as out:
        out.sendto(osc_float(address, 1.0), ("127.0.0.1", port))


def wait_for_recording(app, listener, timeout=15):
    """True once a "/jv/currentTime" shows the clock running."""
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        ready, _, _ = select.select([listener], [], [], 0.2)
        if ready and osc_address(listener.recv(4096)) == "/jv/currentTime":
            return True
        app.alive()
    return False


def window_dispatches(records, start_ms, end_ms):
    return [r for r in records if start_ms <= float(r["at"]) < end_ms]


def is_window_paint(record):
    return record.get("painted") == "JVChapterDocumentWindow"


def measure_long_document(processes, args, env, scratch, report):
    document = os.path.join(scratch, "long show.jelvane")
    big_document(document, args.chapters)
    app = App(processes, args.jelvane, env, document, os.path.join(scratch, "long.log"),
              timing=True)
    listener = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    listener.bind(("127.0.0.1", app.reply_port))
    try:
        window = app.wait_for_window(30)
        deadline = time.monotonic() + 30
        painted = []
        while not painted and time.monotonic() < deadline:
            app.alive()
            painted = timing_records(app.log_lines(), "first-paint")
            time.sleep(0.1)
        if not painted:
            raise Failure("no first-paint line: is jelvane built with JVEventTiming?")
        report.first_paint = painted[0]

        # One wheel step at a time, over the middle of the table: down, then back up.
        geometry = dict(line.split("=", 1) for line in subprocess.run(
            ["xdotool", "getwindowgeometry", "--shell", window],
            capture_output=True, text=True, check=True).stdout.split())
        subprocess.run(["xdotool", "mousemove", "--window", window,
                        str(int(geometry["WIDTH"]) // 2), str(int(geometry["HEIGHT"]) // 2)],
                       check=True)
        time.sleep(0.5)
        for button in ("5", "4"):
            subprocess.run(["xdotool", "click", "--repeat", str(args.wheel_steps), "--delay",
                            "100", button], check=True)
        time.sleep(0.5)
        records = timing_records(app.log_lines(), "dispatch")
        wheels = [r for r in records if r["type"] == "Wheel"]
        steps = []
        for index, wheel in enumerate(wheels):
            start = float(wheel["at"])
            end = float(wheels[index + 1]["at"]) if index + 1 < len(wheels) else start + 90
            paints = [r for r in window_dispatches(records, start, min(end, start + 90))
                      if is_window_paint(r)]
            steps.append((int(wheel["us"]), sum(int(p["us"]) for p in paints)))
        report.wheel = steps

        # The clock running over a table of 10,000 chapters.
        send_osc(app.osc_port, "/jv/toggleRecording")
        if not wait_for_recording(app, listener):
            raise Failure("the long document's clock did not start")
        time.sleep(1.0)
        first = len(app.log_lines())
        time.sleep(args.tick_seconds)
        records = timing_records(app.log_lines()[first:], "dispatch")
        report.ticks = clock_ticks(records)
        report.recording_busy = (sum(int(r["us"]) for r in records), args.tick_seconds)
        send_osc(app.osc_port, "/jv/toggleRecording")
        app.alive()
    finally:
        listener.close()
        app.stop()


def clock_ticks(records):
    """The most frequent QTimer while recording is the clock; a tick is its timer event and the
    window's repaints before the next one."""
    timers = {}
    for r in records:
        if r["type"] == "Timer" and r.get("receiver") == "QTimer":
            timers.setdefault(r.get("interval"), []).append(r)
    if not timers:
        return None
    interval, ticks = max(timers.items(), key=lambda item: len(item[1]))
    costs = []
    for index, tick in enumerate(ticks[:-1]):
        start, end = float(tick["at"]), float(ticks[index + 1]["at"])
        paints = [r for r in window_dispatches(records, start, end) if is_window_paint(r)]
        costs.append((int(tick["us"]), sum(int(p["us"]) for p in paints)))
    return interval, costs


# ---------------------------------------------------------------- output

class Report:
    def __init__(self):
        self.cpu = None
        self.latency = {}
        self.sent = []
        self.first_paint = None
        self.wheel = []
        self.ticks = None
        self.recording_busy = None
        self.errors = []

    def print(self, args):
        out = sys.stdout
        out.write("\nJelvane, the real program under Xvfb"
                  f" ({os.path.relpath(args.jelvane, ROOT)})\n\n")
        if self.latency:
            self.print_latency(out, args)
        if self.cpu:
            share, wall, ticks, hz = self.cpu
            out.write(f"CPU while recording, window open, idle for {wall:.0f} s: "
                      f"{share:.2f}% of one core ({ticks} ticks of 1/{hz} s)\n\n")
        self.print_long_document(out, args)
        for error in self.errors:
            out.write(f"ERROR: {error}\n")

    def print_latency(self, out, args):
        count = next(iter(self.latency.values()))
        tenth = count["tenth"]
        n_total = tenth * 10
        out.write('OSC round trip, "/jv/newChapter" f 1.0 until the "/jv/lastChapterTitle" '
                  "naming the chapter, loopback, microseconds\n")
        head = (f"  {'series':<13}{'target':<7}{'answered':>9}{'lost':>6}{'median':>9}"
                f"{'p99':>9}{f'med 1-{tenth}':>12}{f'med {n_total - tenth + 1}-{n_total}':>14}\n")
        out.write(head)
        if args.spacing != 100:
            out.write(f"  (isolated: {args.spacing} ms apart; the aims are for 100 ms)\n")
        for series in ("isolated", "backtoback"):
            for target in ("app", "echo"):
                s = self.latency.get((series, target))
                if not s:
                    continue
                out.write(f"  {series:<13}{target:<7}{s['n']:>9}{s['lost']:>6}"
                          f"{s['median']:>9.1f}{s['p99']:>9.1f}{s['first']:>12.1f}"
                          f"{s['last']:>14.1f}\n")
        out.write("\n")
        for series in ("isolated", "backtoback"):
            app, echo = self.latency.get((series, "app")), self.latency.get((series, "echo"))
            if not app or not echo:
                continue
            ratio = app["median"] / echo["median"]
            drift = app["last"] / app["first"]
            out.write(f"  {series}: median {ratio:.2f} x echo, p99 "
                      f"{app['p99'] / echo['p99']:.2f} x echo\n")
            out.write(f"    {'median within 1.5 x the echo':<44}{ratio:>8.2f} x   "
                      f"{verdict(ratio <= 1.5)}\n")
            out.write(f"    {'p99 under 2 ms':<44}{app['p99'] / 1000:>8.3f} ms  "
                      f"{verdict(app['p99'] < 2000)}\n")
            out.write(f"    {'median of the last tenth within 1.2 x first':<44}{drift:>8.2f} x   "
                      f"{verdict(drift <= 1.2)}\n")
            if app["lost"]:
                out.write(f"    lost commands (no answer within 2 s): {app['lost']}\n")
        for line in self.sent:
            if not line.endswith(f"sent={n_total}"):
                out.write(f"  series cut short by its time limit: {line}\n")
        out.write("\n")

    def print_long_document(self, out, args):
        if not self.first_paint:
            return
        out.write(f"A document of {args.chapters:,} chapters\n")
        rows = int(self.first_paint.get("rows", 0))
        ms = float(self.first_paint["ms"])
        out.write(f"  {'launch until the table first paints':<44}{ms:>8.1f} ms  "
                  f"{verdict(ms < 300)}  (aim < 300 ms; {rows} rows)\n")
        if rows != args.chapters:
            out.write(f"  the first paint showed {rows} rows, not {args.chapters}\n")
        if self.wheel:
            totals = [(w + p) / 1000 for w, p in self.wheel]
            out.write(f"  {'one wheel step (wheel event + repaint)':<44}"
                      f"{median(totals):>8.3f} ms  {verdict(median(totals) < 2)}  (aim < 2 ms; "
                      f"median of {len(totals)}; p99 {percentile(totals, 0.99):.3f}, "
                      f"event {median([w for w, _ in self.wheel]) / 1000:.3f} + "
                      f"paint {median([p for _, p in self.wheel]) / 1000:.3f})\n")
        else:
            out.write("  no wheel events reached the window\n")
        if self.ticks:
            interval, costs = self.ticks
            totals = [(t + p) / 1000 for t, p in costs]
            out.write(f"  {'one clock tick while recording (+ repaint)':<44}"
                      f"{median(totals):>8.3f} ms  {verdict(median(totals) < 1)}  (aim < 1 ms; "
                      f"median of {len(totals)} ticks of {interval} ms; p99 "
                      f"{percentile(totals, 0.99):.3f}, timer "
                      f"{median([t for t, _ in costs]) / 1000:.3f} + paint "
                      f"{median([p for _, p in costs]) / 1000:.3f})\n")
        if self.recording_busy:
            busy, seconds = self.recording_busy
            out.write(f"  {'main thread busy while recording':<44}"
                      f"{busy / 1e6 / seconds * 100:>8.2f} %   (events over {seconds} s)\n")
        out.write("\n")


# ---------------------------------------------------------------- main

def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--quick", action="store_true",
                        help="a smoke run: 50 commands, short waits")
    parser.add_argument("--osc-only", action="store_true",
                        help="only the OSC round trips, not the long document")
    parser.add_argument("--spacing", type=int, default=100, metavar="MS",
                        help="milliseconds between isolated commands (the aims are for 100)")
    parser.add_argument("--jelvane", default=os.path.join(ROOT, "build/bench/src/app/jelvane"))
    parser.add_argument("--helpers", default=os.path.join(ROOT, "build/bench/bench"),
                        help="the folder of osc_probe and osc_echo")
    args = parser.parse_args()
    args.jelvane = os.path.abspath(args.jelvane)
    args.commands = 50 if args.quick else 1000
    args.idle_seconds = 3 if args.quick else 20
    args.chapters = 10000
    args.wheel_steps = 10 if args.quick else 50
    args.tick_seconds = 3 if args.quick else 10

    # A private session bus, so that Qt neither reaches the user's bus nor autolaunches one.
    if os.environ.get("JELVANE_BENCH_BUS") != "private":
        os.environ["JELVANE_BENCH_BUS"] = "private"
        os.execvp("dbus-run-session", ["dbus-run-session", f"--config-file={SESSION_CONF}",
                                       "--", sys.executable] + sys.argv)

    for tool in ("xdotool", "Xvfb"):
        if not shutil.which(tool):
            sys.exit(f"app_bench: {tool} is missing (bash tools/install-deps.sh)")
    for program in (args.jelvane, os.path.join(args.helpers, "osc_probe"),
                    os.path.join(args.helpers, "osc_echo")):
        if not os.access(program, os.X_OK):
            sys.exit(f"app_bench: {program} is missing (cmake --preset bench && "
                     "cmake --build build/bench)")

    scratch = tempfile.mkdtemp(prefix="jelvane-bench.")
    processes = Processes()
    report = Report()
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(1))
    try:
        env = dict(os.environ)
        for name in ("HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME",
                     "XDG_RUNTIME_DIR"):
            env[name] = os.path.join(scratch, name.lower())
            os.makedirs(env[name], mode=0o700)
        with open(os.path.join(scratch, "pulse-client.conf"), "w") as conf:
            conf.write("autospawn = no\n")
        env["PULSE_CLIENTCONFIG"] = os.path.join(scratch, "pulse-client.conf")
        for name in ("PULSE_SERVER", "WAYLAND_DISPLAY", "QT_LOGGING_RULES", "QT_MESSAGE_PATTERN"):
            env.pop(name, None)
        env["QT_QPA_PLATFORM"] = "xcb"
        env["DISPLAY"] = start_xvfb(processes, scratch)
        os.environ["DISPLAY"] = env["DISPLAY"]

        phases = [lambda: measure_osc(processes, args, env, scratch, args.helpers, report)]
        if not args.osc_only:
            phases.append(lambda: measure_long_document(processes, args, env, scratch, report))
        for phase in phases:
            try:
                phase()
            except Failure as failure:
                report.errors.append(str(failure))
        report.print(args)
    finally:
        processes.stop_all()
        if report.errors or os.environ.get("JELVANE_BENCH_KEEP"):
            kept = os.path.join(tempfile.gettempdir(), "jelvane-bench-last")
            shutil.rmtree(kept, ignore_errors=True)
            shutil.move(scratch, kept)
            print(f"logs kept in {kept}")
        else:
            shutil.rmtree(scratch, ignore_errors=True)
    return 1 if report.errors else 0


if __name__ == "__main__":
    sys.exit(main())
