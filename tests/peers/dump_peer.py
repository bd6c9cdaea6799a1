#!/usr/bin/python3
"""Dumps a table through dbfread (an independent DBF reader) in the CSV form of `table dump`.

Usage: dump_peer.py FILE.dbf
dbfread gives live and deleted records separately, so the live records come first (in record
order), then the deleted ones (in record order). Bytes pass through unchanged (latin-1 both ways).
"""
import datetime
import decimal
import sys

import dbfread


def cell(text):
    if any(c in text for c in ',"\r\n'):
        return '"' + text.replace('"', '""') + '"'
    return text


def form(field, value):
    if value is None:
        return "?" if field.type == "L" else ""
    t = field.type
    if t == "L":
        return "T" if value else "F"
    if t in "NF":
        if isinstance(value, float) or field.decimal_count:
            return "%.*f" % (field.decimal_count, value)
        return str(value)
    if t == "D":
        return value.strftime("%Y%m%d")
    if t == "B":
        return str(int(value)) if float(value).is_integer() and abs(value) < 1e16 else repr(value)
    if t == "Y":
        return "%.4f" % decimal.Decimal(value)
    if t == "T":
        text = value.strftime("%Y-%m-%d %H:%M:%S")
        if value.microsecond:
            text += ".%03d" % (value.microsecond // 1000)
        return text
    if isinstance(value, bytes):
        return value.decode("latin-1")
    return str(value)


def main():
    table = dbfread.DBF(sys.argv[1], encoding="latin-1", load=True, char_decode_errors="strict")
    fields = [f for f in table.fields if f.type != "0"]  # the hidden _NullFlags column
    lines = ["deleted," + ",".join(cell(f.name.lower()) for f in fields)]
    for flag, records in (("", table.records), ("*", table.deleted)):
        for record in records:
            lines.append(flag + "," + ",".join(cell(form(f, record[f.name])) for f in fields))
    sys.stdout.buffer.write(("\n".join(lines) + "\n").encode("latin-1"))


if __name__ == "__main__":
    main()
