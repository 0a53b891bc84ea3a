#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>
#include <QUuid>
#include <cstring>
#include <string_view>
#include <vector>

// Writes one JSON document straight into a byte buffer, in the coding rules of Json::dump
// (compact, "\u00xx" escapes in lower case, numbers as nlohmann prints them, a lone surrogate
// written as "?" as QString::toUtf8 does), so that what it writes is byte for byte what a tree would have printed.
class JsonWriter
{
public:
    explicit JsonWriter(qsizetype reserve = 0);
    // Writes into `buffer`'s room (its bytes are dropped), grown to `reserve` when smaller.
    JsonWriter(QByteArray&& buffer, qsizetype reserve);

    void beginObject();
    void endObject();
    void beginArray();
    void endArray();
    // The key of the next member of the open object.
    void key(std::string_view name);

    void string(const QString& text);
    // The id as Json::uuidText writes it, as a string.
    void uuid(const QUuid& id);
    void boolean(bool value);
    void integer(qint64 value);
    // Non-finite numbers are written as null.
    void number(double value);
    // A value encoded before (one complete JSON value).
    void encoded(const QByteArray& json);
    // An array of texts.
    void strings(const QStringList& list);
    // An array of values that write themselves (`writeJson(JsonWriter&)`).
    template <typename T> void objects(const QList<T>& list)
    {
        beginArray();
        for (const T& element : list) {
            element.writeJson(*this);
        }
        endArray();
    }

    const QByteArray& bytes();
    QByteArray take();

private:
    void separate();
    // Where the next `count` bytes go; written bytes are counted by `wrote`. Inline, as the
    // writer puts a few bytes at a time.
    char* room(qsizetype count)
    {
        if (m_size + count > m_room) {
            grow(count);
        }
        return m_data + m_size;
    }
    void wrote(qsizetype count) { m_size += count; }
    void put(char c)
    {
        *room(1) = c;
        ++m_size;
    }
    void put(const char* bytes, qsizetype count)
    {
        std::memcpy(room(count), bytes, size_t(count));
        m_size += count;
    }
    void grow(qsizetype count);

    // Sized to its room; the first m_size bytes are written.
    QByteArray m_out;
    char* m_data = nullptr;
    qsizetype m_size = 0;
    qsizetype m_room = 0;
    // One entry per open container: whether a value was written in it yet.
    std::vector<bool> m_filled;
    bool m_afterKey = false;
};
