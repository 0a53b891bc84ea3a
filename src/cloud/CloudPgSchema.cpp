/*
 * Sets up the household server's database and gives an administrator the means to add members and
 * list what is there. The SQL script creates the tables, the helper functions and the row
 * policies, so access rules are enforced by the server for each member's own login role. install()
 * has to run first, since addMember() inserts into the tables it creates. The two listing
 * functions only read, and turn rows into plain structs.
 */
#include "cloud/CloudPgSchema.h"

#include "cloud/PgConnection.h"
#include "platform/Crypto.h"

#include <QRegularExpression>
#include <QStringList>

namespace {

// Tables: zones have a per-zone change counter `seq`; a record's `seq` is the counter's value at its
// last write, and a deleted record stays as a tombstone (deleted, no fields) so readers from a token
// see its deletion. Encrypted fields arrive sealed by the client; the server never sees a key that
// opens them: zone keys are stored wrapped for each member's public key, and a member's private key
// wrapped under a key derived from the member's password on the client.
//
// Access: the helper functions run as the schema's owner (so policies can consult other tables
// without recursion) and look at session_user, the login role of the connection.
const char* const kSchema = R"SQL(
SET LOCAL client_min_messages = warning;
DO $$ BEGIN
    IF NOT EXISTS (SELECT FROM pg_roles WHERE rolname = 'qlt_member') THEN
        CREATE ROLE qlt_member NOLOGIN;
    END IF;
END $$;
CREATE SCHEMA IF NOT EXISTS qlt;
REVOKE ALL ON SCHEMA qlt FROM PUBLIC;
GRANT USAGE ON SCHEMA qlt TO qlt_member;

CREATE TABLE IF NOT EXISTS qlt.members(
    role name PRIMARY KEY,
    record_name text NOT NULL UNIQUE,
    public_key bytea,
    key_salt bytea,
    key_iterations integer,
    wrapped_private_key bytea,
    joined bigserial);
CREATE TABLE IF NOT EXISTS qlt.zones(
    id bigserial PRIMARY KEY,
    owner name NOT NULL REFERENCES qlt.members(role),
    name text NOT NULL CHECK (length(name) BETWEEN 1 AND 255),
    seq bigint NOT NULL DEFAULT 0,
    UNIQUE (owner, name));
CREATE TABLE IF NOT EXISTS qlt.zone_keys(
    zone_id bigint NOT NULL REFERENCES qlt.zones ON DELETE CASCADE,
    member name NOT NULL REFERENCES qlt.members(role),
    wrapped bytea NOT NULL,
    PRIMARY KEY (zone_id, member));
CREATE TABLE IF NOT EXISTS qlt.records(
    zone_id bigint NOT NULL REFERENCES qlt.zones ON DELETE CASCADE,
    name text NOT NULL CHECK (length(name) BETWEEN 1 AND 255),
    type text NOT NULL,
    seq bigint NOT NULL,
    deleted boolean NOT NULL DEFAULT false,
    PRIMARY KEY (zone_id, name));
CREATE INDEX IF NOT EXISTS records_by_seq ON qlt.records(zone_id, seq);
CREATE TABLE IF NOT EXISTS qlt.fields(
    zone_id bigint NOT NULL,
    record text NOT NULL,
    key text NOT NULL,
    encrypted boolean NOT NULL,
    kind integer NOT NULL,
    value bytea NOT NULL,
    PRIMARY KEY (zone_id, record, key),
    FOREIGN KEY (zone_id, record) REFERENCES qlt.records ON DELETE CASCADE);
CREATE TABLE IF NOT EXISTS qlt.shares(
    zone_id bigint PRIMARY KEY REFERENCES qlt.zones ON DELETE CASCADE,
    token text NOT NULL UNIQUE);
CREATE TABLE IF NOT EXISTS qlt.participants(
    zone_id bigint NOT NULL REFERENCES qlt.zones ON DELETE CASCADE,
    member name NOT NULL REFERENCES qlt.members(role),
    permission integer NOT NULL CHECK (permission IN (0, 1)),
    accepted boolean NOT NULL DEFAULT false,
    invited bigserial,
    PRIMARY KEY (zone_id, member));

CREATE OR REPLACE FUNCTION qlt.owns(zone bigint) RETURNS boolean
    LANGUAGE sql STABLE SECURITY DEFINER SET search_path = pg_catalog, pg_temp AS $$
    SELECT EXISTS (SELECT 1 FROM qlt.zones WHERE id = zone AND owner = session_user) $$;
CREATE OR REPLACE FUNCTION qlt.can_read(zone bigint) RETURNS boolean
    LANGUAGE sql STABLE SECURITY DEFINER SET search_path = pg_catalog, pg_temp AS $$
    SELECT EXISTS (SELECT 1 FROM qlt.zones WHERE id = zone AND owner = session_user)
        OR EXISTS (SELECT 1 FROM qlt.participants WHERE zone_id = zone AND member = session_user AND accepted) $$;
CREATE OR REPLACE FUNCTION qlt.can_write(zone bigint) RETURNS boolean
    LANGUAGE sql STABLE SECURITY DEFINER SET search_path = pg_catalog, pg_temp AS $$
    SELECT EXISTS (SELECT 1 FROM qlt.zones WHERE id = zone AND owner = session_user)
        OR EXISTS (SELECT 1 FROM qlt.participants
                   WHERE zone_id = zone AND member = session_user AND accepted AND permission = 1) $$;

-- The session's own wrapped key material; set once, by its first computer.
CREATE OR REPLACE FUNCTION qlt.my_keys(OUT salt bytea, OUT iterations integer, OUT wrapped bytea)
    LANGUAGE sql STABLE SECURITY DEFINER SET search_path = pg_catalog, pg_temp AS $$
    SELECT key_salt, key_iterations, wrapped_private_key FROM qlt.members WHERE role = session_user $$;
CREATE OR REPLACE FUNCTION qlt.set_my_keys(public_key bytea, salt bytea, iterations integer, wrapped bytea)
    RETURNS boolean LANGUAGE sql VOLATILE SECURITY DEFINER SET search_path = pg_catalog, pg_temp AS $$
    WITH changed AS (
        UPDATE qlt.members m SET public_key = $1, key_salt = $2, key_iterations = $3, wrapped_private_key = $4
        WHERE m.role = session_user AND m.public_key IS NULL RETURNING 1)
    SELECT EXISTS (SELECT 1 FROM changed) $$;

-- What a share URL's token offers the session: unknown tokens are P0002, uninvited members 42501.
CREATE OR REPLACE FUNCTION qlt.share_metadata(share_token text,
        OUT owner_record text, OUT zone_name text, OUT is_owner boolean, OUT permission integer, OUT accepted boolean)
    LANGUAGE plpgsql STABLE SECURITY DEFINER SET search_path = pg_catalog, pg_temp AS $$
DECLARE
    found_zone bigint;
    found_owner name;
BEGIN
    SELECT z.id, z.owner, m.record_name, z.name INTO found_zone, found_owner, owner_record, zone_name
        FROM qlt.shares s JOIN qlt.zones z ON z.id = s.zone_id JOIN qlt.members m ON m.role = z.owner
        WHERE s.token = share_token;
    IF NOT FOUND THEN
        RAISE EXCEPTION 'unknown share' USING ERRCODE = 'P0002';
    END IF;
    is_owner := found_owner = session_user;
    IF is_owner THEN
        permission := 1;
        accepted := true;
        RETURN;
    END IF;
    SELECT p.permission, p.accepted INTO permission, accepted
        FROM qlt.participants p WHERE p.zone_id = found_zone AND p.member = session_user;
    IF NOT FOUND THEN
        RAISE EXCEPTION 'not invited' USING ERRCODE = '42501';
    END IF;
END $$;

-- Accepts the session's invitation; the share record changes, so every reader of the zone sees it.
CREATE OR REPLACE FUNCTION qlt.accept_share(share_token text) RETURNS bigint
    LANGUAGE plpgsql VOLATILE SECURITY DEFINER SET search_path = pg_catalog, pg_temp AS $$
DECLARE
    found_zone bigint;
    next_seq bigint;
BEGIN
    SELECT s.zone_id INTO found_zone FROM qlt.shares s WHERE s.token = share_token;
    IF NOT FOUND THEN
        RAISE EXCEPTION 'unknown share' USING ERRCODE = 'P0002';
    END IF;
    IF qlt.owns(found_zone) THEN
        RETURN found_zone;
    END IF;
    UPDATE qlt.participants SET accepted = true WHERE zone_id = found_zone AND member = session_user;
    IF NOT FOUND THEN
        RAISE EXCEPTION 'not invited' USING ERRCODE = '42501';
    END IF;
    UPDATE qlt.zones SET seq = seq + 1 WHERE id = found_zone RETURNING seq INTO next_seq;
    UPDATE qlt.records SET seq = next_seq WHERE zone_id = found_zone AND name = 'cloudkit.zoneshare';
    RETURN found_zone;
END $$;

-- The one way a zone is made: as the session's, numbered by the server. Zones are made one name at a
-- time, so the check and the insert see the same zones. NULL when the session has a zone of that name,
-- or, with only_new, when any member has one.
CREATE OR REPLACE FUNCTION qlt.make_zone(zone_name text, only_new boolean) RETURNS bigint
    LANGUAGE plpgsql VOLATILE SECURITY DEFINER SET search_path = pg_catalog, pg_temp AS $$
DECLARE
    made bigint;
BEGIN
    PERFORM pg_advisory_xact_lock(hashtext('qlt.zones'), hashtext(zone_name));
    IF only_new AND EXISTS (SELECT 1 FROM qlt.zones z WHERE z.name = zone_name) THEN
        RETURN NULL;
    END IF;
    INSERT INTO qlt.zones(owner, name) VALUES (session_user, zone_name)
        ON CONFLICT (owner, name) DO NOTHING RETURNING id INTO made;
    RETURN made;
END $$;

REVOKE ALL ON ALL FUNCTIONS IN SCHEMA qlt FROM PUBLIC;
GRANT EXECUTE ON ALL FUNCTIONS IN SCHEMA qlt TO qlt_member;

REVOKE ALL ON ALL TABLES IN SCHEMA qlt FROM qlt_member;
GRANT SELECT (role, record_name, public_key, joined) ON qlt.members TO qlt_member;
-- No INSERT: a member who chose a zone's id could take the one the sequence gives another member next.
GRANT SELECT ON qlt.zones TO qlt_member;
GRANT UPDATE (seq) ON qlt.zones TO qlt_member;
GRANT USAGE ON ALL SEQUENCES IN SCHEMA qlt TO qlt_member;
GRANT SELECT, INSERT, UPDATE ON qlt.zone_keys TO qlt_member;
GRANT SELECT, INSERT, UPDATE, DELETE ON qlt.records, qlt.fields TO qlt_member;
GRANT SELECT, INSERT ON qlt.shares TO qlt_member;
GRANT SELECT, INSERT, UPDATE (permission) ON qlt.participants TO qlt_member;

ALTER TABLE qlt.zones ENABLE ROW LEVEL SECURITY;
ALTER TABLE qlt.zone_keys ENABLE ROW LEVEL SECURITY;
ALTER TABLE qlt.records ENABLE ROW LEVEL SECURITY;
ALTER TABLE qlt.fields ENABLE ROW LEVEL SECURITY;
ALTER TABLE qlt.shares ENABLE ROW LEVEL SECURITY;
ALTER TABLE qlt.participants ENABLE ROW LEVEL SECURITY;

DROP POLICY IF EXISTS zones_read ON qlt.zones;
DROP POLICY IF EXISTS zones_make ON qlt.zones;
DROP POLICY IF EXISTS zones_count ON qlt.zones;
CREATE POLICY zones_read ON qlt.zones FOR SELECT USING (owner = current_user OR qlt.can_read(id));
CREATE POLICY zones_count ON qlt.zones FOR UPDATE USING (qlt.can_write(id)) WITH CHECK (qlt.can_write(id));

DROP POLICY IF EXISTS keys_read ON qlt.zone_keys;
DROP POLICY IF EXISTS keys_give ON qlt.zone_keys;
DROP POLICY IF EXISTS keys_change ON qlt.zone_keys;
CREATE POLICY keys_read ON qlt.zone_keys FOR SELECT USING (member = current_user OR qlt.owns(zone_id));
CREATE POLICY keys_give ON qlt.zone_keys FOR INSERT WITH CHECK (qlt.owns(zone_id));
CREATE POLICY keys_change ON qlt.zone_keys FOR UPDATE USING (qlt.owns(zone_id)) WITH CHECK (qlt.owns(zone_id));

DROP POLICY IF EXISTS records_read ON qlt.records;
DROP POLICY IF EXISTS records_write ON qlt.records;
CREATE POLICY records_read ON qlt.records FOR SELECT USING (qlt.can_read(zone_id));
CREATE POLICY records_write ON qlt.records FOR ALL USING (qlt.can_write(zone_id)) WITH CHECK (qlt.can_write(zone_id));

DROP POLICY IF EXISTS fields_read ON qlt.fields;
DROP POLICY IF EXISTS fields_write ON qlt.fields;
CREATE POLICY fields_read ON qlt.fields FOR SELECT USING (qlt.can_read(zone_id));
CREATE POLICY fields_write ON qlt.fields FOR ALL USING (qlt.can_write(zone_id)) WITH CHECK (qlt.can_write(zone_id));

DROP POLICY IF EXISTS shares_read ON qlt.shares;
DROP POLICY IF EXISTS shares_make ON qlt.shares;
CREATE POLICY shares_read ON qlt.shares FOR SELECT USING (qlt.can_read(zone_id));
CREATE POLICY shares_make ON qlt.shares FOR INSERT WITH CHECK (qlt.owns(zone_id));

DROP POLICY IF EXISTS participants_read ON qlt.participants;
DROP POLICY IF EXISTS participants_invite ON qlt.participants;
DROP POLICY IF EXISTS participants_change ON qlt.participants;
CREATE POLICY participants_read ON qlt.participants FOR SELECT
    USING (member = current_user OR qlt.can_read(zone_id));
CREATE POLICY participants_invite ON qlt.participants FOR INSERT WITH CHECK (qlt.owns(zone_id));
CREATE POLICY participants_change ON qlt.participants FOR UPDATE
    USING (qlt.owns(zone_id)) WITH CHECK (qlt.owns(zone_id));
)SQL";

} // namespace

namespace CloudPgSchema {

// Can be run again on an installed database: tables and the index are created if absent, functions
// are replaced, and policies are dropped and made anew. An existing table is left as it is,
// however, so a column added to a CREATE TABLE here does not reach installed databases without an
// ALTER TABLE of its own.
void install(PgConnection& admin)
{
    // One transaction around the whole script means other sessions never see tables without their
    // policies, or the moment when a policy is dropped and not yet recreated. The script's SET
    // LOCAL also ends with it, so the lowered message level does not stay on the connection.
    admin.script("BEGIN");
    try {
        // The order inside the script matters. Functions come before the policies that call them,
        // and the REVOKE on the tables comes before the GRANTs, so a table privilege taken out of
        // the list disappears at the next install. EXECUTE is revoked from PUBLIC because
        // PostgreSQL grants it there by default. Members get no SELECT on key_salt, key_iterations
        // or wrapped_private_key; they reach their own through my_keys(), and set_my_keys()
        // returns false once a public key is set.
        admin.script(kSchema);
        // Change reading depends on the counter rule in accept_share(): with the zone's seq at 7,
        // accepting raises it to 8 and gives the share record seq 8, so a reader who has seen
        // everything up to 7 finds that record again. An owner opening the own share returns early
        // and leaves the counter alone. Code that writes records must likewise raise the zone's
        // counter and stamp the record with it, or readers will miss the write.
        admin.script("COMMIT");
    } catch (...) {
        // Closing the connection makes the server roll back the open transaction, with no need to
        // send a ROLLBACK over a connection that may itself have failed. The caller gets the
        // original error and must not go on using this connection.
        admin.close();
        throw;
    }
}

// Accepts 48 characters at most, one first character and up to 47 more, which stays under
// PostgreSQL's usual limit of 63 bytes, so a name is not cut short by the server.
bool validRoleName(const QString& role)
{
    // Static, so the expression is built once and reused by later calls.
    static const QRegularExpression pattern(QStringLiteral("^[a-z_][a-z0-9_]{0,47}$"));
    // A name such as pg_x fits the pattern but is refused, because PostgreSQL reserves the pg_
    // prefix for its own roles. The group's name is refused so that a member cannot be given the
    // role that members are put in.
    return pattern.match(role).hasMatch() && !role.startsWith(QLatin1String("pg_"))
        && role != QLatin1String(memberGroup);
}

// Creates the login role and its row in qlt.members together, and returns the new user record
// name. The member's key columns stay NULL here; set_my_keys() fills them later from the member's
// own session.
QString addMember(PgConnection& admin, const QString& role, const QByteArray& password)
{
    // Checked before the server is asked for anything, so a refused name or an empty password
    // leaves no trace in the database.
    if (!validRoleName(role) || password.isEmpty())
        throw CloudError(CloudErrorCode::invalidArguments);
    // 16 random bytes become 32 hex digits, so the name is 33 characters with the underscore. The
    // UNIQUE constraint on record_name would reject a repeat and fail the call.
    const QString recordName = QStringLiteral("_") + QString::fromLatin1(Crypto::randomBytes(16).toHex());
    // Only this verifier goes into the CREATE ROLE text, so the password itself does not appear in
    // the statement or in a server log of it.
    const QByteArray verifier = admin.scramVerifier(role, password);
    // PostgreSQL treats CREATE ROLE and GRANT as transactional, so the role, the row and the grant
    // take effect together at commit(). Without this, a failed INSERT would leave a role that can
    // log in but has no record name.
    PgTransaction transaction(admin);
    // CREATE ROLE takes no bound parameters, so the name and the verifier must be quoted into the
    // text by identifier() and literal(). The INSERT below can use $1 and $2 instead.
    const QByteArray create = "CREATE ROLE " + admin.identifier(role) + " LOGIN PASSWORD " + admin.literal(verifier)
        + " IN ROLE " + memberGroup;
    admin.script(create.constData());
    admin.exec("INSERT INTO qlt.members(role, record_name) VALUES ($1, $2)", {role, recordName});
    // The database name is asked from the server, so the grant fits whichever database the admin
    // is connected to. An explicit CONNECT lets the member in even where that right was taken from
    // PUBLIC.
    const QByteArray connect = "GRANT CONNECT ON DATABASE "
        + admin.identifier(admin.exec("SELECT current_database()::text").text(0, 0)) + " TO " + admin.identifier(role);
    admin.script(connect.constData());
    transaction.commit();
    return recordName;
}

// Lists members in the order they were added, as joined comes from a sequence. The flag is false
// until the member's first computer has stored its keys; before that there is no public key to
// wrap a zone key for.
std::vector<Member> members(PgConnection& admin)
{
    std::vector<Member> result;
    // The role is cast because its column has PostgreSQL's name type, and it is read here as text.
    PgResult rows
        = admin.exec("SELECT role::text, record_name, public_key IS NOT NULL FROM qlt.members ORDER BY joined");
    for (int row = 0; row < rows.rows(); ++row)
        result.push_back({rows.text(row, 0), rows.text(row, 1), rows.boolean(row, 2)});
    return result;
}

// Row policies do not bind the tables' owner or a superuser; through another role this would list
// only the zones that role may read.
std::vector<Zone> zones(PgConnection& admin)
{
    std::vector<Zone> result;
    // Each zone gives exactly one row. The LEFT JOIN keeps zones without a share, shares has at
    // most one row per zone, and participants are folded into one string by a subquery. For m1
    // with permission 1 who has accepted, and m2 invited later with permission 0 who has not, that
    // string is "m1:rw+,m2:ro". The coalesce calls turn a missing token or an empty participant
    // list into an empty string.
    PgResult rows
        = admin.exec("SELECT z.owner::text, z.name, coalesce(s.token, ''),"
                     " coalesce((SELECT string_agg(p.member || CASE p.permission WHEN 1 THEN ':rw' ELSE ':ro' END"
                     "   || CASE WHEN p.accepted THEN '+' ELSE '' END, ',' ORDER BY p.invited)"
                     "   FROM qlt.participants p WHERE p.zone_id = z.id), '')"
                     " FROM qlt.zones z LEFT JOIN qlt.shares s ON s.zone_id = z.id ORDER BY z.id");
    for (int row = 0; row < rows.rows(); ++row) {
        Zone zone {rows.text(row, 0), rows.text(row, 1), {}, {}};
        // A zone that was never shared has an empty token and keeps an empty shareUrl, rather than
        // a prefix with nothing after it.
        if (const QString token = rows.text(row, 2); !token.isEmpty())
            zone.shareUrl = QStringLiteral("qltpass-cloud://share/") + token;
        // Splitting an empty string would give a list with one empty entry, hence the test. The
        // comma works as separator because role names accepted by addMember() cannot contain one;
        // "m1:rw+,m2:ro" becomes two entries.
        if (const QString people = rows.text(row, 3); !people.isEmpty())
            zone.participants = people.split(QLatin1Char(','));
        result.push_back(zone);
    }
    return result;
}

} // namespace CloudPgSchema
