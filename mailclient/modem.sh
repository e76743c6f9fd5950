#!/bin/sh
# A copy saved with CR LF line ends (as the POSTRIX editor saves) runs too.
if [ -z "${NM_NOCR-}" ] && grep -q "$(printf '\r')" "$0"; then #
  NM_NOCR=1 exec /bin/sh -c "$(tr -d '\r' <"$0")" "$0" "$@"; fi #
# NetMail DOS for POSTRIX: one mail session over a dial-up line.
#
# On this platform the system brings a dial-up link up and down (pppd,
# NetworkManager, wvdial), not NetMail DOS: CHATSCR.CFG and PPPDRC.CFG are
# only notes. Once the link is up, the transfer is the same as over the
# local network, so this file runs _LOCAL.BAT. To dial from here, put the
# system's command before that line, for example:
#   pon provider          (Debian package ppp; /etc/ppp/peers/provider)
#   nmcli connection up "My dial-up"
# and the one that hangs up after it (poff provider). A failed dial-up
# should leave error.tmp, so that POSTRIX tries again:
#   pon provider || { echo "No dial-up link" >error.tmp; exit 0; }

# NM_NOCR is emptied so that _LOCAL.BAT, saved with CR LF too, does its own check.
NM_NOCR= NM_LINK=dial-up exec /bin/sh ./_local.bat "$@"
