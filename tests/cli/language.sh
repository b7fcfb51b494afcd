#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Texts come from the string table: built-in Russian, English.ini beside the
# program, UTF-16 language files, and the locale's choice.
source "$(dirname "$0")/common.bash"
img=$fixtures/fat16.img

ru=$("$cli" --lang ru restore "$img" --to "$work/ru" 2>&1 >/dev/null | tail -1)
[[ "$ru" == Восстановлено* || "$ru" == Восстановлен* ]] || fail "Russian summary: $ru"
en=$("$cli" --lang en restore "$img" --to "$work/en" 2>&1 >/dev/null | tail -1)
[[ "$en" == "Restored "*" in total" ]] || fail "English summary: $en"

# The locale decides when nothing else does.
loc=$(LC_ALL=ru_RU.UTF-8 LANG=ru_RU.UTF-8 first_line "$cli" scan "$img")
[[ "$loc" == *"Имя файла"* ]] || fail "Russian locale header: $loc"
loc=$(LC_ALL=C.UTF-8 LANG=C.UTF-8 first_line "$cli" scan "$img")
[[ "$loc" == *"File name"* ]] || fail "other locale header: $loc"

# A UTF-16 file with a byte-order mark, with a line break in a value.
printf '[VERSION131]\r\nCAPTION_FILENAME=Dateiname\r\nMSG_INF_NOFOUNDFILESFULLSCAN=Keine||Dateien\r\n' \
    | iconv -f UTF-8 -t UTF-16 >"$work/de.ini"
head -c 2 "$work/de.ini" | od -An -tx1 | grep -Eq 'ff fe|fe ff' || fail "iconv wrote no byte-order mark"
[[ "$(first_line "$cli" --lang "$work/de.ini" scan "$img")" == *$'\tDateiname\t'* ]] || fail "UTF-16 language file"

# The stored setting chooses the language when --lang is not given.
mkdir -p "$XDG_CONFIG_HOME/Zorv Software"
printf '[General]\nLanguage=ru\n' >"$XDG_CONFIG_HOME/Zorv Software/Vormand.conf"
[[ "$(LC_ALL=C.UTF-8 first_line "$cli" scan "$img")" == *"Имя файла"* ]] || fail "stored language setting"

# The command line's own texts stay English under a language file that lacks
# them, and follow one that has them.
rm "$XDG_CONFIG_HOME/Zorv Software/Vormand.conf"
msg=$("$cli" --lang "$work/de.ini" scan "$img" --bogus 2>&1 >/dev/null || true)
[[ "$msg" == "vormand-cli: unknown option '--bogus' for scan (vormand-cli --help shows the usage)" ]] || fail "German file, English message: $msg"
printf '[VERSION131]\nCLI_UNKNOWN_OPTION_FOR=unbekannte Option %%1 für %%2\n' >"$work/de2.ini"
msg=$("$cli" --lang "$work/de2.ini" scan "$img" --bogus 2>&1 >/dev/null || true)
[[ "$msg" == "vormand-cli: unbekannte Option --bogus für scan (vormand-cli --help shows the usage)" ]] || fail "German message: $msg"

# A copy of the program with no language files anywhere: the built-in texts,
# and a message that says so rather than promising English.
installed=0
for dir in "$(dirname "$cli")/../share/vormand/Lang" /usr/local/share/vormand/Lang /usr/share/vormand/Lang; do
    [[ -e $dir/English.ini ]] && installed=1
done
if ((installed == 0)); then
    mkdir "$work/bare"
    cp "$cli" "$work/bare/vormand-cli"
    msg=$("$work/bare/vormand-cli" --lang en scan "$img" 2>&1 >/dev/null) || fail "no language files: exit $?"
    [[ "$msg" == *"файл языка English.ini не найден; используются встроенные тексты"* ]] || fail "no English.ini: $msg"
    [[ "$(LC_ALL=C.UTF-8 first_line "$work/bare/vormand-cli" scan "$img")" == *"Имя файла"* ]] || fail "no English.ini header"
fi
