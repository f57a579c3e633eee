# A program whose standard input is read at a pace (python3 slow_stdin.py
# BYTES_PER_SECOND PROGRAM ARGS...): PROGRAM runs with a pipe for its input,
# fed at that pace, and its own output; an SFTP server behind it reads a
# put as slowly as a throttled FTP server does.
import os
import subprocess
import sys
import time

rate = int(sys.argv[1])
child = subprocess.Popen(sys.argv[2:], stdin=subprocess.PIPE)
block = max(1, rate // 20)
start = time.monotonic()
fed = 0
src = sys.stdin.buffer.raw
while True:
    data = src.read(block)
    if not data:
        break
    child.stdin.write(data)
    child.stdin.flush()
    fed += len(data)
    ahead = fed / rate - (time.monotonic() - start)
    if ahead > 0:
        time.sleep(ahead)
child.stdin.close()
sys.exit(child.wait())
