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
  - a screenshot of the page in each language goes to BUILD_FOLDER/screens;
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
    W["samba"] = world.Samba(os.path.join(root, "smb"))
    W["service"] = world.Service(EXE, root, W["samba"])
    for user in (world.MEMBER, world.OTHER):
        world.give_store(user, W["service"].store)
    W["cockpit"] = world.Cockpit(root, W["service"].folder, W["service"].store, EXE)
    W["browser"] = world.browser(root)


def tearDownModule():
    for part in ("browser",):
        if part in W:
            W[part].quit()
    for part in ("cockpit", "service", "samba"):
        if part in W:
            W[part].stop()
    world.remove_users()
    if "root" in W:
        shutil.rmtree(W["root"], ignore_errors=True)


class Page:
    """The Vardolin page of the Cockpit at hand, as one user sees it."""

    def __init__(self, user, language):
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
        d.get(base + "/cockpit/@localhost/vardolin/index.html")
        world.wait_for("the page to talk to the service", lambda: self.grid_rows() is not None
                       and self.find("counts").text != "", 60)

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
        return [e for e in self.driver.get_log("browser") if e["level"] == "SEVERE"]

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
