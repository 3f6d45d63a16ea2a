#!/usr/bin/env python3
"""Writes the seed corpora under fuzz/corpus/.

    fuzz/make_seeds.py [PAGES]

PAGES, when given, is a directory of pages saved from the stand-in sites
(kestrune-sites --port-base 48900): s0_*.html, s1_*.html, s2_*.html (source 2
pages as the site sends them, UTF-8) and update.html; they seed the page
targets. Everything else is made here.
"""
import io
import os
import pathlib
import struct
import sys
import tarfile
import zipfile
import zlib

HERE = pathlib.Path(__file__).resolve().parent
CORPUS = HERE / "corpus"
# The roots the fuzz targets use; pages saved from another port base are moved to them.
PORTS = {b"127.0.0.1:48900": b"127.0.0.1:47801", b"127.0.0.1:48901": b"127.0.0.1:47802",
         b"127.0.0.1:48902": b"127.0.0.1:47803", b"127.0.0.1:48903": b"127.0.0.1:47804",
         b"127.0.0.1:48904": b"127.0.0.1:47805"}
MAX_PAGE = 8192


def gbk(text):
    return text.encode("gbk")


def piece(data):
    """A piece FuzzedDataProvider::ConsumeRandomLengthString gives back whole."""
    return data.replace(b"\\", b"\\\\") + b"\\x"


def write(target, name, data):
    folder = CORPUS / target
    folder.mkdir(parents=True, exist_ok=True)
    (folder / name).write_bytes(data)


def pages(directory):
    out = {}
    for path in sorted(pathlib.Path(directory).glob("*.html")):
        data = path.read_bytes()
        if path.name.startswith("s2_"):
            data = data.decode("utf-8").encode("gbk")
        for old, new in PORTS.items():
            data = data.replace(old, new)
        out[path.stem] = data[:MAX_PAGE]
    return out


def rar4(entries):
    """A RAR 4 archive of stored entries: (name bytes, data, unicode flag)."""
    def block(kind, flags, body, extra=b""):
        head = struct.pack("<BHH", kind, flags, 7 + len(body)) + body
        return struct.pack("<H", zlib.crc32(head) & 0xFFFF) + head + extra
    out = b"Rar!\x1a\x07\x00" + block(0x73, 0, b"\x00" * 6)
    for name, data, unicode in entries:
        body = struct.pack("<IIBIIBBHI", len(data), len(data), 2, zlib.crc32(data), 0x5A000000, 20, 0x30,
                           len(name), 0x20) + name
        out += block(0x74, 0x8000 | (0x200 if unicode else 0), body, data)
    return out + block(0x7B, 0x4000, b"")


def vint(n):
    """A RAR 5 number: seven bits a byte, low first, the top bit on all but the last."""
    out = bytearray()
    while True:
        out.append((n & 0x7F) | (0x80 if n > 0x7F else 0))
        n >>= 7
        if not n:
            return bytes(out)


def rar5(entries):
    """A RAR 5 archive of stored entries: (UTF-8 name, data, link kind, link target)."""
    def header(kind, fields, extra=b"", data=None):
        flags = (1 if extra else 0) | (2 if data is not None else 0)
        body = vint(kind) + vint(flags) + (vint(len(extra)) if extra else b"")
        body += (vint(len(data)) if data is not None else b"") + fields + extra
        sized = vint(len(body)) + body
        return struct.pack("<I", zlib.crc32(sized)) + sized + (data or b"")
    out = b"Rar!\x1a\x07\x01\x00" + header(1, vint(0))
    for name, data, link, target in entries:
        data = b"" if link else data
        fields = vint(0x06) + vint(len(data)) + vint(0o120777 if link == 1 else 0o100644)
        fields += struct.pack("<II", 1622548800, zlib.crc32(data)) + vint(0) + vint(1) + vint(len(name)) + name
        extra = b""
        if link:
            record = vint(5) + vint(link) + vint(0) + vint(len(target)) + target
            extra = vint(len(record)) + record
        out += header(2, fields, extra, data)
    return out + header(5, vint(0))


def zip_bytes(entries, **kw):
    buf = io.BytesIO()
    with zipfile.ZipFile(buf, "w", **kw) as z:
        for name, data in entries:
            z.writestr(name, data)
    return buf.getvalue()


def tar_bytes(mode, members):
    buf = io.BytesIO()
    with tarfile.open(fileobj=buf, mode=mode, format=tarfile.GNU_FORMAT) as t:
        for info, data in members:
            t.addfile(info, io.BytesIO(data) if data is not None else None)
    return buf.getvalue()


def tar_member(name, data=b"", kind=tarfile.REGTYPE, link=""):
    info = tarfile.TarInfo(name)
    info.type, info.linkname, info.size = kind, link, len(data) if kind == tarfile.REGTYPE else 0
    return info, data if kind == tarfile.REGTYPE else None


def main():
    page = pages(sys.argv[1]) if len(sys.argv) > 1 else {}
    book = gbk("《雪夜行舟》作者：寒衣&nbsp;&nbsp;【TXT大小】：2.5 MB　ＡＢＣ１２３&ldquo;引号&rdquo;&nbs...<br />")

    # GBK text rules: needle, replacement, charset, text.
    write("gbk_text", "entities", piece(b"&nbsp;") + piece(b"") + piece(b"gb2312") + book)
    write("gbk_text", "fullwidth", piece(gbk("　")) + piece(b" ") + piece(b"utf-8") + gbk("　１２３．５ 作者：白露　"))
    write("gbk_text", "trail_byte", piece(b"A") + piece(b"b") + piece(b"GBK") + b"\x81A\xfeA\x80A\xffAaA")
    write("gbk_text", "split", piece(b"|") + piece(b"||") + piece(b"x-garbage") + b"a||b|c|")

    # Site patterns: the pages themselves.
    for name, data in page.items():
        write("site_patterns", name, data)
    write("site_patterns", "mixed", b"\r\n".join(d[:600] for d in page.values()) or book)

    # Fuzzed patterns: flags, pattern, replacement, subject.
    regex = [
        (0x07, gbk("《(.*?)》(.*?)作者：(.*?)<"), b"[$1]$$$&", book),
        (0x0F, gbk('href="(.*?)"#引号'), b"$2", b'<a href="/x">"'),
        (0x02, rb"(a)?\1b\x41\u4e2d\w+\d*\s\b", b"$9", gbk("Ab中abc 12") + b"\x0b"),
        (0x04, rb"^(?:(x+x+)+y|[\s\S]*?)$", b"", b"x" * 40 + b"\r\n"),
        (0x01, rb"(?i)[^\x00-\x7f]{2}|\p{Han}", b"$&$&", gbk("汉字汉") + b"\xff\xfe"),
    ]
    for i, (flags, pattern, replacement, subject) in enumerate(regex):
        write("regex_patterns", f"seed{i}", bytes([flags]) + piece(pattern) + piece(replacement) + subject)

    # Header and cookie helpers: name, cookie text, header block.
    block = (b"HTTP/1.1 200 OK\r\ncontent-type: text/html\r\nSet-Cookie: a=1; path=/\r\n"
             b"Set-Cookie: b=deleted\r\nset-cookie: c = 3 \r\nno colon line\r\nLocation: /next\r\n\r\n")
    write("headers", "response", piece(b"Set-Cookie") + piece(b"a=0; d=4; a=5") + block)
    write("headers", "request", piece(b"Accept") + piece(b"x;;y=;=z") +
          b"accept-encoding: gbk\r\nx-a-b-c:1\r\n:empty\r\nReferer: http://h/" + gbk("页") + b"\r\n")

    # Addresses.
    for i, url in enumerate([b"http://Host.Test:8080/a/b?q=1#frag", b"https://user:pw@h.test/" + gbk("书名") + b" x",
                             b"h.test:99999999999/x", b"HTTP://:80/", b"http://[::1]:47801/p",
                             b"HTTP/1.1 302 Found\r\nLocation:   http://h.test/\xd5\xe2\r\nX: y\r\n"]):
        write("url", f"seed{i}", url)

    # Result pages.
    for name in ("s0_search", "s1_results", "s2_results"):
        if name in page:
            write("source_pages", name, page[name])
    write("source_pages", "hits", b"9999999999999999999")

    # Response judging: header block, offset (8 bytes, little end first), status index.
    statuses = [200, 206, 416, 0, 302, 500]
    for i, (status, offset, head) in enumerate([
        (206, 1000, b"HTTP/1.1 206 Partial Content\r\nContent-Range: bytes 1000-1999/2000\r\nContent-Length: 1000\r\n"),
        (200, 5, b"HTTP/1.1 200 OK\r\ncontent-length:\t99999999999999999999\r\n"),
        (416, 2000, b"HTTP/1.1 416 Range Not Satisfiable\r\nContent-Range: bytes */2000\r\n"),
        (206, 0, b"HTTP/1.1 206 Partial Content\r\nContent-Range: Bytes 0-/-1\r\nContent-Length: -5\r\n"),
    ]):
        write("response_judging", f"seed{i}", head + struct.pack("<Q", offset) + bytes([statuses.index(status)]))

    # Archives.
    text = gbk("第一章　雪夜\r\n") * 4
    write("unpack", "rar4_gbk.rar", rar4([(gbk("书\\第一章.txt"), text, False), (b"..\\up.txt", b"up", False)]))
    write("unpack", "rar4_utf8.rar", rar4([("目录/名字.txt".encode(), text, True)]))
    write("unpack", "rar4_repeated.rar", rar4([(b"a.txt", text, False), (b"a.txt", b"two", False),
                                               (b"d\\a.txt", b"three", False), (b"d/a.txt", b"four", False)]))
    write("unpack", "rar4_empty.rar", rar4([]))
    write("unpack", "rar5_book.rar", rar5([("书/第一章.txt".encode(), text, 0, b""), (b"../up.txt", b"up", 0, b"")]))
    write("unpack", "rar5_links.rar", rar5([(b"sym", b"", 1, b"../../etc/passwd"), (b"hard", b"", 4, b"sym"),
                                            (b"a.txt", b"a", 0, b"")]))
    write("unpack", "plain.zip", zip_bytes([("a.txt", text), ("dir/a.txt", b"second"), ("../../evil.txt", b"x"),
                                            ("/abs.txt", b"y"), ("C:\\win\\c.txt", b"z")],
                                           compression=zipfile.ZIP_DEFLATED))
    write("unpack", "stored.zip", zip_bytes([("s.txt", b"stored")]))
    members = [tar_member("book/ch1.txt", text), tar_member("link", kind=tarfile.SYMTYPE, link="/etc/passwd"),
               tar_member("hard", kind=tarfile.LNKTYPE, link="book/ch1.txt"), tar_member("d/", kind=tarfile.DIRTYPE),
               tar_member("../x.txt", b"out")]
    write("unpack", "links.tar.gz", tar_bytes("w:gz", members))
    write("unpack", "plain.tar", tar_bytes("w", members[:1])[:1536])
    write("unpack", "bomb.tar.xz", tar_bytes("w:xz", [tar_member("zeros.txt", b"\0" * 200000)]))


if __name__ == "__main__":
    main()
