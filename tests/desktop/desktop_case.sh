#!/bin/bash
# One case of the desktop suite: boots the lab (tests/desktop/lab/lab), installs the
# package with apt, runs the case as logged-on users, powers the lab off whatever happens.
#
#   desktop_case.sh CASE    CASE: install | print | second-user | autostart | log-on | log-off | kept
#
# From the environment (CTest sets them): DESKTOP_DEB (the package, its service pointed at
# 127.0.0.1:18080 in the lab), DESKTOP_SANDBOX (the fax-sandbox program), DESKTOP_OUT
# (where the pictures of the screen go). Exit 77: skipped, with the reason printed.
set -uo pipefail
HERE=$(cd "$(dirname "$0")" && pwd)
LAB=$HERE/lab/lab
CASE=${1:?case}
OUT=${DESKTOP_OUT:-$HERE/../../out/desktop}
PORT=18080
WORK=$(mktemp -d /tmp/zelto-desktop.XXXXXX)

skip() { echo "SKIP: $*"; exit 77; }
fail() { echo "FAIL: $*"; FAILED=1; }
FAILED=0
[ "$(id -u)" = 0 ] || skip "the desktop lab boots a system container and needs root"
# DESKTOP_DEB: the package file, or the folder that holds it
[ -d "${DESKTOP_DEB:-}" ] && DESKTOP_DEB=$(ls "$DESKTOP_DEB"/zelto_*.deb 2>/dev/null | head -1)
[ -f "${DESKTOP_DEB:-}" ] || skip "no lab package (the DesktopLabPackage test builds it into build-lab/)"
[ -x "${DESKTOP_SANDBOX:-}" ] || skip "no fax-sandbox program at '${DESKTOP_SANDBOX:-}'"
LAB_STATE=${LAB_DIR:-/var/tmp/zelto-desktop-lab/${LAB_SUITE:-bookworm}}
[ -f "$LAB_STATE/inputs" ] || skip "no lab tree in $LAB_STATE (the DesktopLabTree test builds it)"

SANDBOX_PID=
cleanup() {
  [ -n "$SANDBOX_PID" ] && kill "$SANDBOX_PID" 2>/dev/null && wait "$SANDBOX_PID" 2>/dev/null
  if [ "$FAILED" != 0 ] && [ -n "$(cat "$LAB_STATE/run/pid1" 2>/dev/null)" ]; then
    echo "--- lab journal (last lines)"; "$LAB" run journalctl -n 60 --no-pager 2>/dev/null | tail -60
  fi
  "$LAB" down >/dev/null 2>&1
  rm -rf "$WORK"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

lab() { "$LAB" "$@"; }
as() { local u=$1; shift; "$LAB" run -u "$u" "$@"; }
# Polls CMD... every 0.25 s for at most N seconds.
wait_for() {
  local n=$1; shift
  for _ in $(seq $((n * 4))); do "$@" >/dev/null 2>&1 && return 0; sleep 0.25; done
  "$@" >/dev/null 2>&1
}
check() { local what=$1; shift; if "$@"; then echo "ok   $what"; else fail "$what"; fi; }
shot() {   # shot USER NAME: the user's display as out/desktop/NAME.png
  mkdir -p "$OUT"
  lab shot "$1" "$OUT/$2.png" && echo "picture: $OUT/$2.png"
}

sandbox_state() { nsenter --net --target "$(cat "$LAB_STATE/run/pid1")" curl -sf "http://127.0.0.1:$PORT/_sandbox/state"; }
start_sandbox() {   # seed file
  nsenter --net --target "$(cat "$LAB_STATE/run/pid1")" "$DESKTOP_SANDBOX" --seed "$1" --port "$PORT" \
    >"$WORK/sandbox.out" 2>&1 &
  SANDBOX_PID=$!
  wait_for 10 sandbox_state || { fail "the sandbox did not come up: $(cat "$WORK/sandbox.out")"; exit 1; }
}

token_b64() { printf %s "$1" | base64 -w0; }
# The user's own settings file, as the settings dialog saves it.
user_settings() {   # user, lines
  printf '[Settings]\n%s\n' "$2" | as "$1" sh -c 'umask 077; mkdir -p ~/.config/zelto && cat >~/.config/zelto/Settings.ini'
}
print_to_fax_settings() {   # user token
  user_settings "$1" "TOKEN=$(token_b64 "$2")
DEFAULT_FROM_FAX_NO=61299990000
DEFAULT_EMAIL=$1@example.com
NOTIFY=1"
}

boot() {
  lab down >/dev/null 2>&1   # what a killed run may have left
  lab up >"$WORK/up.log" 2>&1 || { cat "$WORK/up.log"; skip "the lab did not boot here (see above)"; }
  cat "$WORK/up.log"
}
install_package() {
  if ! lab install "$DESKTOP_DEB" >"$WORK/install.log" 2>&1; then cat "$WORK/install.log"; fail "apt could not install the package"; exit 1; fi
  cat "$WORK/install.log" | grep -E '^(zelto|install-printer):' || true
}
window_on() {   # user, title: the window's id on the user's display
  as "$1" xdotool search --onlyvisible --name "^$2\$" 2>/dev/null | head -1 | grep .
}
no_window_on() { ! window_on "$@"; }
units_of() { as "$1" systemctl --user list-units --no-legend --plain 'zelto-print-to-fax-*' 2>/dev/null | awk '{print $1}'; }
a_pdf() {   # a one-page PDF in the lab at /lab/doc.pdf
  printf '%%PDF-1.4\n1 0 obj<</Type/Catalog/Pages 2 0 R>>endobj\n2 0 obj<</Type/Pages/Kids[3 0 R]/Count 1>>endobj\n3 0 obj<</Type/Page/Parent 2 0 R/MediaBox[0 0 595 842]>>endobj\ntrailer<</Root 1 0 R>>\n%%%%EOF\n' \
    >"$LAB_STATE/run/share/doc.pdf"
  chmod 644 "$LAB_STATE/run/share/doc.pdf"
}
print_as() { as "$1" lp -d Zelto_Fax_Printer -t "Invoice 12" /lab/doc.pdf; }
running_of() { lab run pgrep -u "$1" -x "$2" >/dev/null; }   # user, program name

case_install() {
  boot
  for round in 1 2; do
    install_package
    check "round $round: no cups-config needed" bash -c "! grep -q cups-config '$WORK/install.log'"
    check "round $round: no failure reported" bash -c "! grep -q 'adding the printer failed\|Unable to connect' '$WORK/install.log'"
    check "round $round: the queue Zelto_Fax_Printer exists" lab run lpstat -p Zelto_Fax_Printer
    # cupsd writes printers.conf when it stops; the queue and its policy must survive that
    lab run systemctl restart cups
    check "round $round: the queue keeps the authenticated policy across a restart of cups" \
      wait_for 10 "$LAB" run grep -qx 'OpPolicy zelto-authenticated' /etc/cups/printers.conf
    check "round $round: the backend is root's, mode 0700" test "$(lab run stat -c '%U %a' /usr/lib/cups/backend/zelto)" = "root 700"
    lab run env DEBIAN_FRONTEND=noninteractive apt-get purge -y -q zelto >"$WORK/purge.log" 2>&1 || { cat "$WORK/purge.log"; fail "purge failed"; }
    check "round $round: purge removes the queue" bash -c "! '$LAB' run lpstat -p Zelto_Fax_Printer 2>/dev/null"
    check "round $round: purge removes the policy block" bash -c "! '$LAB' run grep -q zelto-authenticated /etc/cups/cupsd.conf"
    check "round $round: purge removes cupsd.conf.before-zelto" bash -c "! '$LAB' run test -e /etc/cups/cupsd.conf.before-zelto"
    check "round $round: cupsd runs after the purge" lab run lpstat -r
  done
}

case_print() {
  boot; install_package; a_pdf
  echo '{"accounts":[{"token":"alice-token","numbers":["61299990000"]}]}' >"$WORK/seed.json"
  start_sandbox "$WORK/seed.json"
  print_to_fax_settings alice alice-token
  lab login alice 0
  print_as alice
  check "the dialog runs as a transient unit of alice's manager" wait_for 30 bash -c "[ -n \"\$(units_of alice)\" ]"
  check "the dialog is on alice's display" wait_for 30 window_on alice "Zelto - Print to Fax - Invoice 12"
  units_of alice
  shot alice print-to-fax-dialog
  lab run systemctl restart cups
  check "cups restarted" wait_for 20 lab run lpstat -r
  sleep 1
  check "the dialog's unit survives systemctl restart cups" bash -c "[ -n \"\$(units_of alice)\" ]"
  check "the dialog survives systemctl restart cups" window_on alice "Zelto - Print to Fax - Invoice 12"
  local w
  w=$(window_on alice "Zelto - Print to Fax - Invoice 12") || { fail "no dialog to submit"; return; }
  as alice xdotool windowfocus --sync "$w"
  as alice xdotool type --delay 30 "61711111111"
  as alice xdotool key Return
  check "the sandbox records the fax" wait_for 30 bash -c "sandbox_state | grep -q 61711111111"
  check "the confirmation shows" wait_for 20 window_on alice Zelto
  sleep 2   # painted, for the picture
  shot alice print-to-fax-sent
  as alice xdotool key Return
  check "the dialog's unit ends after the submission" wait_for 20 bash -c "[ -z \"\$(units_of alice)\" ]"
  sandbox_state | grep -o '"sent_faxes".\{0,200\}' | head -c 300; echo
}

case_second_user() {
  boot; install_package; a_pdf
  print_to_fax_settings alice alice-token
  lab login alice 0
  lab run useradd -m -s /bin/bash -G lpadmin bob
  print_to_fax_settings bob bob-token   # saved before his log-on: no settings dialog first
  lab login bob 1
  print_as bob
  check "bob's dialog runs in bob's manager" wait_for 30 bash -c "[ -n \"\$(units_of bob)\" ]"
  check "bob's dialog is on bob's display :1" wait_for 30 window_on bob "Zelto - Print to Fax - Invoice 12"
  check "no dialog on alice's display :0" no_window_on alice "Zelto - Print to Fax - Invoice 12"
  check "nothing in alice's manager" bash -c "[ -z \"\$(units_of alice)\" ]"
  shot bob second-user-dialog
  # Fast user switching: alice's session is behind bob's, yet her job is still hers.
  print_as alice
  check "alice's job, printed while bob is in front, runs in alice's manager" wait_for 30 bash -c "[ -n \"\$(units_of alice)\" ]"
  check "alice's dialog waits on her display :0" wait_for 30 window_on alice "Zelto - Print to Fax - Invoice 12"
  check "bob's manager runs only bob's dialog" bash -c "[ \"\$(units_of bob | wc -l)\" = 1 ]"
  shot alice second-user-alice-behind
}

export -f window_on no_window_on units_of sandbox_state as lab
export LAB LAB_STATE PORT

# The queue LabOut, whose backend writes each job, with its user, to a file.
lab_out_queue() {
  cat >"$LAB_STATE/run/share/labfile" <<'EOF'
#!/bin/sh
[ $# -eq 0 ] && { echo 'direct labfile "Unknown" "Lab file backend"'; exit 0; }
out=/var/spool/labfile/job-$1
if [ -n "$6" ]; then cat "$6" >"$out.data"; else cat >"$out.data"; fi
echo "$1 $2 $3" >"$out.info"
EOF
  lab run install -m 755 /lab/labfile /usr/lib/cups/backend/labfile
  lab run install -d -m 777 /var/spool/labfile
  lab run lpadmin -p LabOut -E -v labfile:/ -m raw
}
# The sandbox: alice's Fax-to-Print account with fax 57 waiting for 61255550101, and
# her Print-to-Fax token alice-send.
start_sandbox_with_fax() {
  local pdf
  pdf=$(printf '%%PDF-1.4\n%%%%EOF\n' | base64 -w0)
  cat >"$WORK/seed.json" <<EOF
{"accounts":[{"token":"alice-token","numbers":["61255550101"]},{"token":"alice-send","numbers":["61299990000"]}],
 "inbox":[{"token":"alice-token","id":57,"number":"61255550101","pages":1,"base64":"$pdf"}]}
EOF
  start_sandbox "$WORK/seed.json"
}

case_autostart() {
  boot; install_package
  lab_out_queue
  start_sandbox_with_fax
  # NOTIFYSTYLE=1: the notice goes to the desktop's notification server (on X11 the
  # default is the program's own popup window)
  user_settings alice "NOTIFY=1
NOTIFYSTYLE=1
SETDURATION=15000
ISFAXTOPRINT=1
COUNT=1
ITEM0=1|$(token_b64 alice-token)|61255550101|LabOut|1|2024-01-05T08%3A00%3A00|"
  lab login alice 0
  # The notices on alice's session bus, as the notification server receives them
  as alice sh -c "dbus-monitor --session \"interface='org.freedesktop.Notifications',member='Notify'\" >/lab/notify.log 2>&1 &"
  check "autostart starts Lazaron in alice's session" wait_for 30 running_of alice Lazaron
  check "Lazaron starts ZeltoSRV" wait_for 30 running_of alice ZeltoSRV
  check "the waiting fax is printed on LabOut" wait_for 60 "$LAB" run sh -c 'ls /var/spool/labfile/*.info'
  check "the notice reaches the notification server" wait_for 30 grep -q "New Fax on:61255550101" "$LAB_STATE/run/share/notify.log"
  sleep 1   # painted, for the picture
  shot alice new-fax-notice
  check "the fax is acknowledged" wait_for 30 bash -c "sandbox_state | grep -q '\"Retrieved\": *[1-9]'"
  # One more cycle of the poller finds nothing new: still one job
  local before
  before=$(sandbox_state | grep -o '"UnretrievedFaxes": *[0-9]*' | grep -o '[0-9]*$')
  check "ZeltoSRV polls again" wait_for 40 bash -c "[ \"\$(sandbox_state | grep -o '\"UnretrievedFaxes\": *[0-9]*' | grep -o '[0-9]*\$')\" -gt ${before:-0} ]"
  check "printed once" test "$(lab run sh -c 'ls /var/spool/labfile/*.info | wc -l')" = 1
  check "under alice's name" bash -c "'$LAB' run sh -c 'cat /var/spool/labfile/*.info' | awk '{print \$2}' | grep -qx alice"
  lab run sh -c 'cat /var/spool/labfile/*.info'
}

tray_width() {   # user: the width of the notification area, which grows with its icons
  as "$1" xwininfo -name panel 2>/dev/null | awk '/Width:/{print $2}'
}
export -f tray_width

case_log_on() {
  boot; install_package
  print_to_fax_settings alice alice-token   # saved settings
  lab login alice 0
  check "alice's tray runs" wait_for 30 lab run pgrep -u alice -f 'ZeltoUI -config$'
  check "the icon is in the notification area" wait_for 30 bash -c '[ "$(tray_width alice)" -ge 16 ]'
  sleep 2
  check "alice (settings saved) gets no settings dialog" no_window_on alice "Zelto Settings"
  check "her tray keeps running" lab run pgrep -u alice -f 'ZeltoUI -config$'
  shot alice log-on-tray
  as alice sh -c 'setsid /opt/zelto/ZeltoUI -configure </dev/null >/dev/null 2>&1 &'
  check "Zelto Settings from the menu opens the dialog while the tray runs" wait_for 30 window_on alice "Zelto Settings"
  shot alice log-on-settings-from-menu
  lab login bob 1   # no settings yet
  check "bob (no settings) gets the settings dialog" wait_for 30 window_on bob "Zelto Settings"
  sleep 2
  check "once" test "$(as bob xdotool search --onlyvisible --name '^Zelto Settings$' | wc -l)" = 1
  shot bob log-on-first-settings
}

case_log_off() {
  boot; install_package; a_pdf
  print_to_fax_settings alice alice-token
  lab login alice 0
  check "Lazaron runs" wait_for 30 running_of alice Lazaron
  check "ZeltoSRV runs" wait_for 30 running_of alice ZeltoSRV
  check "the tray runs" wait_for 30 lab run pgrep -u alice -f 'ZeltoUI -config$'
  print_as alice
  check "a Print-to-Fax dialog is open" wait_for 30 window_on alice "Zelto - Print to Fax - Invoice 12"
  local t0=$SECONDS
  lab logout alice
  check "ZeltoSRV, Lazaron, the tray and the dialog end within 10 s" \
    wait_for 10 bash -c "! '$LAB' run pgrep -u alice -f 'ZeltoSRV|Lazaron|ZeltoUI'"
  echo "ended after about $((SECONDS - t0)) s"
  check "nothing of alice's is left running" wait_for 20 bash -c "! '$LAB' run pgrep -u alice"
  lab run pgrep -a -u alice || true
}

# Kept faxes and the fax history as alice meets them: the fax lies in her documents
# folder, hers alone; the notice offers Open; the menu entry's action opens the history,
# once, listing that fax and the one she sent with zelto-send.
case_kept() {
  boot; install_package; a_pdf
  lab_out_queue
  start_sandbox_with_fax
  user_settings alice "TOKEN=$(token_b64 alice-send)
DEFAULT_FROM_FAX_NO=61299990000
NOTIFY=1
NOTIFYSTYLE=1
SETDURATION=15000
KEEPFAXES=1
ISFAXTOPRINT=1
COUNT=1
ITEM0=1|$(token_b64 alice-token)|61255550101|LabOut|1|2024-01-05T08%3A00%3A00|"
  lab login alice 0
  as alice sh -c "dbus-monitor --session \"interface='org.freedesktop.Notifications',member='Notify'\" >/lab/notify.log 2>&1 &"
  check "ZeltoSRV runs" wait_for 30 running_of alice ZeltoSRV
  check "the fax is printed on LabOut" wait_for 60 "$LAB" run sh -c 'ls /var/spool/labfile/*.info'
  check "the fax is acknowledged" wait_for 30 bash -c "sandbox_state | grep -q '\"Retrieved\": *[1-9]'"
  local kept
  kept=$(lab run sh -c 'ls /home/alice/Documents/Faxes/*.pdf' 2>/dev/null | head -1)
  echo "kept: $kept"
  check "the fax is kept in alice's Documents/Faxes" test -n "$kept"
  check "the kept fax is alice's alone (0600)" test "$(lab run stat -c '%U %a' "$kept")" = "alice 600"
  check "named by date, time and receiving number" \
    grep -Eq '/[0-9]{4}-[0-9]{2}-[0-9]{2} [0-9]{2}\.[0-9]{2}\.[0-9]{2} \+61255550101\.pdf$' <<<"$kept"
  check "another account cannot read it" \
    bash -c "! '$LAB' run setpriv --reuid=65534 --regid=65534 --clear-groups cat '$kept' >/dev/null 2>&1"
  check "the notice offers Open" wait_for 30 grep -q '"open"' "$LAB_STATE/run/share/notify.log"
  check "zelto-send sends a fax to the accountant" \
    as alice /usr/bin/zelto-send --to 61730001234 --subject "Tax return Q3" /lab/doc.pdf
  # The History action of the "Zelto Settings" menu entry, as the desktop runs it
  local exec
  exec=$(lab run sed -n '/^\[Desktop Action History\]/,/^\[/s/^Exec=//p' /usr/share/applications/zelto-settings.desktop)
  echo "action: $exec"
  check "the menu entry has the History action" test -n "$exec"
  as alice sh -c "setsid $exec </dev/null >/dev/null 2>&1 &"
  check "the history window opens" wait_for 30 window_on alice "Zelto - Fax History"
  as alice sh -c "setsid $exec </dev/null >/dev/null 2>&1 &"
  sleep 3
  check "a second start opens no second window" \
    test "$(as alice xdotool search --onlyvisible --name '^Zelto - Fax History$' | wc -l)" = 1
  shot alice history-sent
  # The Received tab, clicked (no window manager here gives the window the keyboard)
  local w
  w=$(window_on alice "Zelto - Fax History")
  as alice xdotool mousemove --window "$w" 102 52 click 1 >/dev/null 2>&1
  sleep 1
  shot alice history-received
}

case $CASE in
  install) case_install ;;
  print) case_print ;;
  second-user) case_second_user ;;
  autostart) case_autostart ;;
  log-on) case_log_on ;;
  log-off) case_log_off ;;
  kept) case_kept ;;
  *) echo "unknown case $CASE"; exit 2 ;;
esac
[ "$FAILED" = 0 ] && echo "PASS: $CASE"
exit "$FAILED"
