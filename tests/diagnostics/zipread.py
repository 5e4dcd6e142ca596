#!/usr/bin/env python3
"""Outside reader of diagnostics archives for the tests (Python's zipfile).

  zipread.py list ARCHIVE           one line per entry: name, encrypted 0/1,
                                    compression method, size
  zipread.py headers ARCHIVE        one line per entry: every central directory
                                    field but the offset
  zipread.py extract ARCHIVE PW DIR  decrypts every entry into DIR; exit 1 with
                                    the reason on stderr when any entry fails
  zipread.py stored ARCHIVE         one line per entry: name, the entry's
                                    stored (encrypted) bytes in hex
"""
import os
import struct
import sys
import zipfile


def main(argv):
    if len(argv) == 3 and argv[1] == "list":
        with zipfile.ZipFile(argv[2]) as archive:
            for info in archive.infolist():
                print("%s\t%d\t%d\t%d" % (info.filename, info.flag_bits & 1,
                                          info.compress_type, info.file_size))
        return 0
    if len(argv) == 3 and argv[1] == "headers":
        with zipfile.ZipFile(argv[2]) as archive:
            for i in archive.infolist():
                print(i.filename, i.flag_bits, i.compress_type, i.create_system,
                      i.create_version, i.extract_version, i.external_attr,
                      i.internal_attr, i.date_time, i.CRC, i.compress_size,
                      i.file_size, i.extra.hex(), i.comment.hex(), sep="\t")
        return 0
    if len(argv) == 3 and argv[1] == "stored":
        with open(argv[2], "rb") as raw, zipfile.ZipFile(argv[2]) as archive:
            for info in archive.infolist():
                raw.seek(info.header_offset)
                local = raw.read(30)
                name_length, extra_length = struct.unpack("<HH", local[26:30])
                raw.seek(info.header_offset + 30 + name_length + extra_length)
                print("%s\t%s" % (info.filename, raw.read(info.compress_size).hex()))
        return 0
    if len(argv) == 5 and argv[1] == "extract":
        password = argv[3].encode()
        with zipfile.ZipFile(argv[2]) as archive:
            for info in archive.infolist():
                target = os.path.join(argv[4], info.filename)
                if info.is_dir():
                    os.makedirs(target, exist_ok=True)
                    continue
                try:
                    data = archive.read(info, pwd=password)
                except Exception as error:  # wrong password, bad data, CRC
                    print("%s: %s" % (info.filename, error), file=sys.stderr)
                    return 1
                os.makedirs(os.path.dirname(target), exist_ok=True)
                with open(target, "wb") as out:
                    out.write(data)
        return 0
    print(__doc__, file=sys.stderr)
    return 2


if __name__ == "__main__":
    sys.exit(main(sys.argv))
