# A private cupsd for the end-to-end test, sourced by it: configuration,
# spool, logs and ServerBin in a folder of its own, listening only on
# 127.0.0.1 at a free port and on a Unix socket there. It is stopped by its
# own process id; a cupsd of the system is never touched.
#
# start_private_cupsd DIR BACKEND  starts it (as root) with BACKEND installed
#                                 as ServerBin/backend/cutmon; sets
#                                 CUPS_SERVER (the socket), CUPSD_PID, CUPSD_DIR
# stop_private_cupsd               stops it and waits for it
# job_state ID                     the job's job-state (3 pending ... 9
#                                  completed) and job-state-reasons, as the
#                                  scheduler reports them over IPP

free_port() {
  local p
  for p in $(shuf -i 20000-60000 -n 50); do
    if ! (exec 3<>"/dev/tcp/127.0.0.1/$p") 2>/dev/null; then
      echo "$p"
      return 0
    fi
  done
  return 1
}

start_private_cupsd() {
  local dir=$1 backend=$2 port d
  CUPSD_DIR=$dir
  mkdir -p "$dir"/{conf/ppd,conf/ssl,serverbin/backend,spool/tmp,cache,state/certs,log}
  # The backend runs as lp: every folder on its way must let lp through.
  chmod 755 "$dir" "$dir/conf" "$dir/serverbin"
  install -o root -g root -m 0755 "$backend" "$dir/serverbin/backend/cutmon"
  chown root:root "$dir/serverbin/backend"
  chmod 0755 "$dir/serverbin/backend"
  # The rest of ServerBin (daemon/cups-exec above all) is the system's.
  for d in /usr/lib/cups/*; do
    [ "$(basename "$d")" = backend ] && continue
    [ -e "$dir/serverbin/$(basename "$d")" ] || ln -s "$d" "$dir/serverbin/$(basename "$d")"
  done
  chown root:lp "$dir/spool" "$dir/spool/tmp" "$dir/cache" "$dir/state"
  chmod 0710 "$dir/spool"
  chmod 1770 "$dir/spool/tmp"
  chmod 0770 "$dir/cache" "$dir/state"
  port=$(free_port)
  CUPSD_PORT=$port
  cat > "$dir/conf/cupsd.conf" <<CONF
Listen 127.0.0.1:$port
Listen $dir/cups.sock
LogLevel debug
MaxLogSize 0
Browsing Off
WebInterface No
DefaultAuthType None
JobRetryInterval 1
PreserveJobHistory Yes
<Location />
  Order allow,deny
  Allow all
</Location>
<Policy default>
  <Limit All>
    Order deny,allow
  </Limit>
</Policy>
CONF
  cat > "$dir/conf/cups-files.conf" <<CONF
ServerRoot $dir/conf
ServerBin $dir/serverbin
DataDir /usr/share/cups
RequestRoot $dir/spool
TempDir $dir/spool/tmp
CacheDir $dir/cache
StateDir $dir/state
AccessLog $dir/log/access_log
ErrorLog $dir/log/error_log
PageLog $dir/log/page_log
User lp
Group lp
SystemGroup root
Printcap $dir/printcap
ServerKeychain $dir/conf/ssl
CONF
  cupsd -f -c "$dir/conf/cupsd.conf" -s "$dir/conf/cups-files.conf" \
    >"$dir/log/cupsd.out" 2>&1 &
  CUPSD_PID=$!
  export CUPS_SERVER="$dir/cups.sock"
  local i
  for i in $(seq 1 100); do
    if lpstat -r 2>/dev/null | grep -q "is running"; then
      return 0
    fi
    if ! kill -0 "$CUPSD_PID" 2>/dev/null; then break; fi
    sleep 0.1
  done
  echo "the private cupsd did not start:" >&2
  cat "$dir/log/cupsd.out" "$dir/log/error_log" >&2 2>/dev/null || true
  return 1
}

stop_private_cupsd() {
  if [ -n "${CUPSD_PID:-}" ] && kill -0 "$CUPSD_PID" 2>/dev/null; then
    kill -TERM "$CUPSD_PID"
    wait "$CUPSD_PID" 2>/dev/null || true
  fi
  CUPSD_PID=
}

# IPP's attribute encoding: tag, name length, name, value length, value.
ipp_attr_hex() {
  local tag=$1 name=$2 value=$3
  printf '%s%04x%s%04x%s' "$tag" "${#name}" "$(printf '%s' "$name" | xxd -p | tr -d '\n')" \
    "${#value}" "$(printf '%s' "$value" | xxd -p | tr -d '\n')"
}

job_state() {
  local id=$1 uri req hex key rest state reasons len val
  uri="ipp://127.0.0.1:$CUPSD_PORT/jobs/$id"
  # Get-Job-Attributes (0x0009), version 2.0, request id 1.
  req="0200000900000001""01"
  req+=$(ipp_attr_hex 47 attributes-charset utf-8)
  req+=$(ipp_attr_hex 48 attributes-natural-language en)
  req+=$(ipp_attr_hex 45 job-uri "$uri")
  req+=$(ipp_attr_hex 44 requested-attributes job-state)
  req+=$(ipp_attr_hex 44 "" job-state-reasons)
  req+="03"
  hex=$(printf '%s' "$req" | xxd -r -p | curl -s --max-time 10 -H 'Content-Type: application/ipp' \
    --data-binary @- "http://127.0.0.1:$CUPSD_PORT/jobs/$id" | xxd -p | tr -d '\n')
  key=$(printf 'job-state' | xxd -p)
  rest=${hex#*"${key}0004"}
  [ "$rest" = "$hex" ] && { echo "unknown"; return 1; }
  state=$((16#${rest:0:8}))
  reasons=
  key=$(printf 'job-state-reasons' | xxd -p)
  rest=${hex#*"$key"}
  while [ "$rest" != "$hex" ] && [ -n "$rest" ]; do
    len=$((16#${rest:0:4}))
    val=$(printf '%s' "${rest:4:$((len * 2))}" | xxd -r -p)
    reasons+=" $val"
    rest=${rest:$((4 + len * 2))}
    # A further value: the same tag with an empty name.
    [ "${rest:0:6}" = "440000" ] || break
    rest=${rest:6}
  done
  echo "$state$reasons"
}
