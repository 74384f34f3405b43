#!/usr/bin/env python3
"""The option lists said in several places, held equal: for each program the
options its table of rows takes, those its --help names, those its manual
page describes and those its bash, zsh and fish completions offer; the terminal view's --format values in the table of
painters and in the manual page; the export formats in the table of formats,
in the manual page's --video list and in docs/export.md.

    option_lists.py SOURCE_DIR BUILD_DIR
"""
import os
import re
import subprocess
import sys

src, build = sys.argv[1], sys.argv[2]
faults = []


def read(*parts):
    return open(os.path.join(*parts), encoding='utf-8').read()


def same(what, **lists):
    sets = {k: set(v) for k, v in lists.items()}
    first = next(iter(sets.values()))
    if any(s != first for s in sets.values()):
        faults.append(f'{what}: ' + '; '.join(f'{k} {sorted(v)}' for k, v in sets.items()))


def option_rows(path):
    return re.findall(r'^\s*\{"([a-z][a-z-]*)", Opt\w+, OptionValue::', read(src, path), re.M)


def completion_options(program):
    """The options each shell's completion offers."""
    bash = read(build, 'completions', 'bash', program)
    m = re.search(r"compgen -W '(--[^']*)' -- \"\$cur\"\)\n", bash)
    return {
        'bash': [w.lstrip('-').rstrip('=') for w in (m.group(1).split() if m else [])],
        'zsh': re.findall(r"^  '--([a-z][a-z-]*)[=\[]", read(build, 'completions', 'zsh', '_' + program), re.M),
        'fish': re.findall(r'^complete -c \S+ -l ([a-z][a-z-]*)', read(build, 'completions', 'fish', program + '.fish'),
                           re.M),
    }


def help_options(program):
    out = subprocess.run([os.path.join(build, program), '--help'], capture_output=True, text=True, check=True).stdout
    return re.findall(r'(?<![\w-])--([a-z][a-z-]*)', out)


def man_section(page, name):
    text = read(build, 'man', page)
    m = re.search(rf'^\.SH {name}\n(.*?)(?=^\.SH )', text, re.S | re.M)
    return m.group(1) if m else ''


def man_options(page):
    found = re.findall(r'\\-\\-([a-z](?:[a-z]|\\-)*)', man_section(page, 'OPTIONS'))
    return [f.replace('\\-', '-') for f in found]


def readme_synopsis():
    """The options the README's synopsis shows, by program (--help and
    --version, said once for all, aside)."""
    text = read(src, 'README.md')
    m = re.search(r'^## Using it\n\n```\n(.*?)^```', text, re.S | re.M)
    found, program = {}, None
    for line in (m.group(1) if m else '').splitlines():
        if line.startswith('brisken-'):
            program = line.split()[0]
        found.setdefault(program, []).extend(re.findall(r'(?<![\w-])--([a-z][a-z-]*)', line))
    return found


synopsis = readme_synopsis()
for program, source, page in [('brisken-intro', 'src/platform/intro_options.h', 'brisken-intro.6'),
                              ('brisken-capture', 'tools/capture/capture_options.h', 'brisken-capture.1')]:
    same(f'{program} options', table=option_rows(source), help=help_options(program), manual=man_options(page),
         **completion_options(program))
    # The README's synopsis: all but --help and --version (and one name of
    # two for the same option: --colors, not --colours).
    same(f'{program} options in the README', table=set(option_rows(source)) - {'help', 'version', 'colours'},
         readme=synopsis.get(program, []))

# --format's values.
painters = re.findall(r'\{TerminalOutput::\w+, "([a-z]+)"', read(src, 'src/platform/terminal/painters.cpp'))
options = man_section('brisken-intro.6', 'OPTIONS')
m = re.search(r'\\-\\-format= F\n(.*?)(?=^\.TP)', options, re.S | re.M)
same('--format values', painters=painters, manual=re.findall(r'^\.BR? ([a-z]+)', m.group(1) if m else '', re.M))

# The export formats.
formats = re.findall(r'\{"([a-z0-9]+)", "', read(src, 'tools/capture/formats.cpp'))
video = man_section('brisken-capture.1', 'OPTIONS')
m = re.search(r'\\-\\-video " FILE"\n.*?^\.RS\n(.*?)^\.RE', video, re.S | re.M)
same('export formats', table=formats, manual=re.findall(r'^\.B \.([a-z0-9]+)$', m.group(1) if m else '', re.M),
     export_md=re.findall(r'^\| `\.([a-z0-9]+)` \|', read(src, 'docs', 'export.md'), re.M))

for f in faults:
    print(f)
sys.exit(1 if faults else 0)
