"""Reads a message with Python's email package (policy.default), as a mail
reader would, and writes what it found into a folder:

  summary     lines "Name<TAB>value": "type", "boundary", "text-type",
              "charset", "format", "text-cte", then per attachment
              "part<TAB>content type<TAB>charset<TAB>file name", and every defect of the
              message or a part header as "defect<TAB>where<TAB>defect"
  text        the text part's decoded content, UTF-8, its line ends LF
  partN       the bytes of attachment N (from 1)
  partN.text  for a text attachment, its content decoded by its charset, UTF-8
"""
import os
import sys
from email import policy
from email.parser import BytesParser


def header_defects(part, where):
    found = []
    for defect in part.defects:
        found.append((where, repr(defect)))
    for name in part.keys():
        for defect in part[name].defects:
            found.append((f"{where} {name}", repr(defect)))
    return found


def describe(data, folder):
    message = BytesParser(policy=policy.default).parsebytes(data)
    lines = [("type", message.get_content_type()),
             ("boundary", message.get_boundary() or "")]
    defects = header_defects(message, "message")
    text = message.get_body(preferencelist=("plain",)) if message.is_multipart() else message
    if text is not None:
        lines += [("text-type", text.get_content_type()),
                  ("charset", text.get_param("charset") or ""),
                  ("format", text.get_param("format") or ""),
                  ("text-cte", text.get("Content-Transfer-Encoding", ""))]
        with open(os.path.join(folder, "text"), "wb") as out:
            out.write(text.get_content().replace("\r\n", "\n").encode("utf-8"))
    count = 0
    for part in message.walk():
        if part is message or part is text:
            continue
        defects += header_defects(part, f"part{count + 1}")
        if part.is_multipart():
            continue
        count += 1
        charset = part.get_param("charset") or ""
        lines.append(("part", f"{part.get_content_type()}\t{charset}\t{part.get_filename()}"))
        with open(os.path.join(folder, f"part{count}"), "wb") as out:
            out.write(part.get_payload(decode=True) or b"")
        if part.get_content_maintype() == "text":
            with open(os.path.join(folder, f"part{count}.text"), "wb") as out:
                out.write(part.get_content().encode("utf-8"))
    lines += [("defect", f"{where}\t{defect}") for where, defect in defects]
    with open(os.path.join(folder, "summary"), "wb") as out:
        out.write("".join(f"{name}\t{value}\n" for name, value in lines).encode("utf-8"))


if __name__ == "__main__":
    with open(sys.argv[1], "rb") as source:
        describe(source.read(), sys.argv[2])
