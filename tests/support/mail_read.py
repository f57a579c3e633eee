# The mails of a Maildir as JSON, as a reader's mail program decodes them:
# python3 mail_read.py MAILDIR
import email
import email.policy
import json
import os
import sys

new = os.path.join(sys.argv[1], "new")
out = []
for name in sorted(os.listdir(new)) if os.path.isdir(new) else []:
    with open(os.path.join(new, name), "rb") as f:
        raw = f.read()
    m = email.message_from_bytes(raw, policy=email.policy.default)
    out.append({
        "headers": {k: str(v) for k, v in m.items()},
        "to": [a.addr_spec for a in m["To"].addresses] if m["To"] else [],
        "to_names": [a.display_name for a in m["To"].addresses] if m["To"] else [],
        "cc": [a.addr_spec for a in m["Cc"].addresses] if m["Cc"] else [],
        "from": str(m["From"]),
        "subject": str(m["Subject"]),
        "charset": m.get_content_charset(),
        "type": m.get_content_type(),
        "body": m.get_content(),
        "rcpt": m.get("X-RcptTo", ""),
        "mailfrom": m.get("X-MailFrom", ""),
    })
json.dump(out, sys.stdout)
