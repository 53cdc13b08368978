"""A folder's sound list as a CSV file for spreadsheets: name, path relative to the folder,
format and size, one sound a row."""

import csv
import io
import os
from urllib.parse import quote

HEADER = ["名称", "相对路径", "格式", "大小（字节）"]
# A spreadsheet takes a cell that begins with one of these for a formula (and runs it).
FORMULA_STARTS = ("=", "+", "-", "@", "\t", "\r")
FALLBACK_FILE_NAME = "sounds.csv"


def _cell(value):
    text = str(value)
    return "'" + text if text.startswith(FORMULA_STARTS) else text


def matches(item, needle):
    """Whether the sound's name holds the search text, as the page filters its list."""
    return not needle or needle in item["name"].lower()


def csv_bytes(files):
    """The CSV for the listing's files, UTF-8 with a byte order mark (so that spreadsheets
    read the names as UTF-8), lines ended by CR LF; quoting as RFC 4180."""
    out = io.StringIO()
    writer = csv.writer(out, lineterminator="\r\n")
    writer.writerow(HEADER)
    for item in files:
        writer.writerow([_cell(item["name"]), _cell(item["relative"]), _cell(item["format"]),
                         item["size"]])
    return ("\ufeff" + out.getvalue()).encode("utf-8")


def file_name(folder):
    """The suggested name of the export of folder: "<folder's name> 音效列表.csv"."""
    base = os.path.basename(folder.rstrip("/")) or "音效库"
    base = "".join(" " if ord(c) < 32 or c in '/\\"' or 0x7f <= ord(c) < 0xa0 else c for c in base)
    return base.strip(" .") + " 音效列表.csv" if base.strip(" .") else "音效列表.csv"


def content_disposition(name):
    """An attachment with name, as RFC 6266: an ASCII fallback and the UTF-8 name."""
    return "attachment; filename=\"%s\"; filename*=UTF-8''%s" % (FALLBACK_FILE_NAME, quote(name, safe=""))
