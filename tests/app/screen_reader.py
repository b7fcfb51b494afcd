#!/usr/bin/python3
# SPDX-License-Identifier: GPL-3.0-or-later
# Walks the wizard the way a screen reader user does: every control is found
# by its role and accessible name on the accessibility bus and pressed through
# its action; nothing is clicked by position, nothing looked up by object name.
#
#   screen_reader.py LANG VORMAND IMAGE DECOY TARGET_DIR
#
# LANG is ru or en. DECOY is a second image opened after IMAGE: the drive to
# scan is then chosen by its Toggle action, and the files to restore are
# marked by theirs (every file but the text one). Runs on a session bus with the accessibility bus up
# (tests/app/screen_reader.sh starts both under a virtual display).
import os
import subprocess
import sys
import time

import pyatspi

NAMES = {
    'ru': dict(next='ДАЛЕЕ', open_image='ОТКРЫТЬ ОБРАЗ ДИСКА...', drives='Диски', fast='Быстрый поиск',
               scan='СКАНИРОВАТЬ', results='Найденные файлы', restore='ВОССТАНОВИТЬ',
               to_folder='Восстановить и сохранить в папку', final_title='Восстановление завершено',
               close='ЗАКРЫТЬ', open_folder='ОТКРЫТЬ ПАПКУ С ФАЙЛАМИ', images='Изображения',
               deselect_all='Снять выделение со всех', select_all='Выделить все'),
    'en': dict(next='NEXT', open_image='OPEN DISK IMAGE...', drives='Drives', fast='Quick scan',
               scan='SCAN', results='Found files', restore='RESTORE',
               to_folder='Restore and save to a folder', final_title='Recovery complete',
               close='CLOSE', open_folder='OPEN THE FOLDER WITH THE FILES', images='Images',
               deselect_all='Deselect all', select_all='Select all'),
}
# Qt's own file dialog: its buttons in either language.
CHOOSE = ('Choose', 'Выбрать', 'Open', 'Открыть')

TIMEOUT = 60


class Failure(Exception):
    pass


def log(text):
    print(f'screen_reader: {text}', flush=True)


def application(pid):
    desktop = pyatspi.Registry.getDesktop(0)
    for i in range(desktop.childCount):
        app = desktop.getChildAtIndex(i)
        try:
            if app is not None and app.get_process_id() == pid:
                return app
        except Exception:
            continue
    return None


def showing(acc):
    try:
        return acc.getState().contains(pyatspi.STATE_SHOWING)
    except Exception:
        return False


def walk(acc, only_showing=True):
    """Every accessible below acc that a screen reader would read out."""
    stack = [acc]
    while stack:
        node = stack.pop()
        try:
            count = node.childCount
        except Exception:
            continue
        for i in range(count - 1, -1, -1):
            try:
                child = node.getChildAtIndex(i)
            except Exception:
                continue
            if child is None or (only_showing and not showing(child)):
                continue
            yield child
            stack.append(child)


def role(acc):
    try:
        return acc.getRoleName()
    except Exception:
        return ''


def name(acc):
    try:
        return acc.name or ''
    except Exception:
        return ''


def find_all(root, roles, names=None):
    roles = (roles,) if isinstance(roles, str) else roles
    return [a for a in walk(root) if role(a) in roles and (names is None or name(a) in names)]


def check_hidden_stays_hidden(root, where):
    """Nothing inside a hidden page or view, nor the list of a closed combo
    box, may say it is showing."""
    stack = [(root, False)]
    leaks = []
    while stack:
        node, hidden = stack.pop()
        try:
            count = node.childCount
        except Exception:
            continue
        for i in range(count):
            try:
                child = node.getChildAtIndex(i)
            except Exception:
                continue
            if child is None:
                continue
            shown = showing(child)
            if hidden and shown:
                leaks.append(f'{role(child)} "{name(child)}"')
            stack.append((child, hidden or not shown))
    if leaks:
        raise Failure(f'{where}: hidden controls say they are showing: ' + ', '.join(leaks[:10]))


def wait_for(what, probe, timeout=TIMEOUT):
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        found = probe()
        if found:
            return found
        time.sleep(0.2)
    raise Failure(f'gave up waiting for {what}')


def wait_control(root, roles, names, timeout=TIMEOUT):
    names = (names,) if isinstance(names, str) else names
    return wait_for(f'{roles} {names}', lambda: next(iter(find_all(root, roles, names)), None), timeout)


def enabled(acc):
    return acc.getState().contains(pyatspi.STATE_ENABLED)


def press(acc):
    wait_for(f'"{name(acc)}" to be enabled', lambda: enabled(acc))
    action = acc.queryAction()
    names = [action.getName(i) for i in range(action.nActions)]
    index = names.index('Press') if 'Press' in names else 0
    if not action.doAction(index):
        raise Failure(f'"{name(acc)}" refused its action')
    log(f'pressed {role(acc)} "{name(acc)}"')


def states(acc):
    return acc.getState()


def act(acc, action_name):
    """Runs an accessible's action by its name, as a screen reader's command does."""
    action = acc.queryAction()
    names = [action.getName(i) for i in range(action.nActions)]
    if action_name not in names:
        raise Failure(f'{role(acc)} "{name(acc)}" has no {action_name} action (only {names})')
    if not action.doAction(names.index(action_name)):
        raise Failure(f'"{name(acc)}" refused its {action_name} action')
    log(f'{action_name} on {role(acc)} "{name(acc)}"')


def checked(acc):
    return states(acc).contains(pyatspi.STATE_CHECKED)


def selected(acc):
    return states(acc).contains(pyatspi.STATE_SELECTED)


def press_control(root, roles, names):
    press(wait_control(root, roles, names))


def dialog(app, timeout=TIMEOUT):
    def probe():
        for i in range(app.childCount):
            window = app.getChildAtIndex(i)
            if window is not None and role(window) in ('dialog', 'file chooser') and showing(window):
                return window
        return None
    return wait_for('a dialog', probe, timeout)


def fill_file_dialog(app, path):
    """Types a path into Qt's file dialog and accepts it."""
    window = dialog(app)
    log(f'dialog "{name(window)}"')
    fields = [f for f in find_all(window, ('text', 'combo box', 'editbar', 'entry'))
              if 'EditableText' in pyatspi.listInterfaces(f)]
    if not fields:
        raise Failure('the file dialog has no text field')
    field = fields[-1]
    text = field.queryEditableText()
    text.setTextContents(path)
    time.sleep(0.5)
    press_control(window, 'push button', CHOOSE)
    wait_for('the dialog to close', lambda: not showing(window), 20)


def main():
    lang, program, image, decoy, target = sys.argv[1:6]
    words = NAMES[lang]
    env = dict(os.environ, QT_LINUX_ACCESSIBILITY_ALWAYS_ON='1')
    child = subprocess.Popen([program], env=env)
    try:
        def started():
            if child.poll() is not None:
                raise Failure(f'the program ended at start with status {child.returncode}')
            return application(child.pid)
        app = wait_for('the program on the accessibility bus', started)
        window = wait_for('its window', lambda: next((app.getChildAtIndex(i) for i in range(app.childCount)
                                                      if showing(app.getChildAtIndex(i))), None))
        # Welcome.
        press_control(window, 'push button', words['next'])
        # Drives: the image is opened through the program's own dialog.
        press_control(window, 'push button', words['open_image'])
        fill_file_dialog(app, image)
        drives = wait_control(window, 'list', words['drives'])
        wait_for('the image in the drive list',
                 lambda: next((a for a in find_all(drives, 'list item') if image in name(a)), None))
        # The decoy opened last is the current drive; Toggle chooses the card.
        press_control(window, 'push button', words['open_image'])
        fill_file_dialog(app, decoy)
        decoy_entry = wait_for('the decoy chosen',
                               lambda: next((a for a in find_all(drives, 'list item')
                                             if decoy in name(a) and selected(a)), None))
        entry = next(a for a in find_all(drives, 'list item') if image in name(a))
        act(entry, 'Toggle')
        wait_for('the card chosen by its Toggle', lambda: selected(entry) and not selected(decoy_entry), 10)
        # Toggle on the chosen drive leaves it chosen.
        act(entry, 'Toggle')
        time.sleep(0.3)
        if not selected(entry):
            raise Failure('Toggle on the chosen drive unchose it')
        press_control(window, 'push button', words['next'])
        # Mode, options, scan.
        press_control(window, 'push button', words['fast'])
        wait_control(window, 'check box', words['images'])
        time.sleep(0.5)
        check_hidden_stays_hidden(window, 'the options page')
        press_control(window, 'push button', words['scan'])
        # Results: every file is marked when the scan ends; the link clears
        # the marks, and Toggle marks every file but the text one.
        results = wait_control(window, ('list', 'table', 'tree table'), words['results'], 120)
        rows = find_all(results, ('list item', 'table cell'))
        log(f'results: {len(rows)} rows: ' + ', '.join(name(a) for a in rows))
        if not rows or not all(checked(a) for a in rows):
            raise Failure('the files are not all marked after the scan')
        link = wait_control(window, 'link', words['deselect_all'])
        act(link, 'Press')
        wait_for('the marks cleared', lambda: not any(checked(a) for a in rows), 10)
        wait_control(window, 'link', words['select_all'], 10)
        wanted = [a for a in rows if not name(a).lower().endswith('.txt')]
        if len(wanted) != len(rows) - 1:
            raise Failure('the results hold no single text file to leave out')
        for row in wanted:
            act(row, 'Toggle')
            wait_for(f'"{name(row)}" marked by its Toggle', lambda: checked(row), 10)
        # Toggle again unmarks, and once more marks: the chosen row too.
        act(wanted[0], 'Toggle')
        wait_for('the mark taken off by Toggle', lambda: not checked(wanted[0]), 10)
        act(wanted[0], 'Toggle')
        wait_for('the mark put back by Toggle', lambda: checked(wanted[0]), 10)
        if not selected(wanted[0]):
            raise Failure('the toggled file is not the selected one')
        if any(checked(a) for a in rows if a not in wanted):
            raise Failure('a file nobody toggled is marked')
        counts = [name(a) for a in find_all(window, 'label') if str(len(wanted)) in name(a) and str(len(rows)) in name(a)]
        log('counts: ' + ' / '.join(counts))
        if not counts:
            raise Failure(f'no label counts {len(rows)} found and {len(wanted)} marked')
        press_control(window, 'push button', words['restore'])
        # The folder target and the folder dialog.
        press_control(window, ('push button', 'check box', 'toggle button'), words['to_folder'])
        fill_file_dialog(app, target)
        # The final page.
        title = wait_control(window, 'label', words['final_title'], 120)
        log('final page: ' + ' / '.join(name(a) for a in find_all(title.parent, 'label')))
        wait_control(window, 'push button', words['open_folder'])
        time.sleep(0.5)
        check_hidden_stays_hidden(window, 'the final page')
        press_control(window, 'push button', words['close'])
        if child.wait(30) != 0:
            raise Failure(f'the program ended with status {child.returncode}')
        log('done')
    except Exception as error:
        dump = '\n'.join(f'  {role(a)} "{name(a)}"' for a in walk(app)) if 'app' in locals() and app else ''
        print(f'screen_reader: FAILED: {error}\n{dump}', file=sys.stderr, flush=True)
        child.kill()
        child.wait()
        return 1
    return 0


if __name__ == '__main__':
    sys.exit(main())
