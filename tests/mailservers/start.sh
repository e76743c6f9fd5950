#!/usr/bin/env bash
# start.sh DIR: starts the tests' mail servers on 127.0.0.1 with every file under DIR.
#   SMTP (smtpd.py, aiosmtpd): STARTTLS on BASE+25, implicit TLS on BASE+465; AUTH required.
#   POP3 and IMAP (dovecot): BASE+110 / BASE+143 (STLS/STARTTLS offered), implicit TLS on
#   BASE+995 / BASE+993; plaintext logins allowed.
#   OAuth2: every server takes XOAUTH2 and OAUTHBEARER with the test user's bearer token;
#   dovecot asks oauthd.py (BASE+80) about it.
# BASE is MAILSERVERS_PORT_BASE (default 25000). One user, MAILSERVERS_USER (default postrix);
# its password (MAILSERVERS_PASS or random) and token (MAILSERVERS_OAUTH_TOKEN or random) are
# kept in DIR/secret and DIR/oauth-token, so a restart of DIR keeps them. When every port
# answers, DIR/env holds NAME=VALUE lines for the tests (ports, user, password, token, paths,
# logs, pids). stop.sh DIR stops exactly what this started. The Debian packages come from
# scripts/install-packages.
set -euo pipefail

fail() { echo "start.sh: $*" >&2; exit 1; }
[ $# -eq 1 ] || { echo "usage: start.sh DIR" >&2; exit 2; }
HERE=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd -P)
mkdir -p "$1"
DIR=$(cd "$1" && pwd -P)
# DIR goes into dovecot's configuration unquoted.
[[ "$DIR" =~ ^[A-Za-z0-9._/+-]+$ ]] || fail "DIR must be a plain path ([A-Za-z0-9._/+-]): $DIR"

HOST=127.0.0.1
BASE=${MAILSERVERS_PORT_BASE:-25000}
[[ "$BASE" =~ ^[0-9]+$ ]] && ((BASE >= 1000 && BASE <= 64000)) || fail "MAILSERVERS_PORT_BASE: 1000 to 64000"
declare -A PORT=([SMTP]=$((BASE + 25)) [SMTPS]=$((BASE + 465)) [POP3]=$((BASE + 110))
  [POP3S]=$((BASE + 995)) [IMAP]=$((BASE + 143)) [IMAPS]=$((BASE + 993)) [OAUTH]=$((BASE + 80)))
MAIL_USER=${MAILSERVERS_USER:-postrix}
[[ "$MAIL_USER" =~ ^[a-z][a-z0-9._-]*$ ]] || fail "MAILSERVERS_USER must be a plain lower-case name"
PY=/usr/bin/python3  # Debian's, which has aiosmtpd
DOVECOT=/usr/sbin/dovecot
[ -x "$DOVECOT" ] || fail "dovecot is not installed (scripts/install-packages)"
"$PY" -c 'import aiosmtpd' 2>/dev/null || fail "python3-aiosmtpd is not installed (scripts/install-packages)"
command -v openssl >/dev/null || fail "openssl is not installed (scripts/install-packages)"

exec 9>"$DIR/.lock"
flock -w 120 9 || fail "another start.sh or stop.sh works on $DIR"
export MAILSERVERS_LOCKED=$DIR

# answers PORT [GREETING]: something accepts on PORT (and its first line starts GREETING).
answers() {
  local line=""
  { exec 3<>"/dev/tcp/$HOST/$1"; } 2>/dev/null || return 1
  [ -z "${2:-}" ] || IFS= read -r -t 3 line <&3 || true
  exec 3<&- 3>&-
  [[ "$line" == "${2:-}"* ]]
}
all_answer() {
  answers "${PORT[SMTP]}" 220 && answers "${PORT[POP3]}" +OK && answers "${PORT[IMAP]}" "* OK" &&
    answers "${PORT[SMTPS]}" && answers "${PORT[POP3S]}" && answers "${PORT[IMAPS]}" &&
    answers "${PORT[OAUTH]}"
}
# alive PID: the process exists and is not a zombie; ours PID: and its command line names DIR/.
alive() {
  local st
  [ -n "${1:-}" ] && { read -r st <"/proc/$1/stat"; } 2>/dev/null || return 1
  st=${st##*) }
  [ "${st%% *}" != Z ]
}
ours() { alive "${1:-}" && tr '\0' ' ' <"/proc/$1/cmdline" 2>/dev/null | grep -qF -- "$DIR/"; }
recorded() { sed -n "s/^$1=//p" "$DIR/pids" 2>/dev/null | tail -n 1; }

if [ -f "$DIR/env" ] && ours "$(recorded DOVECOT_PID)" && ours "$(recorded SMTPD_PID)" &&
  ours "$(recorded OAUTHD_PID)" && all_answer; then
  echo "start.sh: already running in $DIR"
  exit 0
fi
[ ! -f "$DIR/pids" ] && [ ! -f "$DIR/env" ] || bash "$HERE/stop.sh" "$DIR" >/dev/null
for p in "${PORT[@]}"; do
  ! answers "$p" || fail "port $HOST:$p is taken by another program; choose MAILSERVERS_PORT_BASE"
done

# As root, dovecot's master runs as root and mail is read as nobody, chrooted into DIR/mail
# (so DIR's parents need no permissions); as anyone else, all of it runs as that user.
if [ "$(id -u)" -eq 0 ]; then
  MAIL_UID=$(id -u nobody) MAIL_GID=$(id -g nobody) AS_ROOT=1
else
  MAIL_UID=$(id -u) MAIL_GID=$(id -g) AS_ROOT=
fi

umask 077
MAILDIR=$DIR/mail/$MAIL_USER/Maildir
mkdir -p "$DIR"/{tls,smtpd,oauth,dovecot/run,dovecot/state} "$MAILDIR"/{new,cur,tmp}
chmod 755 "$DIR/mail" "$DIR/mail/$MAIL_USER" "$DIR/dovecot/run"
chown -R "$MAIL_UID:$MAIL_GID" "$DIR/mail/$MAIL_USER"

if [ ! -s "$DIR/tls/cert.pem" ] || [ ! -s "$DIR/tls/key.pem" ]; then
  openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -days 3650 \
    -subj /CN=localhost -addext subjectAltName=DNS:localhost,IP:127.0.0.1 \
    -keyout "$DIR/tls/key.pem" -out "$DIR/tls/cert.pem" >/dev/null 2>&1 || fail "openssl failed"
fi
chmod 644 "$DIR/tls/cert.pem"

random_text() { head -c 96 /dev/urandom | base64 | tr -dc 'A-Za-z0-9' | head -c "$1"; }
MAIL_PASS=${MAILSERVERS_PASS:-$(cat "$DIR/secret" 2>/dev/null || random_text 16)}
[[ "$MAIL_PASS" =~ ^[!-~]+$ && "$MAIL_PASS" != *:* ]] || fail "the password must be printable ASCII without blanks or ':'"
printf '%s\n' "$MAIL_PASS" >"$DIR/secret"
MAIL_OAUTH_TOKEN=${MAILSERVERS_OAUTH_TOKEN:-$(cat "$DIR/oauth-token" 2>/dev/null || echo "test.$(random_text 64)")}
[[ "$MAIL_OAUTH_TOKEN" =~ ^[A-Za-z0-9._+/-]+=*$ ]] && ((${#MAIL_OAUTH_TOKEN} <= 4096)) ||
  fail "the token must be up to 4096 characters of [A-Za-z0-9._+/-], then any '='"
printf '%s\n' "$MAIL_OAUTH_TOKEN" >"$DIR/oauth-token"

# The servers keep only digests: a salted SHA-512 of the password (dovecot's {SSHA512}) and
# the SHA-256 of the token.
MAIL_PASS=$MAIL_PASS "$PY" -c '
import base64, hashlib, os, sys
salt = os.urandom(16)
digest = hashlib.sha512(os.environ["MAIL_PASS"].encode() + salt).digest()
print("%s:{SSHA512}%s" % (sys.argv[1], base64.b64encode(digest + salt).decode()))' "$MAIL_USER" >"$DIR/users"
printf '%s:%s\n' "$MAIL_USER" "$(printf '%s' "$MAIL_OAUTH_TOKEN" | sha256sum | cut -d' ' -f1)" >"$DIR/oauth/tokens"
chmod 644 "$DIR/users" "$DIR/oauth/tokens"

if [ -n "$AS_ROOT" ]; then
  identity="valid_chroot_dirs = $DIR/mail
userdb {
  driver = static
  args = uid=$MAIL_UID gid=$MAIL_GID home=$DIR/mail/./%n
}
service auth {
  user = root
}"
  login_chroot=
else
  identity="default_login_user = $(id -un)
default_internal_user = $(id -un)
default_internal_group = $(id -gn)
userdb {
  driver = static
  args = home=$DIR/mail/%n
}
service anvil {
  chroot =
}"
  login_chroot="chroot ="
fi
dh=
[ ! -s /usr/share/dovecot/dh.pem ] || dh="ssl_dh = </usr/share/dovecot/dh.pem"
cat >"$DIR/dovecot/dovecot.conf" <<EOF
# The tests' POP3 and IMAP server; everything under $DIR.
instance_name = postrix-tests-$(printf '%s' "$DIR" | cksum | cut -d' ' -f1)
base_dir = $DIR/dovecot/run
state_dir = $DIR/dovecot/state
log_path = $DIR/dovecot/dovecot.log
protocols = pop3 imap
listen = $HOST
shutdown_clients = yes
ssl = yes
ssl_cert = <$DIR/tls/cert.pem
ssl_key = <$DIR/tls/key.pem
$dh
disable_plaintext_auth = no
auth_mechanisms = plain login xoauth2 oauthbearer
auth_failure_delay = 0
mail_location = maildir:~/Maildir
pop3_uidl_format = %08Xu%08Xv
passdb {
  driver = passwd-file
  mechanisms = plain login
  args = scheme=SSHA512 username_format=%n $DIR/users
}
passdb {
  driver = oauth2
  mechanisms = xoauth2 oauthbearer
  args = $DIR/dovecot/oauth2.conf.ext
}
$identity
service pop3-login {
  $login_chroot
  inet_listener pop3 {
    port = ${PORT[POP3]}
  }
  inet_listener pop3s {
    port = ${PORT[POP3S]}
    ssl = yes
  }
}
service imap-login {
  $login_chroot
  inet_listener imap {
    port = ${PORT[IMAP]}
  }
  inet_listener imaps {
    port = ${PORT[IMAPS]}
    ssl = yes
  }
}
EOF
cat >"$DIR/dovecot/oauth2.conf.ext" <<EOF
introspection_mode = post
introspection_url = http://$HOST:${PORT[OAUTH]}/introspect
username_attribute = username
username_format = %Ln
active_attribute = active
active_value = true
timeout_msecs = 10000
EOF
chmod 644 "$DIR/dovecot/dovecot.conf" "$DIR/dovecot/oauth2.conf.ext"
rm -f "$DIR/dovecot/run/master.pid"

# Each server in a session of its own, so a test's process group kill does not reach it.
: >"$DIR/pids"
chmod 644 "$DIR/pids"
start() {
  local name=$1 log=$2
  shift 2
  MAILSERVERS_DEBUG=${MAILSERVERS_DEBUG:-} setsid "$@" </dev/null >>"$log" 2>&1 9>&- &
  echo "$name=$!" >>"$DIR/pids"
}
start DOVECOT_PID "$DIR/dovecot/stderr.log" "$DOVECOT" -F -c "$DIR/dovecot/dovecot.conf"
start SMTPD_PID "$DIR/smtpd/stderr.log" "$PY" "$HERE/smtpd.py" "$DIR/" "${PORT[SMTP]}" "${PORT[SMTPS]}" \
  "$MAIL_USER" "$MAILDIR" "$MAIL_UID" "$MAIL_GID"
start OAUTHD_PID "$DIR/oauth/stderr.log" "$PY" "$HERE/oauthd.py" "$DIR/" "${PORT[OAUTH]}" "$MAIL_UID" "$MAIL_GID"

# Every server's command line names DIR/, which is how stop.sh knows them.
up=
for _ in $(seq 400); do  # 20 s at most
  for name in DOVECOT_PID SMTPD_PID OAUTHD_PID; do
    alive "$(recorded $name)" && continue
    echo "start.sh: ${name%_PID} ended during start-up" >&2
    for f in "$DIR"/dovecot/{stderr,dovecot}.log "$DIR"/smtpd/{stderr,smtpd}.log "$DIR"/oauth/{stderr,oauthd}.log; do
      [ ! -s "$f" ] || { echo "--- $f" >&2; tail -n 15 "$f" >&2; }
    done
    bash "$HERE/stop.sh" "$DIR" >&2 || true
    exit 1
  done
  if all_answer; then up=1; break; fi
  sleep 0.05
done
[ -n "$up" ] || { bash "$HERE/stop.sh" "$DIR" >&2 || true; fail "the servers did not answer within 20 s"; }

cat >"$DIR/env.tmp" <<EOF
MAILSERVERS_DIR=$DIR
SMTP_HOST=$HOST
SMTP_PORT=${PORT[SMTP]}
SMTPS_PORT=${PORT[SMTPS]}
POP3_HOST=$HOST
POP3_PORT=${PORT[POP3]}
POP3S_PORT=${PORT[POP3S]}
IMAP_HOST=$HOST
IMAP_PORT=${PORT[IMAP]}
IMAPS_PORT=${PORT[IMAPS]}
MAIL_USER=$MAIL_USER
MAIL_PASS=$MAIL_PASS
MAIL_ADDRESS=$MAIL_USER@localhost
MAIL_MAILDIR=$MAILDIR
MAIL_CA_FILE=$DIR/tls/cert.pem
SMTPD_LOG=$DIR/smtpd/smtpd.log
DOVECOT_LOG=$DIR/dovecot/dovecot.log
DOVECOT_PID=$(recorded DOVECOT_PID)
SMTPD_PID=$(recorded SMTPD_PID)
MAIL_OAUTH_TOKEN=$MAIL_OAUTH_TOKEN
OAUTH_HOST=$HOST
OAUTH_PORT=${PORT[OAUTH]}
OAUTH_INTROSPECT_URL=http://$HOST:${PORT[OAUTH]}/introspect
OAUTHD_LOG=$DIR/oauth/oauthd.log
OAUTHD_PID=$(recorded OAUTHD_PID)
EOF
mv -f "$DIR/env.tmp" "$DIR/env"
echo "start.sh: up in $DIR (SMTP ${PORT[SMTP]}, POP3 ${PORT[POP3]}, IMAP ${PORT[IMAP]}, OAuth2 ${PORT[OAUTH]})"
