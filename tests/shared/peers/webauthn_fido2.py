"""Verifies one registration and one assertion with python3-fido2's relying-party server.

Reads a JSON case (byte strings in base64url) and prints "ok", or the refusal and exits 1.
User verification is required in both ceremonies.
"""
import json
import sys

from fido2.client import ClientData
from fido2.ctap2 import AttestationObject, AuthenticatorData
from fido2.server import Fido2Server
from fido2.utils import websafe_decode


def main():
    case = json.load(open(sys.argv[1]))
    b = lambda key: websafe_decode(case[key])
    server = Fido2Server({"id": case["rpId"], "name": "QLT Pass test"}, attestation="none")
    try:
        _, state = server.register_begin(
            {"id": b("userHandle"), "name": "tester"}, user_verification="required", challenge=b("createChallenge")
        )
        auth_data = server.register_complete(state, ClientData(b("createClientData")), AttestationObject(b("attestationObject")))
        credential = auth_data.credential_data
        if credential.credential_id != b("credentialId"):
            raise ValueError("credential id differs")
        _, state = server.authenticate_begin([credential], user_verification="required", challenge=b("getChallenge"))
        server.authenticate_complete(
            state,
            [credential],
            b("credentialId"),
            ClientData(b("getClientData")),
            AuthenticatorData(b("authenticatorData")),
            b("signature"),
        )
    except Exception as error:  # every refusal is reported the same way
        print("refused: %r" % (error,))
        sys.exit(1)
    print("ok")


main()
