# A small FTP server on loopback for the answers a real one cannot be made
# to give (python3 fake_ftp.py ROOT MODE). It prints "PORT" once it listens.
# MODE: "silent" takes a STOR's whole file and never sends its final reply
# (an empty file is answered);
# "full-once" refuses the first STOR with 452 (no room), then takes them;
# "hold" reads one byte of a STOR's data and no more, and never closes the
# data connection (its system takes what fits in its buffers; an empty file
# is answered); "slow-read" gives its data connections large buffers and
# leaves a STOR's data unread for 6 s after its first block;
# "read-then-stop" gives its data connections small buffers, reads a block
# (an empty file is answered),
# leaves the rest unread for 3 s, reads a few blocks more, then never reads
# again and never closes the data connection;
# "refuse-mid-put" writes a STOR's first block (an empty file is answered),
# then says 452 (no room) on the
# control connection, never reads the data again and never closes it.
# "short-retr" announces a RETR's whole size in its 150 reply, sends half
# of the file, closes the data connection and says 226 (a server that lost
# the end of a file); other modes send the whole file.
# "silent-list" takes the login and every command but a listing (LIST, NLST,
# MLSD), which it never answers: a server that fell silent after the login.
# "silent-CMD" (CMD one of USER, PASS, PWD, CWD, TYPE, EPSV, RETR, STOR, RNFR,
# RNTO, in any case) never answers that command, and "silent-greet" never
# greets: a server that fell silent at that step.
# A listing names the files of ROOT (in every mode but silent-list).
# Every command it got goes to ROOT/../commands.log, one a line.
import os
import socket
import sys
import threading
import time

root, mode = sys.argv[1], sys.argv[2]
silent = (mode[len("silent-"):].upper(),) if mode.startswith("silent-") else ()
if silent == ("LIST",):
    silent = ("LIST", "NLST", "MLSD")
journal = open(os.path.join(os.path.dirname(os.path.abspath(root)), "commands.log"), "a", buffering=1)
refusals = {"count": 0}
held = []


def path_of(arg):
    name = arg.lstrip("/")
    return os.path.join(root, name)


def session(c):
    f = c.makefile("rb")
    say = lambda line: c.sendall((line + "\r\n").encode())
    if silent != ("GREET",):
        say("220 fake")
    pasv = None
    rnfr = None
    while True:
        line = f.readline()
        if not line:
            return
        line = line.decode("utf-8", "replace").rstrip("\r\n")
        journal.write(line + "\n")
        cmd, _, arg = line.partition(" ")
        cmd = cmd.upper()
        if cmd in silent:
            continue  # never answered
        if cmd == "USER":
            say("331 password")
        elif cmd == "PASS":
            say("230 in")
        elif cmd == "PWD":
            say('257 "/"')
        elif cmd in ("CWD", "TYPE", "NOOP"):
            say("250 ok" if cmd == "CWD" else "200 ok")
        elif cmd in ("EPSV", "PASV"):
            pasv = socket.socket()
            if mode == "slow-read":
                # Set before the connection comes: its window scale is
                # chosen then.
                pasv.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, 4 * 1024 * 1024)
            elif mode == "read-then-stop":
                pasv.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, 32 * 1024)
            pasv.bind(("127.0.0.1", 0))
            pasv.listen(1)
            p = pasv.getsockname()[1]
            if cmd == "EPSV":
                say("229 Entering Extended Passive Mode (|||%d|)" % p)
            else:
                say("227 Entering Passive Mode (127,0,0,1,%d,%d)" % (p // 256, p % 256))
        elif cmd in ("LIST", "NLST") and pasv:
            say("150 Here comes the listing")
            d, _ = pasv.accept()
            lines = []
            for name in sorted(os.listdir(root)):
                full = os.path.join(root, name)
                if not os.path.isfile(full):
                    continue
                if cmd == "NLST":
                    lines.append(name)
                else:
                    lines.append("-rw-r--r--    1 ftp      ftp      %10d Jan 01  2024 %s"
                                 % (os.path.getsize(full), name))
            d.sendall("".join(l + "\r\n" for l in lines).encode())
            d.close()
            pasv.close()
            pasv = None
            say("226 done")
        elif cmd == "SIZE":
            try:
                say("213 %d" % os.path.getsize(path_of(arg)))
            except OSError:
                say("550 no such file")
        elif cmd == "RETR":
            try:
                with open(path_of(arg), "rb") as src:
                    data = src.read()
            except OSError:
                say("550 no such file")
                continue
            say("150 Opening BINARY mode data connection for %s (%d bytes)" % (arg, len(data)))
            d, _ = pasv.accept()
            d.sendall(data[: len(data) // 2] if mode == "short-retr" else data)
            d.close()
            pasv.close()
            say("226 done")
        elif cmd == "STOR":
            if mode == "full-once" and refusals["count"] == 0:
                refusals["count"] += 1
                if pasv:
                    pasv.close()
                say("452 Insufficient storage space")
                continue
            say("150 go")
            d, _ = pasv.accept()
            if mode == "hold":
                if d.recv(1):
                    held.append(d)  # never read further, never closed
                    continue
                d.close()  # an empty file is answered
                pasv.close()
                say("226 done")
                continue
            if mode == "read-then-stop":
                if not d.recv(16384):
                    d.close()  # an empty file is answered
                    pasv.close()
                    say("226 done")
                    continue
                time.sleep(3)  # its window shuts
                for _ in range(4):
                    d.recv(16384)  # it opens again
                held.append(d)  # and stays shut
                continue
            if mode == "refuse-mid-put":
                with open(path_of(arg), "wb") as out:
                    first = d.recv(16384)
                    out.write(first)
                if not first:
                    d.close()  # an empty file is answered
                    pasv.close()
                    say("226 done")
                    continue
                say("452 Transfer aborted. No space left on device")
                held.append(d)
                continue
            with open(path_of(arg), "wb") as out:
                if mode == "slow-read":
                    first = d.recv(65536)
                    if first:
                        time.sleep(6)  # what its system took waits unread
                    out.write(first)
                while True:
                    b = d.recv(65536)
                    if not b:
                        break
                    out.write(b)
            d.close()
            pasv.close()
            if mode == "silent" and os.path.getsize(path_of(arg)) > 0:
                journal.write("whole\n")
                continue  # the final reply never comes
            say("226 done")
        elif cmd == "DELE":
            try:
                os.remove(path_of(arg))
                say("250 deleted")
            except OSError:
                say("550 no such file")
        elif cmd == "RNFR":
            rnfr = path_of(arg)
            say("350 go on" if os.path.exists(rnfr) else "550 no such file")
        elif cmd == "RNTO":
            os.replace(rnfr, path_of(arg))
            say("250 renamed")
        elif cmd == "QUIT":
            say("221 bye")
            return
        else:
            say("502 not here")


s = socket.socket()
s.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
s.bind(("127.0.0.1", 0))
s.listen(8)
print(s.getsockname()[1], flush=True)
while True:
    c, _ = s.accept()
    threading.Thread(target=session, args=(c,), daemon=True).start()
