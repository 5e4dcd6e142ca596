"""CorvConfigTool driven like a user, through the accessibility bus.

A private session per run: a virtual X server, a session bus and the
accessibility bus, an emulated sensor, and the real program. Controls are
found by role and text, pressed, toggled and typed into as a person with a
screen reader or a keyboard and mouse would; what they show is read back
through the same bus.
"""

import os
import shutil
import signal
import subprocess
import tempfile
import time


class Failure(Exception):
    pass


def check(condition, what):
    if not condition:
        raise Failure(what)


def equal(actual, expected, what):
    if actual != expected:
        raise Failure("%s: %r, expected %r" % (what, actual, expected))


def _read_line(fd, timeout, close=True):
    """One line a starting process writes on fd (its ready report)."""
    import select

    data = b""
    end = time.monotonic() + timeout
    while not data.endswith(b"\n"):
        left = end - time.monotonic()
        if left <= 0 or not select.select([fd], [], [], left)[0]:
            raise Failure("no ready line after %ss (got %r)" % (timeout, data))
        chunk = os.read(fd, 256)
        if not chunk:
            raise Failure("ended before its ready line (got %r)" % data)
        data += chunk
    if close:
        os.close(fd)
    return data.decode().strip()


class Session:
    def __init__(self, bin_dir, images_dir):
        self.bin_dir = bin_dir
        self.images_dir = images_dir
        self.work = tempfile.mkdtemp(prefix="corv-a11y-")
        self.processes = []  # (name, Popen), ended in reverse order
        self.emulator = None
        self.sensors = {}
        self.program = None
        self.env = dict(os.environ)
        runtime = os.path.join(self.work, "runtime")
        os.mkdir(runtime, 0o700)
        self.home = os.path.join(self.work, "home")
        os.mkdir(self.home)
        self.env.update(
            XDG_RUNTIME_DIR=runtime,
            HOME=self.home,
            CORV_DEVICE_ROOT=os.path.join(self.work, "root"),
        )
        self.env.pop("WAYLAND_DISPLAY", None)
        self.Atspi = None
        self.GLib = None

    # -- processes ---------------------------------------------------------

    def _spawn(self, name, argv, ready_fd_arg=None, **kw):
        """Starts a process in its own group; with ready_fd_arg, the option
        (arguments, "%d" for the descriptor) through which it reports
        readiness on a pipe, whose line is returned."""
        if ready_fd_arg is None:
            p = subprocess.Popen(argv, env=self.env, start_new_session=True, **kw)
            self.processes.append((name, p))
            return p
        r, w = os.pipe()
        p = subprocess.Popen(
            argv + [a % w if "%d" in a else a for a in ready_fd_arg], env=self.env, pass_fds=[w], start_new_session=True, **kw
        )
        os.close(w)
        self.processes.append((name, p))
        return _read_line(r, 15)

    def start_desktop(self):
        # -noreset: the server must not start over when its last client (the
        # accessibility bus launcher) leaves, or the program's connection may
        # come in while it does and be refused.
        display = self._spawn(
            "Xvfb",
            ["Xvfb", "-screen", "0", "1280x800x24", "-nolisten", "tcp", "-noreset"],
            ready_fd_arg=["-displayfd", "%d"],
            stderr=open(os.path.join(self.work, "xvfb.log"), "wb"),
        )
        self.env["DISPLAY"] = ":" + display
        self.env["DBUS_SESSION_BUS_ADDRESS"] = self._spawn(
            "dbus-daemon",
            ["dbus-daemon", "--session", "--nofork"],
            ready_fd_arg=["--print-address=%d"],
            stderr=subprocess.DEVNULL,
        )
        self._spawn(
            "at-spi-bus-launcher",
            [os.environ.get("CORV_ATSPI_LAUNCHER", "/usr/libexec/at-spi-bus-launcher"),
             "--launch-immediately", "--a11y=1"],
            stderr=subprocess.DEVNULL,
        )
        # libatspi finds the buses through these, so they are set before it
        # is loaded.
        for key in ("DISPLAY", "DBUS_SESSION_BUS_ADDRESS", "XDG_RUNTIME_DIR", "HOME"):
            os.environ[key] = self.env[key]
        import gi

        gi.require_version("Atspi", "2.0")
        from gi.repository import Atspi, GLib

        Atspi.init()
        self.Atspi = Atspi
        self.GLib = GLib

    def start_sensor(self, image_name, options, name="s0", image=None):
        """The emulated USB sensor `name` on a copy of an image (or on the
        copy given, as a sensor plugged in again); the copy's path. The
        emulator is also kept in self.sensors[name]."""
        if image is None:
            image = os.path.join(self.work, "image-%s-%s" % (name, image_name))
            shutil.copytree(os.path.join(self.images_dir, image_name), image)
        log = "emu.log" if name == "s0" else "emu-%s.log" % name
        p = self._spawn(
            "CorvSensorEmu",
            [os.path.join(self.bin_dir, "CorvSensorEmu"), "--log",
             os.path.join(self.work, log), "--usb", name, "--image", image] + options,
            stdout=subprocess.PIPE,
        )
        line = _read_line(p.stdout.fileno(), 15, close=False)
        check("CorvSensorEmu ready" in line, "emulator: " + line)
        self.emulator = p
        self.sensors[name] = p
        return image

    def stop_sensor(self, name):
        """Ends the emulator of sensor `name`, as a sensor pulled out."""
        p = self.sensors.pop(name)
        os.killpg(p.pid, signal.SIGTERM)
        p.wait(10)
        p.stdout.close()

    def start_program(self):
        # A private install layout (bin/ beside tmp/): the work folder of
        # the program is its own.
        inst = os.path.join(self.work, "inst")
        os.makedirs(os.path.join(inst, "bin"))
        os.makedirs(os.path.join(inst, "tmp"))
        program = os.path.join(inst, "bin", "CorvConfigTool")
        shutil.copy2(os.path.join(self.bin_dir, "CorvConfigTool"), program)
        self.env.update(
            QT_LINUX_ACCESSIBILITY_ALWAYS_ON="1", QT_ACCESSIBILITY="1", QT_QPA_PLATFORM="xcb"
        )
        # Sanitizer builds: reports that belong to the X11, session-bus and
        # accessibility libraries (unused by a build without sanitizers).
        here = os.path.dirname(os.path.abspath(__file__))
        for key, supp in (("ASAN_OPTIONS", "xcb-sanitizer.supp"),
                          ("LSAN_OPTIONS", "xcb-leaks.supp")):
            old = self.env.get(key)
            self.env[key] = (old + ":" if old else "") + "suppressions=" + os.path.join(here, supp)
        self.program_log = os.path.join(self.work, "program.log")
        with open(self.program_log, "wb") as log:
            self.program = self._spawn("CorvConfigTool", [program], stdout=log,
                                       stderr=subprocess.STDOUT)
        self.dialog = self.wait(
            lambda: self.find(self.app(), "dialog", "Corvanta Sensor Configuration Tool"),
            "the main dialog",
        )
        return self.dialog

    def program_output(self):
        try:
            with open(self.program_log, "rb") as f:
                return f.read().decode(errors="replace")
        except (AttributeError, OSError):
            return ""

    def diagnosis(self):
        lines = []
        for name, p in self.processes:
            lines.append("%s (pid %d): %s" % (name, p.pid, "running" if p.poll() is None
                                               else "ended with %s" % p.returncode))
        try:
            with open(os.path.join(self.work, "xvfb.log"), "rb") as f:
                lines.append("Xvfb said: " + f.read().decode(errors="replace")[-2000:])
        except OSError:
            pass
        lines.append("display " + self.env.get("DISPLAY", "none"))
        lines.append(" ".join(sorted(os.listdir("/tmp/.X11-unix"))))
        return "\n".join(lines)

    def close(self):
        for name, p in reversed(self.processes):
            if p.poll() is None:
                try:
                    os.killpg(p.pid, signal.SIGTERM)
                except ProcessLookupError:
                    pass
                try:
                    p.wait(10)
                except subprocess.TimeoutExpired:
                    os.killpg(p.pid, signal.SIGKILL)
                    p.wait()
            if p.stdout and not p.stdout.closed:
                p.stdout.close()
        shutil.rmtree(self.work, ignore_errors=True)

    def program_exit(self, timeout=10):
        try:
            return self.program.wait(timeout)
        except subprocess.TimeoutExpired:
            raise Failure("the program did not end")

    # -- finding and reading -----------------------------------------------

    def wait(self, probe, what, timeout=15.0):
        """probe() until it answers something true; that answer."""
        end = time.monotonic() + timeout
        last = None
        while True:
            try:
                found = probe()
            except (Failure, self.GLib.Error) as e:
                # Failure: not there yet; GLib.Error: an object went away
                # while it was read (a window closing).
                found, last = None, e
            if found:
                return found
            if time.monotonic() > end:
                raise Failure("waited %ss for %s%s" % (timeout, what,
                                                       " (%s)" % last if last else ""))
            time.sleep(0.05)

    def fresh(self, obj):
        obj.clear_cache()
        return obj

    def app(self):
        desktop = self.fresh(self.Atspi.get_desktop(0))
        for i in range(desktop.get_child_count()):
            a = desktop.get_child_at_index(i)
            if a is not None and a.get_name() == "CorvConfigTool":
                return self.fresh(a)
        raise Failure("CorvConfigTool is not on the accessibility bus")

    def all(self, root, role=None, name=None):
        """Every descendant of root with the role and name (both optional)."""
        found = []

        def walk(o):
            self.fresh(o)
            for i in range(o.get_child_count()):
                try:
                    c = o.get_child_at_index(i)
                    if c is None:
                        continue
                    self.fresh(c)
                    c_role, c_name = c.get_role_name(), c.get_name()
                except self.GLib.Error:
                    continue  # a window closing while it is looked at
                if (role is None or c_role == role) and (name is None or c_name == name):
                    found.append(c)
                # The folder browser's file views are large and no control
                # the tests look for lives inside them.
                if c_role not in ("table", "tree table", "tree"):
                    walk(c)

        walk(root)
        return found

    def find(self, root, role, name=None):
        hits = self.all(root, role, name)
        return hits[0] if hits else None

    def control(self, role, name=None):
        c = self.find(self.dialog, role, name)
        check(c is not None, "no %s %r in the dialog" % (role, name))
        return c

    def states(self, obj):
        return self.fresh(obj).get_state_set()

    def enabled(self, obj):
        return self.states(obj).contains(self.Atspi.StateType.ENABLED)

    def checked(self, obj):
        return self.states(obj).contains(self.Atspi.StateType.CHECKED)

    def name(self, obj):
        return self.fresh(obj).get_name()

    def text(self, obj):
        t = self.fresh(obj).get_text_iface()
        check(t is not None, "no text interface")
        return t.get_text(0, t.get_character_count())

    def labels(self):
        return self.all(self.dialog, "label")

    def value_of(self, caption):
        """The value field beside a caption label ("Serial Number:")."""
        labels = self.labels()
        names = [self.name(l) for l in labels]
        check(caption in names, "no label %r" % caption)
        return names[names.index(caption) + 1]

    def status(self):
        """The status line: the dialog's last label."""
        return self.name(self.labels()[-1])

    def wait_status(self, text, timeout=15.0):
        return self.wait(lambda: self.status() == text, "status %r (shown: %r)" % (
            text, self.status()), timeout)

    # -- acting --------------------------------------------------------------

    def do(self, obj, action):
        a = self.fresh(obj).get_action_iface()
        check(a is not None, "%r has no actions" % self.name(obj))
        names = [a.get_action_name(i) for i in range(a.get_n_actions())]
        check(action in names, "%r offers %r, not %r" % (self.name(obj), names, action))
        a.do_action(names.index(action))

    def press(self, obj):
        check(self.enabled(obj), "%r is disabled" % self.name(obj))
        self.do(obj, "Press")

    def toggle(self, obj):
        check(self.enabled(obj), "%r is disabled" % self.name(obj))
        self.do(obj, "Toggle")

    def center(self, obj):
        r = self.fresh(obj).get_extents(self.Atspi.CoordType.SCREEN)
        return r.x + r.width // 2, r.y + r.height // 2

    def click_at(self, obj):
        x, y = self.center(obj)
        self.Atspi.generate_mouse_event(x, y, "b1c")

    def key(self, keysym):
        self.Atspi.generate_keyboard_event(keysym, None, self.Atspi.KeySynthType.SYM)

    def type_into(self, edit, text):
        """Replaces the edit's text with keys: a click into it, End, one
        BackSpace per character, then the characters."""
        check(self.enabled(edit), "the edit is disabled")
        self.click_at(edit)
        self.wait(lambda: self.states(edit).contains(self.Atspi.StateType.FOCUSED),
                  "the edit to have the focus")
        self.key(0xFF57)  # End
        for _ in range(len(self.text(edit))):
            self.key(0xFF08)  # BackSpace
        for ch in text:
            self.key(ord(ch))
        self.wait(lambda: self.text(edit) == text, "the typed text %r (shown %r)" % (
            text, self.text(edit)))

    def pick(self, combo, item_name):
        """Opens the drop-down list and clicks the item."""
        check(self.enabled(combo), "the list is disabled")
        self.click_at(combo)

        def shown_item():
            for item in self.all(combo, "list item", item_name):
                if self.states(item).contains(self.Atspi.StateType.SHOWING):
                    return item
            return None

        item = self.wait(shown_item, "the list item %r" % item_name)
        # The popup may still be moving into place: click once its place has
        # stayed the same for a while (a loaded machine draws late).
        last = [None, 0]

        def settled():
            where = self.center(item)
            last[1] = last[1] + 1 if where == last[0] else 0
            last[0] = where
            return last[1] >= 4

        self.wait(settled, "the list item %r to stay in place" % item_name)
        self.click_at(item)
        self.wait(lambda: self.name(combo) == item_name, "%r chosen" % item_name)

    def alert(self, timeout=15.0):
        """The message box that is open: (its text, the box)."""
        box = self.wait(lambda: self.find(self.app(), "alert"), "a message box", timeout)
        texts = [self.name(l) for l in self.all(box, "label")]
        texts = [t for t in texts if t]
        return "\n".join(texts), box

    def answer(self, box, button, ends_program=False):
        b = self.find(box, "push button", button)
        check(b is not None, "the message box has no %r" % button)
        self.press(b)
        if not ends_program:
            self.wait(lambda: self.find(self.app(), "alert") is None, "the box to close")
