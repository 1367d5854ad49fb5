/*
 * The Vardolin page of Cockpit: a client of the monitor service like the
 * window. It talks to the service's socket through a Cockpit stream channel,
 * so the service sees the logged-in user (SO_PEERCRED) and answers by that
 * user's right; on another host of Cockpit's host switcher the channel is that
 * host's, and so is the service. One JSON request a line, answers matched by
 * their id (docs/service-protocol.md).
 *
 * Texts: _() takes the program's Hungarian text and gives it in the page's
 * language from the table texts.js, which the build makes from the
 * program's own translations (and which refuses a text the program lacks).
 */
(function () {
    "use strict";

    const SOCKET = "/run/vardolin/vardolin.sock";
    const ACCESS_DENIED = 5;
    const DAY_MS = 24 * 60 * 60 * 1000;
    // A line of the service longer than this is no answer of its protocol
    // (a reading of a very large server stays far below).
    const MAX_LINE = 512 * 1024 * 1024;

    const english = !String(cockpit.language || "").toLowerCase().startsWith("hu");

    function stripAccelerator(text) {
        return text.replace(/&(&?)/g, "$1");
    }

    function _(hungarian) {
        const table = window.vardolinTexts || {};
        const found = english ? table[hungarian] : hungarian;
        return stripAccelerator(typeof found === "string" ? found : hungarian);
    }

    // A text with a count: "%n munkamenet", English with its two forms.
    function _n(hungarian, n) {
        const table = window.vardolinTexts || {};
        let text = hungarian;
        if (english && Array.isArray(table[hungarian]))
            text = table[hungarian][n === 1 ? 0 : table[hungarian].length - 1];
        return stripAccelerator(text).replace("%n", String(n));
    }

    // %s and %1.. filled in order, as the program fills its texts.
    function fill(text, ...values) {
        let i = 0;
        return text.replace(/%(s|d|\d)/g, (all, which) => {
            const v = /\d/.test(which) && which !== "d" ? values[Number(which) - 1] : values[i++];
            return v === undefined ? all : String(v);
        });
    }

    // A comma text of quoted cells: "\"Computer\",\"User / Ports\"".
    function commaCells(text) {
        const cells = [];
        const re = /"((?:[^"]|"")*)"|([^,]*)/g;
        let m;
        while ((m = re.exec(text)) !== null) {
            cells.push(m[1] !== undefined ? m[1].replace(/""/g, "\"") : m[2]);
            if (re.lastIndex >= text.length)
                break;
            re.lastIndex++; // the comma
        }
        return cells;
    }

    // 0x00BBGGRR, as the settings keep colours.
    function cssColour(value) {
        const v = Number(value) >>> 0;
        const hex = n => n.toString(16).padStart(2, "0");
        return "#" + hex(v & 0xFF) + hex((v >>> 8) & 0xFF) + hex((v >>> 16) & 0xFF);
    }

    function element(tag, text, className) {
        const e = document.createElement(tag);
        if (text !== undefined)
            e.textContent = text;
        if (className)
            e.className = className;
        return e;
    }

    function fillHead(row, titles) {
        row.replaceChildren(...titles.map(t => element("th", t)));
    }

    /* ------------------------------------------------------------ the wire */

    class Service {
        constructor(onClose) {
            this.nextId = 1;
            this.pending = new Map();
            this.buffer = "";
            this.channel = cockpit.channel({ payload: "stream", unix: SOCKET });
            this.channel.addEventListener("message", (event, data) => this.received(data));
            this.channel.addEventListener("close", (event, options) => {
                const problem = (options && options.problem) || "disconnected";
                for (const p of this.pending.values())
                    p.reject(new Error(problem));
                this.pending.clear();
                onClose(problem);
            });
        }

        received(data) {
            this.buffer += data;
            if (this.buffer.length > MAX_LINE) {
                this.channel.close("protocol-error");
                return;
            }
            let end;
            while ((end = this.buffer.indexOf("\n")) >= 0) {
                const line = this.buffer.slice(0, end).replace(/\r$/, "");
                this.buffer = this.buffer.slice(end + 1);
                let answer;
                try {
                    answer = JSON.parse(line);
                } catch (e) {
                    continue;
                }
                if (answer === null || typeof answer !== "object" || answer.v !== 1)
                    continue;
                const p = this.pending.get(answer.id);
                if (!p)
                    continue;
                this.pending.delete(answer.id);
                if (answer.error)
                    p.reject(new Error(answer.error + ": " + (answer.message || "")));
                else
                    p.resolve(answer);
            }
        }

        ask(op, fields) {
            const id = this.nextId++;
            const request = Object.assign({ v: 1, id: id, op: op }, fields || {});
            return new Promise((resolve, reject) => {
                this.pending.set(id, { resolve: resolve, reject: reject });
                this.channel.send(JSON.stringify(request) + "\n");
            });
        }
    }

    /* ------------------------------------------------------------ the page */

    const state = {
        service: null,
        access: "restricted",
        settings: {},
        exceptions: [],
        rows: [],
        selected: null, // the selected row's computer and user
        files: null, // null: the files panel is closed; "": all; else a user
        timer: null,
        interval: 1000,
    };

    function $(id) {
        return document.getElementById(id);
    }

    function showStatus(text) {
        const s = $("status");
        s.textContent = text || "";
        s.hidden = !text;
    }

    function statusOfResult(result) {
        if (!result)
            return "";
        if (result === ACCESS_DENIED)
            return _("A Samba munkameneteit csak a root olvashatja: indítsa a Vardolint rootként (például: sudo vardolin).");
        if (result === 2114)
            return _("A Samba szerver (smbd) nem fut vagy nincs telepítve: nincsenek megosztási munkamenetek.");
        return fill(_("A Samba munkamenetei nem olvashatók (hiba #%d)."), result);
    }

    function sameRow(a, b) {
        return a && b && a.computer === b.computer && a.user === b.user;
    }

    function renderGrid(grid) {
        state.rows = grid.rows;
        const full = state.access === "full";
        const anyTcp = grid.rows.some(r => r.tcp);
        const titles = commaCells(_("\"Computer\",\"User / Ports\",\"Time\",\"Opens\",\"Conns\""));
        titles.push(_("Cím"));
        if (anyTcp)
            titles.push(_("Folyamat"));
        fillHead($("grid-head"), titles);

        const s = state.settings;
        const body = $("grid-rows");
        const rows = grid.rows.map(r => {
            const tr = element("tr");
            const cells = [r.computer, r.user, r.time, r.opens, r.conns, r.peer];
            if (anyTcp)
                cells.push(r.process);
            for (const c of cells)
                tr.appendChild(element("td", String(c)));
            tr.className = r.friend ? "friend" : "enemy";
            tr.dataset.computer = r.computer;
            tr.dataset.user = r.user;
            const selected = sameRow(r, state.selected);
            if (selected)
                tr.classList.add("selected");
            if (s.ColorBarat !== undefined) {
                tr.style.backgroundColor = cssColour(r.friend ? s.ColorBarat : s.ColorEllenseg);
                tr.style.color = cssColour(selected ? s.ColorSelect : s.ColorText);
            }
            tr.addEventListener("click", () => select(r));
            return tr;
        });
        body.replaceChildren(...rows);

        if (state.selected && !grid.rows.some(r => sameRow(r, state.selected)))
            state.selected = null;
        $("actions").hidden = !full;
        const row = selectedRow();
        $("kick").disabled = !row || !row.kick;
        $("except-user").disabled = !row || row.tcp || !row.user;
        $("except-computer").disabled = !row;
        $("files-of").disabled = !row || row.tcp;

        $("counts").textContent = _n("%n munkamenet", grid.sessions) + ", " +
            _n("%n nyitott fájl", grid.openFiles);
        let status = statusOfResult(grid.result);
        if (!status && !full && s.ServiceGroup !== undefined)
            status = fill(_("A figyelő szolgáltatás a nyitott fájlokat csak a(z) %s csoport tagjainak mutatja meg."), s.ServiceGroup);
        showStatus(status);
    }

    function selectedRow() {
        return state.rows.find(r => sameRow(r, state.selected)) || null;
    }

    function select(row) {
        state.selected = { computer: row.computer, user: row.user };
        refresh();
    }

    function renderFiles(reading) {
        const panel = $("files");
        if (state.files === null) {
            panel.hidden = true;
            return;
        }
        panel.hidden = false;
        $("files-title").textContent = state.files === "" ? _("Összes megnyitott fájl")
            : fill(_("%s által megnyitott fájlok"), state.files);
        fillHead($("files-head"), commaCells(_("\"Open ID\",\"File Path\",\"UserName\"")));
        const files = (reading && reading.files && reading.files.rows) || [];
        const shown = files.filter(f => state.files === "" || f.user === state.files);
        $("files-rows").replaceChildren(...shown.map(f => {
            const tr = element("tr");
            for (const c of [f.id, f.path, f.user])
                tr.appendChild(element("td", String(c)));
            return tr;
        }));
    }

    function schedule() {
        clearTimeout(state.timer);
        state.timer = setTimeout(refresh, state.interval);
    }

    // One round: the grid (and the files while their panel is open), then
    // the next round a poll interval after this one ended.
    function refresh() {
        const service = state.service;
        if (!service)
            return;
        clearTimeout(state.timer);
        const asks = [service.ask("grid")];
        if (state.files !== null && state.access === "full")
            asks.push(service.ask("reading"));
        Promise.all(asks)
                .then(([grid, reading]) => {
                    renderGrid(grid.grid);
                    renderFiles(reading && reading.reading);
                    schedule();
                })
                .catch(error => {
                    if (state.service === service) {
                        showStatus(String(error.message || error));
                        schedule();
                    }
                });
    }

    function loadSettings() {
        return state.service.ask("settings").then(answer => {
            state.settings = answer.settings || {};
            state.exceptions = answer.exceptions || [];
            state.interval = Math.max(1, Number(state.settings.ReadTimer) || 1) * 1000;
        });
    }

    /* ------------------------------------------------------------ actions */

    function confirmKick(row) {
        const body = row.tcp ? _("Gép: %s\nPortok: %s\nIdő: %s") : _("Gép: %s\nFelhasználó: %s\nIdő: %s");
        $("confirm-title").textContent = _("Kilök");
        $("confirm-body").textContent = fill(body, row.computer, row.user, row.time);
        const dialog = $("confirm");
        dialog.returnValue = "";
        dialog.showModal();
        return new Promise(resolve => {
            dialog.addEventListener("close", () => resolve(dialog.returnValue === "yes"), { once: true });
        });
    }

    function kick() {
        const row = selectedRow();
        if (!row || !row.kick)
            return;
        confirmKick(row).then(yes => {
            if (!yes)
                return;
            const fields = Object.assign({}, row.kick);
            const op = fields.op;
            delete fields.op;
            state.service.ask(op, fields)
                    .then(answer => {
                        if (answer.code !== 0 && answer.code !== 2312)
                            showStatus(fill(_("Hiba a %s függvényben #%d"), op, answer.code) +
                                        (answer.diag ? " " + answer.diag : ""));
                        refresh();
                    })
                    .catch(error => showStatus(String(error.message || error)));
        });
    }

    const encoder = new TextEncoder();
    function byteOrder(a, b) {
        const x = encoder.encode(a);
        const y = encoder.encode(b);
        for (let i = 0; i < Math.min(x.length, y.length); i++)
            if (x[i] !== y[i])
                return x[i] - y[i];
        return x.length - y.length;
    }

    function looksLikeAddress(text) {
        return /^[0-9]/.test(text) || text.includes(":");
    }

    // Adds (name upper-cased, address) unless an entry has the name or the
    // address already, as the window does, and has the service store the
    // list: the service checks it and runs with it.
    function addException(name, address) {
        name = name.toUpperCase();
        const folded = t => t.toUpperCase();
        // The list as the service holds it now: a save replaces it whole.
        return loadSettings().then(() => {
            const taken = state.exceptions.some(([n, a]) =>
                (name !== "" && folded(n) === name) || (address !== "" && folded(a) === folded(address)));
            if (taken || (!name && !address))
                return;
            const list = state.exceptions.concat([[name, address]]);
            list.sort((a, b) => byteOrder(a[0], b[0]));
            return state.service.ask("settings-save", { exceptions: list }).then(answer => {
                if (answer.code !== 0)
                    showStatus(fill(_("Hiba a %s függvényben #%d"), "settings-save", answer.code) +
                               (answer.diag ? " " + answer.diag : ""));
                return loadSettings();
            });
        })
                .then(refresh)
                .catch(error => showStatus(String(error.message || error)));
    }

    function exceptUser() {
        const row = selectedRow();
        if (row && !row.tcp && row.user)
            addException(row.user, "");
    }

    function exceptComputer() {
        const row = selectedRow();
        if (!row)
            return;
        // A partner shown by its address is entered by that address; a
        // session's name with the address it really comes from.
        if (looksLikeAddress(row.computer))
            addException("", row.computer);
        else
            addException(row.computer, row.peer && row.peer !== row.computer ? row.peer : "");
    }

    function showFiles(user) {
        state.files = user;
        refresh();
    }

    /* ------------------------------------------------------------ history */

    const kindTexts = {
        arrived: "Érkezett",
        left: "Elment",
        "file-opened": "Megnyit",
        "file-closed": "Bezár",
        kicked: "Kilök",
        error: "Hiba",
        interrupted: "Megszakadt",
    };

    function renderHistory(events) {
        fillHead($("history-head"), [_("Időpont"), _("Esemény"), _("Számítógép"), _("Cím"), _("User / Portok"),
            _("Kivétel"), _("Időtartam"), _("Fájl"), _("Részletek")]);
        $("history-rows").replaceChildren(...events.slice().reverse()
                .map(e => {
                    const tr = element("tr");
                    const friend = e.friend === null || e.friend === undefined ? "" : e.friend ? _("kivétel") : _("ellenség");
                    // A kick's or an error's call with its code; who asked a kick.
                    const parts = e.call ? [e.call, "#" + e.code, e.detail, e.by_user] : [e.detail];
                    const details = parts.filter(v => v !== null && v !== undefined && v !== "");
                    const cells = [e.time, _(kindTexts[e.kind] || e.kind), e.computer, e.address,
                        e.tcp ? e.ports : e.user, friend, e.duration_s, e.path, details.join(" ")];
                    for (const c of cells)
                        tr.appendChild(element("td", c === null || c === undefined ? "" : String(c)));
                    return tr;
                }));
        renderTimeline(events);
    }

    // One line a computer and user, a bar a stay, over the last day.
    function renderTimeline(events) {
        const svg = $("timeline");
        const ns = "http://www.w3.org/2000/svg";
        const end = Date.now();
        const start = end - DAY_MS;
        const lanes = new Map();
        const open = new Map();
        const lane = key => {
            if (!lanes.has(key))
                lanes.set(key, []);
            return lanes.get(key);
        };
        for (const e of events) {
            const key = e.computer + " " + (e.tcp ? e.ports : e.user);
            if (e.kind === "arrived") {
                open.set(key, e);
            } else if (e.kind === "left" || e.kind === "interrupted") {
                lane(key).push([e.start_ms, e.end_ms, e.friend]);
                open.delete(key);
            }
        }
        for (const [key, e] of open)
            lane(key).push([e.utc_ms, end, e.friend]);
        const height = 18;
        const labelWidth = 220;
        const width = 900;
        svg.setAttribute("viewBox", "0 0 " + width + " " + Math.max(1, lanes.size) * height);
        svg.setAttribute("aria-label", _("&Idővonal"));
        const parts = [];
        let y = 0;
        for (const [key, stays] of lanes) {
            const label = document.createElementNS(ns, "text");
            label.setAttribute("x", "0");
            label.setAttribute("y", String(y + height - 5));
            label.textContent = key;
            parts.push(label);
            for (const [from, to, friend] of stays) {
                const a = Math.max(from, start);
                const b = Math.min(to, end);
                if (b < a)
                    continue;
                const bar = document.createElementNS(ns, "rect");
                const scale = (width - labelWidth) / DAY_MS;
                bar.setAttribute("x", String(labelWidth + (a - start) * scale));
                bar.setAttribute("y", String(y + 3));
                bar.setAttribute("width", String(Math.max(1, (b - a) * scale)));
                bar.setAttribute("height", String(height - 6));
                const s = state.settings;
                if (s.ColorBarat !== undefined)
                    bar.setAttribute("fill", cssColour(friend ? s.ColorBarat : s.ColorEllenseg));
                parts.push(bar);
            }
            y += height;
        }
        svg.replaceChildren(...parts);
    }

    // The last day as the logged-in user may read it: vardolin --history
    // run by Cockpit as that user, on this host.
    function loadHistory() {
        $("history-title").textContent = _("Előzmények");
        const since = new Date(Date.now() - DAY_MS).toISOString();
        cockpit.spawn(["vardolin", "--history", "--json", "--since", since], { err: "message" })
                .then(output => {
                    const events = JSON.parse(output);
                    renderHistory(Array.isArray(events) ? events : []);
                })
                .catch(error => {
                    renderHistory([]);
                    $("history-title").textContent = _("Előzmények") + ": " + String(error.message || error);
                });
    }

    /* ------------------------------------------------------------ start */

    function connect() {
        const service = new Service(problem => {
            if (state.service !== service)
                return;
            state.service = null;
            clearTimeout(state.timer);
            showStatus(fill(_("A Vardolin figyelő szolgáltatás nem fut (%s): a Samba munkamenetei nem láthatók. Indítsa el: sudo systemctl start vardolin."), problem));
            // The service may come back (a restart): try again later.
            state.timer = setTimeout(connect, 5000);
        });
        state.service = service;
        service.ask("hello")
                .then(hello => {
                    state.access = hello.access === "full" ? "full" : "restricted";
                    document.body.dataset.access = state.access;
                    return loadSettings();
                })
                .then(refresh)
                .catch(error => showStatus(String(error.message || error)));
    }

    function start() {
        document.documentElement.lang = english ? "en" : "hu";
        $("kick").textContent = _("Kilök");
        $("except-user").textContent = _("User -> Kivételek listája");
        $("except-computer").textContent = _("Computer -> Kivételek listája");
        $("files-of").textContent = _("Nyitott fájlok");
        $("files-all").textContent = _("Összes megnyitott fájl");
        $("files-close").textContent = _("&Bezár");
        $("confirm-yes").textContent = _("Kilök");
        $("confirm-no").textContent = _("&Bezár");
        $("kick").addEventListener("click", kick);
        $("except-user").addEventListener("click", exceptUser);
        $("except-computer").addEventListener("click", exceptComputer);
        $("files-of").addEventListener("click", () => {
            const row = selectedRow();
            if (row)
                showFiles(row.user);
        });
        $("files-all").addEventListener("click", () => showFiles(""));
        $("files-close").addEventListener("click", () => {
            state.files = null;
            renderFiles(null);
        });
        $("confirm-yes").addEventListener("click", () => $("confirm").close("yes"));
        $("confirm-no").addEventListener("click", () => $("confirm").close("no"));
        connect();
        loadHistory();
        cockpit.transport.wait(() => document.body.removeAttribute("hidden"));
    }

    document.addEventListener("DOMContentLoaded", start);
}());
