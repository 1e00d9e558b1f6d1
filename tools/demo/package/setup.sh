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
# nothing. ZENTRAVO_DEMO_PACE sets the pause between progress steps (seconds, default 0.25)
# so that the progress page can be watched. ZENTRAVO_DEMO_ARGV, when set, names a file that
# receives the command line as the package got it, each argument followed by a zero byte, so
# that a test can see which switches the installer passed.
set -u

version=@VERSION@
pace=${ZENTRAVO_DEMO_PACE:-0.25}

say() { printf '%s\n' "$*"; }
trail() {
  [ -n "${ZENTRAVO_DEMO_TRAIL:-}" ] || return 0
  printf '%s %s\n' "$(date '+%Y-%m-%d %H:%M:%S')" "$*" >>"$ZENTRAVO_DEMO_TRAIL" 2>/dev/null || true
}
fail() {
  trail "package failed: $1"
  say "Error=$1"
  exit 1
}

args=("$@")
[ -z "${ZENTRAVO_DEMO_ARGV:-}" ] || printf '%s\0' "$@" >"$ZENTRAVO_DEMO_ARGV" 2>/dev/null || true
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
