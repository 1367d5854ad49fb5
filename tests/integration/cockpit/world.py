"""The real parts the Cockpit page is tested among, each started by the test
and ended by its own pid: a private smbd on loopback (the configuration of
tests/integration/samba/SambaHarness.h) with smbclient sessions holding
files, the monitor service on a socket of the test's own, test users with
passwords, and cockpit-ws on a free loopback port, in a mount namespace
where the service's folder /run/vardolin is the test's own folder; one
headless Chromium driven by selenium.

Every wait is for the event needed, bounded generously."""
import ctypes
import grp
import json
import os
import pwd
import shutil
import signal
import socket
import subprocess
import tempfile
import time

PASSWORD = "Vardolin-ck-pw1"
GROUP = "vardolin-ckg"
MEMBER = "vardolin-ckm"
OTHER = "vardolin-ckn"
SMB_USER = "vardolin-cks"
RUN_FOLDER = "/run/vardolin"
MACHINE_STORE = "/var/lib/vardolin"


class Skip(Exception):
    """A part this machine lacks: the test program is skipped (77)."""


def wait_for(what, predicate, timeout=120.0, pause=0.2, explain=None):
    """predicate's first true value; explain() says what was seen instead."""
    deadline = time.monotonic() + timeout
    while True:
        value = predicate()
        if value:
            return value
        if time.monotonic() > deadline:
            raise AssertionError("timed out waiting for " + what + (": " + str(explain()) if explain else ""))
        time.sleep(pause)


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def run(argv, stdin=None, check=True):
    done = subprocess.run(argv, input=stdin, capture_output=True, text=True, timeout=120)
    if check and done.returncode != 0:
        raise AssertionError("%s: %s%s" % (" ".join(argv), done.stdout, done.stderr))
    return done


class Process:
    """A child with its output in a file, ended by its pid."""

    def __init__(self, argv, out, env=None, stdin=None, preexec_fn=None):
        self.out = out
        self.file = open(out, "wb")
        self.proc = subprocess.Popen(argv, stdout=self.file, stderr=subprocess.STDOUT, env=env,
                                     stdin=stdin, preexec_fn=preexec_fn)

    def text(self):
        with open(self.out, "rb") as f:
            return f.read().decode("utf-8", "replace")

    def alive(self):
        return self.proc.poll() is None

    def stop(self):
        if self.alive():
            self.proc.send_signal(signal.SIGTERM)
            try:
                self.proc.wait(30)
            except subprocess.TimeoutExpired:
                self.proc.kill()
                self.proc.wait(30)
        self.file.close()


# ------------------------------------------------------------------ users

def make_users(home_root):
    """The group, a member of it and a user who is not, each with a password
    and a home of the test's; a Samba user for the sessions. Removed by
    remove_users."""
    # What a killed earlier run left goes first: its homes are gone.
    remove_users()
    run(["groupadd", GROUP])
    os.makedirs(home_root, mode=0o755)
    for user in (MEMBER, OTHER):
        run(["useradd", "-m", "-d", os.path.join(home_root, user), "-s", "/bin/bash", user])
        run(["chpasswd"], stdin="%s:%s\n" % (user, PASSWORD))
    run(["usermod", "-a", "-G", GROUP, MEMBER])
    run(["gpasswd", "-d", OTHER, GROUP], check=False)
    run(["useradd", "-M", "-N", "-s", "/usr/sbin/nologin", SMB_USER])


def remove_users():
    for user in (MEMBER, OTHER, SMB_USER):
        if _exists_user(user):
            run(["userdel", "-f", user], check=False)
    if _exists_group(GROUP):
        run(["groupdel", GROUP], check=False)


def _exists_user(name):
    try:
        pwd.getpwnam(name)
        return True
    except KeyError:
        return False


def _exists_group(name):
    try:
        grp.getgrnam(name)
        return True
    except KeyError:
        return False


def give_page(user, page_folder):
    """The page in the user's own Cockpit folder (~/.local/share/cockpit),
    where the bridge that Cockpit starts for the user finds it."""
    entry = pwd.getpwnam(user)
    target = os.path.join(entry.pw_dir, ".local", "share", "cockpit", "vardolin")
    shutil.rmtree(target, ignore_errors=True)
    shutil.copytree(page_folder, target)
    for folder, _dirs, files in os.walk(os.path.join(entry.pw_dir, ".local")):
        os.chown(folder, entry.pw_uid, entry.pw_gid)
        for f in files:
            os.chown(os.path.join(folder, f), entry.pw_uid, entry.pw_gid)


def give_store(user, store_folder):
    """The service's history store where the user's `vardolin --history`
    looks when the machine has none: the user's own state folder, here a
    link to the service's folder. The store's own rights (the service's
    group, 0640) decide who reads it."""
    entry = pwd.getpwnam(user)
    state = os.path.join(entry.pw_dir, ".local", "state")
    os.makedirs(state, exist_ok=True)
    os.chown(state, entry.pw_uid, entry.pw_gid)
    os.symlink(store_folder, os.path.join(state, "vardolin"))


# ------------------------------------------------------------------ smbd

class Samba:
    """One smbd on 127.0.0.1 and a free port, in a folder of its own."""

    def __init__(self, root, net=None):
        self.root = root
        self.net = net
        # In a namespace of the test's own the port is free whatever the
        # machine runs.
        self.port = 445 if net else free_port()
        for d in ("lock", "state", "cache", "pid", "private", "ncalrpc", "binddns", "log", "share"):
            os.makedirs(os.path.join(root, d))
        os.chmod(root, 0o755)
        os.chmod(os.path.join(root, "share"), 0o777)
        for i in (1, 2, 3):
            with open(os.path.join(root, "share", "f%d.txt" % i), "w") as f:
                f.write("file %d\n" % i)
        self.conf = os.path.join(root, "smb.conf")
        r = root
        with open(self.conf, "w") as c:
            c.write("[global]\n   workgroup = VARDOLINT\n   netbios name = VARDOLINSRV\n"
                    "   server role = standalone server\n   interfaces = 127.0.0.1\n"
                    "   bind interfaces only = yes\n   smb ports = %d\n   disable netbios = yes\n" % self.port)
            for name in ("lock directory:lock", "state directory:state", "cache directory:cache",
                         "pid directory:pid", "private dir:private", "ncalrpc dir:ncalrpc",
                         "binddns dir:binddns"):
                key, folder = name.split(":")
                c.write("   %s = %s/%s\n" % (key, r, folder))
            c.write("   log file = %s/log/log.%%m\n   log level = 1\n   passdb backend = tdbsam\n"
                    "   load printers = no\n   printing = bsd\n   printcap name = /dev/null\n"
                    "   disable spoolss = yes\n"
                    "[priv]\n   path = %s/share\n   read only = no\n   valid users = %s\n" % (r, r, SMB_USER))
        os.chmod(self.conf, 0o644)
        run(["smbpasswd", "-c", self.conf, "-s", "-a", SMB_USER], stdin="%s\n%s\n" % (PASSWORD, PASSWORD))
        self.smbd = Process(self.beside(["/usr/sbin/smbd", "-s", self.conf, "-F"]), os.path.join(root, "log", "smbd.out"))
        wait_for("smbd to listen", lambda: self._listening() and os.path.exists(os.path.join(root, "pid", "smbd.pid")))

    def beside(self, argv):
        """argv as it runs beside the server (in its namespace)."""
        return self.net.wrap(argv) if self.net else argv

    def _listening(self):
        if self.net:
            return run(self.beside(["/usr/bin/python3", "-c", "import socket,sys; s=socket.socket(); "
                                    "sys.exit(s.connect_ex(('127.0.0.1', %d)))" % self.port]), check=False).returncode == 0
        with socket.socket() as s:
            return s.connect_ex(("127.0.0.1", self.port)) == 0

    def sessions(self):
        out = run(["smbstatus", "-s", self.conf, "--json"], check=False).stdout
        try:
            return json.loads(out).get("sessions", {})
        except ValueError:
            return {}

    def stop(self):
        self.smbd.stop()
        # samba-dcerpcd may have been started on demand and outlive smbd:
        # ended by the pids in this server's own folder.
        for name in ("samba-dcerpcd.pid", "rpcd_classic.pid"):
            try:
                with open(os.path.join(self.root, "pid", name)) as f:
                    pid = int(f.read().strip() or 0)
                if pid > 1:
                    os.kill(pid, signal.SIGTERM)
            except (OSError, ValueError):
                pass


class SmbClient:
    """An smbclient holding a session, and files opened on request."""

    def __init__(self, samba, tag):
        self.out = os.path.join(samba.root, "log", "client-%s.out" % tag)
        argv = ["stdbuf", "-o0", "-e0", "smbclient", "//127.0.0.1/priv", "-p", str(samba.port), "-s", samba.conf,
                "-U", "%s%%%s" % (SMB_USER, PASSWORD)]
        self.process = Process(samba.beside(argv), self.out, stdin=subprocess.PIPE)
        wait_for("smbclient's prompt", lambda: 'Try "help"' in self.process.text())

    def open(self, name, count):
        self.process.proc.stdin.write(("open %s\n" % name).encode())
        self.process.proc.stdin.flush()
        wait_for("%d files open" % count, lambda: self.process.text().count("fnum ") >= count)

    def stop(self):
        try:
            self.process.proc.stdin.close()
        except OSError:
            pass
        self.process.stop()


# ------------------------------------------------------------------ a second host

class NetNamespace:
    """A network namespace of the test's own: its loopback, and a veth pair
    to this one (HOST_SIDE here, ADDRESS there) with no route beyond it.
    Deleted by name (its end of the pair goes with it)."""

    def __init__(self):
        tag = "%d" % (os.getpid() % 100000)
        self.name = "vardolin-ck-" + tag
        self.outer = "vck%sh" % tag
        self.inner = "vck%sn" % tag
        # A /30 of the test's own from 10.254/16, by the pid.
        n = os.getpid() % 16000
        self.host_side = "10.254.%d.%d" % (n // 64, (n % 64) * 4 + 1)
        self.address = "10.254.%d.%d" % (n // 64, (n % 64) * 4 + 2)
        run(["ip", "netns", "add", self.name])
        self.made = True
        run(["ip", "-n", self.name, "link", "set", "lo", "up"])
        run(["ip", "link", "add", self.outer, "type", "veth", "peer", "name", self.inner, "netns", self.name])
        run(["ip", "addr", "add", self.host_side + "/30", "dev", self.outer])
        run(["ip", "link", "set", self.outer, "up"])
        run(["ip", "-n", self.name, "addr", "add", self.address + "/30", "dev", self.inner])
        run(["ip", "-n", self.name, "link", "set", self.inner, "up"])

    def wrap(self, argv):
        return ["ip", "netns", "exec", self.name] + list(argv)

    def delete(self):
        run(["ip", "link", "delete", self.outer], check=False)
        run(["ip", "netns", "delete", self.name], check=False)


class Sshd:
    """An sshd in the namespace, on its own address, with a host key of the
    test's, password logins through PAM; in a mount namespace whose /run is
    its own, where /run/vardolin is the second service's folder and
    /var/lib/vardolin that service's history."""

    def __init__(self, root, net, run_folder, store_folder, bin_folder):
        os.makedirs(root)
        self.key = os.path.join(root, "host_ed25519")
        run(["ssh-keygen", "-q", "-t", "ed25519", "-N", "", "-f", self.key])
        self.address = net.address
        conf = os.path.join(root, "sshd_config")
        with open(conf, "w") as c:
            c.write("ListenAddress %s\nPort 22\nHostKey %s\nPidFile %s\nUsePAM yes\n"
                    "PasswordAuthentication yes\nKbdInteractiveAuthentication yes\nPermitRootLogin no\n"
                    "AllowUsers %s %s\n" % (net.address, self.key, os.path.join(root, "sshd.pid"), MEMBER, OTHER))
        mounts = [(run_folder, RUN_FOLDER), (bin_folder, "/usr/local/bin")]
        if os.path.isdir(MACHINE_STORE):
            mounts.append((store_folder, MACHINE_STORE))
        self.process = Process(["/usr/sbin/sshd", "-D", "-e", "-f", conf], os.path.join(root, "sshd.out"),
                               preexec_fn=_own_folders(mounts, private_run=True, netns=net.name))
        probe = ["/usr/bin/python3", "-c", "import socket,sys; s=socket.socket(); "
                 "sys.exit(s.connect_ex(('%s', 22)))" % net.address]
        wait_for("sshd to listen", lambda: self.process.alive() and run(net.wrap(probe), check=False).returncode == 0,
                 explain=self.process.text)

    def known_to(self, user):
        """The host's key in the user's known hosts, as Cockpit keeps a key
        the user accepted (Cockpit reaches the host over SSH as the user)."""
        with open(self.key + ".pub") as f:
            line = "%s %s\n" % (self.address, " ".join(f.read().split()[:2]))
        entry = pwd.getpwnam(user)
        folder = os.path.join(entry.pw_dir, ".ssh")
        os.makedirs(folder, mode=0o700, exist_ok=True)
        with open(os.path.join(folder, "known_hosts"), "a") as f:
            f.write(line)
        # A key of the user's own to log in with: Cockpit offers the user's
        # keys to the other host (its password stays with the first).
        key = os.path.join(folder, "id_ed25519")
        run(["ssh-keygen", "-q", "-t", "ed25519", "-N", "", "-f", key])
        shutil.copyfile(key + ".pub", os.path.join(folder, "authorized_keys"))
        os.chmod(os.path.join(folder, "authorized_keys"), 0o600)
        for name in ("", "known_hosts", "id_ed25519", "id_ed25519.pub", "authorized_keys"):
            os.chown(os.path.join(folder, name), entry.pw_uid, entry.pw_gid)

    def stop(self):
        self.process.stop()


# ------------------------------------------------------------------ the service

class Service:
    """vardolin --service as root on a socket in the test's folder, the
    given group as its service group."""

    def __init__(self, exe, root, samba, environ=None):
        os.makedirs(root, exist_ok=True)
        self.folder = os.path.join(root, "run")
        os.makedirs(self.folder)
        os.chmod(self.folder, 0o755)
        self.socket = os.path.join(self.folder, "vardolin.sock")
        registry = os.path.join(root, "service.reg")
        with open(registry, "w", newline="") as f:
            f.write("Windows Registry Editor Version 5.00\r\n\r\n[HKEY_LOCAL_MACHINE\\SoftWare\\Vardolin]\r\n"
                    "\"UserLanguage\"=dword:00000409\r\n\"LogLevel\"=dword:00000000\r\n"
                    "\"ReadTimer\"=dword:00000001\r\n\"WatchTcpIp\"=dword:00000000\r\n"
                    "\"ServiceGroup\"=\"%s\"\r\n" % GROUP)
        env = dict(os.environ)
        env.pop("DISPLAY", None)
        env.pop("WAYLAND_DISPLAY", None)
        self.store = os.path.join(root, "store")
        os.makedirs(self.store)
        os.chmod(self.store, 0o755)
        env.update({"VARDOLIN_SERVICE_SOCKET": self.socket, "VARDOLIN_REGISTRY": registry,
                    "VARDOLIN_SMB_CONF": samba.conf, "VARDOLIN_HISTORY": os.path.join(self.store, "history.sqlite"),
                    "QT_QPA_PLATFORM": ""})
        env.update(environ or {})
        self.process = Process(samba.beside([exe, "--service"]), os.path.join(root, "service.out"), env=env)
        wait_for("the service to answer", lambda: self.ask({"op": "hello"}, quiet=True) is not None)

    def ask(self, request, quiet=False):
        request = dict(request, v=1, id=1)
        try:
            with socket.socket(socket.AF_UNIX) as s:
                s.settimeout(30)
                s.connect(self.socket)
                s.sendall((json.dumps(request) + "\n").encode())
                data = b""
                while not data.endswith(b"\n"):
                    chunk = s.recv(65536)
                    if not chunk:
                        break
                    data += chunk
                return json.loads(data)
        except (OSError, ValueError):
            if quiet:
                return None
            raise

    def stop(self):
        self.process.stop()


# ------------------------------------------------------------------ Cockpit

_libc = ctypes.CDLL(None, use_errno=True)
_CLONE_NEWNS = 0x00020000
_CLONE_NEWNET = 0x40000000
_MS_BIND = 4096
_MS_REC = 16384
_MS_PRIVATE = 1 << 18


def _own_folders(mounts, private_run=False, netns=None):
    """In the child, before it starts the program: in the network namespace
    netns (its name) when given, then a mount namespace of its own with
    each (folder, where) of mounts bound there; with private_run a /run of
    its own first (the folders under it made there, nothing made on the
    machine's)."""
    def enter():
        if netns:
            fd = os.open("/run/netns/" + netns, os.O_RDONLY)
            if _libc.setns(fd, _CLONE_NEWNET) != 0:
                os._exit(124)
            os.close(fd)
        if _libc.unshare(_CLONE_NEWNS) != 0:
            os._exit(120)
        if _libc.mount(None, b"/", None, _MS_REC | _MS_PRIVATE, None) != 0:
            os._exit(121)
        if private_run:
            if _libc.mount(b"tmpfs", b"/run", b"tmpfs", 0, b"mode=0755") != 0:
                os._exit(123)
            for folder in ("/run/sshd", RUN_FOLDER):
                os.mkdir(folder, 0o755)
        for source, target in mounts:
            if _libc.mount(source.encode(), target.encode(), None, _MS_BIND, None) != 0:
                os._exit(122)
    return enter


class Cockpit:
    """cockpit-ws on loopback, without TLS, on a free port."""

    def __init__(self, root, run_folder, store_folder, bin_folder):
        self.port = free_port()
        self.made_run_folder = False
        if not os.path.isdir(RUN_FOLDER):
            # The mount point; the service makes the same folder itself.
            os.mkdir(RUN_FOLDER, 0o755)
            self.made_run_folder = True
        # The run folder, the program under test (which the page runs for
        # the history) and the machine's history folder (when this machine
        # has one; else give_store shows the store to the users) are the
        # test's: the page's channel to the service's default socket
        # reaches the test's service and no other.
        mounts = [(run_folder, RUN_FOLDER), (bin_folder, "/usr/local/bin")]
        if os.path.isdir(MACHINE_STORE):
            mounts.append((store_folder, MACHINE_STORE))
        self.process = Process(["/usr/lib/cockpit/cockpit-ws", "--no-tls", "--address", "127.0.0.1",
                                "--port", str(self.port)], os.path.join(root, "cockpit-ws.out"),
                               preexec_fn=_own_folders(mounts))
        wait_for("cockpit-ws to listen", self._listening)
        self.url = "http://127.0.0.1:%d" % self.port

    def _listening(self):
        if not self.process.alive():
            raise AssertionError("cockpit-ws ended: " + self.process.text())
        with socket.socket() as s:
            return s.connect_ex(("127.0.0.1", self.port)) == 0

    def stop(self):
        self.process.stop()
        if self.made_run_folder:
            try:
                os.rmdir(RUN_FOLDER)
            except OSError:
                pass


def bin_folder(root, exe):
    """A folder with the program under test as `vardolin`, put in place of
    /usr/local/bin where the page runs it."""
    folder = os.path.join(root, "bin")
    os.makedirs(folder)
    os.chmod(folder, 0o755)
    os.symlink(exe, os.path.join(folder, "vardolin"))
    return folder


def browser(root):
    from selenium import webdriver
    from selenium.webdriver.chrome.service import Service as DriverService
    options = webdriver.ChromeOptions()
    options.binary_location = "/usr/bin/chromium"
    for a in ("--headless=new", "--no-sandbox", "--disable-dev-shm-usage", "--disable-gpu",
              "--window-size=1400,1000", "--user-data-dir=" + os.path.join(root, "chromium"),
              "--no-first-run", "--disable-extensions", "--disable-background-networking",
              "--disable-component-update", "--disable-sync", "--disable-default-apps"):
        options.add_argument(a)
    options.set_capability("goog:loggingPrefs", {"browser": "ALL"})
    service = DriverService("/usr/bin/chromedriver", log_path=os.path.join(root, "chromedriver.log"))
    return webdriver.Chrome(service=service, options=options)


def need(paths):
    for p in paths:
        if not os.access(p, os.X_OK):
            raise Skip(p + " is not installed (scripts/debian-packages-test.txt)")
    try:
        import selenium  # noqa: F401
    except ImportError:
        raise Skip("python3-selenium is not installed (scripts/debian-packages-test.txt)")


def temp_folder():
    # Readable for the test users, whose homes are inside.
    folder = tempfile.mkdtemp(prefix="vardolin-cockpit-")
    os.chmod(folder, 0o755)
    return folder
