#!/usr/bin/env python3
"""The manual page and the bash completion the build makes from korvanta-tool's table of commands, read as their
readers meet them: the page through man, with its warnings, and the completion through bash-completion; each
command and option the tool's own help lists stands in both, under that command.

Usage: tool_reference.py PATH_TO_korvanta-tool PATH_TO_korvanta-tool.1 PATH_TO_bash-completion
"""
import os
import re
import subprocess
import sys

from tool_fixtures import Tally

TOOL, PAGE, COMPLETION = (os.path.abspath(path) for path in sys.argv[1:4])
tally = Tally()
case = tally.case
ENV = dict(os.environ, LC_ALL="C.UTF-8", MANWIDTH="250", MAN_KEEP_FORMATTING="")


def help_of(*command):
    done = subprocess.run([TOOL, *command, "--help"], capture_output=True, text=True, env=ENV)
    return done.stdout


def options_in(help_text):
    """The long options of the help's option lines."""
    lines = help_text.split("Опции:\n", 1)[1].split("\n\n", 1)[0].splitlines()
    return [re.search(r"--[a-z-]+", line).group() for line in lines]


commands = re.findall(r"^  ([a-z]+) ", help_of().split("Команди:\n", 1)[1].split("\n\n", 1)[0], re.M)
case("the tool's help lists its commands", len(commands) >= 10, str(commands))

shown = subprocess.run(["man", "--warnings", "-E", "UTF-8", "-l", PAGE], capture_output=True, text=True, env=ENV)
case("the manual page shows without a warning", shown.returncode == 0 and shown.stderr == "", shown.stderr)
page = re.sub("[\u2010\u2212]", "-", re.sub(".\b", "", shown.stdout))


def section(name, heading_indent="   "):
    """The text under a heading of the page, up to the next heading of its level or above."""
    found = re.search(rf"^{heading_indent}{re.escape(name)}\n(.*?)(?=^ {{0,3}}\S)", page, re.M | re.S)
    return found.group(1) if found else ""


for command in commands:
    text = section(command)
    case(f"the manual page has {command}, its usage first",
         re.match(rf"\s*korvanta-tool {command}\b", text) is not None, text[:200])
    for option in options_in(help_of(command)):
        if option in ("--directory", "--help"):
            continue
        case(f"the manual page lists {command} {option}", re.search(rf"^ +{option}\b|, {option}\b", text, re.M) is not None,
             text[:400])
options = section("OPTIONS", "")
for option in options_in(help_of()):
    case(f"the manual page lists the tool's {option}", re.search(rf"^ +(-., )?{option}\b", options, re.M) is not None,
         options[:400])


def offered(line):
    """The words the completion offers for `line`, as Tab at its end would."""
    script = f"""source /usr/share/bash-completion/bash_completion
source {COMPLETION!r}
read -ra COMP_WORDS <<<"$1"
[[ $1 == *" " ]] && COMP_WORDS+=("")
COMP_CWORD=$((${{#COMP_WORDS[@]}} - 1)) COMP_LINE=$1 COMP_POINT=${{#1}}
_korvanta_tool
printf '%s\\n' "${{COMPREPLY[@]}}"
"""
    done = subprocess.run(["bash", "-c", script, "bash", line], capture_output=True, text=True, env=ENV)
    return sorted(word for word in done.stdout.splitlines() if word)


case("the completion offers every command", offered("korvanta-tool ") == sorted(commands), str(offered("korvanta-tool ")))
for command in commands:
    expected = sorted(options_in(help_of(command)))
    got = offered(f"korvanta-tool {command} --")
    case(f"the completion offers {command}'s options as its help lists them", got == expected, f"{got} != {expected}")

tally.finish()
