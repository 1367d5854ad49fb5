<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en_US" sourcelanguage="hu_HU">
<context>
    <name>aConst</name>
    <message>
        <source>Verzió: %s</source>
        <translation>Version: %s</translation>
    </message>
    <message>
        <source>PC neve:  %s</source>
        <translation>PC name:  %s</translation>
    </message>
    <message>
        <source>IP címe:   %s</source>
        <translation>IP address:   %s</translation>
    </message>
    <message>
        <source>Név,Cím</source>
        <translation>Name,Address</translation>
    </message>
    <message>
        <source>&quot;Port száma&quot;,&quot;Port neve&quot;,Megjegyzés</source>
        <translation>&quot;Port number&quot;,&quot;Port name&quot;,Comment</translation>
    </message>
    <message>
        <source>A port neve nem lehet üres!</source>
        <translation>The port name cannot be empty!</translation>
    </message>
    <message>
        <source>A megadott portszám nem megfelelő!</source>
        <translation>The port number given is not valid!</translation>
    </message>
    <message>
        <source>Nem tudom beolvasni a(z) %1 fájlt: %2</source>
        <translation>Cannot read the file %1: %2</translation>
    </message>
    <message>
        <source>Nem tudom kiírni a(z) %1 fájlt, a portok listája nincs elmentve: %2</source>
        <translation>Cannot write the file %1, the port list has not been saved: %2</translation>
    </message>
    <message>
        <source>A(z) %1 beállításfájl %2. sora hibás (%3). A beállítások alapértéken maradnak, és a program ezt a fájlt nem írja felül.</source>
        <translation>Line %2 of the settings file %1 is wrong (%3). The settings stay at their defaults, and the program does not overwrite this file.</translation>
    </message>
    <message>
        <source>A(z) %1 beállításfájl nem olvasható (%2). A beállítások alapértéken maradnak, és a program ezt a fájlt nem írja felül.</source>
        <translation>The settings file %1 cannot be read (%2). The settings stay at their defaults, and the program does not overwrite this file.</translation>
    </message>
    <message>
        <source>a(z) %1 beállításfájl %2. sora hibás (%3), ezért a program nem írja felül</source>
        <translation>line %2 of the settings file %1 is wrong (%3), so the program does not overwrite it</translation>
    </message>
    <message>
        <source>registry hibakód: %1</source>
        <translation>registry error code: %1</translation>
    </message>
    <message>
        <source>A következő tárolt értékek hibásak, helyettük az alapértéket használom: %1</source>
        <translation>These stored values are wrong; their defaults are used instead: %1</translation>
    </message>
    <message>
        <source>A beállítások nem lettek elmentve a(z) %1 fájlba: %2
Saját beállításfájlt a VARDOLIN_REGISTRY környezeti változóval adhat meg, például: VARDOLIN_REGISTRY=~/.config/vardolin/registry.reg vardolin</source>
        <translation>The settings have not been saved to %1: %2
To keep your settings in a file of your own, start Vardolin with VARDOLIN_REGISTRY naming it, for example: VARDOLIN_REGISTRY=~/.config/vardolin/registry.reg vardolin</translation>
    </message>
    <message>
        <source>A kivételek listája nem lett elmentve a(z) %1 fájlba: %2
Saját beállításfájlt a VARDOLIN_REGISTRY környezeti változóval adhat meg, például: VARDOLIN_REGISTRY=~/.config/vardolin/registry.reg vardolin</source>
        <translation>The exception list has not been saved to %1: %2
To keep your settings in a file of your own, start Vardolin with VARDOLIN_REGISTRY naming it, for example: VARDOLIN_REGISTRY=~/.config/vardolin/registry.reg vardolin</translation>
    </message>
    <message>
        <source>Az automatikus indítás beállítása nem sikerült: %1</source>
        <translation>The automatic start could not be set: %1</translation>
    </message>
    <message>
        <source>Nincs elindítva a szerver szolgáltatás!</source>
        <translation>The server service is not started!</translation>
    </message>
    <message>
        <source>%s által megnyitott fájlok</source>
        <translation>Files opened by %s</translation>
    </message>
    <message>
        <source>a név nem egyezik a címével: %s</source>
        <translation>the name did not match its address: %s</translation>
    </message>
    <message>
        <source>A %s foglalat nem a Vardolin figyelő szolgáltatásé (%s); a program nélküle dolgozik.</source>
        <translation>The socket %s is not the Vardolin monitor service&apos;s (%s); the program works without it.</translation>
    </message>
    <message>
        <source>Összes megnyitott fájl</source>
        <translation>All open files</translation>
    </message>
    <message>
        <source>&quot;Open ID&quot;,&quot;File Path&quot;,&quot;UserName&quot;</source>
        <translation>&quot;Open ID&quot;,&quot;File Path&quot;,&quot;UserName&quot;</translation>
    </message>
    <message>
        <source>Esemény</source>
        <translation>Event</translation>
    </message>
    <message>
        <source>Érkezett</source>
        <translation>Arrived</translation>
    </message>
    <message>
        <source>Elment</source>
        <translation>Left</translation>
    </message>
    <message>
        <source>Megnyit</source>
        <translation>Open</translation>
    </message>
    <message>
        <source>Bezár</source>
        <translation>Close</translation>
    </message>
    <message>
        <source>Hiba</source>
        <translation>Error</translation>
    </message>
    <message>
        <source>Nem írható a LOG fájl,
<byte value="xd"/>Loggolás szintje 0 lett!</source>
        <translation>The LOG file cannot be written,
<byte value="xd"/>the log level is now 0!</translation>
    </message>
    <message>
        <source>Nem írható a LOG fájl:
<byte value="xd"/>%s
<byte value="xd"/>%s</source>
        <translation>The LOG file cannot be written:
<byte value="xd"/>%s
<byte value="xd"/>%s</translation>
    </message>
    <message>
        <source>Hiba a %s függvényben #%d</source>
        <translation>Error in the function %s #%d</translation>
    </message>
    <message>
        <source>Log opciók: szint=%d,TCPIP=</source>
        <translation>Log options: level=%d,TCPIP=</translation>
    </message>
    <message>
        <source>BE</source>
        <translation>ON</translation>
    </message>
    <message>
        <source>KI</source>
        <translation>OFF</translation>
    </message>
    <message>
        <source>%s (szűkített)</source>
        <translation>%s (restricted)</translation>
    </message>
    <message>
        <source>%s (teljes)</source>
        <translation>%s (full)</translation>
    </message>
    <message>
        <source>%s,névfeloldás=</source>
        <translation>%s,name resolution=</translation>
    </message>
    <message numerus="yes">
        <source>%d db logfájl automatikusan törölve</source>
        <translation>
            <numerusform>%d log file deleted automatically</numerusform>
            <numerusform>%d log files deleted automatically</numerusform>
        </translation>
    </message>
    <message>
        <source>Loggolás vége</source>
        <translation>End of logging</translation>
    </message>
    <message>
        <source>Folyamat</source>
        <translation>Process</translation>
    </message>
    <message>
        <source>Biztos, hogy bezárja az alkalmazást és megszünteti a figyelést?</source>
        <translation>Do you really want to close the application and stop watching?</translation>
    </message>
    <message>
        <source>&quot;Computer&quot;,&quot;User / Ports&quot;,&quot;Time&quot;,&quot;Opens&quot;,&quot;Conns&quot;</source>
        <translation>&quot;Computer&quot;,&quot;User / Ports&quot;,&quot;Time&quot;,&quot;Opens&quot;,&quot;Conns&quot;</translation>
    </message>
    <message>
        <source>A Samba munkameneteit csak a root olvashatja: indítsa a Vardolint rootként (például: sudo vardolin).</source>
        <translation>Only root can read the Samba sessions: start Vardolin as root (for example: sudo vardolin).</translation>
    </message>
    <message>
        <source>A Samba szerver (smbd) nem fut vagy nincs telepítve: nincsenek megosztási munkamenetek.</source>
        <translation>The Samba server (smbd) is not running or not installed: there are no file-sharing sessions.</translation>
    </message>
    <message>
        <source>A Samba munkamenetei nem olvashatók (hiba #%d).</source>
        <translation>Cannot read the Samba sessions (error #%d).</translation>
    </message>
    <message>
        <source>A Samba szerver olvasása folyamatban (lassan válaszol); a táblázat az utolsó olvasást mutatja.</source>
        <translation>Reading the Samba server (it is answering slowly); the table shows the last reading.</translation>
    </message>
    <message>
        <source>Nem létezik a kijelölt LOG könyvtár!
Létrehozzam?</source>
        <translation>The chosen LOG folder does not exist!
Shall I create it?</translation>
    </message>
    <message>
        <source>Érvénytelen bevitel. A változtatás elvetéséhez nyomja meg az Esc billentyűt.</source>
        <translation>Invalid input value. Press Esc to abandon the changes.</translation>
    </message>
    <message>
        <source>Minden beállítás visszaáll az alapértékére, és a kivételek listája kiürül. Mentés nélkül kilépve a korábbi beállítások és a lista visszajönnek.
Visszaállítsam az alapértékeket?</source>
        <translation>Every setting goes back to its default, and the exception list is emptied. Leaving the window without saving brings the earlier settings and the list back.
Reset to the defaults?</translation>
    </message>
    <message>
        <source>Nem tudom megállapítani az operációs rendszer típusát!</source>
        <translation>Cannot determine the type of the operating system!</translation>
    </message>
    <message>
        <source>A Vardolin figyelő szolgáltatás nem fut (%s): a Samba munkamenetei nem láthatók. Indítsa el: sudo systemctl start vardolin.</source>
        <translation>The Vardolin monitor service is not running (%s): the Samba sessions cannot be seen. Start it: sudo systemctl start vardolin.</translation>
    </message>
    <message>
        <source>A Vardolin figyelő szolgáltatás nem válaszol; a táblázat az utolsó olvasást mutatja, újrakapcsolódás folyamatban.</source>
        <translation>The Vardolin monitor service does not answer; the grid shows the last reading, reconnecting.</translation>
    </message>
    <message>
        <source>Nem írható a LOG fájl: %s (%s); a szolgáltatás minden olvasáskor újra próbálja</source>
        <translation>The log file cannot be written: %s (%s); the service tries again at every poll</translation>
    </message>
    <message>
        <source>A loggolás folytatódik: %s; %s sor elveszett</source>
        <translation>Logging resumed: %s; %s lines were lost</translation>
    </message>
    <message>
        <source>a mappa nem a root tulajdona</source>
        <translation>the folder is not owned by root</translation>
    </message>
    <message>
        <source>a mappát a csoport vagy bárki írhatja, sticky bit nélkül</source>
        <translation>the folder is writable by its group or by others, without the sticky bit</translation>
    </message>
    <message>
        <source>A figyelő szolgáltatás elindult: %s</source>
        <translation>The monitor service started: %s</translation>
    </message>
    <message>
        <source>A figyelő szolgáltatás leállt</source>
        <translation>The monitor service stopped</translation>
    </message>
    <message>
        <source>A beállítások nem tölthetők be újra: %s (%s); a futó beállítások maradnak érvényben</source>
        <translation>The settings cannot be loaded again: %s (%s); the running settings stay</translation>
    </message>
    <message>
        <source>%1. sor: %2</source>
        <translation>line %1: %2</translation>
    </message>
    <message>
        <source>üres, vagy nincsenek benne a program beállításai</source>
        <translation>empty, or it holds no settings of the program</translation>
    </message>
    <message>
        <source>Az események fájlja újra megnyitva: %s; %s esemény elveszett</source>
        <translation>The events file was opened again: %s; %s events were lost</translation>
    </message>
    <message>
        <source>Az események fájlja ismét írható: %s; %s esemény elveszett</source>
        <translation>The events file takes events again: %s; %s events were lost</translation>
    </message>
    <message>
        <source>Az események fájlja nem írható: %s (%s); a szolgáltatás minden eseménynél újra próbálja</source>
        <translation>The events file cannot be written: %s (%s); the service tries again at every event</translation>
    </message>
    <message>
        <source>A figyelő szolgáltatás nem indulhat: %s</source>
        <translation>The monitor service cannot start: %s</translation>
    </message>
    <message>
        <source>Kilökés a szolgáltatáson át: %s, kérte: %s (uid %s), eredmény: %s</source>
        <translation>Kick through the service: %s, asked by %s (uid %s), result: %s</translation>
    </message>
    <message>
        <source>Ellenség érkezett</source>
        <translation>Enemy arrived</translation>
    </message>
    <message>
        <source>Kivétel érkezett</source>
        <translation>Exception-list entry arrived</translation>
    </message>
    <message>
        <source>Ellenség elment</source>
        <translation>Enemy left</translation>
    </message>
    <message>
        <source>Kivétel elment</source>
        <translation>Exception-list entry left</translation>
    </message>
    <message>
        <source>Gép: %s
Felhasználó: %s
Idő: %s</source>
        <translation>Computer: %s
User: %s
Time: %s</translation>
    </message>
    <message>
        <source>Gép: %s
Portok: %s
Idő: %s</source>
        <translation>Computer: %s
Ports: %s
Time: %s</translation>
    </message>
    <message>
        <source>Kilök</source>
        <translation>Kick out</translation>
    </message>
    <message>
        <source>User -&gt; Kivételek listája</source>
        <translation>User -&gt; Exception list</translation>
    </message>
    <message>
        <source>Computer -&gt; Kivételek listája</source>
        <translation>Computer -&gt; Exception list</translation>
    </message>
    <message>
        <source>A munkamenet már nem létezik, nem lehet kilökni:
%s  %s</source>
        <translation>The session has already ended; it cannot be kicked out:
%s  %s</translation>
    </message>
    <message>
        <source>Vardolin: %1, %2</source>
        <translation>Vardolin: %1, %2</translation>
    </message>
    <message numerus="yes">
        <source>%n munkamenet</source>
        <translation>
            <numerusform>%n session</numerusform>
            <numerusform>%n sessions</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>%n nyitott fájl</source>
        <translation>
            <numerusform>%n open file</numerusform>
            <numerusform>%n open files</numerusform>
        </translation>
    </message>
    <message>
        <source>Riasztás: ellenség érkezett</source>
        <translation>Alarm: an enemy arrived</translation>
    </message>
    <message>
        <source>Nincs riasztás</source>
        <translation>No alarm</translation>
    </message>
    <message>
        <source>&amp;Ablak megjelenítése</source>
        <translation>Show &amp;window</translation>
    </message>
    <message>
        <source>az UTF-16 szövegben párja nélküli helyettesítő kódegység áll</source>
        <translation>UTF-16 text with a lone surrogate</translation>
    </message>
    <message>
        <source>az UTF-16 szöveg bájtjainak száma páratlan</source>
        <translation>UTF-16 text of odd byte length</translation>
    </message>
    <message>
        <source>nem „Windows Registry Editor Version 5.00” fájl</source>
        <translation>not a &quot;Windows Registry Editor Version 5.00&quot; file</translation>
    </message>
    <message>
        <source>a kulcs sorából hiányzik a záró ]</source>
        <translation>key line without closing ]</translation>
    </message>
    <message>
        <source>üres a kulcs neve</source>
        <translation>empty key name</translation>
    </message>
    <message>
        <source>érték áll kulcson kívül</source>
        <translation>value outside a key</translation>
    </message>
    <message>
        <source>az érték nevéből hiányzik a záró idézőjel</source>
        <translation>value name without closing quote</translation>
    </message>
    <message>
        <source>se nem kulcs, se nem érték</source>
        <translation>not a key or a value</translation>
    </message>
    <message>
        <source>az érték neve után hiányzik az =</source>
        <translation>= missing after the value name</translation>
    </message>
    <message>
        <source>a szövegből hiányzik a záró idézőjel</source>
        <translation>text without closing quote</translation>
    </message>
    <message>
        <source>a záró idézőjel után még karakterek állnak</source>
        <translation>characters after the closing quote</translation>
    </message>
    <message>
        <source>a dword értékhez 1–8 hexadecimális számjegy kell</source>
        <translation>dword needs 1 to 8 hexadecimal digits</translation>
    </message>
    <message>
        <source>hibás a hex(típus)</source>
        <translation>bad hex(type)</translation>
    </message>
    <message>
        <source>a hex után hiányzik a :</source>
        <translation>: missing after hex</translation>
    </message>
    <message>
        <source>a fájl végén folytatott sor áll</source>
        <translation>continued line at the end of the file</translation>
    </message>
    <message>
        <source>hibás hexadecimális bájt: „%1”</source>
        <translation>bad hexadecimal byte &quot;%1&quot;</translation>
    </message>
    <message>
        <source>a szöveg bájtjainak száma páratlan</source>
        <translation>text of odd byte length</translation>
    </message>
    <message>
        <source>ismeretlen az érték típusa</source>
        <translation>unknown value type</translation>
    </message>
    <message>
        <source>A figyelő szolgáltatás a nyitott fájlokat csak a(z) %s csoport tagjainak mutatja meg.</source>
        <translation>The monitor service shows open files only to members of the group %s.</translation>
    </message>
</context>
<context>
    <name>vardolin::config::SettingsWindow</name>
    <message>
        <source>Beállítások</source>
        <translation>Settings</translation>
    </message>
    <message>
        <source>Loggolás</source>
        <translation>Logging</translation>
    </message>
    <message>
        <source>Kivételek</source>
        <translation>Exceptions</translation>
    </message>
    <message>
        <source>Egyebek</source>
        <translation>Other</translation>
    </message>
    <message>
        <source>Színek</source>
        <translation>Colours</translation>
    </message>
    <message>
        <source>Hangok</source>
        <translation>Sounds</translation>
    </message>
    <message>
        <source>Portok</source>
        <translation>Ports</translation>
    </message>
    <message>
        <source>&amp;Beállítások mentése</source>
        <translation>&amp;Save settings</translation>
    </message>
    <message>
        <source>Alapértékek</source>
        <translation>Defaults</translation>
    </message>
    <message>
        <source>&amp;Vissza</source>
        <translation>&amp;Back</translation>
    </message>
    <message>
        <source>LOG fájl helye</source>
        <translation>LOG file location</translation>
    </message>
    <message>
        <source>&amp;Tallóz</source>
        <translation>B&amp;rowse</translation>
    </message>
    <message>
        <source>LOG opciók</source>
        <translation>LOG options</translation>
    </message>
    <message>
        <source>Be- és kilépések</source>
        <translation>Arrivals and departures</translation>
    </message>
    <message>
        <source>A kivételeket is</source>
        <translation>Exceptions too</translation>
    </message>
    <message>
        <source>Fájlműveletek</source>
        <translation>File operations</translation>
    </message>
    <message>
        <source>Hálózati hibák</source>
        <translation>Network errors</translation>
    </message>
    <message>
        <source>NT Eventlog</source>
        <translation>System log</translation>
    </message>
    <message>
        <source>Maximális logfájl szám</source>
        <translation>Maximum number of log files</translation>
    </message>
    <message>
        <source>(a régebbiek törlődnek)</source>
        <translation>(older ones are deleted)</translation>
    </message>
    <message>
        <source>Csak a root változtathatja meg: a szolgáltatás rootként ír ide.</source>
        <translation>Only root can change this: the service writes here as root.</translation>
    </message>
    <message>
        <source>Kivételek listája:</source>
        <translation>Exception list:</translation>
    </message>
    <message>
        <source>Hozzáad</source>
        <translation>Add</translation>
    </message>
    <message>
        <source>Töröl</source>
        <translation>Delete</translation>
    </message>
    <message>
        <source>Egyéb</source>
        <translation>Other</translation>
    </message>
    <message>
        <source>&amp;Induljon, amikor egy felhasználó bejelentkezik az asztalra.</source>
        <translation>Start when a user &amp;logs in to the desktop.</translation>
    </message>
    <message>
        <source>Keresse vissza a nevet a címekből</source>
        <translation>Look up names of addresses</translation>
    </message>
    <message>
        <source>TCP/IP kapcsolatokat is figyelje</source>
        <translation>Watch TCP/IP connections too</translation>
    </message>
    <message>
        <source>Szűkített TCP/IP kapcsolatok</source>
        <translation>Restricted TCP/IP connections</translation>
    </message>
    <message>
        <source>Csak a gépre irányuló kapcsolatok</source>
        <translation>Only connections made to this computer</translation>
    </message>
    <message>
        <source>Asztali értesítés, ha ellenség érkezik</source>
        <translation>Desktop notification when an enemy arrives</translation>
    </message>
    <message>
        <source>Minden érkezésről és távozásról</source>
        <translation>For every arrival and departure</translation>
    </message>
    <message>
        <source>Ikon az értesítési területen</source>
        <translation>Icon in the notification area</translation>
    </message>
    <message>
        <source>Frissítési időköz</source>
        <translation>Refresh interval</translation>
    </message>
    <message>
        <source>másodperc</source>
        <translation>seconds</translation>
    </message>
    <message>
        <source>Kivétel színe:</source>
        <translation>Exception colour:</translation>
    </message>
    <message>
        <source>Ellenség színe:</source>
        <translation>Enemy colour:</translation>
    </message>
    <message>
        <source>Szöveg színe:</source>
        <translation>Text colour:</translation>
    </message>
    <message>
        <source>Kijelölés színe:</source>
        <translation>Selection colour:</translation>
    </message>
    <message>
        <source>Vál&amp;toztat</source>
        <translation>&amp;Change</translation>
    </message>
    <message>
        <source>Kivétel jött hangja:</source>
        <translation>Exception arrives:</translation>
    </message>
    <message>
        <source>Kivétel ment hangja:</source>
        <translation>Exception leaves:</translation>
    </message>
    <message>
        <source>Ellenség jött hangja:</source>
        <translation>Enemy arrives:</translation>
    </message>
    <message>
        <source>Ellenség ment hangja:</source>
        <translation>Enemy leaves:</translation>
    </message>
    <message>
        <source>&amp;Új sor</source>
        <translation>&amp;New row</translation>
    </message>
    <message>
        <source>&amp;Töröl</source>
        <translation>&amp;Delete</translation>
    </message>
    <message>
        <source>LOG fájlok|*.log</source>
        <translation>LOG files|*.log</translation>
    </message>
    <message>
        <source>Hangfájlok|*.wav</source>
        <translation>Sound files|*.wav</translation>
    </message>
</context>
<context>
    <name>vardolin::log::LogViewWindow</name>
    <message>
        <source>Log megtekintés</source>
        <translation>View log</translation>
    </message>
    <message>
        <source>&amp;Bezár</source>
        <translation>&amp;Close</translation>
    </message>
</context>
<context>
    <name>vardolin::ui::AboutWindow</name>
    <message>
        <source>Vardolin névjegy</source>
        <translation>About Vardolin</translation>
    </message>
    <message>
        <source>Írták: a Vardolin fejlesztői</source>
        <translation>Written by the Vardolin developers</translation>
    </message>
    <message>
        <source>Megmutatja, ki kapcsolódik a géphez</source>
        <translation>Shows who is connected to this computer</translation>
    </message>
    <message>
        <source>Szabad szoftver, GNU GPL 3</source>
        <translation>Free software, GNU GPL 3</translation>
    </message>
    <message>
        <source>&amp;OK</source>
        <translation>&amp;OK</translation>
    </message>
</context>
<context>
    <name>vardolin::ui::MainWindow</name>
    <message>
        <source>&amp;Műveletek</source>
        <translation>&amp;Actions</translation>
    </message>
    <message>
        <source>K&amp;ilök</source>
        <translation>&amp;Kick out</translation>
    </message>
    <message>
        <source>&amp;Részletek</source>
        <translation>&amp;Details</translation>
    </message>
    <message>
        <source>&amp;Nyitott fájlok</source>
        <translation>Open &amp;files</translation>
    </message>
    <message>
        <source>&amp;User -&gt; Kivételek listája</source>
        <translation>&amp;User -&gt; Exception list</translation>
    </message>
    <message>
        <source>&amp;Computer -&gt; Kivételek listája</source>
        <translation>&amp;Computer -&gt; Exception list</translation>
    </message>
    <message>
        <source>&amp;Log megtekintés</source>
        <translation>View &amp;log</translation>
    </message>
    <message>
        <source>&amp;Előzmények</source>
        <translation>&amp;History</translation>
    </message>
    <message>
        <source>&amp;Beállítások</source>
        <translation>&amp;Settings</translation>
    </message>
    <message>
        <source>&amp;Alapbeállítások</source>
        <translation>&amp;Preferences</translation>
    </message>
    <message>
        <source>&amp;Nyelv</source>
        <translation>&amp;Language</translation>
    </message>
    <message>
        <source>&amp;Angol</source>
        <translation>&amp;English</translation>
    </message>
    <message>
        <source>&amp;Magyar</source>
        <translation>&amp;Hungarian</translation>
    </message>
    <message>
        <source>&amp;Frissítés</source>
        <translation>&amp;Refresh</translation>
    </message>
    <message>
        <source>&amp;Info</source>
        <translation>&amp;Info</translation>
    </message>
    <message>
        <source>&amp;Rendben</source>
        <translation>&amp;OK</translation>
    </message>
    <message>
        <source>&amp;Memória</source>
        <translation>&amp;Memory</translation>
    </message>
    <message>
        <source>&amp;Kilök</source>
        <translation>&amp;Kick out</translation>
    </message>
</context>
<context>
    <name>vardolin::ui::OpenFilesWindow</name>
    <message>
        <source>Nyitott fájlok</source>
        <translation>Open files</translation>
    </message>
    <message>
        <source>&amp;Bezár</source>
        <translation>&amp;Close</translation>
    </message>
</context>
<context>
    <name>vardolin::history::HistoryWindow</name>
    <message>
        <source>&amp;Kezdet:</source>
        <translation>&amp;From:</translation>
    </message>
    <message>
        <source>&amp;Vég:</source>
        <translation>&amp;To:</translation>
    </message>
    <message>
        <source>&amp;Felhasználó:</source>
        <translation>&amp;User:</translation>
    </message>
    <message>
        <source>&amp;Számítógép:</source>
        <translation>&amp;Computer:</translation>
    </message>
    <message>
        <source>Kivéte&amp;l/ellenség:</source>
        <translation>Exception/&amp;enemy:</translation>
    </message>
    <message>
        <source>&amp;Tartalom:</source>
        <translation>&amp;Search:</translation>
    </message>
    <message>
        <source>mind</source>
        <translation>all</translation>
    </message>
    <message>
        <source>kivételek</source>
        <translation>exceptions</translation>
    </message>
    <message>
        <source>ellenségek</source>
        <translation>enemies</translation>
    </message>
    <message>
        <source>S&amp;zűrés</source>
        <translation>Fi&amp;lter</translation>
    </message>
    <message>
        <source>Esemé&amp;nyek</source>
        <translation>E&amp;vents</translation>
    </message>
    <message>
        <source>&amp;Idővonal</source>
        <translation>Ti&amp;meline</translation>
    </message>
    <message>
        <source>Felhasználói i&amp;dő</source>
        <translation>Time &amp;by user</translation>
    </message>
    <message>
        <source>&amp;CSV export...</source>
        <translation>E&amp;xport CSV...</translation>
    </message>
    <message>
        <source>&amp;PNG export...</source>
        <translation>Export &amp;PNG...</translation>
    </message>
    <message>
        <source>B&amp;ezár</source>
        <translation>Cl&amp;ose</translation>
    </message>
    <message>
        <source>Időpont</source>
        <translation>Time</translation>
    </message>
    <message>
        <source>Esemény</source>
        <translation>Event</translation>
    </message>
    <message>
        <source>Számítógép</source>
        <translation>Computer</translation>
    </message>
    <message>
        <source>Cím</source>
        <translation>Address</translation>
    </message>
    <message>
        <source>User / Portok</source>
        <translation>User / Ports</translation>
    </message>
    <message>
        <source>Kivétel</source>
        <translation>Exception</translation>
    </message>
    <message>
        <source>Időtartam</source>
        <translation>Duration</translation>
    </message>
    <message>
        <source>Fájl</source>
        <translation>File</translation>
    </message>
    <message>
        <source>Részletek</source>
        <translation>Details</translation>
    </message>
    <message>
        <source>kivétel</source>
        <translation>exception</translation>
    </message>
    <message>
        <source>Kilök</source>
        <translation>Kick out</translation>
    </message>
    <message>
        <source>Megszakadt</source>
        <translation>Interrupted</translation>
    </message>
    <message>
        <source>ellenség</source>
        <translation>enemy</translation>
    </message>
    <message>
        <source>A(z) %1 előzménytár nem olvasható: %2</source>
        <translation>The history store %1 cannot be read: %2</translation>
    </message>
    <message>
        <source>Előzmények - %1 esemény</source>
        <translation>History - %1 events</translation>
    </message>
    <message>
        <source>Előzmények</source>
        <translation>History</translation>
    </message>
    <message>
        <source>Egyidejű munkamenetek</source>
        <translation>Concurrent sessions</translation>
    </message>
    <message>
        <source>Kivételek</source>
        <translation>Exceptions</translation>
    </message>
    <message>
        <source>Ellenségek</source>
        <translation>Enemies</translation>
    </message>
    <message>
        <source>Kapcsolódási idő felhasználónként (óra)</source>
        <translation>Connected time by user (hours)</translation>
    </message>
    <message>
        <source>óra</source>
        <translation>hours</translation>
    </message>
    <message>
        <source>a kép nem menthető</source>
        <translation>the picture cannot be saved</translation>
    </message>
    <message>
        <source>Események mentése CSV-be</source>
        <translation>Save the events as CSV</translation>
    </message>
    <message>
        <source>CSV fájlok (*.csv)</source>
        <translation>CSV files (*.csv)</translation>
    </message>
    <message>
        <source>Mentve: %1</source>
        <translation>Saved: %1</translation>
    </message>
    <message>
        <source>A(z) %1 nem írható: %2</source>
        <translation>%1 cannot be written: %2</translation>
    </message>
    <message>
        <source>Grafikon mentése PNG-be</source>
        <translation>Save the chart as PNG</translation>
    </message>
    <message>
        <source>PNG képek (*.png)</source>
        <translation>PNG pictures (*.png)</translation>
    </message>
</context>
</TS>
