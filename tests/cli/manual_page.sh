#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# The manual page, --help and the program cannot drift apart: every option
# the parser takes is in --help's and the manual's synopsis of each command
# that takes it and has an entry in the manual, and every field the JSON
# writer writes is described in the manual (and nothing more).
source "$(dirname "$0")/common.bash"
src=${KOLVEX_SOURCE_DIR:-$here/../..}
"$cli" --lang en --help > "$work/help.txt"
/usr/bin/python3 - "$src" "$cli" "$work/help.txt" <<'PY'
import glob, re, shlex, subprocess, sys
src, cli, help_path = sys.argv[1:]
man = open(f"{src}/cli/vormand-cli.1", encoding="utf-8").read()
help_text = open(help_path, encoding="utf-8").read()
commands = ["drives", "scan", "restore", "image"]
everywhere = {"--lang", "--help"}  # taken by every command, told once
problems = []

def opts(text):
    return set(re.findall(r"--[a-z][a-z-]*", text.replace("\\-", "-")))

# The parser's table: the options it compares arguments with.
parser = set(re.findall(r'arg == u"(--[a-z-]+)"', open(f"{src}/cli/options.cpp", encoding="utf-8").read()))

# Which command takes which option, asked of the program itself.
def takes(command, option):
    run = subprocess.run([cli, "--lang", "en", command, option], capture_output=True, text=True, timeout=20,
                         stdin=subprocess.DEVNULL)
    return "unknown option" not in run.stderr and "not an option" not in run.stderr

# --help's usage lines, per command.
usage = {}
current = None
for line in help_text.splitlines():
    m = re.match(r"\s+vormand-cli (\w+)", line)
    if m and m.group(1) in commands:
        current = m.group(1)
        usage[current] = line
    elif current and re.match(r"\s{6,}\[", line):
        usage[current] += line
    else:
        current = None

# The manual's synopsis, per command.
synopsis = man.split(".SH SYNOPSIS", 1)[1].split(".SH DESCRIPTION", 1)[0]
man_usage = {}
for block in re.split(r"^\.B vormand-cli ", synopsis, flags=re.M)[1:]:
    man_usage[block.split()[0]] = block
entries = set()
for heading in re.findall(r"^\.TP\n(\..*)$", man, flags=re.M):
    entries |= opts(heading)

for option in sorted(parser | opts(help_text) | opts(synopsis)):
    if option not in parser:
        problems.append(f"{option} is documented but the parser does not take it")
        continue
    if option not in entries:
        problems.append(f"{option} has no entry in the manual's options")
    if option in everywhere:
        continue
    for command in commands:
        taken = takes(command, option)
        for side, texts in (("--help", usage), ("the manual's synopsis", man_usage)):
            shown = option in opts(texts.get(command, ""))
            if taken != shown:
                problems.append(f"{command} {'takes' if taken else 'does not take'} {option}, "
                                f"{side} {'omits' if taken else 'shows'} it")

# JSON: what the writer writes against what the manual describes.
written = set()
for path in glob.glob(f"{src}/cli/*.cpp"):
    written |= set(re.findall(r'\.Add(?:Float|Null|Optional)?\("([a-z_]+)"', open(path, encoding="utf-8").read()))
section = man.split(".SH JSON FIELDS", 1)[1].split("\n.SH ", 1)[0]
described = set()
for line in section.splitlines():
    if line.startswith(".B "):
        described |= {w for w in line[3:].split() if re.fullmatch(r"[a-z_]+", w)}
    elif line.startswith(".BR "):
        described |= {w for w in shlex.split(line[4:])[0::2] if re.fullmatch(r"[a-z_]+", w)}
for field in sorted(written - described):
    problems.append(f"JSON field {field} is written but not in the manual")
for field in sorted(described - written):
    problems.append(f"the manual describes JSON field {field}, which nothing writes")
if problems:
    sys.exit("\n".join(problems))
PY
echo PASS
