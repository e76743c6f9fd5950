#!/bin/sh
# A copy saved with CR LF line ends (as the POSTRIX editor saves) runs too.
if [ -z "${NM_NOCR-}" ] && grep -q "$(printf '\r')" "$0"; then #
  NM_NOCR=1 exec /bin/sh -c "$(tr -d '\r' <"$0")" "$0" "$@"; fi #
# NetMail DOS for POSTRIX: one mail session over the network.
#
# POSTRIX runs this file with the NetMail DOS folder as the current folder.
# It sends every mail of the outbox with msmtp and fetches new mail into the
# inbox with mpop (POP3) or getmail (IMAP); both folders are the ones named
# in nm.cfg. NMSETUP.EXE (main menu item 8) writes msmtp.cfg and mpop.cfg or
# getmail.cfg; edit those for more than NMSETUP offers (man msmtp, man mpop,
# man getmail).
#
# Outbox: NNNNNNNN.TXT is the mail, sent byte for byte; NNNNNNNN.WRK its
# envelope: line 2 the sender, line 3 the recipient. Both files are removed
# once the server has taken the mail. A mail the server refuses for good
# (a 5xx answer) is removed too, and NNNNNNNN.REF takes its place: a
# delivery-failure notice (an e-mail) that names the address and the
# server's answer. POSTRIX puts it into the inbox, naming the netmail, and
# keeps that netmail unsent; without POSTRIX, move it there yourself.
# Inbox: each fetched mail becomes the next NNNNNNNN.TXT, with CR LF line
# ends; no file is ever overwritten. Mail fetched but not yet in the inbox
# waits in SPOOL\ and goes in at the next run; a run cut off just after a
# mail went in does not put it in twice.
#
# error.tmp exists while this runs and stays when something failed; each of
# its lines says what (the server's answer, no connection, a TLS failure, a
# 4xx answer, a session past its deadline), and POSTRIX tries again. Two
# kinds of line end the retries, because no later run can get through:
#   Login refused: ...   the server refused the login (wrong password,
#                        expired token); the session stops at once, so the
#                        provider sees one refused login, not a hundred
#   Not set up: ...      no nm.cfg, no settings, msmtp or mpop missing
# What happened goes to EMAIL.LOG, with the date as 2027-01-02 02:44:55.
# Each program's run is bounded: twice nmsetup's timeout (the time a server
# may stay silent, which msmtp and mpop apply to each read), plus a second
# per KB of the mail being sent or of the mail fetched so far, so a server
# that answers a line now and then cannot hold the session for ever.
# Everything written here is readable by its owner only (umask 077).
# Nothing from a mail or a server is ever run as a command here.

export LC_ALL=C
# Received mail, the log of correspondents and the notices are private.
umask 077
account=netmail
here=$(pwd)
failed=0
sent=0
refused=0
kept=0
received=0
stop=0
CR=$(printf '\r')

log() {
  printf '%s %s\r\n' "$(date '+%Y-%m-%d %H:%M:%S')" "$*" >>email.log
  printf '%s\n' "$*"
}

problem() {
  failed=1
  printf '%s\r\n' "$*" >>error.tmp
  log "$*"
}

# The server refused the login: nothing more is tried in this session (the
# same login would be refused again) and POSTRIX makes no further run.
loginrefused() {
  stop=1
  problem "Login refused: $*"
}

notsetup() {
  problem "Not set up: $*; run NMSETUP.EXE (main menu item 8)"
}

# The server's own words in a program's error line (all of it without them).
serverwords() {
  w=$(printf '%s' "$1" | sed -n 's/.*server message: //p')
  printf '%s' "${w:-$1}"
}

# True when an authentication failure ($1, the error line) is the server's
# "not now" (an SMTP 4xx answer, POP3 [SYS/TEMP] or [IN-USE], IMAP
# [UNAVAILABLE]) rather than a refusal of the login.
tempauth() {
  case $1 in
    *"server message: 4"*|*"[SYS/TEMP]"*|*"[IN-USE]"*|*"[UNAVAILABLE]"*) return 0;;
  esac
  return 1
}

# nmsetup's timeout (seconds a server may stay silent), from file $1.
timeoutof() {
  t=$(sed -n 's/^timeout[ \t][ \t]*\([0-9][0-9]*\).*/\1/p' "$1" 2>/dev/null | sed -n 1p)
  printf '%s' "${t:-180}"
}

# Kilobytes under SPOOL\ (what a fetch has brought so far).
spoolkb() {
  du -sk spool 2>/dev/null | sed 's/[^0-9].*//'
}

# Runs "$@" with a deadline of $1 seconds, plus one second for each KB that
# comes into SPOOL\ meanwhile: a slow line that brings mail goes on, a
# server that only dribbles does not. Answers the program's exit status, or
# 124 when it was stopped at the deadline.
fetchbounded() {
  limit=$1
  shift
  start=$(spoolkb)
  "$@" &
  pid=$!
  ticks=0
  while kill -0 "$pid" 2>/dev/null; do
    sleep 0.1
    ticks=$((ticks + 1))
    if [ $((ticks / 10)) -gt $((limit + $(spoolkb) - start)) ]; then
      kill -TERM "$pid" 2>/dev/null
      sleep 1
      kill -KILL "$pid" 2>/dev/null
      wait "$pid"
      return 124
    fi
  done
  wait "$pid"
}

# One line of a program's error text, control characters blanked.
oneline() {
  printf '%s' "$1" | tr '\n\r\t' '   ' | tr -d '\000-\037\177' |
    sed 's/  */ /g; s/^ //; s/ $//; s/^\(msmtp\|mpop\): //' |
    sed 's/ \(msmtp\|mpop\): /; /g' |
    sed 's/; could not send mail ([^)]*)//; s/; error during [^(]*([^)]*)//'
}

# Byte field of nm.cfg: offset $1, $2 bytes, ends at the first NUL.
nmfield() {
  dd if=nm.cfg bs=1 skip="$1" count="$2" 2>/dev/null | tr '\000' '\n' |
    sed -n '1p'
}

# Whether nm.cfg's folder name $1 stays inside this folder: not empty, not
# absolute (nor with a drive), no ".." among its names.
inside() {
  case $1 in ''|[\\/]*|*:*) return 1;; esac
  case "/$(printf '%s' "$1" | tr '\\' '/')/" in */../*) return 1;; esac
  return 0
}

# Sets folder_path to the host folder of nm.cfg's $1 folder (field at $2, $3
# bytes); a name that would lead out of this folder is a problem, and gives
# no folder, so that no mail is ever written there.
mailfolder() {
  name=$(nmfield "$2" "$3")
  folder_path=
  if inside "$name"; then
    folder_path=$(folder "$name")
    [ -d "$folder_path" ] || problem "The $1 folder $folder_path is missing"
  else
    # No later run gets through: the retries end.
    notsetup "the $1 folder \"$name\" of nm.cfg is not inside this folder"
  fi
}

# The host folder for a folder name of nm.cfg (backslashes, any case).
folder() {
  rest=$(printf '%s' "$1" | tr '\\' '/' | sed 's#//*#/#g; s#^/##; s#/$##')
  path=.
  while [ -n "$rest" ]; do
    part=${rest%%/*}
    case $rest in */*) rest=${rest#*/};; *) rest=;; esac
    if [ ! -e "$path/$part" ]; then
      want=$(printf '%s' "$part" | tr 'A-Z' 'a-z')
      for cand in "$path"/* "$path"/.[!.]*; do
        name=${cand##*/}
        low=$(printf '%s' "$name" | tr 'A-Z' 'a-z')
        if [ "$low" = "$want" ]; then part=$name; break; fi
      done
    fi
    path=$path/$part
  done
  printf '%s' "$path"
}

# Numeric value of a file name's leading digits (0 without any).
number() {
  n=${1%%[!0-9]*}
  while [ "${#n}" -gt 1 ] && [ "${n#0}" != "$n" ]; do n=${n#0}; done
  printf '%s' "${n:-0}"
}

# Puts file $1 into the inbox as the next NNNNNNNN.txt, never over a file.
toinbox() {
  top=0
  for f in "$inbox"/*; do
    case ${f##*/} in
      [0-9]*.[tT][xX][tT])
        v=$(number "${f##*/}"); [ "$v" -gt "$top" ] && top=$v;;
    esac
  done
  while :; do
    top=$((top + 1))
    name=$(printf '%08d.txt' "$top")
    if ln -- "$1" "$inbox/$name" 2>/dev/null; then
      rm -f -- "$1"
      break
    fi
    [ -e "$inbox/$name" ] && continue
    # No hard links here (a FAT disk): take the name first, then move.
    if (set -C; : >"$inbox/$name") 2>/dev/null; then
      mv -f -- "$1" "$inbox/$name" || return 1
      break
    fi
    [ -e "$inbox/$name" ] || return 1
  done
  printf '%s' "$name"
}

# The unfolded value of header field $1 of mail file $2.
header() {
  awk -v want="$1" '
    { sub(/\r$/, "") }
    /^$/ { exit }
    /^[ \t]/ { if (on) { v = v " " $0 }; next }
    { if (on) exit
      n = index($0, ":")
      if (n && tolower(substr($0, 1, n - 1)) == tolower(want)) {
        on = 1; v = substr($0, n + 1) } }
    END { sub(/^[ \t]+/, "", v); gsub(/[ \t]+/, " ", v); print v }' "$2"
}

# Delivery-failure notice for mail $1 (file name $2), envelope $3 -> $4,
# refused with the server's words $5. Written as file $6, whole or not at all.
notice() {
  domain=${3#*@}
  [ -n "$domain" ] || domain=localhost
  tmp=spool/tmp/notice$$.tmp
  {
    printf 'From: "Gate Email-Fido" <MAILER-DAEMON@%s>\n' "$domain"
    printf 'To: <%s>\n' "$3"
    printf 'Subject: Undelivered mail: %s\n' "$(header Subject "$1")"
    printf 'Date: %s\n' "$(date -R)"
    printf 'Message-ID: <%s.%s.%s@%s>\n' "$(date +%s)" "$$" "$2" "$domain"
    printf 'X-Mailer: NetMail DOS for POSTRIX\n'
    printf 'Auto-Submitted: auto-replied\n\n'
    printf 'This is the NetMail DOS mail client of this point.\n\n'
    printf 'The mail server refused your mail for good, so it will not\n'
    printf 'be sent again. It has been removed from the outbox.\n\n'
    printf 'The following addresses had permanent fatal errors:\n'
    printf '    <%s>\n' "$4"
    printf '    (the server said: %s)\n\n' "$5"
    printf 'The mail was %s, written %s\n' "$2" "$(header Date "$1")"
  } | sed 's/$/\r/' >"$tmp" && mv -f -- "$tmp" "$6" || { rm -f -- "$tmp"; return 1; }
}

# True when $1 is one bare mailbox (local part @ domain, ASCII, no blank, comma, angle
# bracket or control character, no leading "-", a quoted local part allowed): msmtp reads its
# recipient words as a list and as options, so nothing else may reach it from an envelope.
mailbox() {
  atom="[A-Za-z0-9!#$%&'*+/=?^_\`{|}~-]+"
  qchar='[]!#-+.-;=?-[^-~-]'
  label='[A-Za-z0-9]([A-Za-z0-9-]*[A-Za-z0-9])?'
  [ "${#1}" -le 320 ] || return 1
  case $1 in -*) return 1 ;; esac
  printf '%s\n' "$1" | LC_ALL=C grep -Eqx \
    "($atom(\\.$atom)*|\"($qchar|\\\\$qchar|\\\\[\"\\\\])+\")@($label(\\.$label)*|\\[[A-Za-z0-9.:]+\\])"
}

# Sends mail $1 with its envelope $2.
send() {
  base=$(printf '%s' "${1##*/}" | tr 'a-z' 'A-Z')
  from=$(sed -n '2p' "$2" | tr -d '\r')
  to=$(sed -n '3p' "$2" | tr -d '\r')
  # Further recipients (copies, blind copies) follow, one a line; no blank is in an address.
  more=$(sed -n '4,$p' "$2" | tr -d '\r' | tr '\n' ' ')
  if [ -z "$to" ]; then
    why="the envelope names no recipient"
    reply=5
  elif ! mailbox "$to"; then
    why="the envelope's recipient is not one e-mail address"
    reply=5
  else
    # The deadline: twice the silent-server timeout, a second per KB to send.
    limit=$((2 * $(timeoutof msmtp.cfg) + $(wc -c <"$1") / 1024))
    # shellcheck disable=SC2086 # $more is split into its addresses, never globbed
    why=$(set -f; timeout -k 5 "$limit" msmtp -C msmtp.cfg -a "$account" \
      --set-from-header=off --set-date-header=off --set-msgid-header=off \
      -f "$from" -- "$to" $more <"$1" 2>&1 >/dev/null)
    rc=$?
    if [ "$rc" -eq 0 ]; then
      rm -f -- "$1" "$2"
      sent=$((sent + 1))
      log "Sent $base from <$from> to <$to>"
      return 0
    fi
    why=$(oneline "$why")
    if [ "$rc" -eq 124 ] || [ "$rc" -eq 137 ]; then
      why="the session took longer than its $limit seconds"
    elif [ "$rc" -eq 77 ] && ! tempauth "$why"; then
      loginrefused "sending (SMTP): $(serverwords "$why")"
      kept=$((kept + 1))
      return 1
    fi
    reply=
    case $why in
      *"not accepted by the server"*|*"did not accept the mail"*)
        case $why in *"server message: 5"*) reply=5;; *) reply=4;; esac;;
    esac
  fi
  if [ "$reply" = 5 ]; then
    if notice "$1" "$base" "$from" "$to" "$why" "${1%.*}.REF"; then
      rm -f -- "$1" "$2"
      refused=$((refused + 1))
      log "Refused $base to <$to> for good: $why;" \
        "a delivery-failure notice is in the outbox as ${base%.*}.REF"
    else
      problem "Refused $base to <$to>, but no notice could be written;" \
        "the mail stays in the outbox"
    fi
    return 0
  fi
  kept=$((kept + 1))
  problem "Not sent $base to <$to>: $why; it stays in the outbox"
  # Only a refusal of this one mail lets the next one have a try.
  [ "$reply" = 4 ]
}

sendall() {
  for mail in "$outbox"/*; do
    case ${mail##*/} in [0-9]*.[tT][xX][tT]) ;; *) continue;; esac
    stem=${mail%.*}
    wrk=
    for w in "$stem.wrk" "$stem.WRK" "$stem.Wrk"; do
      [ -f "$w" ] && { wrk=$w; break; }
    done
    if [ -z "$wrk" ]; then
      log "Skipped ${mail##*/}: it has no envelope (.WRK) file yet"
      continue
    fi
    send "$mail" "$wrk" || break
  done
}

fetch() {
  if [ -f getmail.cfg ]; then fetch_imap; else fetch_pop; fi
  spooltoinbox
}

fetch_pop() {
  limit=$((2 * $(timeoutof mpop.cfg)))
  why=$(fetchbounded "$limit" mpop -C mpop.cfg -q --received-header=off \
    --delivery=maildir,"$here/spool" --uidls-file="$here/mpop.uid" \
    "$account" 2>&1 >/dev/null)
  rc=$?
  why=$(oneline "$why")
  if [ "$rc" -eq 124 ]; then
    problem "Fetching mail failed: the session took longer than its" \
      "$limit seconds and the KB it brought"
  elif [ "$rc" -eq 77 ] && ! tempauth "$why"; then
    loginrefused "fetching (POP3): $(serverwords "$why")"
  elif [ "$rc" -ne 0 ]; then
    problem "Fetching mail failed: $why"
  fi
}

# IMAP through getmail6 (NMSETUP wrote getmail.cfg for it): each mail goes
# into SPOOL\NEW through the delivery command of getmail.cfg, as mpop's do.
# getmail's record of what it fetched (the oldmail-* file) stays in this
# folder, so nothing is fetched twice; what it fetched is deleted on the
# server or kept there as getmail.cfg says. Its run has the same deadline as
# mpop's (getmail.cfg has nmsetup's timeout as msmtp.cfg does).
fetch_imap() {
  rm -f spool/tmp/imap.*
  imaprecord
  limit=$((2 * $(timeoutof msmtp.cfg)))
  why=$(fetchbounded "$limit" getmail --getmaildir "$here" \
    --rcfile "$here/getmail.cfg" 2>&1 >/dev/null)
  rc=$?
  # getmail exits 0 when the server put the login off ("[UNAVAILABLE]"); its
  # error line tells. The rc file's name and Python's b'' go from the line.
  case $why in *"error ("*) [ "$rc" -ne 0 ] || rc=1;; esac
  why=$(oneline "$(printf '%s' "$why" |
    sed "s/^getmail\.cfg: //; s/(b'\(.*\)')/(\1)/")")
  badlogin=0
  case $why in "credential/login error"*) badlogin=1;; esac
  if [ "$rc" -eq 124 ]; then
    problem "Fetching mail failed: the session took longer than its" \
      "$limit seconds and the KB it brought"
  elif [ "$badlogin" -eq 1 ] && ! tempauth "$why"; then
    loginrefused "fetching (IMAP): ${why#credential/login error }"
  elif [ "$rc" -ne 0 ]; then
    problem "Fetching mail failed: $why"
  fi
}

# The value of getmail.cfg's line "$1 = ...".
imapsetting() {
  sed -n "s/^$1 = //p" getmail.cfg | sed -n 1p
}

# getmail writes its record of fetched mail (oldmail-SERVER-PORT-USER-FOLDER)
# only as its run ends: a run stopped at its deadline or cut off writes none,
# and the mails it delivered meanwhile would come again. Its message log,
# getmail.log, gets a line as each mail is delivered; before each run the
# mails it names that the record lacks go into the record, then the log is
# emptied. Only the message number at the start of a line is taken, never
# the sender after it (a mail's own text).
imaprecord() {
  [ -s getmail.log ] || return 0
  box=$(imapsetting mailboxes | sed 's/^("//; s/",)$//')
  imapaccount=$(imapsetting server)-$(imapsetting port)-$(imapsetting username)
  record=oldmail-$(printf '%s' "$imapaccount" | sed 's#[/\\:;<>|][/\\:;<>|]*#-#g')
  record=$record-$(printf '%s' "$box" | sed 's#[/\\:;<>|][/\\:;<>|]*#.#g')
  known=
  [ -f "$record" ] && known=$(tr '\000' ' ' <"$record" | sed 's/ .*//')
  now=$(date +%s)
  tmp=spool/tmp/record$$.tmp
  { cat "$record" 2>/dev/null
    sed -n "s#^[^ ]* [^ ]* msg *[0-9]*/[0-9]* ([0-9]* bytes) msgid \([0-9][0-9]*/[0-9][0-9]*\) from .* delivered to MDA_external command sh (b'')\(, deleted\)*\$#\1#p" getmail.log |
      while IFS= read -r id; do
        printf '%s\n' "$known" | grep -qxF -- "$id" || printf '%s\000%s\n' "$id" "$now"
      done
  } >"$tmp" && mv -f -- "$tmp" "$record" && : >getmail.log
}

# Puts the fetched mail of SPOOL\ into the inbox.
spooltoinbox() {
  for m in spool/new/* spool/cur/*; do
    [ -f "$m" ] || continue
    # A spool file with a second name is one of two things. Its other name
    # in SPOOL\TMP: the fetcher was stopped between the two steps of its own
    # delivery; the mail is whole, only that name goes. Any other: the inbox
    # file is that name, made by a run cut off before it removed the spool
    # name; the mail is delivered, whatever the inbox holds by now (it may
    # have been imported since), so it never goes in twice.
    if [ "$(stat -c %h -- "$m")" -gt 1 ]; then
      other=$(find spool/tmp -maxdepth 1 -samefile "$m" 2>/dev/null)
      if [ -z "$other" ]; then
        rm -f -- "$m"
        continue
      fi
      printf '%s\n' "$other" | while IFS= read -r o; do rm -f -- "$o"; done
    fi
    # CR LF in place first (a second time changes nothing), then into the inbox.
    tmp=spool/tmp/crlf$$.tmp
    if sed 's/\r*$/\r/' "$m" >"$tmp" && mv -f -- "$tmp" "$m" &&
      name=$(toinbox "$m"); then
      received=$((received + 1))
      log "Received $(printf '%s' "$name" | tr 'a-z' 'A-Z')"
    else
      rm -f -- "$tmp"
      problem "A fetched mail could not be put into the inbox; it waits" \
        "in SPOOL for the next run"
      break
    fi
  done
}

: >error.tmp
# SPOOL\ holds fetched mail on its way into the inbox and our files being
# written; those of a run that was cut off are of no use.
mkdir -p spool/new spool/cur spool/tmp
chmod go= spool spool/new spool/cur spool/tmp email.log 2>/dev/null
rm -f spool/tmp/notice*.tmp spool/tmp/crlf*.tmp
log "Session started (${NM_LINK:-local network})"
if [ ! -f nm.cfg ]; then
  notsetup "nm.cfg is missing"
  log "Session ended with errors: nothing sent or fetched"
  exit 0
fi
mailfolder inbox 80 80
inbox=$folder_path
mailfolder outbox 160 127
outbox=$folder_path

if [ "$failed" -eq 1 ]; then
  :
elif [ ! -f msmtp.cfg ]; then
  notsetup "sending has no settings (msmtp.cfg)"
elif ! command -v msmtp >/dev/null 2>&1; then
  notsetup "msmtp is not installed (Debian package msmtp), nothing is sent"
else
  sendall
fi
if [ -d "$inbox" ] && [ "$stop" -eq 0 ]; then
  if [ -f getmail.cfg ]; then
    if command -v getmail >/dev/null 2>&1; then
      fetch
    else
      notsetup "getmail is not installed (Debian package getmail6), nothing is fetched"
    fi
  elif [ ! -f mpop.cfg ]; then
    notsetup "fetching has no settings (mpop.cfg)"
  elif ! command -v mpop >/dev/null 2>&1; then
    notsetup "mpop is not installed (Debian package mpop), nothing is fetched"
  else
    fetch
  fi
fi

summary="sent $sent, refused $refused, kept $kept, received $received"
if [ "$failed" -eq 0 ]; then
  rm -f error.tmp
  log "Session ended: $summary"
elif [ "$stop" -eq 1 ]; then
  log "Session ended at once: the server refused the login; $summary"
else
  log "Session ended with errors: $summary; POSTRIX will try again"
fi
exit 0
