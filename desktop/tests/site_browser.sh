#!/bin/bash
# The browser of a session that signs in to the stand-in without a person: the site's sign-in page is confirmed for
# one demo account and the varkolin://auth link it answers with is opened through the desktop's handler of
# varkolin: links (the client registers itself as that handler at start).
#
#   site_browser.sh --install CA ACCOUNT LOG   makes this script the session's browser for http(s) links, in
#                                              $XDG_DATA_HOME and $XDG_CONFIG_HOME
#   site_browser.sh CA ACCOUNT LOG URL         what the desktop runs for a link: signs in as ACCOUNT (a user id)
#
# LOG gets each URL opened and the link answered (its code left out); CA is the stand-in's test authority.
set -u
readonly WAIT_SITE=10  # seconds for the site's answer

if [ "${1:-}" = --install ]; then
  ca=$2 account=$3 log=$4
  apps=$XDG_DATA_HOME/applications
  mkdir -p "$apps" "$XDG_CONFIG_HOME"
  cat >"$apps/vk-test-browser.desktop" <<EOF
[Desktop Entry]
Type=Application
Name=Test browser
Exec=$(realpath "$0") $ca $account $log %u
MimeType=x-scheme-handler/https;x-scheme-handler/http;
EOF
  printf '[Default Applications]\nx-scheme-handler/https=vk-test-browser.desktop\nx-scheme-handler/http=vk-test-browser.desktop\n' \
    >"$XDG_CONFIG_HOME/mimeapps.list"
  exit 0
fi

ca=$1 account=$2 log=$3 url=$4
echo "$url" >>"$log"
query=${url#*\?}
challenge=$(sed -n 's/.*\(^\|&\)challenge=\([^&]*\).*/\2/p' <<<"$query")
state=$(sed -n 's/.*\(^\|&\)state=\([^&]*\).*/\2/p' <<<"$query")
link=$(curl -s --max-time $WAIT_SITE --cacert "$ca" -o /dev/null -w '%{redirect_url}' \
  --data-urlencode "challenge=$challenge" --data-urlencode "state=$state" --data-urlencode "userId=$account" \
  "${url%%\?*}")
echo "$link" | sed 's/code=[^&]*/code=…/' >>"$log"
exec gio open "$link"
