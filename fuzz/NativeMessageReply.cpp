#include "shared/browser/BrowserRequestHandler.h"
#include "shared/browser/NativeMessageLoop.h"
#include "shared/browser/NativeMessageStream.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

// The reply-size rule. The first bytes choose a limit, padding, an envelope and the reply's kind; the
// lines after them are the texts of a reply as the handler makes one (rows, or a single login, with
// icons as data URLs). Cut to fit by the handler's rule, a reply with rows keeps a prefix of them,
// loses icons from the last rows first and fits unless no row is left; a single login loses only its
// icon. The loop then never writes a frame over the browser's limit.
namespace {

Json::Value replyFrom(bool rows, const QList<QByteArray>& lines)
{
    const auto text = [](const QByteArray& line) { return line.toStdString(); };
    // Only some have an icon, as only some sites have one.
    const auto icon = [](const QByteArray& line) {
        return line.size() % 2 ? std::string() : "data:image/png;base64," + line.toBase64().toStdString();
    };
    if (!rows) {
        const QByteArray first = lines.value(0);
        return Json::Value {{"ok", true},
            {"item",
                {{"title", text(first)}, {"username", text(lines.value(1))}, {"password", text(lines.value(2))},
                    {"icon", icon(first)}}}};
    }
    Json::Value items = Json::Value::array();
    for (const QByteArray& line : lines) {
        items.push_back({{"title", text(line)}, {"username", "u"}, {"icon", icon(line)}});
    }
    return Json::Value {{"ok", true}, {"host", "x.test"}, {"items", items}};
}

bool sameExceptIcon(const Json::Value& after, const Json::Value& before)
{
    if (after == before) {
        return true;
    }
    if (!after.is_object() || !before.is_object() || !after.contains("icon") || after["icon"] != "") {
        return false;
    }
    Json::Value restored = after;
    restored["icon"] = before.contains("icon") ? before["icon"] : Json::Value();
    return restored == before && before["icon"].is_string() && before["icon"] != "";
}

void checkFit(const Json::Value& before, const Json::Value& after, qsizetype limit)
{
    const bool fitted = Json::dump(before).size() <= limit;
    if (fitted && after != before) {
        std::abort(); // a reply that fits is left alone
    }
    if (before.contains("items") && before["items"].is_array()) {
        const Json::Value& rows = before["items"];
        const Json::Value& kept = after["items"];
        if (!kept.is_array() || kept.size() > rows.size()) {
            std::abort();
        }
        bool iconLeftOut = false;
        for (std::size_t i = 0; i < kept.size(); ++i) {
            if (!sameExceptIcon(kept[i], rows[i])) {
                std::abort();
            }
            const bool leftOut = kept[i] != rows[i];
            // Icons go from the last rows first: after a row without its icon, none keeps one.
            if (iconLeftOut && !leftOut && rows[i].contains("icon") && rows[i]["icon"].is_string()
                && rows[i]["icon"] != "") {
                std::abort();
            }
            iconLeftOut = iconLeftOut || leftOut;
        }
        if (Json::dump(after).size() > limit && !kept.empty()) {
            std::abort();
        }
        Json::Value others = after;
        others["items"] = before["items"];
        if (others != before) {
            std::abort(); // nothing but the rows changes
        }
    } else if (!before.contains("items") && after != before) {
        Json::Value restored = after;
        if (!after.contains("item") || !before.contains("item") || !restored["item"].is_object()) {
            std::abort();
        }
        if (!sameExceptIcon(after["item"], before["item"])) {
            std::abort();
        }
        restored["item"] = before["item"];
        if (restored != before) {
            std::abort();
        }
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 4) {
        return 0;
    }
    const qsizetype limit = 16 + qsizetype(data[0] | (data[1] << 8)) % 4096;
    // Padding: mostly small, and near the browser's limit for one input in 128, picked by a hash of
    // the whole input so that mutations do not keep it there (a mebibyte a run is slow under the
    // sanitizers). From just under to just over the limit, with the reply's own text.
    std::uint32_t hash = 2166136261u;
    for (size_t i = 0; i < size; ++i) {
        hash = (hash ^ data[i]) * 16777619u;
    }
    const bool nearLimit = hash % 128 == 0;
    const qsizetype padding = nearLimit ? NativeMessageStream::kMaxReplyLength - 512 + qsizetype(data[2] >> 4) * 64
                                        : qsizetype(data[2] >> 4) * 16;
    const bool enveloped = data[2] & 8;
    const QByteArray texts(reinterpret_cast<const char*>(data + 4), qsizetype(size - 4));
    const Json::Value made = replyFrom(data[3] & 1, texts.split('\n'));
    Json::Value reply = made;
    BrowserRequestHandler::fitReply(reply, limit);
    checkFit(made, reply, limit);

    // The padding goes last; the expected text is the one without it, with it spliced in (one dump
    // of a mebibyte fewer).
    reply["padding"] = "";
    Json::Value sent = Json::Value::object();
    if (enveloped) {
        sent["message"] = reply;
    } else {
        sent = reply;
    }
    QByteArray whole = Json::dump(sent);
    whole.insert(whole.lastIndexOf(R"("padding":"")") + 11, QByteArray(padding, 'p'));
    reply["padding"] = std::string(std::size_t(padding), 'p');
    const QByteArray request = NativeMessageStream::frame(enveloped ? R"({"message":{}})" : "{}");
    qsizetype offset = 0;
    std::vector<QByteArray> written;
    NativeMessageStream stream(
        [&](char* out, qint64 maxLength) -> qint64 {
            const qint64 count = std::min<qint64>(request.size() - offset, maxLength);
            std::memcpy(out, request.constData() + offset, size_t(count));
            offset += count;
            return count;
        },
        [&](const char* bytes, qint64 length) {
            written.emplace_back(bytes, length);
            return true;
        });
    NativeMessageLoop loop(
        stream, [&](const Json::Value&) { return reply; }, enveloped ? QStringLiteral("message") : QString());
    if (loop.run() != 0 || written.size() != 1 || written[0].size() < 4) {
        std::abort();
    }
    quint32 length = 0;
    std::memcpy(&length, written[0].constData(), 4);
    const QByteArray body = written[0].mid(4);
    if (length != quint32(body.size()) || body.size() > NativeMessageStream::kMaxReplyLength) {
        std::abort();
    }
    // Whole when it fits; otherwise the short error, never a cut reply.
    if ((whole.size() <= NativeMessageStream::kMaxReplyLength) != (body == whole)) {
        std::abort();
    }
    return 0;
}
