# Real servers on loopback for the tests (bash; source it). X_start DIR prints
# "PORT PID" once the server listens; ts_stop PID ends it and its children.
PY=/usr/bin/python3          # Debian's, has aiosmtpd

ts_free_port() { $PY -c 'import socket;s=socket.socket();s.bind(("127.0.0.1",0));print(s.getsockname()[1])'; }
ts_wait_port() {             # HOST PORT [TRIES*50ms]: 0 once a TCP connect succeeds
  local i; for ((i = 0; i < ${3:-200}; i++)); do
    (exec 3<>"/dev/tcp/$1/$2") 2>/dev/null && return 0; sleep 0.05; done; return 1; }
ts_said() {                  # NAME PID PORT LOG...: why a server did not listen, on stderr
  local n=$1 p=$2 port=$3 f; shift 3
  if ts_alive "$p"; then echo "$n (process $p) did not listen on 127.0.0.1:$port within 10 s" >&2
  else echo "$n (process $p) ended before listening on 127.0.0.1:$port" >&2; fi
  for f in "$@"; do [ -s "$f" ] && { echo "--- $f:" >&2; tail -n 40 "$f" >&2; }; done; return 0; }
ts_alive() { local s; s=$(ps -o stat= -p "$1" 2>/dev/null) && [[ $s != Z* ]]; }
ts_stop() {                  # PID: TERM its children + itself, wait <=5 s, then KILL
  local p=$1 i; [ -n "$p" ] || return 0
  kill -TERM $(pgrep -P "$p") "$p" 2>/dev/null
  for ((i = 0; i < 100; i++)); do ts_alive "$p" || return 0; sleep 0.05; done
  kill -KILL $(pgrep -P "$p") "$p" 2>/dev/null; return 0; }
ts_watch() {                 # PID: stop the server once the test program ($DZ_TEST_PID) is gone
  [ -n "$DZ_TEST_PID" ] || return 0
  ( while kill -0 "$DZ_TEST_PID" 2>/dev/null && ts_alive "$1"; do sleep 1; done; ts_stop "$1" ) \
    </dev/null >/dev/null 2>&1 &
  disown; }
ts_cert() {                  # DIR -> DIR/cert.pem DIR/key.pem (self-signed, SAN 127.0.0.1+localhost)
  openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj /CN=127.0.0.1 \
    -addext subjectAltName=IP:127.0.0.1,DNS:localhost -keyout "$1/key.pem" -out "$1/cert.pem" 2>/dev/null; }

# FTP: proftpd, virtual user tester/secret (uid 2121, not in /etc/passwd), chroot DIR/root
ftp_start() {                # DIR [plain|explicit|implicit] [PORT]; password $FTP_PASSWORD or secret
  local d=$1 mode=${2:-plain} port pid; port=${3:-$(ts_free_port)}
  chmod 755 "$d"; mkdir -p "$d/root" && chown 2121:2121 "$d/root"  # uid 2121 must get in
  echo "tester:$(openssl passwd -6 "${FTP_PASSWORD:-secret}"):2121:2121::$d/root:/bin/false" >"$d/ftpd.passwd"
  echo "testers:x:2121:" >"$d/ftpd.group"; chmod 600 "$d/ftpd.passwd" "$d/ftpd.group"
  cat >"$d/proftpd.conf" <<EOF
ServerName "test"
ServerType standalone
SocketBindTight on
DefaultAddress 127.0.0.1
Port $port
UseIPv6 off
User nobody
Group nogroup
PidFile $d/proftpd.pid
ScoreboardFile $d/proftpd.scoreboard
DelayTable $d/proftpd.delay
SystemLog $d/proftpd.log
TransferLog $d/xfer.log
WtmpLog off
UseLastlog off
UseReverseDNS off
AuthOrder mod_auth_file.c
AuthUserFile $d/ftpd.passwd
AuthGroupFile $d/ftpd.group
RequireValidShell off
DefaultRoot ~
PassivePorts 30000 30999
AllowOverwrite on
Umask 022
TimeoutIdle 60
EOF
  if [ "$mode" != plain ]; then
    ts_cert "$d"
    cat >>"$d/proftpd.conf" <<EOF
ModulePath /usr/lib/proftpd
LoadModule mod_tls.c
TLSEngine on
TLSLog $d/tls.log
TLSProtocol TLSv1.2 TLSv1.3
TLSRSACertificateFile $d/cert.pem
TLSRSACertificateKeyFile $d/key.pem
TLSVerifyClient off
TLSRequired on
TLSOptions NoSessionReuseRequired$([ "$mode" = implicit ] && echo ' UseImplicitSSL')
EOF
  fi
  [ -f "$d/extra.conf" ] && cat "$d/extra.conf" >>"$d/proftpd.conf"
  setsid /usr/sbin/proftpd -n -c "$d/proftpd.conf" </dev/null >"$d/stderr.log" 2>&1 & pid=$!
  ts_wait_port 127.0.0.1 "$port" || { ts_said proftpd "$pid" "$port" "$d/stderr.log" "$d/proftpd.log" "$d/tls.log"
                                      ts_stop $pid; return 1; }
  ts_watch $pid
  echo "$port $pid"; }

# SFTP: OpenSSH sshd, login root with key DIR/client_key (no system user touched), no chroot;
# $SFTP_RATE (bytes/s): the SFTP server reads what it gets at that pace (tests/support/slow_stdin.py)
sftp_start() {               # DIR [internal-sftp options, e.g. "-P rename,posix-rename -l INFO"]
  local d=$1 port pid sftp=internal-sftp; port=$(ts_free_port)
  [ -n "${SFTP_RATE:-}" ] &&
    sftp="$PY $(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)/slow_stdin.py $SFTP_RATE /usr/lib/openssh/sftp-server"
  mkdir -p /run/sshd "$d/root"          # sshd needs /run/sshd
  ssh-keygen -q -t ed25519 -N '' -f "$d/hostkey"
  ssh-keygen -q -t ed25519 -N '' -f "$d/client_key"
  cp "$d/client_key.pub" "$d/authorized_keys"
  cat >"$d/sshd_config" <<EOF
ListenAddress 127.0.0.1
Port $port
HostKey $d/hostkey
PidFile $d/sshd.pid
AuthorizedKeysFile $d/authorized_keys
StrictModes no
UsePAM no
PermitRootLogin prohibit-password
PasswordAuthentication yes
KbdInteractiveAuthentication no
Subsystem sftp internal-sftp
ForceCommand $sftp -d $d/root${2:+ $2}
MaxStartups 100
LogLevel VERBOSE
EOF
  setsid /usr/sbin/sshd -D -e -f "$d/sshd_config" </dev/null >"$d/sshd.log" 2>&1 & pid=$!
  ts_wait_port 127.0.0.1 "$port" || { cat "$d/sshd.log" >&2; ts_stop $pid; return 1; }
  ts_watch $pid
  echo "$port $pid"; }


# FTP answers proftpd cannot give: tests/support/fake_ftp.py on DIR/root
# (MODE silent: no final reply after a STOR; full-once: the first STOR 452;
# silent-list: no answer to a listing; the others in fake_ftp.py)
fakeftp_start() {            # DIR MODE
  local d=$1 pid port i; mkdir -p "$d/root"
  setsid $PY -u "$(dirname "${BASH_SOURCE[0]}")/fake_ftp.py" "$d/root" "$2" \
    </dev/null >"$d/fake.out" 2>"$d/fake.err" & pid=$!
  for ((i = 0; i < 200; i++)); do
    port=$(head -1 "$d/fake.out" 2>/dev/null); [ -n "$port" ] && break; sleep 0.05; done
  [ -n "$port" ] || { cat "$d/fake.err" >&2; ts_stop $pid; return 1; }
  ts_watch $pid
  echo "$port $pid"; }

# HTTP: python http.server on DIR/www, port chosen by the kernel (no race)
http_start() {               # DIR [PROTOCOL, e.g. HTTP/1.1; the module's default is HTTP/1.0]
  local d=$1 pid port i proto=(); mkdir -p "$d/www"
  [ -n "$2" ] && proto=(--protocol "$2")
  setsid $PY -u -m http.server --bind 127.0.0.1 --directory "$d/www" "${proto[@]}" 0 \
    </dev/null >"$d/http.log" 2>&1 & pid=$!
  for ((i = 0; i < 200; i++)); do
    port=$(sed -n 's/^Serving HTTP on .* port \([0-9]*\) .*/\1/p' "$d/http.log")
    [ -n "$port" ] && break; sleep 0.05; done
  [ -n "$port" ] || { cat "$d/http.log" >&2; ts_stop $pid; return 1; }
  ts_watch $pid
  echo "$port $pid"; }

# SMTP: aiosmtpd, messages -> DIR/Maildir/new/*, dialog log DIR/smtp.log.
# starttls requires STARTTLS, smtps is TLS from the first byte (certificate
# DIR/cert.pem); auth USER PASS requires STARTTLS and then a login.
smtp_start() {               # DIR [plain|starttls|smtps|auth USER PASS]
  local d=$1 mode=${2:-plain} port pid tls=(); port=$(ts_free_port)
  case $mode in
    starttls) ts_cert "$d"; tls=(--tlscert "$d/cert.pem" --tlskey "$d/key.pem") ;;
    smtps)    ts_cert "$d"; tls=(--smtpscert "$d/cert.pem" --smtpskey "$d/key.pem") ;;
    auth)     ts_cert "$d" ;;
  esac
  if [ "$mode" = auth ]; then
    setsid $PY -u "$(dirname "${BASH_SOURCE[0]}")/smtp_auth.py" 127.0.0.1 "$port" "$3" "$4" \
      "$d/Maildir" "$d/cert.pem" "$d/key.pem" </dev/null >"$d/smtp.log" 2>&1 & pid=$!
  else
    setsid $PY -u -m aiosmtpd -n -l "127.0.0.1:$port" -c aiosmtpd.handlers.Mailbox "${tls[@]}" \
      "$d/Maildir" </dev/null >"$d/smtp.log" 2>&1 & pid=$!
  fi
  ts_wait_port 127.0.0.1 "$port" || { cat "$d/smtp.log" >&2; ts_stop $pid; return 1; }
  ts_watch $pid
  echo "$port $pid"; }
