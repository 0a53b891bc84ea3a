// Verifies one registration and one assertion with @simplewebauthn/server 9, the last release that
// runs on the Node of Debian 12 (18). Reads a JSON case (byte strings in base64url) and prints "ok",
// or the refusal and exits 1. User verification is required.
import { readFileSync } from 'node:fs';
import { verifyRegistrationResponse, verifyAuthenticationResponse } from '@simplewebauthn/server';

const c = JSON.parse(readFileSync(process.argv[2], 'utf8'));
const bytes = (key) => new Uint8Array(Buffer.from(c[key], 'base64url'));

try {
    const registration = await verifyRegistrationResponse({
        response: {
            id: c.credentialId,
            rawId: c.credentialId,
            type: 'public-key',
            clientExtensionResults: {},
            response: { clientDataJSON: c.createClientData, attestationObject: c.attestationObject },
        },
        expectedChallenge: c.createChallenge,
        expectedOrigin: c.origin,
        expectedRPID: c.rpId,
        requireUserVerification: true,
    });
    if (!registration.verified) throw new Error('registration not verified');
    const { credentialID, credentialPublicKey, counter } = registration.registrationInfo;
    if (Buffer.from(credentialID).toString('base64url') !== c.credentialId) throw new Error('credential id differs');

    const assertion = await verifyAuthenticationResponse({
        response: {
            id: c.credentialId,
            rawId: c.credentialId,
            type: 'public-key',
            clientExtensionResults: {},
            response: {
                clientDataJSON: c.getClientData,
                authenticatorData: c.authenticatorData,
                signature: c.signature,
                userHandle: c.userHandle,
            },
        },
        expectedChallenge: c.getChallenge,
        expectedOrigin: c.origin,
        expectedRPID: c.rpId,
        authenticator: { credentialID, credentialPublicKey, counter },
        requireUserVerification: true,
    });
    if (!assertion.verified) throw new Error('assertion not verified');
} catch (error) {
    console.log('refused: ' + error.message);
    process.exit(1);
}
console.log('ok');
