#pragma once

// JSON text cut into the byte ranges of an array's elements or an object's members by brackets and
// strings alone, so that each part can be parsed as a small document of its own (one at a time in
// a small parser, or several at once on several threads). Nothing here checks a value: every slice
// must still be parsed, and only a text whose every slice parses is the same JSON as the whole.
// The scan keeps a count, not a stack, so any nesting costs nothing.
#include <QByteArrayView>
#include <vector>

namespace JsonSlices {

enum class Scan
{
    done, // every part was visited
    notPlain, // not "[ value, ... ]" or "{ "key": value, ... }" with JSON white space around
    stopped, // the visitor asked to stop
};

inline bool isSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

// The closing quote of the string whose text begins at `p` (just after its opening quote); `end` when
// it has none.
const char* stringEnd(const char* p, const char* end);

// The first ',', ']' or '}' at the level of the value that begins at `p`, outside strings; `end`
// when there is none. With `elements`, the elements of the array that begins at `p` are appended
// to it in the same pass, each trimmed of white space; an empty one among them means the value is
// not one plain array (an element missing between commas, the array never closed, or not an array).
const char* valueEnd(const char* p, const char* end, std::vector<QByteArrayView>* elements = nullptr);

// The elements of the array `text` appended to `elements`: done, or notPlain as forEachElement.
Scan elementsOf(QByteArrayView text, std::vector<QByteArrayView>& elements);

namespace detail {

inline const char* skipSpace(const char* p, const char* end)
{
    while (p < end && isSpace(*p)) {
        ++p;
    }
    return p;
}

// The value from `p` trimmed of white space, its end (a ',', ']' or '}') in `p`; empty when there is
// no such end or no value before it.
inline QByteArrayView value(const char*& p, const char* end, std::vector<QByteArrayView>* elements = nullptr)
{
    p = skipSpace(p, end);
    const char* const start = p;
    p = valueEnd(p, end, elements);
    if (p == end) {
        return {};
    }
    const char* stop = p;
    while (stop > start && isSpace(stop[-1])) {
        --stop;
    }
    return QByteArrayView(start, stop - start);
}

// After the closing bracket at `p`: only white space may follow.
inline Scan closed(const char* p, const char* end)
{
    return skipSpace(p + 1, end) == end ? Scan::done : Scan::notPlain;
}

} // namespace detail

// Calls `visit(QByteArrayView element)` for each element of the array `text`, in order; `visit`
// answers true to go on. The text is cut before the first visit.
template <typename Visit> Scan forEachElement(QByteArrayView text, const Visit& visit)
{
    std::vector<QByteArrayView> elements;
    if (const Scan scan = elementsOf(text, elements); scan != Scan::done) {
        return scan;
    }
    for (const QByteArrayView element : elements) {
        if (!visit(element)) {
            return Scan::stopped;
        }
    }
    return Scan::done;
}

// Calls `visit(QByteArrayView key, QByteArrayView value)` for each member of the object `text`, in
// order; `key` is the text between the quotes as written, escapes and all. `visit` answers true to
// go on. `split(key)` may name a list for the elements of the member's value, cut in the same pass
// as valueEnd cuts them (for a large array, one pass instead of two), or nullptr.
template <typename Visit, typename Split>
Scan forEachMember(QByteArrayView text, const Visit& visit, const Split& split)
{
    const char* const end = text.end();
    const char* p = detail::skipSpace(text.begin(), end);
    if (p == end || *p != '{') {
        return Scan::notPlain;
    }
    p = detail::skipSpace(p + 1, end);
    if (p < end && *p == '}') {
        return detail::closed(p, end);
    }
    for (;;) {
        p = detail::skipSpace(p, end);
        if (p == end || *p != '"') {
            return Scan::notPlain;
        }
        const char* const keyStart = p + 1;
        p = stringEnd(keyStart, end);
        if (p == end) {
            return Scan::notPlain;
        }
        const QByteArrayView key(keyStart, p - keyStart);
        p = detail::skipSpace(p + 1, end);
        if (p == end || *p != ':') {
            return Scan::notPlain;
        }
        const QByteArrayView value = detail::value(++p, end, split(key));
        if (value.isEmpty()) {
            return Scan::notPlain;
        }
        if (!visit(key, value)) {
            return Scan::stopped;
        }
        if (*p == '}') {
            return detail::closed(p, end);
        }
        if (*p != ',') {
            return Scan::notPlain;
        }
        ++p;
    }
}

template <typename Visit> Scan forEachMember(QByteArrayView text, const Visit& visit)
{
    return forEachMember(text, visit, [](QByteArrayView) -> std::vector<QByteArrayView>* { return nullptr; });
}

} // namespace JsonSlices
