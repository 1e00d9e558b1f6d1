#!/usr/bin/env bash
# The downloaders against nginx on 127.0.0.1 serving a 1 GiB file, each figure measured side
# by side with a peer program in the same run:
#   single_vs_curl                 CCurlDownloader / curl -o, unthrottled (throughput ratio)
#   single_with_md5_vs_curl        the same, with the digest check of a digest-carrying address
#   segmented_vs_single_throttled  CMTCurlDownloader / CCurlDownloader, nginx limit_rate per connection
#   segmented_vs_aria2c            CMTCurlDownloader / aria2c -x2 -s2, same throttle
#   segmented_with_md5_vs_aria2c   the same with the digest check: a digest-carrying address
#                                  against aria2c --checksum=md5=...
#   verified_vs_limit              the verified single stream's time / the larger of the
#                                  unverified one's and GetFileMd5's on the file (the digest
#                                  is taken as the bytes come: near 1 when it keeps up)
#   md5_vs_md5sum                  GetFileMd5 / md5sum on the file, page cache warm
#   peak_rss_mib                   peak resident memory of zentravo-download over its 1 GiB runs
# The unthrottled transfers and the digests take a second or two each, so one run is at the
# mercy of whatever else the machine does: each is run BENCH_REPEAT times, contenders
# alternating, and the best time counts. The throttled transfers run once: at 20 MB/s per
# connection they take long enough (about 50 s and 25 s) that fixed costs and noise weigh little.
# Environment: ZENTRAVO_BUILD_DIR (default build), BENCH_SIZE_MIB (default 1024),
# BENCH_LIMIT_RATE (default 20m), BENCH_REPEAT (default 5).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${ZENTRAVO_BUILD_DIR:-$root/build}
size_mib=${BENCH_SIZE_MIB:-1024}
limit=${BENCH_LIMIT_RATE:-20m}
repeat=${BENCH_REPEAT:-5}

for tool in nginx curl aria2c md5sum python3; do
  command -v "$tool" >/dev/null || [ -x "/usr/sbin/$tool" ] || { echo "download.sh: $tool is missing" >&2; exit 1; }
done
NGINX=$(command -v nginx || echo /usr/sbin/nginx)
TIME=/usr/bin/time
[ -x "$TIME" ] || { echo "download.sh: /usr/bin/time is missing" >&2; exit 1; }

if [ ! -x "$build/zentravo-download" ]; then
  cmake -S "$root" -B "$build" -G Ninja >/dev/null
  cmake --build "$build" -j2 --target zentravo-download >/dev/null
fi
tool="$build/zentravo-download"

work=$(mktemp -d "${TMPDIR:-/tmp}/zentravo-bench.XXXXXX")
nginx_pid=""
cleanup() {
  if [ -n "$nginx_pid" ]; then
    kill "$nginx_pid" 2>/dev/null || true
    wait "$nginx_pid" 2>/dev/null || true
  fi
  rm -rf "$work"
}
trap cleanup EXIT

# The package: random bytes, served under /<md5>/ (digest-carrying) and /v1/ (no digest).
mkdir -p "$work/www/v1" "$work/out" "$work/logs"
head -c "$((size_mib * 1048576))" /dev/urandom > "$work/www/v1/pkg.bin"
digest=$(md5sum "$work/www/v1/pkg.bin" | cut -d' ' -f1)
mkdir -p "$work/www/$digest"
ln "$work/www/v1/pkg.bin" "$work/www/$digest/pkg.bin"

free_port() { python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])'; }
fast_port=$(free_port)
slow_port=$(free_port)
user_line=""
[ "$(id -u)" = 0 ] && user_line="user $(id -un);"
cat > "$work/nginx.conf" <<CONF
$user_line
daemon off;
worker_processes 2;
pid $work/nginx.pid;
error_log $work/logs/error.log warn;
events { worker_connections 64; }
http {
  access_log off;
  sendfile on;
  tcp_nopush on;
  client_body_temp_path $work/logs/body;
  proxy_temp_path $work/logs/proxy;
  fastcgi_temp_path $work/logs/fastcgi;
  uwsgi_temp_path $work/logs/uwsgi;
  scgi_temp_path $work/logs/scgi;
  server { listen 127.0.0.1:$fast_port; root $work/www; }
  server { listen 127.0.0.1:$slow_port; root $work/www; limit_rate $limit; }
}
CONF
"$NGINX" -p "$work" -c "$work/nginx.conf" &
nginx_pid=$!
for _ in $(seq 50); do
  curl -sf -o /dev/null "http://127.0.0.1:$fast_port/v1/pkg.bin" -r 0-0 && break
  sleep 0.1
done

now() { date +%s.%N; }
ratio() { python3 -c "import sys; print('%.3f' % (float(sys.argv[1]) / float(sys.argv[2])))" "$1" "$2"; }
# run_ours <type> <url>: elapsed seconds of one download by zentravo-download.
run_ours() {
  rm -f "$work/out/"*
  local start end kib
  start=$(now)
  "$TIME" -f %M -o "$work/rss" "$tool" --quiet --type "$1" "$2" "$work/out/pkg.bin" >"$work/logs/ours.out" 2>/dev/null \
    || { echo "download.sh: zentravo-download failed:" >&2; cat "$work/logs/ours.out" >&2; exit 1; }
  end=$(now)
  kib=$(tail -1 "$work/rss")
  echo "$kib" >> "$work/rss.all"
  [ "$(stat -c %s "$work/out/pkg.bin")" = "$((size_mib * 1048576))" ] || { echo "download.sh: wrong size" >&2; exit 1; }
  python3 -c "import sys; print(float(sys.argv[1]) - float(sys.argv[2]))" "$end" "$start"
}
elapsed() {  # elapsed <command...>
  local start end
  start=$(now)
  "$@" >/dev/null 2>&1
  end=$(now)
  python3 -c "import sys; print(float(sys.argv[1]) - float(sys.argv[2]))" "$end" "$start"
}

fast="http://127.0.0.1:$fast_port"
slow="http://127.0.0.1:$slow_port"
cat "$work/www/v1/pkg.bin" >/dev/null   # warm the page cache for every contender alike

best() { python3 -c "import sys; print(min(float(x) for x in sys.argv[1:]))" "$@"; }
curl_times=(); single_times=(); single_md5_times=()
for _ in $(seq "$repeat"); do
  curl_times+=("$(rm -f "$work/out/"*; elapsed curl -sf -o "$work/out/pkg.bin" "$fast/v1/pkg.bin")")
  single_times+=("$(run_ours 1 "$fast/v1/pkg.bin")")
  single_md5_times+=("$(run_ours 1 "$fast/$digest/pkg.bin")")
done
t_curl=$(best "${curl_times[@]}")
t_single=$(best "${single_times[@]}")
t_single_md5=$(best "${single_md5_times[@]}")
echo "RESULT single_vs_curl $(ratio "$t_curl" "$t_single")"
echo "RESULT single_with_md5_vs_curl $(ratio "$t_curl" "$t_single_md5")"

t_single_slow=$(run_ours 1 "$slow/v1/pkg.bin")
t_mt_slow=$(run_ours 3 "$slow/v1/pkg.bin")
t_aria=$(rm -f "$work/out/"*; elapsed aria2c -q -x2 -s2 --allow-overwrite=true -d "$work/out" -o pkg.bin "$slow/v1/pkg.bin")
echo "RESULT segmented_vs_single_throttled $(ratio "$t_single_slow" "$t_mt_slow")"
echo "RESULT segmented_vs_aria2c $(ratio "$t_aria" "$t_mt_slow")"
t_mt_md5_slow=$(run_ours 3 "$slow/$digest/pkg.bin")
t_aria_md5=$(rm -f "$work/out/"*; elapsed aria2c -q -x2 -s2 --allow-overwrite=true --checksum=md5="$digest" \
  -d "$work/out" -o pkg.bin "$slow/v1/pkg.bin")
echo "RESULT segmented_with_md5_vs_aria2c $(ratio "$t_aria_md5" "$t_mt_md5_slow")"
rm -f "$work/out/"*

md5sum "$work/www/v1/pkg.bin" >/dev/null
md5sum_times=(); ours_md5_times=()
for _ in $(seq "$repeat"); do
  md5sum_times+=("$(elapsed md5sum "$work/www/v1/pkg.bin")")
  ours_md5_times+=("$(elapsed "$tool" --md5 "$work/www/v1/pkg.bin")")
done
t_md5sum=$(best "${md5sum_times[@]}")
t_ours_md5=$(best "${ours_md5_times[@]}")
[ "$("$tool" --md5 "$work/www/v1/pkg.bin" | cut -d' ' -f1)" = "$digest" ] || { echo "download.sh: digest differs" >&2; exit 1; }
echo "RESULT md5_vs_md5sum $(ratio "$t_md5sum" "$t_ours_md5")"
limit_time=$(python3 -c "import sys; print(max(float(sys.argv[1]), float(sys.argv[2])))" "$t_single" "$t_ours_md5")
echo "RESULT verified_vs_limit $(ratio "$t_single_md5" "$limit_time")"
peak_kib=$(sort -n "$work/rss.all" | tail -1)
echo "RESULT peak_rss_mib $(python3 -c "import sys; print('%.1f' % (int(sys.argv[1]) / 1024))" "$peak_kib")"
echo "# seconds: curl $t_curl single $t_single single+md5 $t_single_md5 | throttled $limit: single $t_single_slow segmented $t_mt_slow aria2c $t_aria segmented+md5 $t_mt_md5_slow aria2c+md5 $t_aria_md5 | md5sum $t_md5sum GetFileMd5 $t_ours_md5" >&2
