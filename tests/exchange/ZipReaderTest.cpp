#include "exchange/ZipReader.h"

#include "ExchangeTools.h"
#include "support/MissingPeer.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <optional>
#include <zlib.h>

using namespace ExchangeTools;

namespace {

// Writes archives with Python's zipfile from the files under a folder, in one of several forms.
const char* const kZipfileScript = R"PY(
import io, os, sys, warnings, zipfile
out, mode, src = sys.argv[1:4]
if mode == 'zip64':
    # Small limits make zipfile write every ZIP64 structure it knows for ordinary files.
    zipfile.ZIP64_LIMIT = 16
    zipfile.ZIP_FILECOUNT_LIMIT = 1
files = []
for root, dirs, names in os.walk(src):
    for n in names:
        p = os.path.join(root, n)
        files.append((os.path.relpath(p, src), p))
files.sort()

class Unseekable(io.RawIOBase):
    def __init__(self, f):
        self.f, self.pos = f, 0
    def writable(self):
        return True
    def write(self, b):
        n = self.f.write(b)
        self.pos += n
        return n
    def tell(self):
        return self.pos
    def seekable(self):
        return False
    def seek(self, *args):
        raise OSError('unseekable')

warnings.simplefilter('ignore')
compression = zipfile.ZIP_STORED if mode == 'stored' else zipfile.ZIP_DEFLATED
with open(out, 'wb') as raw:
    target = Unseekable(raw) if mode == 'descriptor' else raw
    with zipfile.ZipFile(target, 'w', compression) as z:
        if mode == 'duplicate':
            z.writestr('same.txt', b'first')
            z.writestr('same.txt', b'second')
        elif mode == 'methods':
            z.writestr('bzip2.txt', b'b' * 1000, zipfile.ZIP_BZIP2)
            z.writestr('lzma.txt', b'l' * 1000, zipfile.ZIP_LZMA)
            z.writestr('deflate.txt', b'd' * 1000, zipfile.ZIP_DEFLATED)
        elif mode == 'traversal':
            z.writestr('../evil.txt', b'outside')
            z.writestr('files/../../evil2.txt', b'outside too')
        elif mode == 'empty-commented':
            z.comment = b'x'
        else:
            for name, path in files:
                z.write(path, name)
            if mode == 'comment':
                z.comment = bytes(i % 251 for i in range(65535))
)PY";

QByteArray pseudoRandom(qsizetype size, quint32 seed)
{
    QByteArray bytes(size, Qt::Uninitialized);
    for (qsizetype i = 0; i < size; ++i) {
        seed = seed * 1664525u + 1013904223u;
        bytes[i] = char(seed >> 24);
    }
    return bytes;
}

// The files every tool archives, by archive name.
const std::map<QString, QByteArray>& sampleFiles()
{
    static const std::map<QString, QByteArray> files {
        {QStringLiteral("hello.txt"), QByteArray("안녕하세요, zip!\n")},
        {QStringLiteral("tiny.txt"), QByteArray("abc")},
        {QStringLiteral("empty.txt"), QByteArray()},
        {QStringLiteral("random.bin"), pseudoRandom(100000, 7)},
        // A megabyte of zeros deflates close to the format's largest ratio.
        {QStringLiteral("zeros.bin"), QByteArray(1 << 20, '\0')},
        {QStringLiteral("docs/한글 이름.txt"), QByteArray("nested")},
    };
    return files;
}

class ZipReaderTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        for (const auto& [name, bytes] : sampleFiles()) {
            writeFile(source() + QLatin1Char('/') + name, bytes);
        }
    }

    QString source() const { return m_dir.filePath(QStringLiteral("src")); }
    QString path(const QString& name) const { return m_dir.filePath(name); }

    // An archive from Python's zipfile in the given mode; empty when Python is missing.
    QByteArray pythonZip(const QString& mode)
    {
        const QString out = path(mode + QStringLiteral(".zip"));
        QString log;
        EXPECT_TRUE(runPython(QString::fromUtf8(kZipfileScript), {out, mode, source()}, &log)) << log.toStdString();
        return readFile(out);
    }

    // An archive from Info-ZIP zip run in the source folder with the given shell command line.
    QByteArray infoZip(const QString& commandLine, const QString& name)
    {
        QString log;
        EXPECT_TRUE(run(QStringLiteral("/bin/sh"), {QStringLiteral("-c"), commandLine.arg(path(name))}, source(), &log))
            << log.toStdString();
        return readFile(path(name));
    }

    static void expectSampleFiles(const QByteArray& archive, const char* form)
    {
        SCOPED_TRACE(form);
        MiniZip zip(archive);
        for (const auto& [name, bytes] : sampleFiles()) {
            ASSERT_TRUE(zip.contains(name)) << name.toStdString();
            EXPECT_EQ(zip.data(name), bytes) << name.toStdString();
        }
    }

    QTemporaryDir m_dir;
};

bool toolsPresent()
{
    return hasProgram(QString::fromLatin1(kPython));
}

qsizetype endRecord(const QByteArray& archive)
{
    return archive.lastIndexOf(QByteArray("PK\x05\x06", 4));
}
qsizetype centralRecord(const QByteArray& archive, int index)
{
    qsizetype at = -1;
    for (int i = 0; i <= index; ++i) {
        at = archive.indexOf(QByteArray("PK\x01\x02", 4), at + 1);
    }
    return at;
}

} // namespace

TEST_F(ZipReaderTest, ReadsWhatPythonZipfileWrote)
{
    if (!toolsPresent()) {
        QLT_SKIP_OR_FAIL_IN_CI() << "/usr/bin/python3 is missing";
    }
    for (const char* mode : {"stored", "deflated", "zip64", "descriptor", "comment"}) {
        const QByteArray archive = pythonZip(QString::fromLatin1(mode));
        ASSERT_FALSE(archive.isEmpty()) << mode;
        expectSampleFiles(archive, mode);
    }
    // The ZIP64 form really carries the ZIP64 records, and the comment form a maximal comment.
    const QByteArray zip64 = readFile(path(QStringLiteral("zip64.zip")));
    EXPECT_TRUE(zip64.contains(QByteArray("PK\x06\x06", 4)));
    EXPECT_TRUE(zip64.contains(QByteArray("PK\x06\x07", 4)));
    const QByteArray commented = readFile(path(QStringLiteral("comment.zip")));
    EXPECT_EQ(commented.size() - endRecord(commented), 22 + 65535);
    // Data descriptors: bit 3 of the flags in the first local header.
    EXPECT_TRUE(readFile(path(QStringLiteral("descriptor.zip")))[6] & 0x08);
}

TEST_F(ZipReaderTest, ReadsWhatInfoZipWrote)
{
    if (!hasProgram(QStringLiteral("/usr/bin/zip"))) {
        QLT_SKIP_OR_FAIL_IN_CI() << "Info-ZIP zip is missing (package zip)";
    }
    const QList<std::pair<const char*, const char*>> forms {
        {"deflated", "zip -q -X -r %1 ."},
        {"stored", "zip -q -X -0 -r %1 ."},
        {"zip64 forced", "zip -q -X -fz -r %1 ."},
        {"streamed with data descriptors", "zip -q -X -r - . | cat > %1"},
        {"commented", "echo 'a comment' | zip -q -X -z -r %1 ."},
    };
    int n = 0;
    for (const auto& [form, commandLine] : forms) {
        const QByteArray archive = infoZip(QString::fromLatin1(commandLine), QStringLiteral("info%1.zip").arg(n++));
        ASSERT_FALSE(archive.isEmpty()) << form;
        expectSampleFiles(archive, form);
        // zip -r also records the folder itself.
        EXPECT_EQ(MiniZip(archive).data(QStringLiteral("docs/")), QByteArray()) << form;
    }
    // -fz ends with the ZIP64 locator and an end record whose offset is the 0xFFFFFFFF marker.
    const QByteArray forced = readFile(path(QStringLiteral("info2.zip")));
    EXPECT_EQ(get32(forced, endRecord(forced) + 16), 0xFFFFFFFFu);
}

TEST_F(ZipReaderTest, DuplicateNamesUnknownMethodsAndNoEntries)
{
    if (!toolsPresent()) {
        QLT_SKIP_OR_FAIL_IN_CI() << "/usr/bin/python3 is missing";
    }
    MiniZip duplicate(pythonZip(QStringLiteral("duplicate")));
    EXPECT_EQ(duplicate.names(), QStringList {QStringLiteral("same.txt")});
    EXPECT_EQ(duplicate.data(QStringLiteral("same.txt")), QByteArray("second"));

    MiniZip methods(pythonZip(QStringLiteral("methods")));
    EXPECT_EQ(methods.data(QStringLiteral("deflate.txt")), QByteArray(1000, 'd'));
    EXPECT_EQ(zipErrorOf([&] { methods.data(QStringLiteral("bzip2.txt")); }), ZipError::bad);
    EXPECT_EQ(zipErrorOf([&] { methods.data(QStringLiteral("lzma.txt")); }), ZipError::bad);
    EXPECT_EQ(zipErrorOf([&] { methods.data(QStringLiteral("other.txt")); }), ZipError::missing);

    MiniZip empty(pythonZip(QStringLiteral("empty-commented")));
    EXPECT_TRUE(empty.names().isEmpty());
    EXPECT_EQ(zipErrorOf([&] { empty.data(QStringLiteral("export.data")); }), ZipError::missing);
}

TEST_F(ZipReaderTest, TraversalNamesAreOnlyNames)
{
    if (!toolsPresent()) {
        QLT_SKIP_OR_FAIL_IN_CI() << "/usr/bin/python3 is missing";
    }
    const QByteArray archive = pythonZip(QStringLiteral("traversal"));
    MiniZip zip(archive);
    EXPECT_EQ(zip.names(), (QStringList {QStringLiteral("../evil.txt"), QStringLiteral("files/../../evil2.txt")}));
    EXPECT_EQ(zip.data(QStringLiteral("../evil.txt")), QByteArray("outside"));
    EXPECT_EQ(zip.data(QStringLiteral("files/../../evil2.txt")), QByteArray("outside too"));
    // Reading is all it does: nothing appears next to or above the archive.
    EXPECT_FALSE(QFile::exists(m_dir.filePath(QStringLiteral("../evil.txt"))));
    EXPECT_FALSE(QFile::exists(m_dir.filePath(QStringLiteral("evil.txt"))));
    EXPECT_FALSE(QFile::exists(m_dir.filePath(QStringLiteral("../evil2.txt"))));
}

TEST_F(ZipReaderTest, HostileArchivesAreDamagedNeverACrash)
{
    if (!toolsPresent()) {
        QLT_SKIP_OR_FAIL_IN_CI() << "/usr/bin/python3 is missing";
    }
    const QByteArray good = pythonZip(QStringLiteral("deflated"));
    const qsizetype end = endRecord(good);
    // The central records come in name order: docs/..., empty, hello, random, tiny, zeros.
    const qsizetype zeros = centralRecord(good, 5);
    ASSERT_EQ(good.mid(zeros + 46, 9), QByteArray("zeros.bin"));

    struct Case
    {
        const char* what;
        std::function<void(QByteArray&)> patch;
        bool failsOnOpen;
    };
    const QList<Case> cases {
        {"claimed size far beyond the data", [&](QByteArray& b) { put32(b, zeros + 24, 0x7FFFFFF0u); }, false},
        {"claimed size just past what deflate can give",
            [&](QByteArray& b) { put32(b, zeros + 24, get32(b, zeros + 20) * 1032 + 65); }, false},
        {"stored size beyond the file",
            [&](QByteArray& b) {
                put16(b, zeros + 10, 0);
                put32(b, zeros + 20, 0xFFFFFFF0u);
            },
            false},
        {"local header outside the file", [&](QByteArray& b) { put32(b, zeros + 42, 0xFFFFFFF0u); }, false},
        {"central directory outside the file", [&](QByteArray& b) { put32(b, end + 16, 0xFFFFFF00u); }, true},
        {"central directory at the very end", [&](QByteArray& b) { put32(b, end + 16, quint32(b.size() - 10)); }, true},
        {"more entries than records", [&](QByteArray& b) { put16(b, end + 10, 0xFFFE); }, true},
        {"ZIP64 markers without a locator",
            [&](QByteArray& b) {
                put16(b, end + 10, 0xFFFF);
                put32(b, end + 16, 0xFFFFFFFFu);
            },
            true},
        {"name running past the end", [&](QByteArray& b) { put16(b, zeros + 28, 0xFFFF); }, true},
        {"fewer bytes than claimed", [&](QByteArray& b) { put32(b, zeros + 24, get32(b, zeros + 24) + 1); }, false},
    };
    for (const Case& c : cases) {
        QByteArray archive = good;
        c.patch(archive);
        if (c.failsOnOpen) {
            EXPECT_EQ(zipErrorOf([&] { MiniZip zip(archive); }), ZipError::bad) << c.what;
            continue;
        }
        MiniZip zip(archive);
        EXPECT_EQ(zipErrorOf([&] { zip.data(QStringLiteral("zeros.bin")); }), ZipError::bad) << c.what;
        EXPECT_EQ(zip.data(QStringLiteral("hello.txt")), sampleFiles().at(QStringLiteral("hello.txt"))) << c.what;
    }

    // A wrong checksum is not looked at.
    QByteArray badCrc = good;
    put32(badCrc, zeros + 16, get32(badCrc, zeros + 16) ^ 1);
    EXPECT_EQ(MiniZip(badCrc).data(QStringLiteral("zeros.bin")), sampleFiles().at(QStringLiteral("zeros.bin")));

    // Every truncation loses the end record, or the records it points at.
    for (qsizetype cut = 0; cut < good.size(); cut += (cut < 200 || good.size() - cut < 400) ? 1 : 997) {
        EXPECT_EQ(zipErrorOf([&] { MiniZip zip(good.left(cut)); }), ZipError::bad) << "cut at " << cut;
    }
}

TEST_F(ZipReaderTest, ZipLocatorIsFollowedOnlyWithItsMarkers)
{
    if (!toolsPresent()) {
        QLT_SKIP_OR_FAIL_IN_CI() << "/usr/bin/python3 is missing";
    }
    // zipfile keeps the plain counts in the end record when they fit; a large archive would
    // carry the markers instead, and the ZIP64 end record the true values.
    QByteArray archive = pythonZip(QStringLiteral("zip64"));
    const qsizetype end = endRecord(archive);
    ASSERT_EQ(archive.mid(end - 20, 4), QByteArray("PK\x06\x07", 4));
    put16(archive, end + 8, 0xFFFF);
    put16(archive, end + 10, 0xFFFF);
    put32(archive, end + 16, 0xFFFFFFFFu);
    expectSampleFiles(archive, "markers");

    // The locator pointing at something else than a ZIP64 end record.
    QByteArray wrong = archive;
    put64(wrong, end - 12, 0);
    EXPECT_EQ(zipErrorOf([&] { MiniZip zip(wrong); }), ZipError::bad);
    put64(wrong, end - 12, ~quint64(0) - 3);
    EXPECT_EQ(zipErrorOf([&] { MiniZip zip(wrong); }), ZipError::bad);

    // A count that is negative as a signed number.
    QByteArray negative = archive;
    const qsizetype zip64End = archive.lastIndexOf(QByteArray("PK\x06\x06", 4));
    put64(negative, zip64End + 32, quint64(1) << 63);
    EXPECT_EQ(zipErrorOf([&] { MiniZip zip(negative); }), ZipError::bad);
}

TEST(ZipReaderEdges, EndRecordSearch)
{
    const QByteArray one = handZip({{"a.txt", 0, "A", 1}});
    EXPECT_EQ(MiniZip(one).data(QStringLiteral("a.txt")), QByteArray("A"));

    EXPECT_EQ(zipErrorOf([] { MiniZip zip(handZip({})); }), ZipError::bad); // 22 bytes alone
    EXPECT_TRUE(MiniZip(handZip({}, "c")).names().isEmpty());
    EXPECT_EQ(zipErrorOf([] { MiniZip zip {QByteArray()}; }), ZipError::bad);
    EXPECT_EQ(zipErrorOf([] { MiniZip zip(QByteArray(100, 'x')); }), ZipError::bad);

    // Trailing bytes after the end record, whatever its comment length says: 65535 are searched
    // through, one more hides the record.
    EXPECT_NO_THROW(MiniZip(one + QByteArray(65535, ' ')));
    EXPECT_EQ(zipErrorOf([&] { MiniZip zip(one + QByteArray(65536, ' ')); }), ZipError::bad);
}

TEST(ZipReaderEdges, HandMadeEntries)
{
    const QByteArray text("the quick brown fox jumps over the lazy dog, twice: the quick brown fox");
    QByteArray offsetOnly(12, '\0');
    put16(offsetOnly, 0, 0x0001);
    put16(offsetOnly, 2, 8);
    put64(offsetOnly, 4, 0); // the entry's true local offset
    const QList<HandEntry> entries {
        {"deflated", 8, deflateRaw(text), quint32(text.size())},
        {"garbage of size 0", 8, "\xff\xff\xff", 0},
        {"bad \xff\xfe name", 0, "x", 1},
        {"long claim", 8, deflateRaw(text), quint32(text.size() + 5)},
        {"short claim", 8, deflateRaw(text), quint32(text.size() - 5)},
        {"aes", 99, "x", 1},
    };
    MiniZip zip(handZip(entries));
    EXPECT_EQ(zip.data(QStringLiteral("deflated")), text);
    EXPECT_EQ(zip.data(QStringLiteral("garbage of size 0")), QByteArray());
    EXPECT_EQ(zip.data(QStringLiteral("bad \uFFFD\uFFFD name")), QByteArray("x"));
    EXPECT_EQ(zipErrorOf([&] { zip.data(QStringLiteral("long claim")); }), ZipError::bad);
    // A stream that gives more than claimed is cut to the claim.
    EXPECT_EQ(zip.data(QStringLiteral("short claim")), text.left(text.size() - 5));
    EXPECT_EQ(zipErrorOf([&] { zip.data(QStringLiteral("aes")); }), ZipError::bad);

    // A ZIP64 field holding only the local offset sets nothing else.
    HandEntry viaZip64 {"far", 0, "body", 4, offsetOnly, 0xFFFFFFFFu};
    EXPECT_EQ(MiniZip(handZip({viaZip64})).data(QStringLiteral("far")), QByteArray("body"));
    put64(offsetOnly, 4, quint64(1) << 40);
    viaZip64.centralExtra = offsetOnly;
    EXPECT_EQ(zipErrorOf([&] { MiniZip(handZip({viaZip64})).data(QStringLiteral("far")); }), ZipError::bad);
    // A ZIP64 size far beyond what the compressed bytes can give.
    QByteArray hugeSize(12, '\0');
    put16(hugeSize, 0, 0x0001);
    put16(hugeSize, 2, 8);
    put64(hugeSize, 4, quint64(1) << 62);
    HandEntry huge {"huge", 8, deflateRaw(text), 0xFFFFFFFFu, hugeSize};
    EXPECT_EQ(zipErrorOf([&] { MiniZip(handZip({huge})).data(QStringLiteral("huge")); }), ZipError::bad);

    // The ZIP64 field is read past its stated size, but only as far as the archive goes: put the
    // central directory after the end record, so that its last extra field ends the archive.
    const auto movedDirectory = [](const QByteArray& extra) {
        const QByteArray archive = handZip({{"x", 0, "b", 1, extra, 0xFFFFFFFFu}});
        const qsizetype end = endRecord(archive);
        const qsizetype directory = get32(archive, end + 16);
        QByteArray record = archive.right(22);
        put32(record, 16, quint32(directory + 22));
        return archive.left(directory) + record + archive.mid(directory, end - directory);
    };
    QByteArray wholeField(12, '\0');
    put16(wholeField, 0, 0x0001);
    put16(wholeField, 2, 8);
    EXPECT_EQ(MiniZip(movedDirectory(wholeField)).data(QStringLiteral("x")), QByteArray("b"));
    EXPECT_EQ(zipErrorOf([&] { MiniZip zip(movedDirectory(wholeField.left(4))); }), ZipError::bad);
}

// A parser that reads past the end finds its padding already there, in stored and deflated entries.
TEST(ZipReaderEdges, SpareRoomFollowsTheData)
{
    const QByteArray text("{\"accounts\":[]} and some more text to deflate, more text to deflate");
    MiniZip zip(
        handZip({{"stored", 0, text, quint32(text.size())}, {"deflated", 8, deflateRaw(text), quint32(text.size())}}));
    for (const QString& name : {QStringLiteral("stored"), QStringLiteral("deflated")}) {
        for (const qsizetype spare : {qsizetype(0), qsizetype(64)}) {
            const QByteArray data = zip.data(name, spare);
            EXPECT_EQ(data, text) << name.toStdString();
            EXPECT_GE(data.capacity() - data.size(), spare) << name.toStdString();
        }
    }
}

TEST(ZipReaderEdges, OutputLimitCountsEveryRead)
{
    const QByteArray body(60, 'z');
    const QByteArray archive = handZip({{"one", 0, body, 60}, {"two", 8, deflateRaw(body), 60}});
    MiniZip zip(archive, 100);
    EXPECT_EQ(zip.data(QStringLiteral("one")), body);
    EXPECT_FALSE(zip.outputLimitReached());
    EXPECT_EQ(zipErrorOf([&] { zip.data(QStringLiteral("two")); }), ZipError::bad);
    EXPECT_TRUE(zip.outputLimitReached());
    EXPECT_EQ(MiniZip(archive, 120).data(QStringLiteral("two")), body);
}

TEST(ZipReaderEdges, ErrorsCarryTheirMessages)
{
    EXPECT_EQ(userMessage(ZipError::bad), QStringLiteral("파일이 손상됐어요."));
    EXPECT_EQ(userMessage(ZipError::missing), QStringLiteral("1Password 내보내기 파일이 아니에요."));
    EXPECT_STREQ(ZipException(ZipError::bad).what(), "파일이 손상됐어요.");
}

// Entries and the compression ratio of large deflated entries are bounded, and checked before
// anything is inflated: at the limit an archive reads on, one past it is refused as too large.
TEST(ZipReaderEdges, EntryAndRatioLimitsHoldAtAndJustPastThem)
{
    ZipLimits limits;
    limits.entries = 3;
    limits.ratio = 10;
    limits.ratioFloor = 1000;
    const QList<HandEntry> three {{"a", "1"}, {"b", "2"}, {"c", "3"}};
    EXPECT_EQ(MiniZip(handZip(three), MiniZip::kOutputLimit, limits).names().size(), 3);
    EXPECT_EQ(zipErrorOf([&] {
        MiniZip(handZip(three + QList<HandEntry> {{"d", "4"}}), MiniZip::kOutputLimit, limits);
    }),
        ZipError::tooLarge);

    // Up to the limit a claim is read (a stream giving more is cut to it); one past it is refused.
    const QByteArray zeros(4000, '\0');
    const QByteArray raw = deflateRaw(zeros);
    const auto read = [&](qint64 claim) -> std::optional<ZipError> {
        MiniZip zip(handZip({{"z", 8, raw, quint32(claim)}}), MiniZip::kOutputLimit, limits);
        try {
            EXPECT_EQ(zip.data(QStringLiteral("z")).size(), claim);
        } catch (const ZipException& error) {
            return error.error();
        }
        return std::nullopt;
    };
    EXPECT_EQ(read(limits.ratioFloor), std::nullopt);
    EXPECT_EQ(read(limits.ratioFloor + 1), ZipError::tooLarge);
    limits.ratioFloor = 10;
    EXPECT_EQ(read(limits.ratio * raw.size()), std::nullopt);
    EXPECT_EQ(read(limits.ratio * raw.size() + 1), ZipError::tooLarge);
    // A claim the stream cannot keep is damaged, not too large.
    limits.ratio = 1000;
    EXPECT_EQ(read(zeros.size() + 1), ZipError::bad);

    const ZipLimits defaults;
    EXPECT_EQ(defaults.entries, 100'000);
    EXPECT_EQ(defaults.ratio, 100);
    EXPECT_EQ(defaults.ratioFloor, 16 << 20);
    EXPECT_EQ(userMessage(ZipError::tooLarge), QStringLiteral("내보내기 파일이 너무 커서 가져올 수 없어요."));
}

namespace {

// The inflater as it was before libdeflate: zlib filling exactly `size` bytes, stopping when full.
std::optional<QByteArray> zlibInflate(const QByteArray& raw, qint64 size)
{
    QByteArray out(size, '\0');
    z_stream stream {};
    if (inflateInit2(&stream, -15) != Z_OK) {
        return std::nullopt;
    }
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(raw.constData()));
    stream.avail_in = uInt(raw.size());
    stream.next_out = reinterpret_cast<Bytef*>(out.data());
    stream.avail_out = uInt(size);
    while (stream.avail_out > 0) {
        const uInt inBefore = stream.avail_in;
        const uInt outBefore = stream.avail_out;
        const int status = inflate(&stream, Z_NO_FLUSH);
        if (status == Z_STREAM_END || (status != Z_OK && status != Z_BUF_ERROR)
            || (stream.avail_in == inBefore && stream.avail_out == outBefore)) {
            break;
        }
    }
    const bool full = stream.avail_out == 0;
    inflateEnd(&stream);
    return full ? std::optional(out) : std::nullopt;
}

} // namespace

// Whole streams go through libdeflate, the rest through zlib: every stream and claim zlib alone reads
// must read the same. Of damaged streams zlib refuses, libdeflate may read a few, and then only
// exactly the claimed bytes.
TEST(ZipReaderEdges, InflatingReadsAsZlibAlone)
{
    quint32 seed = 7;
    const auto next = [&] {
        seed = seed * 1664525u + 1013904223u;
        return seed >> 8;
    };
    QList<QByteArray> texts {QByteArray(1, 'a'), QByteArray(5000, '\0'),
        QByteArray(R"({"accounts":[{"vaults":[{"items":[{"overview":{"title":"a"}}]}]}]})").repeated(300)};
    QByteArray noise(70'000, Qt::Uninitialized);
    for (char& c : noise) {
        c = char(next() % 7 == 0 ? next() : 'x');
    }
    texts.append(noise);
    int cases = 0;
    for (const QByteArray& text : texts) {
        const QByteArray raw = deflateRaw(text);
        // Whole, cut and followed by more bytes, then damaged by flipped bits.
        std::vector<QByteArray> streams {raw, raw.left(raw.size() / 2), raw + "tail"};
        const size_t undamaged = streams.size();
        for (int round = 0; round < 150; ++round) {
            QByteArray damaged = raw;
            for (int flips = 1 + int(next() % 3); flips > 0; --flips) {
                const auto at = qsizetype(next() % quint32(damaged.size()));
                damaged[at] = char(damaged[at] ^ (1 << (next() % 8)));
            }
            streams.push_back(damaged);
        }
        for (size_t i = 0; i < streams.size(); ++i) {
            const QByteArray& stream = streams[i];
            for (const qint64 size : {text.size() - 1, text.size(), text.size() + 1}) {
                if (size <= 0) {
                    continue;
                }
                std::optional<QByteArray> read;
                try {
                    read = MiniZip::inflateRaw(stream, size, 16);
                } catch (const ZipException& error) {
                    EXPECT_EQ(error.error(), ZipError::bad);
                }
                const std::optional<QByteArray> plain = zlibInflate(stream, size);
                if (plain || i < undamaged) {
                    ASSERT_EQ(read, plain) << "text of " << text.size() << ", claim " << size;
                } else if (read) {
                    EXPECT_EQ(read->size(), size);
                }
                ++cases;
            }
        }
    }
    EXPECT_GT(cases, 1500);
}
