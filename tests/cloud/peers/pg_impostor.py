"""A server that poses as PostgreSQL to catch a client's password.

Usage: pg_impostor.py ADDRESS plain|tls [CERT KEY]

Listens on ADDRESS (a free port, printed first), serves one connection at a time, and prints one line
per thing a client sends: "accepted", "ssl-request", "gss-request", "tls" (a handshake that held) or
"tls-failed", "startup USER", "password TEXT", then "end". It answers an SSLRequest with TLS in tls
mode and with "N" in plain mode, and asks for the password in clear text. A connection that opens
with the four bytes MARK prints "mark": every connection accepted before it has been reported.
"""

import socket
import ssl
import struct
import sys

SSL_REQUEST = 80877103
GSS_REQUEST = 80877104


def say(line):
    print(line, flush=True)


def read_exactly(conn, count):
    data = b""
    while len(data) < count:
        chunk = conn.recv(count - len(data))
        if not chunk:
            raise EOFError
        data += chunk
    return data


def serve(conn, context, head):
    while True:
        if head is None:
            head = read_exactly(conn, 4)
        length = struct.unpack("!i", head)[0]
        if length < 8 or length > 10000:
            return
        body = read_exactly(conn, length - 4)
        head = None
        code = struct.unpack("!i", body[:4])[0]
        if code == SSL_REQUEST:
            say("ssl-request")
            if context is None:
                conn.sendall(b"N")
                continue
            conn.sendall(b"S")
            try:
                conn = context.wrap_socket(conn, server_side=True)
            except (ssl.SSLError, OSError):
                say("tls-failed")
                return
            say("tls")
            continue
        if code == GSS_REQUEST:
            say("gss-request")
            conn.sendall(b"N")
            continue
        fields = body[4:].split(b"\0")
        params = dict(zip(fields[0::2], fields[1::2]))
        say("startup " + params.get(b"user", b"").decode("utf-8", "replace"))
        conn.sendall(b"R" + struct.pack("!ii", 8, 3))
        kind = read_exactly(conn, 1)
        size = struct.unpack("!i", read_exactly(conn, 4))[0]
        message = read_exactly(conn, size - 4)
        if kind == b"p":
            say("password " + message.rstrip(b"\0").decode("utf-8", "replace"))
        error = b"SFATAL\0C28P01\0Mpassword authentication failed\0\0"
        conn.sendall(b"E" + struct.pack("!i", len(error) + 4) + error)
        return


def main():
    address, mode = sys.argv[1], sys.argv[2]
    context = None
    if mode == "tls":
        context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        context.load_cert_chain(sys.argv[3], sys.argv[4])
    listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    listener.bind((address, 0))
    listener.listen(16)
    say(str(listener.getsockname()[1]))
    while True:
        conn, _ = listener.accept()
        conn.settimeout(60)
        head = b""
        try:
            while len(head) < 4:
                chunk = conn.recv(4 - len(head))
                if not chunk:
                    break
                head += chunk
            if head == b"MARK":
                say("mark")
                continue
            say("accepted")
            if len(head) == 4:
                serve(conn, context, head)
        except (EOFError, OSError):
            pass
        finally:
            conn.close()
        if head != b"MARK":
            say("end")


if __name__ == "__main__":
    main()
