#!/usr/bin/python3
"""Writes the Cockpit page's text table from the program's translations.

    make-texts.py TS SCRIPT OUT

TS is the English translation source (Hungarian source texts, English
translations); SCRIPT the page's script, whose _("...") and _n("...") calls
name the Hungarian texts it shows. OUT gets one JavaScript object from each
such Hungarian text to its English: a list of forms for a text with a
count. A text the script names that the program does not have, or that the
program translates two ways, stops the build: the page shows only the
program's own texts.
"""
import json
import re
import sys
import xml.etree.ElementTree as ET


def translations(ts_path):
    found = {}
    for message in ET.parse(ts_path).getroot().iter("message"):
        source = message.find("source")
        translation = message.find("translation")
        if source is None or translation is None or len(source) or source.text is None:
            continue  # a text with raw bytes in it is none a page shows
        forms = [f.text or "" for f in translation.findall("numerusform")]
        english = forms if forms else (translation.text or "")
        if translation.get("type") in ("unfinished", "obsolete", "vanished") or not english:
            continue
        found.setdefault(source.text, []).append(english)
    return found


def named_texts(script_path):
    with open(script_path, encoding="utf-8") as f:
        script = f.read()
    literal = r'"((?:[^"\\\n]|\\.)*)"'
    names = set()
    for m in re.finditer(r'\b_n?\(\s*' + literal, script):
        names.add(json.loads('"' + m.group(1) + '"'))
    # The history's event kinds are named in a table of their own.
    table = re.search(r"const kindTexts = \{(.*?)\};", script, re.S)
    if table:
        for m in re.finditer(r':\s*' + literal, table.group(1)):
            names.add(json.loads('"' + m.group(1) + '"'))
    return names


def main():
    ts_path, script_path, out_path = sys.argv[1:4]
    known = translations(ts_path)
    table = {}
    problems = []
    for name in sorted(named_texts(script_path)):
        english = known.get(name)
        if not english:
            problems.append("not a text of the program: " + json.dumps(name, ensure_ascii=False))
            continue
        distinct = {json.dumps(e, ensure_ascii=False) for e in english}
        if len(distinct) > 1:
            problems.append("translated more than one way: " + json.dumps(name, ensure_ascii=False))
            continue
        table[name] = english[0]
    if problems:
        sys.exit(script_path + ":\n  " + "\n  ".join(problems))
    with open(out_path, "w", encoding="utf-8") as out:
        out.write("// Made by make-texts.py from the program's translations: do not edit.\n")
        out.write("window.vardolinTexts = Object.freeze(")
        json.dump(table, out, ensure_ascii=False, indent=1, sort_keys=True)
        out.write(");\n")


if __name__ == "__main__":
    main()
