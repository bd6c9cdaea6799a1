#!/usr/bin/python3
"""Writes small tables with python3-dbf (an independent DBF writer) for the engine's peer tests.

Usage: make_tables.py OUTDIR
Creates fp_all.dbf (FoxPro 2.x with memo), vfp_all.dbf (Visual FoxPro with memo and the binary
types) and plain.dbf (no memo), each with deleted records, blank dates and logicals, negative
and zero numbers, empty and long memos, CR LF inside a memo and code-page bytes above 127.
"""
import datetime
import os
import sys

import dbf

ROWS = [
    ("ALPHA", 12, 3.5, 1.25, True, datetime.date(2024, 1, 31), "hello memo"),
    ("lead", -3, -0.25, 0, False, None, ""),
    ('Bé,ta "q"', 0, 0, -1.5, None, datetime.date(1999, 12, 31), "line1\r\nline2"),
    ("", 99999, -9999.99, 0, True, None, "x" * 5000),
    ("Ünïcödé", -12345, 123456.78, 3.141, False, datetime.date(2000, 2, 29), "accents éàü, \"q\""),
]
DELETED = {1, 3}  # 0-based rows marked deleted


def build(path, spec, dbf_type, extra=None, memo=True):
    table = dbf.Table(path, spec, dbf_type=dbf_type, codepage="cp1252")
    table.open(dbf.READ_WRITE)
    for i, row in enumerate(ROWS):
        values = list(row)
        if not memo:
            values = values[:-1]
        if extra:
            values += extra[i]
        table.append(tuple(values))
    for i, record in enumerate(table):
        if i in DELETED:
            dbf.delete(record)
    table.close()


def main():
    out = sys.argv[1]
    base = "name C(12); qty N(6,0); price N(10,2); ratio F(10,3); ok L; born D"
    build(os.path.join(out, "fp_all.dbf"), base + "; note M", "fp")
    vfp_extra = [
        (-2, 1.5, 12.5, datetime.datetime(2024, 1, 31, 13, 45, 30)),
        (0, 0.0, 0, None),
        (2147483646, -2.25, -7.1234, datetime.datetime(1999, 12, 31, 23, 59, 59)),
        (-2147483647, 1e20, 0.0001, None),
        (40000, 0.1, 12345678.9012, datetime.datetime(2000, 2, 29, 0, 0, 1)),
    ]
    build(os.path.join(out, "vfp_all.dbf"), base + "; note M; cnt I; dbl B; cur Y; ts T", "vfp",
          vfp_extra)
    build(os.path.join(out, "plain.dbf"), base, "db3", memo=False)


if __name__ == "__main__":
    main()
