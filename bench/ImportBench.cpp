// Reading a large 1Password export: 7,000 items and 200 attachments, made here with a small zip writer.
#include "OnePuxTreeReader.h"
#include "exchange/OnePasswordImporter.h"

#include <QFile>
#include <QTemporaryFile>
#include <benchmark/benchmark.h>
#include <ctime>
#include <simdjson.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zlib.h>

namespace {

// Both makers run i from 0 to kItems - 1 and turn the first kAttachments of those items into
// documents, so kItems must stay at or above kAttachments for every attachment to be written.
constexpr int kItems = 7000;
constexpr int kAttachments = 200;
// 200 attachments of 64 KiB, stored without compression, put 12.5 MiB into each archive however
// well the JSON itself deflates.
constexpr int kAttachmentSize = 64 * 1024;

// The process's minor page faults so far: the first import in a process meets fresh pages.
double minorFaults()
{
    // The count runs from the start of the process, so a caller has to subtract an earlier
    // reading. RUSAGE_SELF covers all threads of this process but not its children, so the forked
    // export makers are left out.
    rusage usage {};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_minflt);
}

// A high-water mark: it can only rise during the life of the process. A reading therefore includes
// everything that ran before it, which is why BM_Parse1pux depends on the order of its readings.
double peakRssMiB()
{
    rusage usage {};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_maxrss) / 1024.0; // ru_maxrss is in KiB on Linux
}

// Appends the low `bytes` bytes of the value, least significant first, whatever the host's byte
// order, because zip fields are little-endian. For example, put(out, 0x04034b50, 4) appends 50 4B
// 03 04.
void put(QByteArray& out, quint64 value, int bytes)
{
    for (int i = 0; i < bytes; ++i) {
        out.append(char((value >> (8 * i)) & 0xFF));
    }
}

// Compresses in a single call. deflateBound gives a size that is enough for any input of this
// length, so one deflate with Z_FINISH completes the stream and no output loop is needed.
QByteArray deflateRaw(const QByteArray& input)
{
    z_stream stream {};
    // Negative window bits select raw deflate with a 32 KiB window, without the zlib header and
    // checksum. Zip method 8 holds exactly that; a zlib wrapper here would make the entry
    // unreadable.
    deflateInit2(&stream, 6, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY);
    QByteArray out(qsizetype(deflateBound(&stream, uLong(input.size()))), Qt::Uninitialized);
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(input.constData()));
    stream.avail_in = uInt(input.size());
    stream.next_out = reinterpret_cast<Bytef*>(out.data());
    stream.avail_out = uInt(out.size());
    deflate(&stream, Z_FINISH);
    // The buffer was sized for the worst case and not initialized, so whatever lies past total_out
    // must be cut off before the array is used.
    out.resize(qsizetype(stream.total_out));
    deflateEnd(&stream);
    return out;
}

// A plain zip writer: deflated or stored entries, CRC-32 filled in, no ZIP64 (all sizes are small).
class ZipWriter
{
public:
    // Writes each entry twice: local header, name and body go to m_out at once, while a matching
    // directory record waits in m_directory until finish(). Method, checksum, sizes and name
    // length must agree in both.
    void add(const QByteArray& name, const QByteArray& data, bool compress)
    {
        const QByteArray body = compress ? deflateRaw(data) : data;
        // The checksum covers the uncompressed data, also for a deflated entry, since a reader
        // checks it after unpacking.
        const quint32 crc = quint32(crc32(0, reinterpret_cast<const Bytef*>(data.constData()), uInt(data.size())));
        const quint16 method = compress ? 8 : 0;
        QByteArray header;
        // The local header is 30 bytes before the name: signature, version needed, flags, method,
        // time and date, CRC, both sizes, name length and extra length. Readers find the fields by
        // position, so the order and widths of these calls are fixed.
        put(header, 0x04034b50, 4);
        put(header, 20, 2);
        // Flag bit 11 marks the name as UTF-8.
        put(header, 0x0800, 2);
        put(header, method, 2);
        // One call fills two 2-byte fields, the time and the date.
        put(header, 0, 4);
        put(header, crc, 4);
        // The compressed size comes first, then the uncompressed one. They are equal for a stored
        // entry.
        put(header, quint64(body.size()), 4);
        put(header, quint64(data.size()), 4);
        put(header, quint64(name.size()), 2);
        put(header, 0, 2);
        // The directory record has two version fields, made by and needed, where the local header
        // has one.
        QByteArray& record = m_directory;
        put(record, 0x02014b50, 4);
        put(record, 20, 2);
        put(record, 20, 2);
        put(record, 0x0800, 2);
        put(record, method, 2);
        put(record, 0, 4);
        put(record, crc, 4);
        put(record, quint64(body.size()), 4);
        put(record, quint64(data.size()), 4);
        put(record, quint64(name.size()), 2);
        put(record, 0, 2 + 2 + 2 + 2 + 4);
        // The offset of this entry's local header, so it has to be read before m_out grows below.
        // The first entry gets 0. With "files/doc0__scan0.png" (21 bytes) and its 65,536 byte body
        // first, the second entry gets 30 + 21 + 65,536 = 65,587.
        put(record, quint64(m_out.size()), 4);
        record += name;
        m_out += header + name + body;
        ++m_count;
    }

    // The directory follows the entries directly, so its offset is the size of m_out. The entry
    // count is written twice, for this disk and in total, in two bytes each, which limits an
    // archive to 65,535 entries; the exports here have 201.
    QByteArray finish()
    {
        QByteArray end;
        put(end, 0x06054b50, 4);
        put(end, 0, 4);
        put(end, quint64(m_count), 2);
        put(end, quint64(m_count), 2);
        put(end, quint64(m_directory.size()), 4);
        put(end, quint64(m_out.size()), 4);
        put(end, 0, 2);
        return m_out + m_directory + end;
    }

private:
    // The entries so far. Its size is also the offset of the next entry and, at the end, of the
    // directory.
    QByteArray m_out;
    QByteArray m_directory;
    int m_count = 0;
};

// Builds one account with one vault that holds all items. No clock or random source is used, so
// each call describes the same items and attachments.
QByteArray makeExport()
{
    Json::Value items = Json::Value::array();
    ZipWriter zip;
    // makeRealisticExport starts from the same seed and draws in the same order, so both archives
    // carry identical attachment bytes.
    quint32 seed = 1;
    for (int i = 0; i < kItems; ++i) {
        const std::string n = std::to_string(i);
        // Members vary by index: items 0 to 199 get category "006", after them each tenth gets
        // "002" and the others "001", so item 250 is "002" and item 251 is "001". Every multiple
        // of 100 is archived and, being a multiple of 50 too, also has favIndex 1.
        Json::Value item {
            {"uuid", "item" + n},
            {"favIndex", i % 50 == 0 ? 1 : 0},
            {"createdAt", 1663642010 + i},
            {"updatedAt", 1668287305 + i},
            {"state", i % 100 == 0 ? "archived" : "active"},
            {"categoryUuid", i < kAttachments ? "006" : (i % 10 == 0 ? "002" : "001")},
            {"overview",
                {{"title", "Site " + n}, {"url", "https://site" + n + ".example"},
                    {"urls",
                        Json::Value::array({{{"url", "https://site" + n + ".example"}},
                            {{"url", "https://login.site" + n + ".example"}}})},
                    {"tags", Json::Value::array({"tag" + std::to_string(i % 20)})}}},
            {"details",
                {{"loginFields",
                     Json::Value::array({
                         {{"value", "user" + n + "@mail.example"}, {"designation", "username"}, {"name", "username"},
                             {"fieldType", "T"}},
                         {{"value", "pw-" + n + "-Xy7!q"}, {"designation", "password"}, {"name", "password"},
                             {"fieldType", "P"}},
                     })},
                    {"notesPlain", "Notes of item " + n},
                    {"passwordHistory", Json::Value::array({{{"value", "old-" + n}}})},
                    {"sections",
                        Json::Value::array({{{"title", "More"},
                            {"fields",
                                Json::Value::array({
                                    {{"title", "one-time password"}, {"value", {{"totp", "JBFHX9CSUMMI2IFV"}}}},
                                    {{"title", "phone"}, {"value", {{"phone", "555-" + n}}}},
                                    {{"title", "pin"}, {"value", {{"concealed", n}}}},
                                })}}})}}},
        };
        if (i < kAttachments) {
            // The same id goes into documentAttributes and into the entry name, which ties the
            // item to its file. Item 12 has documentId "doc12", fileName "scan12.png" and the
            // entry "files/doc12__scan12.png", with two underscores between id and file name.
            const std::string id = "doc" + n;
            item["details"]["documentAttributes"] = {{"documentId", id}, {"fileName", "scan" + n + ".png"}};
            QByteArray body(kAttachmentSize, Qt::Uninitialized);
            for (char& c : body) {
                // A linear congruential generator; the unsigned product wraps modulo 2^32 by
                // definition. The top byte is taken because the low bits of such a generator
                // repeat after short periods. From seed 1 the next seed is 1,015,568,748, whose
                // top byte is 0x3C.
                seed = seed * 1664525u + 1013904223u;
                c = char(seed >> 24);
            }
            std::string entry = "files/" + id;
            entry.append("__scan").append(n).append(".png");
            // Stored, not deflated: noise like this would not shrink.
            zip.add(QByteArray::fromStdString(entry), body, false);
        }
        items.push_back(std::move(item));
    }
    const Json::Value document {{"accounts",
        Json::Value::array(
            {{{"vaults", Json::Value::array({{{"attrs", {{"name", "Personal"}}}, {"items", std::move(items)}}})}}})}};
    // Added last, since the document is complete only after the loop, so export.data lies behind
    // the 200 attachments in the archive.
    zip.add("export.data", Json::dump(document), true);
    return zip.finish();
}

// A section field as a real export writes it, with the members the import passes over.
Json::Value realField(const std::string& title, const std::string& id, Json::Value value, int index)
{
    // `value` is an object with a single key that names the kind of data, such as {"phone":
    // "555-7"}. `index` is the field's place in its section, which the caller has to count itself.
    return {{"title", title}, {"id", id}, {"value", std::move(value)}, {"indexAtSource", index}, {"guarded", true},
        {"multiline", false}, {"dontGenerate", false},
        {"inputTraits", {{"keyboard", "default"}, {"correction", "default"}, {"capitalization", "default"}}}};
}

Json::Value realSection(const std::string& title, const std::string& name, std::vector<Json::Value> fields)
{
    Json::Value list = Json::Value::array();
    // A non-const reference, so that each field can be moved into the list instead of copied.
    for (Json::Value& field : fields) {
        list.push_back(std::move(field));
    }
    return {{"title", title}, {"name", name}, {"fields", std::move(list)}};
}

// The same 7,000 items and 200 attachments in the shape of a real export (modelled on the one in
// ../shared/testdata): logins, cards, identities, bank accounts and notes in two vaults, every field
// with the members a real export gives it, overviews with their extra members.
QByteArray makeRealisticExport()
{
    // Every seventh item goes to the shared vault, 0, 7, ... 6993, which makes 1,000 there and
    // 6,000 in the personal one.
    Json::Value personal = Json::Value::array();
    Json::Value shared = Json::Value::array();
    ZipWriter zip;
    quint32 seed = 1;
    for (int i = 0; i < kItems; ++i) {
        const std::string n = std::to_string(i);
        // Documents get -1, the others a place in a cycle of 20. The 6,800 items after the
        // documents are 340 full cycles: 4,760 of kinds 0 to 13, 680 each of 14 to 15 and 16 to
        // 17, and 340 each of 18 and 19.
        const int kind = i < kAttachments ? -1 : i % 20;
        // These ranges must match the branches below that fill in the details. Kind 18 has no
        // branch there, so such an item carries only its notes.
        const char* category = kind < 0 ? "006"
            : kind < 14                 ? "001"
            : kind < 16                 ? "002"
            : kind < 18                 ? "004"
            : kind == 18                ? "003"
                                        : "101";
        Json::Value overview {{"subtitle", "user" + n + "@mail.example"}, {"icons", nullptr},
            {"urls",
                Json::Value::array({{{"label", "website"}, {"url", "https://site" + n + ".example"}},
                    {{"label", "website"}, {"url", "https://login.site" + n + ".example/signin"}}})},
            {"tags", Json::Value::array({"tag" + std::to_string(i % 20), "family"})}, {"title", "Site " + n},
            {"url", "https://site" + n + ".example"}, {"ps", 72}, {"pbe", 86.5}, {"pgrng", true},
            {"watchtowerExclusions", {{"compromised", false}, {"vulnerable", false}, {"reused", true}}}};
        // Both arrays are there from the start, so kinds that add no login fields or sections
        // still write the members. The line break in the notes has to be escaped in JSON, so
        // reading each note involves unescaping.
        Json::Value details {{"loginFields", Json::Value::array()},
            {"notesPlain",
                "Notes of item " + n + ": the recovery codes are in the safe, ask before changing.\nline two"},
            {"sections", Json::Value::array()}};
        std::vector<Json::Value> sections;
        if (kind >= 0 && kind < 14) {
            // Replaces the empty array set above; other kinds keep it empty.
            details["loginFields"] = Json::Value::array({
                {{"value", "user" + n + "@mail.example"}, {"id", ""}, {"name", "username"}, {"fieldType", "T"},
                    {"designation", "username"}},
                {{"value", "pw-" + n + "-Xy7!q#Lm2"}, {"id", ""}, {"name", "password"}, {"fieldType", "P"},
                    {"designation", "password"}},
            });
            // Two earlier passwords per login, the more recent one first.
            details["passwordHistory"] = Json::Value::array(
                {{{"value", "old-" + n}, {"time", 1663642010}}, {{"value", "older-" + n}, {"time", 1653642010}}});
            std::vector<Json::Value> extra {
                realField("phone", "phone" + n, {{"phone", "555-" + n}}, 0),
                realField("email", "email" + n,
                    {{"email", {{"email_address", "r" + n + "@mail.example"}, {"provider", nullptr}}}}, 1),
                realField("pin", "pin" + n, {{"concealed", n}}, 2),
            };
            // 20 is a multiple of 4, so this picks kinds 0, 4, 8 and 12, or 1,360 logins. Index 3
            // continues the numbering of the three fields above. Item 204 has the field, item 205
            // does not.
            if (i % 4 == 0) {
                extra.push_back(realField("one-time password", "TOTP_" + n, {{"totp", "JBFHX9CSUMMI2IFV"}}, 3));
            }
            sections.push_back(realSection("Extra Data", "add more", std::move(extra)));
        } else if (kind == 14 || kind == 15) {
            // The index is appended to ten fixed digits, so the card number has 13 or 14 digits:
            // item 214 gets 4111111111214.
            sections.push_back(realSection("Credit Card Fields", "",
                {realField("cardholder name", "cardholder", {{"string", "Card Holder " + n}}, 0),
                    realField("type", "type", {{"creditCardType", "mc"}}, 1),
                    realField("number", "ccnum", {{"creditCardNumber", "4111111111" + n}}, 2),
                    realField("verification number", "cvv", {{"concealed", "123"}}, 3),
                    realField("expiry date", "expiry", {{"monthYear", 202906}}, 4),
                    realField("valid from", "validFrom", {{"monthYear", 202306}}, 5)}));
            sections.push_back(realSection("Contact Information", "contactInfo",
                {realField("issuing bank", "bank", {{"string", "Bank " + n}}, 0),
                    realField("phone (local)", "phoneLocal", {{"phone", "555-0" + n}}, 1)}));
        } else if (kind == 16 || kind == 17) {
            sections.push_back(realSection("Identification", "name",
                {realField("first name", "firstname", {{"string", "First" + n}}, 0),
                    realField("initial", "initial", {{"string", ""}}, 1),
                    realField("last name", "lastname", {{"string", "Last" + n}}, 2),
                    realField("gender", "gender", {{"string", "female"}}, 3),
                    realField("birth date", "birthdate", {{"date", 451649660 + i}}, 4),
                    realField("occupation", "occupation", {{"string", ""}}, 5)}));
            // The address value is an object inside the value object, one level deeper than a
            // plain string field, as is the email value below.
            sections.push_back(realSection("Address", "address",
                {realField("address", "address",
                     {{"address",
                         {{"street", n + " Main St"}, {"city", "Town"}, {"country", "kr"}, {"zip", "01234"},
                             {"state", "Seoul"}}}},
                     0),
                    realField("default phone", "defphone", {{"phone", "555-1" + n}}, 1)}));
            sections.push_back(realSection("Internet Details", "internet",
                {realField("email", "email",
                    {{"email", {{"email_address", "id" + n + "@mail.example"}, {"provider", nullptr}}}}, 0)}));
        } else if (kind == 19) {
            sections.push_back(realSection("", "",
                {realField("bank name", "bankName", {{"string", "Bank " + n}}, 0),
                    realField("name on account", "owner", {{"string", "Owner " + n}}, 1),
                    realField("type", "accountType", {{"menu", "checking"}}, 2),
                    realField("routing number", "routingNo", {{"string", "0210000" + n}}, 3),
                    realField("account number", "accountNo", {{"string", "12-" + n}}, 4),
                    realField("PIN", "telephonePin", {{"concealed", "4321"}}, 5)}));
        }
        // Moves the sections over in the order they were added; `sections` is not used after this.
        for (Json::Value& section : sections) {
            details["sections"].push_back(std::move(section));
        }
        if (kind < 0) {
            const std::string id = "doc" + n;
            // The id must equal the one in the entry name below, as in makeExport; here the member
            // also carries the size of the file.
            details["documentAttributes"]
                = {{"fileName", "scan" + n + ".png"}, {"documentId", id}, {"decryptedSize", kAttachmentSize}};
            QByteArray body(kAttachmentSize, Qt::Uninitialized);
            for (char& c : body) {
                seed = seed * 1664525u + 1013904223u;
                c = char(seed >> 24);
            }
            std::string entry = "files/" + id;
            entry.append("__scan").append(n).append(".png");
            zip.add(QByteArray::fromStdString(entry), body, false);
        }
        // `details` and `overview` are moved from here, so everything that changes them has to
        // come before this line.
        Json::Value item {{"uuid", "item" + n}, {"favIndex", i % 50 == 0 ? 1 : 0}, {"createdAt", 1663642010 + i},
            {"updatedAt", 1668287305 + i}, {"state", i % 100 == 0 ? "archived" : "active"}, {"categoryUuid", category},
            {"details", std::move(details)}, {"overview", std::move(overview)}};
        (i % 7 == 0 ? shared : personal).push_back(std::move(item));
    }
    // `items` is taken by value, so the callers can move a whole vault's list in without copying
    // thousands of items.
    const auto vault = [](const char* name, const char* type, Json::Value items) {
        return Json::Value {
            {"attrs",
                {{"uuid", std::string("v-") + name}, {"desc", ""}, {"avatar", ""}, {"name", name}, {"type", type}}},
            {"items", std::move(items)}};
    };
    const Json::Value document {{"accounts",
        Json::Value::array(
            {{{"attrs",
                  {{"accountName", "Family"}, {"name", "Family"}, {"avatar", ""}, {"email", "family@mail.example"},
                      {"uuid", "ACCOUNT"}, {"domain", "https://my.example/"}}},
                {"vaults",
                    Json::Value::array(
                        {vault("Personal", "P", std::move(personal)), vault("Shared", "U", std::move(shared))})}}})}};
    zip.add("export.data", Json::dump(document), true);
    return zip.finish();
}

// The export is made in a child process, so that making it does not set this process's peak.
QByteArray exportFromChild(bool realistic)
{
    QTemporaryFile file;
    // An empty array is the sign of failure throughout; BM_Parse1pux tests for it and skips the
    // run.
    if (!file.open()) {
        return {};
    }
    const pid_t child = fork();
    if (child == 0) {
        QFile out(file.fileName());
        const bool written
            = out.open(QIODevice::WriteOnly) && out.write(realistic ? makeRealisticExport() : makeExport()) > 0;
        // _exit runs no destructors. A normal exit path through the child's copy of `file` would
        // remove the temporary file before the parent has read it.
        _exit(written ? 0 : 1);
    }
    int status = 0;
    // A failed fork is tested first, because waitpid with -1 would wait for any child. A child
    // that was killed by a signal or exited with another code than 0 also yields the empty result.
    if (child < 0 || waitpid(child, &status, 0) != child || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        return {};
    }
    // The child wrote through a file handle it opened itself, so the position of this one is still
    // at the start.
    return file.readAll();
}

// Milliseconds on the given CPU clock: 2 s and 500,000,000 ns give 2,500. Only the difference of
// two readings has a meaning here.
double cpuMs(clockid_t clock)
{
    timespec now {};
    clock_gettime(clock, &now);
    return double(now.tv_sec) * 1e3 + double(now.tv_nsec) / 1e6;
}

// Leaves out work done on other threads. It serves the two references; the import is measured with
// the process clock instead.
double threadCpuMs()
{
    return cpuMs(CLOCK_THREAD_CPUTIME_ID);
}

// One import per run, so that every run is seen and not only a mean. The references are measured in
// the same run on the same thread: simdjson's bare parse of the same export.data, and the plain tree
// reader the import replaced (kept for the tests). Argument 0 is the plain generated file, 1 the same
// items in the shape of a real export. The peak is that of the first import of the plain file, before
// anything else has run in this process.
void BM_Parse1pux(benchmark::State& state)
{
    // Made once per process, both before the first read; the peak then is the baseline of every run.
    static const QByteArray archives[] = {exportFromChild(false), exportFromChild(true)};
    // simdjson may read up to SIMDJSON_PADDING bytes past the end of its input. The spare room
    // asked for here is what allows the parse below to work on this buffer without copying it.
    const auto exportDataOf = [](const QByteArray& archive) {
        return archive.isEmpty()
            ? QByteArray()
            : MiniZip(archive).data(QStringLiteral("export.data"), qsizetype(simdjson::SIMDJSON_PADDING));
    };
    static const QByteArray exportDatas[] = {exportDataOf(archives[0]), exportDataOf(archives[1])};
    // Statics in a function are set in order on the first call, so this baseline already includes
    // both archives and both unpacked documents.
    static const double before = peakRssMiB();
    const bool realistic = state.range(0) == 1;
    const QByteArray& archive = archives[realistic ? 1 : 0];
    const QByteArray& exportData = exportDatas[realistic ? 1 : 0];
    // Only the export chosen for this run is tested, so a failure to make one does not stop the
    // runs of the other.
    if (archive.isEmpty()) {
        state.SkipWithError("could not make the export");
        return;
    }
    // For a profiler: the import alone, without the references.
    static const bool importOnly = qEnvironmentVariableIsSet("QLT_BENCH_IMPORT_ONLY");
    // New for every run, so with one iteration the measured parse includes the allocation of the
    // parser's buffers.
    simdjson::dom::parser parser;
    qsizetype entries = 0;
    qsizetype files = 0;
    double simdjsonMs = 0;
    double treeMs = 0;
    double peak = 0;
    double faults = 0;
    double processMs = 0;
    // The results are assigned, not summed. That fits the single iteration set at the
    // registration; with more, the counters would show just the last one.
    for (auto _ : state) {
        const double faultsBefore = minorFaults();
        const double processBefore = cpuMs(CLOCK_PROCESS_CPUTIME_ID);
        {
            // The inner block ends the life of `summary` before the clock is read, so freeing the
            // result counts as part of the import.
            const auto summary = OnePasswordImporter::parse1pux(archive);
            entries = summary.entries.size();
            files = summary.files.size();
            benchmark::DoNotOptimize(summary);
        }
        processMs = cpuMs(CLOCK_PROCESS_CPUTIME_ID) - processBefore;

        // From here to ResumeTiming nothing counts toward the reported wall time.
        state.PauseTiming();
        faults = minorFaults() - faultsBefore;
        if (importOnly) {
            // Timing has to run again before the next pass, hence also on this early way out.
            state.ResumeTiming();
            continue;
        }
        // The import's own peak: taken before the tree reader has run in this process.
        static const double importPeak = peakRssMiB();
        // importPeak is set once, on the first pass that gets here, and kept. A later reading
        // would include the tree reader, since the mark never falls.
        peak = realistic ? 0 : importPeak;
        double start = threadCpuMs();
        simdjson::dom::element document;
        // The conversion to bool is true on an error code. `false` tells simdjson not to copy the
        // input, which relies on the padding from exportDataOf. The element refers to memory of
        // `parser`, so the parser has to outlive it.
        if (parser.parse(exportData.constData(), size_t(exportData.size()), false).get(document)) {
            state.SkipWithError("simdjson refused export.data");
        }
        benchmark::DoNotOptimize(document);
        simdjsonMs = threadCpuMs() - start;
        start = threadCpuMs();
        // Gets the whole archive, as the import does, while simdjson above starts from unpacked
        // JSON. The temporary result is destroyed before the clock is read, so freeing it is
        // included.
        benchmark::DoNotOptimize(OnePuxTreeReader::parse1pux(archive));
        treeMs = threadCpuMs() - start;
        state.ResumeTiming();
    }
    // Taken from the import's result and not from the constants, so a lost item or file would show
    // in the output.
    state.counters["items"] = double(entries);
    state.counters["attachments"] = double(files);
    state.counters["archiveMiB"] = double(archive.size()) / (1024.0 * 1024.0);
    state.counters["exportDataMiB"] = double(exportData.size()) / (1024.0 * 1024.0);
    state.counters["minorFaults"] = faults;
    // The import's CPU time on every thread (it converts items on a few): the wall time is the wait.
    state.counters["processCpuMs"] = processMs;
    // Both references stay 0 when only the import is run.
    state.counters["simdjsonParseMs"] = simdjsonMs;
    state.counters["treeImportMs"] = treeMs;
    if (!realistic) {
        state.counters["peakRssBeforeMiB"] = before;
        state.counters["peakRssMiB"] = peak;
    }
}
// The runs for argument 0 are registered before those for 1, so the plain file comes first. One
// iteration with 12 repetitions reports each import separately.
BENCHMARK(BM_Parse1pux)->Unit(benchmark::kMillisecond)->Arg(0)->Arg(1)->Iterations(1)->Repetitions(12);

} // namespace
