# Sourced by the scripts: puts the Node that set-up brought into .cache/node first on PATH, when there is one
# (stock Debian 12 carries Node 18; the interface's tools need 20.19 or later).
_vk_node_bin="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)/.cache/node/bin"
if [ -x "$_vk_node_bin/node" ]; then
  case ":$PATH:" in *":$_vk_node_bin:"*) ;; *) export PATH="$_vk_node_bin:$PATH" ;; esac
fi
unset _vk_node_bin
