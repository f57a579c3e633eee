# A relay that requires STARTTLS and then a login (aiosmtpd):
# python3 smtp_auth.py HOST PORT USER PASS MAILDIR CERT KEY
import signal
import ssl
import sys
import threading

from aiosmtpd.controller import Controller
from aiosmtpd.handlers import Mailbox
from aiosmtpd.smtp import AuthResult, LoginPassword

h, p, u, pw, md, cert, key = sys.argv[1], int(sys.argv[2]), sys.argv[3].encode(), sys.argv[4].encode(), \
    sys.argv[5], sys.argv[6], sys.argv[7]


def auth(server, session, envelope, mechanism, d):
    ok = isinstance(d, LoginPassword) and d.login == u and d.password == pw
    print("AUTH", mechanism, "ok" if ok else "refused", flush=True)
    return AuthResult(success=ok, handled=False)


ctx = ssl.create_default_context(ssl.Purpose.CLIENT_AUTH)
ctx.load_cert_chain(cert, key)
c = Controller(Mailbox(md), hostname=h, port=p, authenticator=auth, auth_required=True,
               auth_require_tls=True, tls_context=ctx, require_starttls=True)
c.start()
print("READY", flush=True)
ev = threading.Event()
signal.signal(signal.SIGTERM, lambda *a: ev.set())
ev.wait()
c.stop()
