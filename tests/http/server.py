#!/usr/bin/python3
"""A small HTTP server for the tests of http urls: it listens on 127.0.0.1 on a free port, writes
the port to the file named on its command line, and answers until it is killed.

/text        a UTF-8 text of two lines, with two Set-Cookie headers
/binary      the bytes 0 to 255
/empty       no body
/status/N    status N with the body "status N"
/redirect    a 302 to /text
/echo        the method, the request headers it was sent (X-* and the defaults) and the body
/values      the text "1 2 three", as text/plain
/script      a Zub script that tells where it runs
/png         a PNG image of 2x1 pixels, as image/png
/where...    the request target as the server received it
/bytes/N     N bytes of "x" with their Content-Length; /chunked/N the same sent in chunks;
             /close/N the same with neither, ended by closing the connection
/gzip/N      N zero bytes gzip-encoded (Content-Encoding: gzip); /deflate/N the same zlib-encoded
/gzip-empty  a gzip body of some 250 KB that decodes to nothing

Hostile replies, each a failure the client must report: /hang-up (the connection closed with no
reply), /cut-short (a body that ends before its Content-Length), /garbage (no status line),
/loop (a redirect to itself), /bad-chunks (a chunk size that is no number), and
/many-headers/N (N header lines named apart: a failure when they are too many).
"""
import http.server
import struct
import sys
import zlib


def zeros_packed(count, wbits):
    """`count` zero bytes compressed (wbits 31: gzip, 15: zlib), a MiB at a time: a bomb of many
    MiB costs no buffer of its size."""
    pack = zlib.compressobj(wbits=wbits)
    piece = bytes(min(count, 1 << 20))
    out = []
    while count > 0:
        out.append(pack.compress(piece[:count]))
        count -= len(piece)
    return b"".join(out) + pack.flush()


def gzip_of_nothing(blocks):
    """A gzip member whose DEFLATE stream is `blocks` empty stored blocks: 5 bytes each, none out."""
    header = b"\x1f\x8b\x08\x00\x00\x00\x00\x00\x00\xff"
    return header + b"\x00\x00\x00\xff\xff" * blocks + b"\x01\x00\x00\xff\xff" + bytes(8)


def png_2x1():
    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))
    header = struct.pack(">IIBBBBB", 2, 1, 8, 2, 0, 0, 0)
    pixels = zlib.compress(bytes([0, 255, 0, 0, 0, 0, 255]))
    return b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", pixels) + chunk(b"IEND", b"")


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *args):
        pass

    def reply(self, status, body, headers=()):
        self.send_response(status)
        for name, value in headers:
            self.send_header(name, value)
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        if self.command != "HEAD":
            self.wfile.write(body)

    def raw(self, data):
        """Writes the bytes as they are and ends the connection."""
        self.close_connection = True
        self.wfile.write(data)
        self.wfile.flush()

    def sized(self, count):
        """`count` bytes of "x" with their Content-Length, a MiB at a time: the headers go before a
        large body is made, and a client that refuses its length is not kept waiting."""
        self.send_response(200)
        self.send_header("Content-Length", str(count))
        self.end_headers()
        piece = b"x" * min(count, 1 << 20)
        while count > 0 and self.command != "HEAD":
            self.wfile.write(piece[:count])
            count -= len(piece)

    def chunked(self, body):
        self.send_response(200)
        self.send_header("Transfer-Encoding", "chunked")
        self.end_headers()
        for at in range(0, len(body), 4096):
            piece = body[at:at + 4096]
            self.wfile.write(b"%x\r\n%s\r\n" % (len(piece), piece))
        self.wfile.write(b"0\r\n\r\n")

    def hostile(self, path):
        """Answers a hostile path; false for any other."""
        if path == "/hang-up":
            self.raw(b"")
        elif path == "/cut-short":
            self.raw(b"HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\nonly ten..")
        elif path == "/garbage":
            self.raw(b"GARBAGE GARBAGE\r\n\r\nmore garbage")
        elif path.startswith("/many-headers/"):
            count = int(path[14:])
            self.raw(b"HTTP/1.1 200 OK\r\n" + b"".join(b"X-H%d: v\r\n" % i for i in range(count))
                     + b"Content-Length: 0\r\n\r\n")
        elif path == "/loop":
            self.reply(302, b"", [("Location", "/loop")])
        elif path == "/bad-chunks":
            self.raw(b"HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\nzz\r\nabc\r\n0\r\n\r\n")
        else:
            return False
        return True

    def answer(self):
        length = int(self.headers.get("Content-Length") or 0)
        data = self.rfile.read(length) if length else b""
        path = self.path
        if path == "/text":
            self.reply(200, "héllo\r\nworld\n".encode(), [("Set-Cookie", "a=1"), ("Set-Cookie", "b=2"), ("X-Tight", "v")])
        elif path == "/binary":
            self.reply(200, bytes(range(256)), [("Content-Type", "application/octet-stream")])
        elif path == "/empty":
            self.reply(200, b"")
        elif path.startswith("/status/"):
            code = int(path[8:])
            self.reply(code, f"status {code}".encode())
        elif path == "/redirect":
            self.reply(302, b"", [("Location", "/text")])
        elif path == "/echo":
            seen = [f"{k}={v}" for k, v in self.headers.items()
                    if k.lower().startswith("x-") or k in ("Content-Type", "Accept-Charset")]
            body = (self.command + "|" + ";".join(seen) + "|").encode() + data
            self.reply(200, body)
        elif path == "/values":
            self.reply(200, b"1 2 three", [("Content-Type", "text/plain; charset=utf-8")])
        elif path == "/script":
            body = b'#!/usr/bin/env zub-cli\nZub [Title: "remote"]\n' \
                   b'reduce [system/script/header/Title system/options/path copy system/state/source-files]\n'
            self.reply(200, body, [("Content-Type", "text/plain")])
        elif path == "/png":
            self.reply(200, png_2x1(), [("Content-Type", "image/png")])
        elif path.startswith("/where"):
            self.reply(200, path.encode("latin-1"))
        elif path.startswith("/bytes/"):
            self.sized(int(path[7:]))
        elif path.startswith("/chunked/"):
            self.chunked(b"x" * int(path[9:]))
        elif path.startswith("/close/"):
            self.raw(b"HTTP/1.1 200 OK\r\nConnection: close\r\n\r\n" + b"x" * int(path[7:]))
        elif path.startswith("/deflate/"):
            self.reply(200, zeros_packed(int(path[9:]), 15), [("Content-Encoding", "deflate")])
        elif path.startswith("/gzip/"):
            self.reply(200, zeros_packed(int(path[6:]), 31), [("Content-Encoding", "gzip")])
        elif path == "/gzip-empty":
            self.reply(200, gzip_of_nothing(50000), [("Content-Encoding", "gzip")])
        elif self.hostile(path):
            pass
        else:
            self.reply(404, b"no such page")

    do_GET = do_HEAD = do_POST = do_PUT = do_DELETE = answer


class Server(http.server.ThreadingHTTPServer):
    def handle_error(self, request, client_address):
        pass  # a client that gives up on a hostile or oversized reply hangs up mid-reply


server = Server(("127.0.0.1", 0), Handler)
with open(sys.argv[1], "w") as f:
    f.write(str(server.server_address[1]))
server.serve_forever()
