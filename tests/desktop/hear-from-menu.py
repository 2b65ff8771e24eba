# The game started from the desktop's menu, as a blind child hears it:
# Orca itself, on the accessibility bus, with its speech written to its
# debug log (each line "SPEECH OUTPUT: '...'" is what it would say; no
# speech server is needed), under Xvfb with a window manager (Openbox, the
# Raspberry Pi's), with real key presses and clicks (xdotool), beside a
# busy core. The menu is one button with the entry's name
# (menu-button.py); for each terminal, in turn, the entry is started from
# it, alternately with Enter and with a click, STARTS times, and each game
# is judged by what Orca says:
#  - from the start: the window's name, then the banner (with the way to
#    stop) and the first question, once each (the times the name was said
#    are printed: Orca says it again for each change of the title);
#  - a right answer: its verdict and the next question, once each;
#  - then 1000: the summary, with its closing prompt, and the last number
#    closes the window; or, every other start, Ctrl+D: the summary and the
#    waiting line of an early end, and Enter closes the window.
#
#   bash tests/desktop/hear-from-menu.sh [--program PATH] [STARTS] [TERMINAL...]
# (it gives this check a display, a session bus and processes of its own,
# and takes the machine's screen-reader lock)
#
# Needs the package installed, or --program with a build's own program:
# the source tree's menu entry is then made for it. What it needs on the
# machine: bash scripts/setup.sh heard-from-menu.
import os
import re
import shutil
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
ARGUMENTS = sys.argv[1:]
# --program PATH: the menu entry of the source tree, made for PATH (a
# build's own program) instead of the installed one.
PROGRAM = None
if ARGUMENTS[:1] == ["--program"]:
    PROGRAM = os.path.abspath(ARGUMENTS[1])
    ARGUMENTS = ARGUMENTS[2:]
STARTS = int(ARGUMENTS[0]) if ARGUMENTS else 10
TERMINALS = ARGUMENTS[1:] or ["lxterminal", "xfce4-terminal", "gnome-terminal"]
# The instance names (WM_CLASS) xdotool finds each terminal's windows by.
WINDOW_CLASS = {"lxterminal": "lxterminal", "xfce4-terminal": "xfce4-terminal", "gnome-terminal": "gnome-terminal-server"}
NAME = "Tables de multiplication"
STOP_LINE = "Ecrivez le nombre 1000 pour terminer."
QUESTION = re.compile(r"(\d+) x (\d+) = \?")
WAITING_LINE = "Tapez sur ENTREE pour fermer la fenetre."
CLOSING_PROMPT = "Entrez un nombre et tapez sur RETURN pour terminer."

work = tempfile.mkdtemp(prefix="drill-hear-")
home = os.path.join(work, "home")
runtime = os.path.join(work, "run")
os.mkdir(home)
os.mkdir(runtime, 0o700)
env = dict(
    os.environ,
    HOME=home,
    XDG_RUNTIME_DIR=runtime,
    XDG_CONFIG_HOME=os.path.join(home, ".config"),
    LANG="C.UTF-8",
    GNOME_ACCESSIBILITY="1",
    NO_AT_BRIDGE="0",
)
speech_log = os.path.join(work, "orca.log")
ENTRY = "/usr/share/applications/org.multiplication_drill.tables.desktop"
if PROGRAM:
    ENTRY = os.path.join(work, "org.multiplication_drill.tables.desktop")
    with open(os.path.join(HERE, "../../packaging/desktop/org.multiplication_drill.tables.desktop.in")) as template:
        text = template.read()
    text = text.replace("@DRILL_PROGRAM@", PROGRAM).replace("@DRILL_APP_ID@", "org.multiplication_drill.tables")
    with open(ENTRY, "w") as entry:
        entry.write(re.sub(r"@[A-Z_]+@", "", text))
children = []


def start(name, *command):
    output = open(os.path.join(work, f"{name}.out"), "a")
    child = subprocess.Popen(command, env=env, stdout=output, stderr=subprocess.STDOUT, stdin=subprocess.DEVNULL)
    children.append(child)
    return child


def spoken():
    """Everything Orca has said, in order."""
    try:
        with open(speech_log, encoding="utf-8", errors="replace") as log:
            text = log.read()
    except FileNotFoundError:
        return []
    # An utterance of several lines (a terminal's text) is one, its lines
    # joined.
    utterances = re.finditer(r"SPEECH OUTPUT: '(.*?)'[ ]?\[?(?:\{'established': \w+\})?\]?$", text, re.M | re.S)
    return [" ".join(m.group(1).split()) for m in utterances if m.group(1).strip()]


def hear(since, until, settle=1.0, timeout=40.0):
    """Waits until Orca has said, after its first `since` utterances,
    something that matches `until`, then `settle` seconds more; gives what
    it said after `since`."""
    deadline = time.monotonic() + timeout
    while not any(re.search(until, line) for line in spoken()[since:]):
        if time.monotonic() > deadline:
            raise Failure(f"Orca never said {until!r}; it said: {spoken()[since:]}")
        time.sleep(0.1)
    time.sleep(settle)
    return spoken()[since:]


class Failure(Exception):
    pass


def xdotool(*args):
    return subprocess.run(["xdotool", *args], env=env, check=True, capture_output=True, text=True).stdout


def windows(window_class):
    found = subprocess.run(
        ["xdotool", "search", "--onlyvisible", "--classname", window_class], env=env, capture_output=True, text=True
    )
    return found.stdout.split()


def wait_for(condition, timeout, what):
    deadline = time.monotonic() + timeout
    while not condition():
        if time.monotonic() > deadline:
            shown = subprocess.run(["xwininfo", "-root", "-tree"], env=env, capture_output=True, text=True).stdout
            raise Failure(f"{what}: not within {timeout} s; the windows:\n{shown}")
        time.sleep(0.1)


def occurrences(lines, text):
    return sum(line.count(text) for line in lines)


def answer(keys):
    """Types `keys` and Enter; gives the index from which the answer's words start."""
    xdotool("type", "--delay", "120", keys)
    time.sleep(0.3)
    since = len(spoken())
    xdotool("key", "Return")
    return since


def play(terminal, number, by, names):
    """One start of the entry from the menu, and its game; appends to
    names the times the window's name was said."""
    window_class = WINDOW_CLASS[terminal]
    since = len(spoken())
    if by == "keyboard":
        xdotool("key", "Return")
    else:
        menu = xdotool("search", "--onlyvisible", "--name", "^Menu$").split()[0]
        xdotool("mousemove", "--window", menu, "160", "60", "click", "1")
    opening = hear(since, QUESTION.pattern, settle=2.5, timeout=60)
    wait_for(lambda: windows(window_class), 30, "the terminal's window")
    said = [line for line in opening if line not in ("return", "Return")]
    print(f"  {terminal}, start {number} by {by}: {said}", flush=True)
    first = QUESTION.search(" ".join(said)).group(0)
    problems = []
    for text, what in ((STOP_LINE, "the way to stop"), (first, "the first question")):
        if occurrences(said, text) != 1:
            problems.append(f"{what} said {occurrences(said, text)} times")
    # The window's name, before the banner. Orca says it as the window
    # comes, then again for each title change of the active window (and
    # VTE's terminals give their title to the terminal's description, a
    # change Orca says too): the terminal starts the program only once its
    # window is active, so the name the program gives it comes after.
    banner = next((i for i, line in enumerate(said) if STOP_LINE in line), len(said))
    if not any(NAME in line for line in said[:banner]):
        problems.append("the window's name not said before the banner")
    names.append(occurrences(said, NAME))

    left, right = map(int, QUESTION.search(first).groups())
    since = answer(str(left * right))
    heard = hear(since, QUESTION.pattern, settle=1.0)
    words = " ".join(heard)
    following = QUESTION.findall(words)
    if occurrences(heard, "C'est juste.") != 1 or len(following) != 1:
        problems.append(f"after a right answer: {heard}")

    if number % 2 == 1:
        since = answer("1000")
        heard = hear(since, re.escape(CLOSING_PROMPT), settle=1.0)
        if occurrences(heard, "TOTAL DES QUESTIONS: 1") != 1 or occurrences(heard, CLOSING_PROMPT) != 1:
            problems.append(f"after 1000: {heard}")
        closing = answer("0")
    else:
        since = len(spoken())
        xdotool("key", "ctrl+d")
        heard = hear(since, re.escape(WAITING_LINE), settle=1.0)
        if occurrences(heard, "TOTAL DES QUESTIONS: 1") != 1 or occurrences(heard, WAITING_LINE) != 1:
            problems.append(f"after Ctrl+D: {heard}")
        closing = len(spoken())
        xdotool("key", "Return")
    wait_for(lambda: not windows(window_class), 30, "the window closes")
    # The menu has the focus again before the next start.
    hear(closing, r"push button", settle=0.5, timeout=30)
    return problems


def main():
    for program, args in (
        ("/usr/libexec/at-spi-bus-launcher", ["--launch-immediately"]),
        ("openbox", ["--sm-disable"]),
    ):
        start(os.path.basename(program), program, *args)
    time.sleep(1)
    os.mkdir(os.path.join(work, "orca"))
    with open(os.path.join(work, "orca", "orca-customizations.py"), "w") as customizations:
        customizations.write("from orca import debug\nif debug.debugFile:\n    debug.debugFile.reconfigure(line_buffering=True)\n")
    start("orca", "orca", "--user-prefs", os.path.join(work, "orca"), f"--debug-file={speech_log}")
    hear(0, r"^Screen reader on\.$", settle=0, timeout=90)
    busy = subprocess.Popen([sys.executable, "-c", "while True: pass"])
    failures = []
    try:
        for terminal in TERMINALS:
            since = len(spoken())
            start(f"menu-{terminal}", "/usr/bin/python3", os.path.join(HERE, "menu-button.py"), ENTRY, terminal)
            hear(since, r"push button", settle=0.5, timeout=60)
            heard_right = {"keyboard": 0, "mouse": 0}
            names = []
            for number in range(1, STARTS + 1):
                by = "keyboard" if number % 2 == 1 else "mouse"
                problems = play(terminal, number, by, names)
                if problems:
                    failures.append(f"{terminal}, start {number} by {by}: {'; '.join(problems)}")
                    print("    " + "; ".join(problems), flush=True)
                else:
                    heard_right[by] += 1
            print(f"{terminal}: heard right {heard_right['keyboard']} of {(STARTS + 1) // 2} started by keyboard, "
                  f"{heard_right['mouse']} of {STARTS // 2} by mouse; the window's name said "
                  f"{names} times, start by start", flush=True)
            children.pop().terminate()
    finally:
        busy.kill()
        for child in reversed(children):
            child.terminate()
        for child in children:
            try:
                child.wait(5)
            except subprocess.TimeoutExpired:
                child.kill()
        keep = os.environ.get("KEEP_ORCA_LOG")
        if keep:
            os.makedirs(keep, exist_ok=True)
            for name in os.listdir(work):
                if name.endswith((".log", ".out")):
                    shutil.copy(os.path.join(work, name), keep)
        shutil.rmtree(work, ignore_errors=True)
    if failures:
        print("FAILED:\n  " + "\n  ".join(failures))
        return 1
    print("every start heard right")
    return 0


if __name__ == "__main__":
    try:
        sys.exit(main())
    except Failure as failure:
        print(f"FAILED: {failure}")
        sys.exit(1)
