#!/usr/bin/python3
"""The Cockpit page in a real Cockpit and a real browser.

    cockpit_page_test.py BUILD_FOLDER VARDOLIN_EXE

cockpit-ws started here on loopback, test users logging in through
Cockpit's login page in headless Chromium, beside the monitor service and
a private smbd with an smbclient session holding files:
  - a member sees the session with its file count and its open files, and
    kicks it (after the confirmation): the smbd session ends;
  - a user outside the service's group sees the session with Opens 0 and
    no kick;
  - a second host, a network namespace of the test's own with its smbd,
    its service and an sshd, added through Cockpit's "Add new host": the
    page there lists that host's session, not this one's;
  - a screenshot of the page in each language (and on the second host)
    goes to BUILD_FOLDER/screens;
  - the browser's console has no error while the page is used.
Exit 77 (skipped) without root or without the parts (Debian's cockpit-ws,
chromium, chromium-driver, python3-selenium, samba)."""
import os
import shutil
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import world  # noqa: E402

BUILD = EXE = None
W = {}


def setUpModule():
    root = W["root"] = world.temp_folder()
    world.make_users(os.path.join(root, "home"))
    for user in (world.MEMBER, world.OTHER):
        world.give_page(user, os.path.join(BUILD, "cockpit", "vardolin"))
    bin_folder = world.bin_folder(root, EXE)
    W["samba"] = world.Samba(os.path.join(root, "smb"))
    W["service"] = world.Service(EXE, root, W["samba"])
    for user in (world.MEMBER, world.OTHER):
        world.give_store(user, W["service"].store)
    # The second host: its own network namespace with an smbd, a service
    # and an sshd, reached from Cockpit over SSH.
    W["net"] = world.NetNamespace()
    W["samba2"] = world.Samba(os.path.join(root, "host2", "smb"), W["net"])
    W["service2"] = world.Service(EXE, os.path.join(root, "host2"), W["samba2"])
    W["sshd"] = world.Sshd(os.path.join(root, "host2", "ssh"), W["net"], W["service2"].folder,
                           W["service2"].store, bin_folder)
    W["sshd"].known_to(world.MEMBER)
    W["cockpit"] = world.Cockpit(root, W["service"].folder, W["service"].store, bin_folder)
    W["browser"] = world.browser(root)


def tearDownModule():
    for part in ("browser",):
        if part in W:
            W[part].quit()
    for part in ("cockpit", "sshd", "service2", "samba2", "service", "samba"):
        if part in W:
            W[part].stop()
    if "net" in W:
        W["net"].delete()
    world.remove_users()
    if "root" in W:
        shutil.rmtree(W["root"], ignore_errors=True)


class Page:
    """The Vardolin page of the Cockpit at hand, as one user sees it."""

    def __init__(self, user, language, host="localhost"):
        from selenium.webdriver.common.by import By
        self.by = By
        self.driver = W["browser"]
        base = W["cockpit"].url
        d = self.driver
        d.delete_all_cookies()
        d.get(base + "/")
        # The language is Cockpit's choice, kept in its cookie.
        d.add_cookie({"name": "CockpitLang", "value": language, "path": "/"})
        d.get(base + "/")
        # The login page shows its fields once its script is ready.
        world.wait_for("Cockpit's login page", lambda: all(
            self.find(i) is not None and self.find(i).is_displayed() and self.find(i).is_enabled()
            for i in ("login-user-input", "login-password-input", "login-button")), 60)
        self.find("login-user-input").send_keys(user)
        self.find("login-password-input").send_keys(world.PASSWORD)
        self.find("login-button").click()
        world.wait_for("the login to finish", lambda: self.driver.get_cookie("cockpit") is not None
                       and not self.find("login-button"), 60)
        self.driver.get_log("browser")  # what Cockpit's own pages said so far
        if host == "localhost":
            d.get(base + "/cockpit/@localhost/vardolin/index.html")
        else:
            # Another host's page runs in Cockpit's shell, which routes its
            # channels to that host.
            d.get(base + "/@%s/vardolin" % host)
            # A host not yet in Cockpit's list: the shell's own way to add
            # it, its "Log in" and the dialog's button that connects.
            def button(text):
                for b in d.find_elements(self.by.TAG_NAME, "button"):
                    if b.is_displayed() and b.text.strip() == text:
                        return b
                return None
            world.wait_for("the shell's log-in to the host", lambda: button("Log in"), 60).click()
            world.wait_for("the dialog's Add", lambda: button("Add"), 60).click()

            def frame():
                frames = d.find_elements(self.by.CSS_SELECTOR, "iframe[name='cockpit1:%s/vardolin']" % host)
                if frames and frames[0].is_displayed():
                    d.switch_to.frame(frames[0])
                    return True
                return False
            world.wait_for("the shell to show the other host's page", frame, 60,
                           explain=lambda: (self.screenshot("cockpit-shell-failed.png"),
                                            [f.get_attribute("name") for f in d.find_elements(self.by.TAG_NAME, "iframe")]))
        world.wait_for("the page to talk to the service", lambda: self.grid_rows() is not None
                       and self.find("counts").text != "", 60,
                       explain=lambda: (d.current_url, d.find_element(self.by.TAG_NAME, "body").text[:300],
                                        d.get_log("browser")[-5:], W["cockpit"].process.text()[-800:],
                                        W["sshd"].process.text()[-800:]))

    def find(self, element_id):
        found = self.driver.find_elements(self.by.ID, element_id)
        return found[0] if found else None

    def grid_rows(self):
        """The grid's rows as cell texts; None before the service answered."""
        # Read at once: the page redraws the grid at every answer.
        return self.driver.execute_script("""
            const body = document.getElementById("grid-rows");
            return body ? Array.from(body.rows, tr => Array.from(tr.cells, td => td.textContent)) : null;""")

    def heading(self):
        return [th.text for th in self.find("grid-head").find_elements(self.by.TAG_NAME, "th")]

    def console_errors(self):
        """The errors of the page's own files (its scripts, its resources);
        Cockpit's shell says its own (an unprivileged user cannot store the
        host list for everyone), which are not the page's."""
        return [e for e in self.driver.get_log("browser")
                if e["level"] == "SEVERE" and "/vardolin/" in e["message"]]

    def screenshot(self, name):
        folder = os.path.join(BUILD, "screens")
        os.makedirs(folder, exist_ok=True)
        path = os.path.join(folder, name)
        assert self.driver.save_screenshot(path), path
        return path


class CockpitPageTest(unittest.TestCase):
    def session_row(self, page):
        def found():
            for row in page.grid_rows() or []:
                if len(row) >= 6 and row[1] == world.SMB_USER:
                    return row
            return None
        return world.wait_for("the session in the grid", found, 60)

    def test_a_member_sees_the_files_and_kicks_the_session(self):
        samba = W["samba"]
        client = world.SmbClient(samba, "member")
        self.addCleanup(client.stop)
        client.open("f1.txt", 1)
        client.open("f2.txt", 2)
        world.wait_for("smbstatus to list the session", lambda: len(samba.sessions()) == 1)

        page = Page(world.MEMBER, "hu")
        self.assertEqual(page.driver.execute_script("return cockpit.language"), "hu")
        self.assertEqual(page.heading()[:5], ["Computer", "User / Ports", "Time", "Opens", "Conns"])
        # The open count of the session, and its peer address.
        row = world.wait_for("the two open files in the grid",
                             lambda: (lambda r: r if r[3] == "2" else None)(self.session_row(page)), 60)
        self.assertEqual(row[0], "127.0.0.1")
        self.assertEqual(row[5], "127.0.0.1")
        self.assertIn("1 munkamenet", page.find("counts").text)
        self.assertIn("2 nyitott fájl", page.find("counts").text)

        # The open files of the chosen user.
        page.driver.execute_script("document.querySelector('#grid-rows tr').click()")
        world.wait_for("the actions to be offered", lambda: page.find("kick").is_enabled())
        self.assertEqual(page.find("kick").text, "Kilök")
        self.assertEqual(page.find("except-user").text, "User -> Kivételek listája")
        page.find("files-of").click()
        world.wait_for("the user's open files", lambda: page.find("files-rows").text.count("f") >= 2
                       and "f1.txt" in page.find("files-rows").text and "f2.txt" in page.find("files-rows").text)
        self.assertEqual(page.find("files-title").text, world.SMB_USER + " által megnyitott fájlok")
        page.screenshot("cockpit-hu.png")
        page.find("files-all").click()
        world.wait_for("all open files", lambda: page.find("files-title").text == "Összes megnyitott fájl"
                       and page.find("files-rows").text.count(world.SMB_USER) == 2,
                       explain=lambda: page.find("files-rows").text)

        # The computer onto the exception list, through the service: the
        # row turns a friend's.
        self.assertEqual(page.driver.execute_script(
            "return document.querySelector('#grid-rows tr').className"), "enemy selected")
        page.find("except-computer").click()
        world.wait_for("the row to be a friend's", lambda: page.driver.execute_script(
            "return document.querySelector('#grid-rows tr').className") == "friend selected", 60)
        # Entered by its address (the service names it by its lookup).
        entries = W["service"].ask({"op": "settings"})["exceptions"]
        self.assertEqual([a for _n, a in entries], ["127.0.0.1"], entries)

        # The kick asks first; a "no" keeps the session.
        page.find("kick").click()
        world.wait_for("the confirmation", lambda: page.find("confirm").is_displayed())
        self.assertIn(world.SMB_USER, page.find("confirm-body").text)
        page.find("confirm-no").click()
        world.wait_for("the confirmation to close", lambda: not page.find("confirm").is_displayed())
        self.assertEqual(len(samba.sessions()), 1)
        page.find("kick").click()
        world.wait_for("the confirmation", lambda: page.find("confirm").is_displayed())
        page.find("confirm-yes").click()
        world.wait_for("smbd to end the session", lambda: len(samba.sessions()) == 0, 60)
        world.wait_for("the grid to drop it", lambda: not any(
            len(r) > 1 and r[1] == world.SMB_USER for r in page.grid_rows() or []), 60)
        self.assertEqual(page.console_errors(), [])

        # The last day's history as the member may read it: the arrival
        # and the kick, a stay on the timeline.
        page.driver.refresh()

        def history():
            return page.driver.execute_script("""
                return Array.from(document.getElementById("history-rows").rows,
                                  tr => Array.from(tr.cells, td => td.textContent));""")
        world.wait_for("the arrival and the kick in the history", lambda: {"Érkezett", "Kilök"} <= {
            r[1] for r in history() if len(r) > 4 and r[4] == world.SMB_USER}, 60,
            explain=lambda: (page.find("history-title").text, history()))
        self.assertEqual(page.find("history-title").text, "Előzmények")
        self.assertGreaterEqual(page.driver.execute_script(
            "return document.querySelectorAll('#timeline rect').length"), 1)
        self.assertEqual(page.console_errors(), [])

    def test_a_user_outside_the_group_sees_no_opens_and_no_kick(self):
        samba = W["samba"]
        client = world.SmbClient(samba, "other")
        self.addCleanup(client.stop)
        client.open("f3.txt", 1)
        world.wait_for("smbstatus to list the session", lambda: len(samba.sessions()) == 1)

        page = Page(world.OTHER, "en-us")
        self.assertEqual(page.driver.execute_script("return cockpit.language"), "en")
        row = self.session_row(page)
        self.assertEqual(row[3], "0")
        self.assertTrue(page.find("actions").get_attribute("hidden") is not None)
        self.assertFalse(page.find("kick").is_displayed())
        self.assertIn("1 session", page.find("counts").text)
        self.assertIn("0 open files", page.find("counts").text)
        self.assertEqual(page.find("status").text,
                         "The monitor service shows open files only to members of the group %s." % world.GROUP)
        page.screenshot("cockpit-en.png")
        # The service itself refuses a kick on this user's channel: asked
        # from the page's own script, past the hidden button.
        code = page.driver.execute_async_script("""
            const done = arguments[arguments.length - 1];
            const ch = cockpit.channel({payload: "stream", unix: "/run/vardolin/vardolin.sock"});
            let text = "";
            ch.addEventListener("message", (ev, data) => {
                text += data;
                if (text.includes("\\n")) { ch.close(); done(JSON.parse(text).code); }
            });
            ch.send(JSON.stringify({v: 1, id: 9, op: "session-del", client: "\\\\\\\\127.0.0.1"}) + "\\n");
        """)
        self.assertEqual(code, 5)
        self.assertEqual(len(samba.sessions()), 1)
        # The service's history is its group's: this user may not read it.
        world.wait_for("the history's refusal", lambda: "cannot read the history store" in page.find("history-title").text, 60,
                       explain=lambda: page.find("history-title").text)
        self.assertEqual(page.find("history-rows").text, "")
        self.assertEqual(page.console_errors(), [])


class TwoHostsTest(unittest.TestCase):
    def test_the_page_on_the_second_host_lists_that_hosts_sessions(self):
        here = world.SmbClient(W["samba"], "here")
        self.addCleanup(here.stop)
        here.open("f1.txt", 1)
        there = world.SmbClient(W["samba2"], "there")
        self.addCleanup(there.stop)
        for i, name in enumerate(("f1.txt", "f2.txt", "f3.txt")):
            there.open(name, i + 1)
        world.wait_for("each smbd to list its session",
                       lambda: len(W["samba"].sessions()) == 1 and len(W["samba2"].sessions()) == 1)

        page = Page(world.MEMBER, "en-us", host=W["net"].address)
        rows = world.wait_for("the second host's session with its three files", lambda: (
            lambda r: r if [x[3] for x in r] == ["3"] else None)(page.grid_rows()), 60,
            explain=lambda: (page.grid_rows(), W["service2"].ask({"op": "grid"}), W["service"].ask({"op": "grid"}),
                             page.driver.execute_script("return cockpit.transport.host")))
        self.assertEqual(rows[0][1], world.SMB_USER)
        self.assertIn("3 open files", page.find("counts").text)
        page.screenshot("cockpit-second-host.png")
        self.assertEqual(page.console_errors(), [])

        page = Page(world.MEMBER, "en-us")
        world.wait_for("this host's session with its one file", lambda: [
            x[3] for x in page.grid_rows()] == ["1"], 60, explain=page.grid_rows)


def main():
    global BUILD, EXE
    BUILD, EXE = os.path.abspath(sys.argv[1]), os.path.abspath(sys.argv[2])
    if os.geteuid() != 0:
        print("needs root: test users, smbd, the service, cockpit-ws")
        return 77
    try:
        world.need(["/usr/lib/cockpit/cockpit-ws", "/usr/lib/cockpit/cockpit-session", "/usr/bin/cockpit-bridge",
                    "/usr/bin/chromium", "/usr/bin/chromedriver", "/usr/sbin/smbd", "/usr/bin/smbclient",
                    "/usr/bin/smbstatus", "/usr/bin/smbpasswd"])
    except world.Skip as why:
        print(why)
        return 77
    suite = unittest.defaultTestLoader.loadTestsFromModule(sys.modules[__name__])
    result = unittest.TextTestRunner(verbosity=2).run(suite)
    return 0 if result.wasSuccessful() else 1


if __name__ == "__main__":
    sys.exit(main())
