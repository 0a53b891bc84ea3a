/*
 * Sets up the household database and manages its members over an administrator's connection.
 * install() runs one SQL script that makes the roles, tables, functions and row-level policies;
 * the other database calls rely on those tables, so it has to come first. Adding and removing a
 * member both start with standingOf(), which compares the server's roles with the rows of
 * qlt.members, and open a transaction when the two fit the request. The role name links the
 * tables, while the recorded oid tells whether a name still belongs to the role it was recorded
 * for. No state is kept here between calls.
 */
#include "cloud/pg/CloudPgSchema.h"

#include "cloud/pg/CloudPgKeys.h"
#include "cloud/pg/HouseholdRefusal.h"
#include "cloud/pg/PgConnection.h"
#include "platform/secrets/Crypto.h"

#include <QRegularExpression>
#include <QStringList>

namespace {

// Tables: zones have a per-zone change counter `seq`; a record's `seq` is the counter's value at its
// last write, and a deleted record stays as a tombstone (deleted, no fields) so readers from a token
// see its deletion. Encrypted fields arrive sealed by the client; the server never sees a key that
// opens them: zone keys are stored wrapped for each member's public key, and a member's private key
// wrapped under a key derived from the member's password on the client.
//
// Access: the helper functions run as qlt_owner, a role nobody logs in as that owns the schema
// and its tables (so policies can consult other tables without recursion), and look at
// session_user, the login role of the connection. Only the function that ends a member's joining
// runs as qlt_enroller, which may change roles (their password and validity) and nothing else.
const char* const kSchema = R"SQL(
SET LOCAL client_min_messages = warning;
DO $$ BEGIN
    IF NOT EXISTS (SELECT FROM pg_roles WHERE rolname = 'qlt_member') THEN
        CREATE ROLE qlt_member NOLOGIN;
    END IF;
    IF NOT EXISTS (SELECT FROM pg_roles WHERE rolname = 'qlt_owner') THEN
        CREATE ROLE qlt_owner NOLOGIN;
    END IF;
    IF NOT EXISTS (SELECT FROM pg_roles WHERE rolname = 'qlt_enroller') THEN
        CREATE ROLE qlt_enroller NOLOGIN CREATEROLE;
    END IF;
END $$;
CREATE SCHEMA IF NOT EXISTS qlt;
REVOKE ALL ON SCHEMA qlt FROM PUBLIC;
GRANT USAGE ON SCHEMA qlt TO qlt_member, qlt_enroller;

CREATE TABLE IF NOT EXISTS qlt.members(
    role name PRIMARY KEY,
    record_name text NOT NULL UNIQUE,
    public_key bytea,
    key_salt bytea,
    key_iterations integer,
    wrapped_private_key bytea,
    joined bigserial);
-- The role's oid: a renamed role is still known, and told that it was renamed. A member still
-- joining has until join_before; NULL once joined.
ALTER TABLE qlt.members ADD COLUMN IF NOT EXISTS role_oid oid UNIQUE;
ALTER TABLE qlt.members ADD COLUMN IF NOT EXISTS join_before timestamptz;
UPDATE qlt.members m SET role_oid = r.oid FROM pg_roles r WHERE r.rolname = m.role AND m.role_oid IS NULL;
CREATE TABLE IF NOT EXISTS qlt.zones(
    id bigserial PRIMARY KEY,
    owner name NOT NULL REFERENCES qlt.members(role),
    name text NOT NULL CHECK (length(name) BETWEEN 1 AND 255),
    seq bigint NOT NULL DEFAULT 0,
    UNIQUE (owner, name));
-- Which key of the zone is current: replaced when a participant is removed.
ALTER TABLE qlt.zones ADD COLUMN IF NOT EXISTS key_gen integer NOT NULL DEFAULT 1;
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

-- The session's own wrapped key material.
CREATE OR REPLACE FUNCTION qlt.my_keys(OUT salt bytea, OUT iterations integer, OUT wrapped bytea)
    LANGUAGE sql STABLE SECURITY DEFINER SET search_path = pg_catalog, pg_temp AS $$
    SELECT key_salt, key_iterations, wrapped_private_key FROM qlt.members WHERE role = session_user $$;
DROP FUNCTION IF EXISTS qlt.set_my_keys(bytea, bytea, integer, bytea);
-- The private key sealed again under a new password, in the transaction that changes the password.
CREATE OR REPLACE FUNCTION qlt.reseal_my_key(salt bytea, iterations integer, wrapped bytea)
    RETURNS boolean LANGUAGE sql VOLATILE SECURITY DEFINER SET search_path = pg_catalog, pg_temp AS $$
    WITH changed AS (
        UPDATE qlt.members m SET key_salt = $1, key_iterations = $2, wrapped_private_key = $3
        WHERE m.role = session_user AND m.public_key IS NOT NULL RETURNING 1)
    SELECT EXISTS (SELECT 1 FROM changed) $$;
-- The member name the session's role joined under, when the role has been renamed since.
CREATE OR REPLACE FUNCTION qlt.my_old_name() RETURNS text
    LANGUAGE sql STABLE SECURITY DEFINER SET search_path = pg_catalog, pg_temp AS $$
    SELECT m.role::text FROM qlt.members m JOIN pg_roles r ON r.oid = m.role_oid WHERE r.rolname = session_user $$;

-- Ends the joining of the session's member, signed in with the joining code: the member's own
-- password (as its SCRAM verifier, made on the member's computer) replaces the code, which so
-- works once, and the member's keys are kept. QJ001: the code is out of date; QJ002: joined.
CREATE OR REPLACE FUNCTION qlt.join(verifier text, public_key bytea, salt bytea, iterations integer, wrapped bytea)
    RETURNS void LANGUAGE plpgsql VOLATILE SECURITY DEFINER SET search_path = pg_catalog, pg_temp AS $$
DECLARE
    deadline timestamptz;
BEGIN
    SELECT m.join_before INTO deadline FROM qlt.members m
        WHERE m.role = session_user AND m.role_oid = (SELECT oid FROM pg_roles WHERE rolname = session_user)
        FOR UPDATE;
    IF NOT FOUND THEN
        RAISE EXCEPTION 'not a member' USING ERRCODE = '42501';
    END IF;
    IF deadline IS NULL THEN
        RAISE EXCEPTION 'already joined' USING ERRCODE = 'QJ002';
    END IF;
    IF deadline < now() THEN
        RAISE EXCEPTION 'joining code expired' USING ERRCODE = 'QJ001';
    END IF;
    IF verifier !~ '^SCRAM-SHA-256\$[0-9]+:[A-Za-z0-9+/=]+\$[A-Za-z0-9+/=]+:[A-Za-z0-9+/=]+$' THEN
        RAISE EXCEPTION 'not a SCRAM verifier' USING ERRCODE = '22023';
    END IF;
    EXECUTE format('ALTER ROLE %I PASSWORD %L VALID UNTIL %L', session_user, verifier, 'infinity');
    UPDATE qlt.members m SET public_key = $2, key_salt = $3, key_iterations = $4, wrapped_private_key = $5,
        join_before = NULL WHERE m.role = session_user;
END $$;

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

-- Takes a participant out of the session's zone at once: the row and the participant's copy of the
-- key go, and the zone's key generation moves on, so every writer fetches the new key the owner
-- wraps in the same transaction. P0002 when the member does not take part.
CREATE OR REPLACE FUNCTION qlt.unshare(zone bigint, participant name) RETURNS integer
    LANGUAGE plpgsql VOLATILE SECURITY DEFINER SET search_path = pg_catalog, pg_temp AS $$
DECLARE
    next_gen integer;
    next_seq bigint;
BEGIN
    IF NOT qlt.owns(zone) THEN
        RAISE EXCEPTION 'not the owner' USING ERRCODE = '42501';
    END IF;
    DELETE FROM qlt.participants WHERE zone_id = zone AND member = participant;
    IF NOT FOUND THEN
        RAISE EXCEPTION 'not a participant' USING ERRCODE = 'P0002';
    END IF;
    DELETE FROM qlt.zone_keys WHERE zone_id = zone AND member = participant;
    UPDATE qlt.zones SET key_gen = key_gen + 1, seq = seq + 1 WHERE id = zone RETURNING key_gen, seq
        INTO next_gen, next_seq;
    UPDATE qlt.records SET seq = next_seq WHERE zone_id = zone AND name = 'cloudkit.zoneshare';
    RETURN next_gen;
END $$;

-- The one way a zone is made: as the session's, numbered by the server. Zones are made one name at a
-- time, so the check and the insert see the same zones. NULL when the session has a zone of that name,
-- or, with only_new, when any member has one.
CREATE OR REPLACE FUNCTION qlt.make_zone(zone_name text, only_new boolean) RETURNS bigint
    LANGUAGE plpgsql VOLATILE SECURITY DEFINER SET search_path = pg_catalog, pg_temp AS $$
DECLARE
    made bigint;
BEGIN
    IF NOT EXISTS (SELECT 1 FROM qlt.members WHERE role = session_user AND public_key IS NOT NULL) THEN
        RAISE EXCEPTION 'not joined' USING ERRCODE = '42501';
    END IF;
    PERFORM pg_advisory_xact_lock(hashtext('qlt.zones'), hashtext(zone_name));
    IF only_new AND EXISTS (SELECT 1 FROM qlt.zones z WHERE z.name = zone_name) THEN
        RETURN NULL;
    END IF;
    INSERT INTO qlt.zones(owner, name) VALUES (session_user, zone_name)
        ON CONFLICT (owner, name) DO NOTHING RETURNING id INTO made;
    RETURN made;
END $$;

-- Everything in the schema belongs to qlt_owner (a table's owner passes its row-level security, which
-- is what the definer functions need), except the one function that changes roles.
DO $$
DECLARE
    object text;
BEGIN
    EXECUTE 'ALTER SCHEMA qlt OWNER TO qlt_owner';
    FOR object IN SELECT c.oid::regclass::text FROM pg_class c
            WHERE c.relnamespace = 'qlt'::regnamespace AND c.relkind = 'r' LOOP
        EXECUTE format('ALTER TABLE %s OWNER TO qlt_owner', object);
    END LOOP;
    FOR object IN SELECT p.oid::regprocedure::text FROM pg_proc p WHERE p.pronamespace = 'qlt'::regnamespace LOOP
        EXECUTE format('ALTER FUNCTION %s OWNER TO qlt_owner', object);
    END LOOP;
END $$;
ALTER FUNCTION qlt.join(text, bytea, bytea, integer, bytea) OWNER TO qlt_enroller;
GRANT SELECT, UPDATE ON qlt.members TO qlt_enroller;

REVOKE ALL ON ALL FUNCTIONS IN SCHEMA qlt FROM PUBLIC;
GRANT EXECUTE ON ALL FUNCTIONS IN SCHEMA qlt TO qlt_member;

-- What the statistics tell of other members' rows (live and changed rows per table): members need
-- none of it. Only a superuser may take it from PUBLIC; another administrator is warned.
DO $$
DECLARE
    object text;
BEGIN
    FOR object IN SELECT c.oid::regclass::text FROM pg_class c
            WHERE c.relnamespace = 'pg_catalog'::regnamespace AND c.relkind = 'v'
              AND (c.relname LIKE 'pg\_stat\_%' OR c.relname LIKE 'pg\_statio\_%') LOOP
        EXECUTE format('REVOKE SELECT ON %s FROM PUBLIC', object);
    END LOOP;
    FOR object IN SELECT p.oid::regprocedure::text FROM pg_proc p
            WHERE p.pronamespace = 'pg_catalog'::regnamespace AND p.proname LIKE 'pg\_stat\_get\_%'
              AND p.proargtypes = '26'::oidvector LOOP
        EXECUTE format('REVOKE EXECUTE ON FUNCTION %s FROM PUBLIC', object);
    END LOOP;
EXCEPTION WHEN insufficient_privilege THEN
    RAISE WARNING 'statistics views stay readable: only a superuser may revoke them';
END $$;

REVOKE ALL ON ALL TABLES IN SCHEMA qlt FROM qlt_member;
GRANT SELECT (role, record_name, public_key, joined) ON qlt.members TO qlt_member;
-- No INSERT: a member who chose a zone's id could take the one the sequence gives another member next.
GRANT SELECT ON qlt.zones TO qlt_member;
GRANT UPDATE (seq) ON qlt.zones TO qlt_member;
REVOKE ALL ON ALL SEQUENCES IN SCHEMA qlt FROM qlt_member;
GRANT USAGE ON SEQUENCE qlt.participants_invited_seq TO qlt_member;
GRANT SELECT, INSERT, UPDATE ON qlt.zone_keys TO qlt_member;
GRANT SELECT, INSERT, UPDATE, DELETE ON qlt.records, qlt.fields TO qlt_member;
GRANT SELECT, INSERT ON qlt.shares TO qlt_member;
-- Not "accepted": only the participant accepts, through qlt.accept_share.
GRANT SELECT, INSERT (zone_id, member, permission), UPDATE (permission) ON qlt.participants TO qlt_member;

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
CREATE POLICY participants_invite ON qlt.participants FOR INSERT WITH CHECK (qlt.owns(zone_id) AND NOT accepted);
CREATE POLICY participants_change ON qlt.participants FOR UPDATE
    USING (qlt.owns(zone_id)) WITH CHECK (qlt.owns(zone_id));
)SQL";

} // namespace

namespace CloudPgSchema {

// The script can run over an existing schema because it skips what is there, replaces it, or drops
// it first, as it does with the policies. CREATE TABLE IF NOT EXISTS leaves an existing table as
// it is, so columns such as role_oid and key_gen have an ALTER TABLE of their own; a further
// column needs the same.
void install(PgConnection& admin)
{
    // PostgreSQL makes roles, tables and policies transactionally, so other sessions do not see a
    // table between the DROP and the CREATE of its policies. SET LOCAL at the top of the script
    // also needs an open transaction to have an effect.
    admin.script("BEGIN");
    try {
        // Order matters inside the script. The loop that gives the functions to qlt_owner has to
        // run before qlt.join goes to qlt_enroller, or it would take that function back, and with
        // it the right to change roles. The grants ON ALL FUNCTIONS reach just the functions that
        // exist at that point, so a new function belongs above them.
        admin.script(kSchema);
        admin.script("COMMIT");
    } catch (...) {
        // With the session gone the server rolls the open transaction back, so nothing of a failed
        // script stays. The caller gets the first error.
        admin.close();
        throw;
    }
}

// The name is tested as typed, without folding to lower case: "anna_2" passes, "Anna" and "2anna"
// do not. One leading character and up to 47 more give the limit of 48, below the 63 bytes at
// which PostgreSQL cuts a name. The prefix pg_ is reserved by PostgreSQL for its own roles.
bool validRoleName(const QString& role)
{
    static const QRegularExpression pattern(QStringLiteral("^[a-z_][a-z0-9_]{0,47}$"));
    return pattern.match(role).hasMatch() && !role.startsWith(QLatin1String("pg_"))
        && role != QLatin1String(memberGroup);
}

namespace {

// What the server knows of a name: a role, a member row, and whether they are one.
struct Standing
{
    bool role = false;
    bool member = false;
    // The role that bears the name now has the oid in the member row. This is false when a
    // member's role was dropped and another was made under the same name.
    bool sameRole = false;
};

// Asks the three questions in one statement, so the answers describe the same moment. EXISTS does
// not give NULL, and a SELECT without FROM gives one row, so an unknown name yields three times
// false and not an empty result.
Standing standingOf(PgConnection& admin, const QString& role)
{
    // The third test joins through the oid and then asks for the name on both sides. The first two
    // could not tell a member's role from another role that took over its name.
    PgResult found = admin.exec("SELECT EXISTS (SELECT 1 FROM pg_roles WHERE rolname = $1),"
                                " EXISTS (SELECT 1 FROM qlt.members WHERE role = $1),"
                                " EXISTS (SELECT 1 FROM qlt.members m JOIN pg_roles r ON r.oid = m.role_oid"
                                "         WHERE m.role = $1 AND r.rolname = $1)",
        {role});
    return {found.boolean(0, 0), found.boolean(0, 1), found.boolean(0, 2)};
}

} // namespace

// Makes a role and its member row, but no keys: public_key stays NULL until qlt.join fills it, and
// until then make_zone and shareZone turn the member down. The code is handed out once, in the
// result; a lost one cannot be read back from its verifier.
Enrolment addMember(PgConnection& admin, const QString& role)
{
    // PostgreSQL text cannot hold a NUL character. The name pattern would turn such a name down
    // too, but with the general invalidArguments; this test comes first and names the cause.
    if (role.contains(QChar(0))) {
        throw householdRefusal(HouseholdRefusal::nulInText);
    }
    if (!validRoleName(role)) {
        throw CloudError(CloudErrorCode::invalidArguments);
    }
    const Standing standing = standingOf(admin, role);
    if (standing.member) {
        // Tells a complete member from a row whose role was dropped. The second can be cleared
        // with removeMember, which frees the name again.
        throw householdRefusal(standing.role ? HouseholdRefusal::memberExists : HouseholdRefusal::memberWithoutRole);
    }
    // The role may serve something else on the server; qlt_owner, for one, passes the name pattern
    // and ends here. CREATE ROLE below would fail on it as well, with a less telling error.
    if (standing.role) {
        throw householdRefusal(HouseholdRefusal::roleWithoutMember);
    }

    Enrolment enrolment;
    // Sixteen random bytes give 32 hex digits, so the record name is 33 characters long with its
    // underscore. It reveals nothing of the role's name.
    enrolment.recordName = QStringLiteral("_") + QString::fromLatin1(Crypto::randomBytes(16).toHex());
    const QByteArray code = Crypto::randomBytes(12).toHex();
    // Twelve random bytes are 24 hex digits, written as six groups of four with five dashes, 29
    // characters in all. The verifier is made from this text, so the dashes are part of the
    // password at sign-in.
    for (int i = 0; i < code.size(); i += 4) {
        enrolment.code += (i ? QStringLiteral("-") : QString()) + QString::fromLatin1(code.mid(i, 4));
    }
    // The code is random enough that its verifier needs no slow derivation.
    const QByteArray verifier = CloudPgKeys::scramVerifier(enrolment.code.toLatin1(), 4096);
    // Role, member row and right to connect take hold together at the commit. A role left behind
    // without its row would make later calls for the same name end in roleWithoutMember.
    PgTransaction transaction(admin);
    // The server's clock sets the deadline, so it does not matter what the administrator's shows.
    // The same text goes into VALID UNTIL, which stops the code from signing in, and into
    // join_before, which qlt.join checks for a session that signed in before the deadline and is
    // still open.
    const QString deadline = admin.exec("SELECT (now() + make_interval(hours => $1))::text", {kJoinHours}).text(0, 0);
    // CREATE ROLE takes no bound parameters, so the name goes in quoted as an identifier and the
    // values as literals. IN ROLE puts the new role into the member group, from which it gets its
    // rights on the schema.
    const QByteArray create = "CREATE ROLE " + admin.identifier(role) + " LOGIN PASSWORD " + admin.literal(verifier)
        + " VALID UNTIL " + admin.literal(deadline.toUtf8()) + " IN ROLE " + memberGroup;
    admin.script(create.constData());
    // This transaction already sees the new role in pg_roles, so its oid can be read there. A row
    // with join_before set and no public key marks a member who has yet to join.
    admin.exec("INSERT INTO qlt.members(role, record_name, role_oid, join_before)"
               " SELECT $1, $2, oid, $3::timestamptz FROM pg_roles WHERE rolname = $1",
        {role, enrolment.recordName, deadline});
    // This grant ties the role to the database, and removeMember has to revoke it before the role
    // can be dropped.
    const QByteArray connect = "GRANT CONNECT ON DATABASE "
        + admin.identifier(admin.exec("SELECT current_database()::text").text(0, 0)) + " TO " + admin.identifier(role);
    admin.script(connect.constData());
    transaction.commit();
    return enrolment;
}

// Counts what removeMember would delete, so a caller can ask first. A name that is no member gives
// 0, not an error.
int privateZones(PgConnection& admin, const QString& role)
{
    return int(admin.exec("SELECT count(*) FROM qlt.zones WHERE owner = $1", {role}).int8(0, 0));
}

// The foreign keys set the order. Zones, participants and zone keys refer to qlt.members without
// ON DELETE CASCADE, so the member row can go only after theirs.
int removeMember(PgConnection& admin, const QString& role)
{
    if (role.contains(QChar(0))) {
        throw householdRefusal(HouseholdRefusal::nulInText);
    }
    const Standing standing = standingOf(admin, role);
    // Without this test the call could drop a role that has nothing to do with the household, such
    // as the administrator's own.
    if (!standing.member) {
        throw householdRefusal(standing.role ? HouseholdRefusal::roleWithoutMember : HouseholdRefusal::notMember);
    }
    // The name belongs to a role with another oid than the recorded one, and going on would drop
    // that role. When no role bears the name, there is none to mistake and just the rows go.
    if (standing.role && !standing.sameRole) {
        throw householdRefusal(HouseholdRefusal::roleRenamed);
    }
    // If a later step fails, for instance DROP ROLE because the role still owns something, the
    // commit is not reached and the deletes do not take hold. The zones are deleted inside a WITH
    // so that the same statement can count them: a member with three zones gives 3.
    PgTransaction transaction(admin);
    // The member's own zones go whole (records, fields, keys, shares); their part in others' shares too.
    const int zones = int(
        admin
            .exec("WITH gone AS (DELETE FROM qlt.zones WHERE owner = $1 RETURNING 1) SELECT count(*) FROM gone", {role})
            .int8(0, 0));
    // These are the member's places in other members' zones; the participants of the member's own
    // zones went with those zones by cascade.
    admin.exec("DELETE FROM qlt.participants WHERE member = $1", {role});
    // Copies of other zones' keys, wrapped for this member. They would block the delete of the
    // member row.
    admin.exec("DELETE FROM qlt.zone_keys WHERE member = $1", {role});
    admin.exec("DELETE FROM qlt.members WHERE role = $1", {role});
    // REVOKE and DROP ROLE fail on a name the server does not know, which would keep the rows of a
    // dropped role from being cleared.
    if (standing.role) {
        const QByteArray database = admin.identifier(admin.exec("SELECT current_database()::text").text(0, 0));
        const QByteArray name = admin.identifier(role);
        // PostgreSQL refuses to drop a role that still holds rights on the database. Membership in
        // the group needs no such step, since DROP ROLE ends it.
        admin.script(QByteArray("REVOKE CONNECT ON DATABASE " + database + " FROM " + name).constData());
        admin.script(QByteArray("DROP ROLE " + name).constData());
    }
    transaction.commit();
    return zones;
}

// The order is that of adding: joined is a serial number taken at the insert, not the moment of
// joining. A new member reads as hasKeys false and joining true, and qlt.join turns both around in
// one UPDATE.
std::vector<Member> members(PgConnection& admin)
{
    std::vector<Member> result;
    PgResult rows = admin.exec("SELECT role::text, record_name, public_key IS NOT NULL, join_before IS NOT NULL"
                               " FROM qlt.members ORDER BY joined");
    result.reserve(std::size_t(rows.rows()));
    for (int row = 0; row < rows.rows(); ++row) {
        result.push_back({rows.text(row, 0), rows.text(row, 1), rows.boolean(row, 2), rows.boolean(row, 3)});
    }
    return result;
}

// Gives one entry per zone however many take part, because the participants are folded into one
// text by a subquery and not joined. Anna, who may write and has accepted, and Ben, who may read
// and has not, give "anna:rw+,ben:ro", in the order of invitation.
std::vector<Zone> zones(PgConnection& admin)
{
    std::vector<Zone> result;
    // The LEFT JOIN keeps the zones without a share, and coalesce turns their NULL token into
    // empty text, which the loop takes as not shared.
    PgResult rows
        = admin.exec("SELECT z.owner::text, z.name, coalesce(s.token, ''),"
                     " coalesce((SELECT string_agg(p.member || CASE p.permission WHEN 1 THEN ':rw' ELSE ':ro' END"
                     "   || CASE WHEN p.accepted THEN '+' ELSE '' END, ',' ORDER BY p.invited)"
                     "   FROM qlt.participants p WHERE p.zone_id = z.id), '')"
                     " FROM qlt.zones z LEFT JOIN qlt.shares s ON s.zone_id = z.id ORDER BY z.id");
    for (int row = 0; row < rows.rows(); ++row) {
        Zone zone {rows.text(row, 0), rows.text(row, 1), {}, {}};
        if (const QString token = rows.text(row, 2); !token.isEmpty()) {
            // CloudPgStore::shareMetadata takes a URL only if it begins with shareUrlPrefix, so
            // the text before the token has to match that constant.
            zone.shareUrl = QStringLiteral("qltpass-cloud://share/") + token;
        }
        // Splitting an empty text would give a list with one empty entry, and a zone nobody was
        // invited to would seem to have a participant. Role names that pass addMember hold no
        // comma, so the split falls between people.
        if (const QString people = rows.text(row, 3); !people.isEmpty()) {
            zone.participants = people.split(QLatin1Char(','));
        }
        result.push_back(zone);
    }
    return result;
}

} // namespace CloudPgSchema
