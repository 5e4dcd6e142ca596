#!/usr/bin/python3
"""CorvConfigTool under a virtual X server, driven through the accessibility
bus against the emulated sensor.

    a11y_test.py BIN_DIR IMAGES_DIR ARCHIVE_WORD SCENARIO

Scenarios: query_save (the query, changes made by toggles, typing and the
list, a save and what the sensor's files say), failures (a failed query, a
failed save, the question on OK), interrupted_save (SIGTERM during a save),
diagnostics (the folder browser, the archive and its files, the about box by
F1), sensors (several sensors, the choice among them, the save's restart
wait, sensors plugged in and pulled out while the dialog is open).
"""

import os
import re
import signal
import sys
import time
import zipfile

from a11y_session import Failure, Session, check, equal

CHANGED = "Click Save Changes to commit configuration to sensor."
RT20 = ["--vendor", "8110", "--product", "8292", "--serial-number", "20417", "--firmware", "8300"]
SK40 = ["--vendor", "1317", "--product", "13348", "--serial-number", "40123", "--firmware", "8300"]
RT60 = ["--vendor", "8110", "--product", "8492", "--serial-number", "60002", "--firmware", "8300"]
OPENING = "Query for the connected sensor's information..."
# A sensor plugged in or pulled out shows within 2 s; reading the dialog back
# through the bus takes its own time on top.
NOTICED = 2.5


def read(path):
    with open(path, "rb") as f:
        return f.read()


def element(xml, name):
    m = re.search(rb"<%s>([^<]*)</%s>" % (name.encode(), name.encode()), xml)
    check(m is not None, "no <%s> in %r" % (name, xml[:200]))
    return m.group(1).decode()


def switched(s):
    """The enabled states of the eight switched controls, as "1011..."."""
    controls = [
        s.control("radio button", "Off"),
        s.control("radio button", "On"),
        s.control("combo box"),
        s.control("text"),
        s.control("check box", "None"),
        s.control("push button", "Save Changes"),
        s.control("push button", "Copy To Clipboard"),
        s.control("push button", "Create Diagnostics File"),
    ]
    return "".join("1" if s.enabled(c) else "0" for c in controls)


def fields(s):
    return [s.value_of(c) for c in
            ("Serial Number:", "Device Type:", "Firmware Rev:", "Board Rev:", "Policy:")]


def query(s, status):
    s.press(s.control("push button", "Query Sensor"))
    s.wait_status(status)


def query_save(s):
    image = s.start_sensor("rt20", RT20)
    s.start_program()
    equal(s.status(), "Query for the connected sensor's information...", "opening status")
    equal(fields(s), ["---"] * 5, "fields before a query")
    equal(switched(s), "00000000", "enabled before a query")

    query(s, "Sensor 20417 connected")
    equal(fields(s), ["20417", "RT20", "8300", "RT20-1100", "P5"], "fields")
    equal(s.name(s.control("combo box")), "9600", "baud rate")
    check(s.checked(s.control("radio button", "Off")), "Off chosen")
    check(not s.checked(s.control("radio button", "On")), "On not chosen")
    check(s.checked(s.control("check box", "None")), "None ticked")
    equal(s.text(s.control("text")), "0", "timeout")
    # The query moved the controls; that is no change.
    equal(switched(s), "11101011", "enabled after the query")

    # "None" untoggled the way a screen reader does it: the edit opens
    # with 15 and the change is noted.
    s.toggle(s.control("check box", "None"))
    s.wait(lambda: s.enabled(s.control("text")), "the timeout edit enabled")
    equal(s.text(s.control("text")), "15", "timeout after None")
    equal(s.status(), CHANGED, "status after None")
    equal(switched(s), "11111111", "enabled after None")

    s.type_into(s.control("text"), "30")
    s.toggle(s.control("radio button", "On"))
    s.wait(lambda: s.checked(s.control("radio button", "On")), "On chosen")
    s.pick(s.control("combo box"), "115200")
    equal(s.status(), CHANGED, "status after the changes")

    s.press(s.control("push button", "Save Changes"))
    s.wait_status("Sensor configuration saved!", 30)
    equal(switched(s), "00000010", "enabled after the save")
    equal(fields(s), ["20417", "RT20", "8300", "RT20-1100", "P5"], "fields after the save")

    settings = read(os.path.join(image, "config", "FWIni.xml"))
    equal(element(settings, "Baud_Rate"), "48", "saved baud code")
    policy = read(os.path.join(image, "config", "policy", "P5.xml"))
    equal(element(policy, "Opt_DefaultTimeout"), "30", "saved timeout")
    equal(element(policy, "TemplateReturned"), "3", "saved extractor")

    # What the sensor says after its restart.
    s.wait(lambda: os.path.exists(os.path.join(s.env["CORV_DEVICE_ROOT"], "usb", "s0",
                                               "PIPE_0x00")), "the sensor back", 15)
    query(s, "Sensor 20417 connected")
    equal(s.name(s.control("combo box")), "115200", "baud rate read back")
    check(s.checked(s.control("radio button", "On")), "On read back")
    check(not s.checked(s.control("check box", "None")), "None read back")
    equal(s.text(s.control("text")), "30", "timeout read back")

    s.press(s.control("push button", "Cancel"))
    equal(s.program_exit(), 0, "exit code")


def failures(s):
    s.start_program()
    # No sensor yet.
    s.press(s.control("push button", "Query Sensor"))
    text, box = s.alert()
    check(text.startswith("Error Loading Sensor Configuration!\n"), "query failure: " + text)
    s.answer(box, "OK")
    s.wait_status("Error Loading Sensor Configuration!")
    equal(fields(s), ["---"] * 5, "fields after a failed query")
    equal(switched(s), "00000000", "enabled after a failed query")

    # A sensor that refuses the settings upload.
    image = s.start_sensor("rt20", RT20 + ["--error", "177:143"])
    before = {name: read(os.path.join(image, "config", name))
              for name in ("FWIni.xml", os.path.join("policy", "P5.xml"))}
    query(s, "Sensor 20417 connected")
    s.toggle(s.control("radio button", "On"))
    s.wait_status(CHANGED)
    s.press(s.control("push button", "Save Changes"))
    text, box = s.alert(30)
    equal(text, "Error Saving Sensor Configuration!\nFWIni.xml File Upload Failed.\n"
          "The sensor was left as it was.", "save failure")
    s.answer(box, "OK")
    s.wait_status("Error Saving Sensor Configuration!")
    equal(switched(s), "00000000", "enabled after a failed save")
    for name, content in before.items():
        equal(read(os.path.join(image, "config", name)), content, name + " after the failure")

    # The change is still unsaved: OK asks, No closes without writing.
    s.press(s.control("push button", "OK"))
    text, box = s.alert()
    equal(text, "Do you want to save your changes?", "question")
    s.answer(box, "No", ends_program=True)
    equal(s.program_exit(), 0, "exit code")
    for name, content in before.items():
        equal(read(os.path.join(image, "config", name)), content, name + " after No")


def interrupted_save(s):
    """SIGTERM (the user logging out) while the save waits for the sensor
    to answer the old policy's deletion: the save finishes the sensor, the
    program then ends by the signal with a line that says so, and the work
    folder is left empty."""
    image = s.start_sensor("rt20", RT20 + ["--delay", "181:1500:1"])
    policy_path = os.path.join(image, "config", "policy", "P5.xml")
    s.start_program()
    query(s, "Sensor 20417 connected")
    s.toggle(s.control("radio button", "On"))
    s.wait_status(CHANGED)
    s.press(s.control("push button", "Save Changes"))
    # The deletion has run on the sensor; its answer is held back.
    end = time.monotonic() + 15
    while os.path.exists(policy_path):
        check(time.monotonic() < end, "the policy was never deleted")
        time.sleep(0.002)
    s.program.send_signal(signal.SIGTERM)
    equal(s.program_exit(15), -signal.SIGTERM, "ended by the signal")
    check("CorvConfigTool: interrupted: the configuration was saved: A:/config/FWIni.xml and "
          "A:/config/policy/P5.xml were written and the sensor restarted\n"
          in s.program_output(), "the line on standard error")
    equal(element(read(policy_path), "TemplateReturned"), "3", "saved extractor")
    equal(element(read(os.path.join(image, "config", "FWIni.xml")), "Baud_Rate"), "4",
          "settings document written")
    equal(os.listdir(os.path.join(s.work, "inst", "tmp")), [], "the work folder")


def browser(s):
    return s.wait(lambda: s.find(s.app(), "dialog", "Please select a directory"),
                  "the folder browser")


def shown_folder(s, box):
    """The folder the browser shows: its "Look in" list's text."""
    for combo in s.all(box, "combo box"):
        if s.name(combo).startswith("/"):
            return s.name(combo)
    raise Failure("the browser shows no folder")


def diagnostics(s, word):
    image = s.start_sensor("archive", ["--vendor", "8110", "--product", "8292",
                                       "--serial-number", "40021", "--firmware", "8191"])
    chosen = os.path.join(s.work, "chosen")
    os.mkdir(chosen)
    s.start_program()
    query(s, "Sensor 40021 connected")

    s.press(s.control("push button", "Create Diagnostics File"))
    box = browser(s)
    s.wait(lambda: shown_folder(s, box) == s.home, "the browser at the home folder")
    directory = [e for e in s.all(box, "text") if s.fresh(e).get_editable_text_iface()]
    check(directory, "the browser has no editable text")
    directory[0].get_editable_text_iface().set_text_contents(chosen)
    s.press(s.find(box, "push button", "Choose"))
    s.wait_status("Successfuly saved sensor diagnosics!", 60)
    check(not s.enabled(s.control("push button", "Create Diagnostics File")),
          "Create Diagnostics File disabled after success")

    names = os.listdir(chosen)
    equal(len(names), 1, "archives written")
    check(re.fullmatch(r"V40021_FW8191_.*\.cvd", names[0]) is not None, "name " + names[0])
    expected = {}
    for folder, _, files in os.walk(image):
        rel = os.path.relpath(folder, image)
        # Hidden folders are the emulator's own, not the sensor's.
        if rel != "." and any(part.startswith(".") for part in rel.split(os.sep)):
            continue
        for f in files:
            path = os.path.normpath(os.path.join(rel, f))
            expected[path] = read(os.path.join(folder, f))
    with zipfile.ZipFile(os.path.join(chosen, names[0])) as z:
        got = {i.filename: z.read(i, pwd=(word + "40021").encode())
               for i in z.infolist() if not i.filename.endswith("/")}
    equal(sorted(got), sorted(expected), "archived files")
    for path, content in expected.items():
        equal(got[path], content, "archived " + path)

    # The next browser opens where the last folder was chosen.
    query(s, "Sensor 40021 connected")
    s.press(s.control("push button", "Create Diagnostics File"))
    box = browser(s)
    s.wait(lambda: shown_folder(s, box) == chosen, "the browser at the chosen folder")
    s.press(s.find(box, "push button", "Cancel"))
    s.wait(lambda: s.find(s.app(), "dialog", "Please select a directory") is None,
           "the browser closed")
    equal(s.status(), "Sensor 40021 connected", "status after a cancelled browser")
    equal(os.listdir(chosen), names, "archives after a cancelled browser")

    # F1 shows the about box.
    s.click_at(s.control("push button", "Query Sensor"))
    s.wait_status("Sensor 40021 connected")
    s.key(0xFFBE)  # F1
    about = s.wait(lambda: s.find(s.app(), "dialog", "About CorvConfigTool"), "the about box")
    check(s.find(about, "label", "CorvConfigTool Version 4.10") is not None, "about text")
    s.press(s.find(about, "push button", "OK"))
    s.wait(lambda: s.find(s.app(), "dialog", "About CorvConfigTool") is None, "about closed")

    s.press(s.control("push button", "Cancel"))
    equal(s.program_exit(), 0, "exit code")


def sensor_list(s):
    """The sensor list, found as a screen reader finds it: the control its
    caption labels."""
    caption = s.control("label", "Sensor:")
    for rel in s.fresh(caption).get_relation_set():
        if rel.get_relation_type() == s.Atspi.RelationType.LABEL_FOR and rel.get_n_targets():
            return rel.get_target(0)
    raise Failure("the caption labels no control")


def lines(s, combo):
    return [s.name(i) for i in s.all(combo, "list item")]


def policy_of(image, name):
    xml = read(os.path.join(image, "config", "policy", name))
    return element(xml, "TemplateReturned")


def sensors(s):
    a = s.start_sensor("rt20", RT20, name="s0")
    # Away longer than the save waits: its absence then is its restart.
    b = s.start_sensor("sk40", SK40 + ["--restart-ms", "6000"], name="s1")
    files = {img: {n: read(os.path.join(img, "config", n))
                   for n in ("FWIni.xml", os.path.join("policy", "P5.xml" if img == a else
                                                       "Active.xml"))}
             for img in (a, b)}

    def unchanged(img, what):
        for n, content in files[img].items():
            equal(read(os.path.join(img, "config", n)), content, "%s %s" % (n, what))

    s.start_program()
    combo = s.wait(lambda: sensor_list(s), "the sensor list")
    first, second = "0  USB  20417 RT20", "1  USB  40123 SK40"
    s.wait(lambda: lines(s, combo) == [first, second], "both sensors listed (%r)" % lines(s, combo))
    equal(s.name(combo), first, "the sensor chosen at the start")
    equal(s.status(), OPENING, "opening status")

    # The second sensor chosen: it is queried at once.
    s.pick(combo, second)
    s.wait_status("Sensor 40123 connected")
    equal(fields(s)[0], "40123", "serial of the second sensor")

    # A change, then the other sensor: the question, and No drops it.
    s.toggle(s.control("radio button", "Off"))
    s.wait_status(CHANGED)
    s.pick(combo, first)
    text, box = s.alert()
    equal(text, "Do you want to save your changes?", "question on switching")
    s.answer(box, "No")
    s.wait_status("Sensor 20417 connected")
    equal(fields(s)[0], "20417", "serial after switching")
    unchanged(b, "after No")

    # A save to the second sensor: the restart wait counted down while the
    # dialog answers, with the controls disabled.
    s.pick(combo, second)
    s.wait_status("Sensor 40123 connected")
    s.toggle(s.control("radio button", "Off"))
    s.wait_status(CHANGED)
    s.press(s.control("push button", "Save Changes"))
    s.wait_status("Waiting for the sensor to restart... 3 s", 10)
    equal(switched(s), "00000000", "enabled while waiting")
    s.wait_status("Waiting for the sensor to restart... 1 s", 5)
    s.wait_status("Sensor configuration saved!", 10)
    equal(policy_of(b, "V3P05.xml"), "0", "extractor saved to the second sensor")
    check(not os.path.exists(os.path.join(b, "config", "policy", "Active.xml")),
          "the second sensor's old policy file replaced")
    unchanged(a, "after the save to the other sensor")
    # Still away for a while: that is no removal.
    back = os.path.join(s.env["CORV_DEVICE_ROOT"], "usb", "s1", "PIPE_0x00")
    while not os.path.exists(back):
        equal(s.status(), "Sensor configuration saved!", "status while it restarts")
        time.sleep(0.1)
    time.sleep(0.5)
    equal(s.status(), "Sensor configuration saved!", "status once it is back")
    equal(switched(s), "00000010", "enabled once it is back")

    # A third sensor plugged in.
    third = "2  USB  60002 RT60"
    s.start_sensor("rt60", RT60, name="s2")
    s.wait(lambda: lines(s, combo) == [first, second, third], "the third sensor listed", NOTICED)

    # The chosen one pulled out: said at once, controls as after a failed
    # query, and Query Sensor fails as it does then.
    s.stop_sensor("s1")
    s.wait_status("Sensor 40123 disconnected", NOTICED)
    equal(switched(s), "00000000", "enabled once it is gone")
    equal(fields(s), ["---"] * 5, "fields once it is gone")
    equal(lines(s, combo), ["0  USB  20417 RT20", "1  USB  60002 RT60"], "lines once it is gone")
    s.press(s.control("push button", "Query Sensor"))
    text, box = s.alert()
    check(text.startswith("Error Loading Sensor Configuration!\n"), "query of a gone sensor: " + text)
    s.answer(box, "OK")
    s.wait_status("Error Loading Sensor Configuration!")

    # Plugged in again: chosen again, and it answers.
    s.start_sensor("sk40", SK40, name="s1", image=b)
    s.wait(lambda: s.name(combo) == second, "the sensor chosen again", NOTICED)
    s.wait_status(OPENING)
    query(s, "Sensor 40123 connected")
    check(s.checked(s.control("radio button", "Off")), "the saved extractor read back")

    s.press(s.control("push button", "Cancel"))
    equal(s.program_exit(), 0, "exit code")


def main():
    bin_dir, images_dir, word, scenario = sys.argv[1:5]
    s = Session(bin_dir, images_dir)
    try:
        s.start_desktop()
        if scenario == "query_save":
            query_save(s)
        elif scenario == "failures":
            failures(s)
        elif scenario == "interrupted_save":
            interrupted_save(s)
        elif scenario == "diagnostics":
            diagnostics(s, word)
        elif scenario == "sensors":
            sensors(s)
        else:
            raise Failure("no scenario " + scenario)
    except Failure as e:
        print("FAIL: %s" % e, file=sys.stderr)
        output = s.program_output()
        if output:
            print("CorvConfigTool said:\n" + output[-3000:], file=sys.stderr)
        print(s.diagnosis(), file=sys.stderr)
        s.close()
        return 1
    except BaseException:
        s.close()
        raise
    s.close()
    print("PASS: " + scenario)
    return 0


if __name__ == "__main__":
    sys.exit(main())
