#!/bin/bash
# The Zentravo demo package: the silent installer that the online installer downloads and
# runs. It installs the demo product (Zentravo.exe) and its uninstaller (uninst.ep) into the
# folder named by "/D=", and reports every step on standard output in the installer's
# console line protocol, one "Key=value" line each.
#
# Command line, as the online installer builds it:
#
#   /S -console=show -version=1.0.0 -adminact=B -authorizationact=B -dsc=B -ssc=B
#      [extra switches] [-instdir="FOLDER"] [/D=FOLDER]
#
# "/D=" stands last and takes the rest of the line, blanks included. Only silent
# installation (/S) exists; the demo product has no shortcuts, so -dsc and -ssc change
# nothing.
#
# The demo's settings file, zentravo-demo/settings in the user's config folder
# ($XDG_CONFIG_HOME, else ~/.config), holds "name=value" lines; the installer hands the
# programs it starts only the part of its environment a desktop program needs, so settings
# come from there. The package reads:
#   pace   the pause between progress steps (seconds, default 0.25), so that the progress
#          page can be watched
#   argv   a file that receives the command line as the package got it, each argument
#          followed by a zero byte, so that a test can see which switches the installer passed
#   trail  a file where the package, the product and the uninstaller note what they did
set -u

version=@VERSION@

# setting NAME: the value of NAME in the demo's settings file, empty when it has none.
setting() {
  local file="${XDG_CONFIG_HOME:-${HOME:-}/.config}/zentravo-demo/settings" line
  [ -r "$file" ] || return 0
  while IFS= read -r line || [ -n "$line" ]; do
    if [ "${line%%=*}" = "$1" ]; then
      printf '%s' "${line#*=}"
      return 0
    fi
  done <"$file"
}

pace=$(setting pace)
pace=${pace:-0.25}
trail_file=$(setting trail)
argv_file=$(setting argv)

say() { printf '%s\n' "$*"; }
trail() {
  [ -n "$trail_file" ] || return 0
  printf '%s %s\n' "$(date '+%Y-%m-%d %H:%M:%S')" "$*" >>"$trail_file" 2>/dev/null || true
}
fail() {
  trail "package failed: $1"
  say "Error=$1"
  exit 1
}

args=("$@")
[ -z "$argv_file" ] || printf '%s\0' "$@" >"$argv_file" 2>/dev/null || true
silent=false
folder=""
instdir=""
for ((i = 0; i < ${#args[@]}; i++)); do
  case "${args[i]}" in
    /S) silent=true ;;
    -instdir=*) instdir=${args[i]#-instdir=} ;;
    /D=*)
      folder="${args[*]:i}"
      folder=${folder#/D=}
      break
      ;;
  esac
done
[ -n "$folder" ] || folder=$instdir

if ! $silent; then
  echo "Zentravo $version demo package: silent installation only; run with /S /D=FOLDER" >&2
  exit 2
fi

say "Encode=UTF8"
say "InstallVersion=$version"
say "Progress=0.05"
[ -n "$folder" ] || fail "未指定安装目录"
case "$folder" in
  /*) ;;
  *) fail "安装目录必须是绝对路径: $folder" ;;
esac
mkdir -p -- "$folder" 2>/dev/null || fail "无法创建安装目录: $folder"
sleep "$pace"
say "Progress=0.15"

# write_file NAME MODE: the file's content comes on standard input; it replaces an older
# copy in one step, so a product that runs meanwhile never sees half a file.
write_file() {
  cat >"$folder/.$1.part" && chmod "$2" "$folder/.$1.part" && mv -f -- "$folder/.$1.part" "$folder/$1"
}

@PAYLOAD@

step=0
for name in "${payload_names[@]}"; do
  "payload_$step" | write_file "$name" "${payload_modes[step]}" || fail "无法写入文件: $folder/$name"
  step=$((step + 1))
  say "Progress=0.$((15 + 50 * step / ${#payload_names[@]}))"
  sleep "$pace"
done
printf '%s\n' "${payload_names[@]}" run.log >"$folder/.zentravo-files" || fail "无法写入文件: $folder/.zentravo-files"

# The rest of the bar: what a real product's package spends registering components.
for p in 0.70 0.80 0.90 0.95; do
  say "Progress=$p"
  sleep "$pace"
done

say "InstPath=$folder"
say "ExePath=$folder/Zentravo.exe"
say "UninstEp=$folder/uninst.ep"
# Start the product when the user presses the finish button, and open no web page (a start
# address of five characters or fewer is never opened).
say "StartupStyle=UserStartup"
say "StartUrl="
say "Progress=1"
trail "package installed Zentravo $version into $folder"
say "State=Success"
exit 0
