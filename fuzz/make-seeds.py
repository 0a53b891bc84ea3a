#!/usr/bin/env python3
"""Writes the seed corpora in fuzz/corpus/<target>/ (run from fuzz/; the output is committed)."""
import io
import json
import os
import struct
import zipfile


def put(target, name, data):
    os.makedirs(f"corpus/{target}", exist_ok=True)
    if isinstance(data, str):
        data = data.encode()
    with open(f"corpus/{target}/{name}", "wb") as f:
        f.write(data)


def zipped(entries, compression=zipfile.ZIP_DEFLATED, zip64=False):
    b = io.BytesIO()
    with zipfile.ZipFile(b, "w") as z:
        for name, data in entries:
            info = zipfile.ZipInfo(name)
            info.compress_type = compression
            with z.open(info, "w", force_zip64=zip64) as f:
                f.write(data if isinstance(data, bytes) else data.encode())
    return b.getvalue()


# Stored and deflated entries, ZIP64 records, and entries that inflate to just under and just over
# the targets' 1 MiB output limit.
put("ZipReader", "two-entries.zip", zipped([("a.txt", "hello"), ("dir/b.bin", bytes(range(256)) * 4)]))
put("ZipReader", "stored.zip", zipped([("s.txt", "stored body")], zipfile.ZIP_STORED))
put("ZipReader", "zip64.zip", zipped([("big.txt", "z" * 100)], zip64=True))
put("ZipReader", "near-limit.zip", zipped([("zeros", bytes((1 << 20) - 16))]))
put("ZipReader", "over-limit.zip", zipped([("a", bytes(1 << 19)), ("b", bytes((1 << 19) + 16))]))

item = {
    "overview": {"title": "쇼핑", "url": "https://shop.example", "tags": ["가족"],
                 "urls": [{"url": "https://shop.example"}, {"url": "https://b.example"}]},
    "details": {
        "loginFields": [{"value": "ann", "designation": "username"}, {"value": "pw", "designation": "password"},
                        {"value": "pin", "name": "PIN", "fieldType": "P"}],
        "notesPlain": "메모",
        "passwordHistory": [{"value": "old"}],
        "sections": [{"title": "Section", "fields": [
            {"title": "code", "value": {"totp": "otpauth://totp/a?secret=GEZDGNBVGY3TQOJQ"}},
            {"title": "expires", "value": {"monthYear": 202612}},
            {"title": "day", "value": {"date": 1451649660}},
            {"title": "home", "value": {"address": {"country": "kr", "city": "Seoul", "street": "1 Rd"}}},
            {"title": "ssh", "value": {"sshKey": {"privateKey": "KEY"}}},
            {"title": "count", "value": {"number": 12}},
            {"title": "hidden", "value": {"concealed": "x"}},
            {"title": "scan", "value": {"file": {"documentId": "doc2", "fileName": "x.pdf"}}}]}]},
    "categoryUuid": "001", "createdAt": 1451649660, "updatedAt": 1451649661, "favIndex": 1}
document = {"accounts": [{"attrs": {"name": "me"}, "vaults": [{"attrs": {"name": "개인"}, "items": [
    item,
    {"item": {"overview": {"title": "wrapped"}}},
    {"overview": {"title": "doc"}, "categoryUuid": "006",
     "details": {"documentAttributes": {"documentId": "doc1", "fileName": "b.png"}}},
    {"state": "deleted", "overview": {"title": "gone"}}]}]}]}
export = json.dumps(document, ensure_ascii=False)
put("OnePux", "export.1pux", zipped([("export.data", export), ("files/doc1__b.png", b"\x89PNG....."),
                                     ("files/doc2__x.pdf", b"%PDF-1.4")]))
put("OnePux", "not-json.1pux", zipped([("export.data", '{"accounts":')]))
put("OnePux", "near-limit.1pux", zipped([("export.data", export), ("files/doc1__b.png", bytes((1 << 20) - 4096))]))

put("Csv", "export.csv",
    'Title,Url,Username,Password,OTPAuth,Favorite,Archived,Tags,Notes\n'
    '"쇼핑",https://shop.example,ann,"p,w""q",otpauth://totp/a?secret=GEZDGNBVGY3TQOJQ,true,false,"가족;일",메모\n'
    'bare,,bo,x,,,,,"line\nbreak"\n')
put("Csv", "odd.csv", 'a;b;c\r\n"unterminated,x\n')


def frame(body):
    return struct.pack("=I", len(body)) + body


# Frames, a cut one, and lengths at and above the 64 MiB request limit (the body is not there).
put("NativeMessageStream", "two-frames", frame(b'{"action":"list","url":"shop.test"}') + frame(b'{"action":"lock"}'))
put("NativeMessageStream", "truncated", frame(b'{"action":"peek"}')[:-3])
put("NativeMessageStream", "oversized", struct.pack("=I", 64 * 1024 * 1024 + 1) + b"{}")
put("NativeMessageStream", "at-limit", struct.pack("=I", 64 * 1024 * 1024) + b"{")

requests = {
    "peek": {"action": "peek", "url": "https://m.shop.test/a?b=c"},
    "check": {"action": "check", "host": "shop.test", "username": "ann", "password": "pw"},
    "save": {"action": "save", "host": "shop.test", "username": "bo", "password": "x", "title": "새 로그인"},
    "auto": {"action": "auto", "url": "shop.test"},
    "list": {"action": "list", "url": "login.shop.test"},
    "search": {"action": "search", "query": "쇼"},
    "get": {"action": "get", "id": "00000000-0000-0000-0000-000000000001"},
    "lock": {"action": "lock"},
}
for name, request in requests.items():
    put("BrowserRequestHandler", name + ".json", json.dumps(request, ensure_ascii=False))

uuid = "0A1B2C3D-4E5F-6A7B-8C9D-0E1F2A3B4C5D"
passkey = {"rpID": "a.test", "userName": "b", "userHandle": "AA==", "credentialID": "AA==", "privateKey": "",
           "created": 1}
put("ItemJson", "login.json", json.dumps({
    "id": uuid, "kind": "login", "title": "쇼핑", "username": "ann", "password": "pw", "urls": ["shop.test"],
    "tags": ["x"], "favorite": True, "created": 0, "modified": 1.5,
    "extra": [{"id": uuid, "label": "l", "value": "v", "secret": True, "form": False}],
    "attachments": [{"id": uuid, "name": "a.txt"}], "passkeys": [passkey], "unknown": {"x": [1, 2]}},
    ensure_ascii=False))
put("ItemJson", "loose.json", '{"kind":"wifi","title":null,"username":7,"favorite":"true","trashed":1}')

otp = {
    "address": "otpauth://totp/QLT:ann?secret=GEZDGNBVGY3TQOJQGEZDGNBVGY3TQOJQ&period=30&digits=8&algorithm=SHA512",
    "hotp": "otpauth://hotp/x?secret=JBSWY3DPEHPK3PXP&counter=3",
    "bare": "jbsw y3dp ehpk 3pxp====",
    "odd": "otpauth://totp/?secret=%41A&period=0&digits=10",
}
for name, text in otp.items():
    put("Otp", name, text)

# The first byte: odd seals the rest with the key in the target, even writes the rest as it is.
exchange = {
    "entries": [{"id": "00000000-0000-0000-0000-000000000001", "title": "T", "username": "ann", "password": "pw",
                 "totp": "", "urls": ["shop.test"], "owner": "공용", "passkeys": [passkey]}],
    "logins": [{"id": "00000000-0000-0000-0000-000000000002", "site": "shop.test", "title": "T", "username": "bo",
                "password": "x"}],
    "passkeys": [{"passkey": passkey, "itemID": "00000000-0000-0000-0000-000000000001"}],
}
for name, records in exchange.items():
    put("AutofillShared", name, b"\x01" + json.dumps(records, ensure_ascii=False).encode())
put("AutofillShared", "raw-box", b"\x00" + bytes(12) + b"ciphertext" + bytes(16))

# Request bodies for the depth-limited parser: a request, repeated keys, nesting at and past the
# 512-level limit, and text that is not one document.
put("NativeMessageRequest", "peek.json", json.dumps(requests["peek"]))
put("NativeMessageRequest", "repeated-key.json", '{"a":1,"b":[true,null,-0.5e3,"\\ud83d\\ude00"],"a":{"c":"한"}}')
put("NativeMessageRequest", "at-limit.json", "[" * 512 + "]" * 512)
put("NativeMessageRequest", "past-limit.json", '{"a":' + "[" * 512 + "]" * 512 + "}")
put("NativeMessageRequest", "two-documents.json", "{} {}")

# The reply-size rule: limit (2 bytes, little-endian); padding and envelope (1 byte: bit 3 wraps the
# reply in "message", the upper four bits step the padding); kind (1 byte: odd for rows); then the
# reply's texts, one a line. The padding is near the browser's 1 MiB limit when the FNV-1a hash of the
# whole input is a multiple of 128: a last line is chosen to make it so.
def fnv1a(data):
    h = 2166136261
    for b in data:
        h = ((h ^ b) * 16777619) & 0xFFFFFFFF
    return h


def reply_seed(limit, near, steps, enveloped, rows, texts):
    head = struct.pack("<H", limit) + bytes([steps << 4 | enveloped << 3, 1 if rows else 0])
    for extra in range(100000):
        seed = head + "\n".join(texts + ["x%d" % extra]).encode()
        if (fnv1a(seed) % 128 == 0) == near:
            return seed


put("NativeMessageReply", "rows-fit", reply_seed(4000, False, 0, 0, True, ["쇼핑", "ab", "c"]))
put("NativeMessageReply", "rows-cut", reply_seed(300, False, 0, 0, True, ["row %d" % i + "x" * (i % 2) for i in range(20)]))
put("NativeMessageReply", "login-icon", reply_seed(120, False, 3, 1, False, ["shop", "ann", "pw"]))
put("NativeMessageReply", "over-a-mebibyte", reply_seed(4000, True, 15, 0, True, ["a", "bb"]))
put("NativeMessageReply", "under-a-mebibyte", reply_seed(4000, True, 0, 1, False, ["a", "b", "c"]))


# What the relay reads from the application's socket: the greeting, a notice, replies, garbage.
def word(value):
    return struct.pack("=I", value)


accepted, owner_wait = 0xFFFFFFFF, 0xFFFFFFFE
put("RelayReplyReader", "greeting-and-reply", word(accepted) + frame(b'{"ok":true,"host":"x.test","items":[]}'))
put("RelayReplyReader", "owner-wait", word(owner_wait) + word(owner_wait) + frame(b'{"ok":false,"locked":true}'))
put("RelayReplyReader", "http", b"HTTP/1.1 400 Bad Request\r\nContent-Length: 0\r\n\r\n")
put("RelayReplyReader", "cut", frame(b'{"ok":true,"items":[{"title":"\\u00e9"}]}')[:-5])
put("RelayReplyReader", "not-json", frame(b"hello") + frame(b"[1]"))
put("RelayReplyReader", "oversized", word(1024 * 1024 + 1) + b"{}")

# The cold host: a first byte of 0 makes the rest a request over a few published logins, 1 makes it the
# text of "autofill.bin", sealed in the target and then asked "list" and "peek". Some of each are
# answered, some handed over to the full host (another request, an IP address, a float, an escaped
# surrogate, a passkey).
cold_requests = {
    "list": {"action": "list", "url": "https://www.shop.test/login"},
    "list-port": {"action": "list", "url": "https://ann@WWW.Shop.Test:8443/a?b=1#c", "extra": [1, {"a": None}]},
    "peek": {"action": "peek", "url": "m.shop.test", "note": "\"\\\b\f\n\r\t\u00e9"},
    "list-ip": {"action": "list", "url": "http://127.0.0.1/"},
    "search": {"action": "search", "query": "ann"},
}
for name, request in cold_requests.items():
    put("ColdHost", "request-" + name, b"\x00" + json.dumps(request).encode())
put("ColdHost", "request-escaped", b"\x00" + rb'{"\u0061ction":"peek","url":"https:\/\/shop.test\/","n":-12,"z":0}')
put("ColdHost", "request-float", b"\x00" + b'{"action":"list","url":"shop.test","n":1.5}')


def cold_entry(n, **fields):
    record = {"id": "0000000a-0000-0000-0000-%012d" % n, "title": "T%d" % n, "username": "u%d" % n,
              "password": "p", "totp": "", "urls": ["https://shop.test/"], "owner": "공용", "passkeys": []}
    record.update(fields)
    return record


cold_files = {
    "plain": [cold_entry(1, totp="GEZDGNBVGY3TQOJQGEZDGNBVGY3TQOJQ"), cold_entry(2, urls=["x.test", "www.shop.test"])],
    "mistyped": [cold_entry(1, urls="shop.test"), 1, cold_entry(3, title="\u0001\"\\")],
    "ip": [cold_entry(1, urls=["http://10.0.0.1/", "shop.test"])],
    "passkey": [cold_entry(1, passkeys=[passkey])],
}
for name, records in cold_files.items():
    put("ColdHost", "file-" + name, b"\x01" + json.dumps(records, ensure_ascii=False).encode())
put("ColdHost", "file-by-hand", b"\x01" + (
    '[ {"id" : "0000000a-0000-0000-0000-00000000000B", "title":"\\u00e9\\"t\\\\\\/\\n",\n"username":"u\\u0041", '
    '"password":"p", "password":"q", "totp":"", "urls":[ "shop.test" ], "owner":"공용", "passkeys":[ ], '
    '"more":{"n":[1,-2,true,null,{}]}}\t]\r\n').encode())
put("ColdHost", "file-surrogate", b"\x01" + rb'[{"id":"0000000a-0000-0000-0000-000000000001","title":"\ud83d\ude00"}]')
