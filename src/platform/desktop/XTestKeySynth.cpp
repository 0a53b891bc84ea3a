#include "platform/desktop/XTestKeySynth.h"

#include <QHash>
#include <QList>
#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>
#include <algorithm>
#include <chrono>
#include <thread>

struct XTestKeySynth::Display
{
    ::Display* x = nullptr;
    QList<KeyCode> spares; // keycodes the keymap leaves empty
    qsizetype used = 0; // how many of them hold a character now
};

namespace {

using namespace std::chrono_literals;

void pause(std::chrono::milliseconds duration)
{
    std::this_thread::sleep_for(duration);
}

void send(::Display* display, KeyCode code, bool down)
{
    XTestFakeKeyEvent(display, code, down ? True : False, CurrentTime);
    XFlush(display);
}

KeySym keysymOf(char32_t character)
{
    if (character == U'\n' || character == U'\r') {
        return XK_Return;
    }
    if (character == U'\t') {
        return XK_Tab;
    }
    // Latin-1 keysyms equal their code points; every other character has a Unicode keysym.
    if ((character >= 0x20 && character <= 0x7e) || (character >= 0xa0 && character <= 0xff)) {
        return KeySym(character);
    }
    return KeySym(0x01000000 | character);
}

QList<KeyCode> findSpares(::Display* display)
{
    int low = 0;
    int high = 0;
    XDisplayKeycodes(display, &low, &high);
    int perCode = 0;
    KeySym* map = XGetKeyboardMapping(display, KeyCode(low), high - low + 1, &perCode);
    if (!map) {
        return {};
    }
    QList<KeyCode> spares;
    for (int code = high; code >= low; --code) {
        bool empty = true;
        for (int level = 0; level < perCode && empty; ++level) {
            empty = map[(code - low) * perCode + level] == NoSymbol;
        }
        if (empty) {
            spares.append(KeyCode(code));
        }
    }
    XFree(map);
    return spares;
}

void remap(::Display* display, KeyCode code, KeySym symbol)
{
    KeySym symbols[2] = {symbol, symbol};
    XChangeKeyboardMapping(display, code, 2, symbols, 1);
    XSync(display, False);
}

} // namespace

XTestKeySynth::XTestKeySynth()
    : m_display(new Display)
{
    m_display->x = XOpenDisplay(nullptr);
    int event = 0;
    int error = 0;
    int major = 0;
    int minor = 0;
    if (m_display->x && !XTestQueryExtension(m_display->x, &event, &error, &major, &minor)) {
        XCloseDisplay(m_display->x);
        m_display->x = nullptr;
    }
    if (m_display->x) {
        m_display->spares = findSpares(m_display->x);
    }
}

XTestKeySynth::~XTestKeySynth()
{
    if (m_display->x) {
        for (qsizetype i = 0; i < m_display->used; ++i) {
            remap(m_display->x, m_display->spares.at(i), NoSymbol);
        }
        XCloseDisplay(m_display->x);
    }
    delete m_display;
}

bool XTestKeySynth::isAvailable() const
{
    return m_display->x != nullptr;
}

void XTestKeySynth::pressKey(Key key, int modifiers)
{
    ::Display* display = m_display->x;
    if (!display) {
        return;
    }
    const KeySym symbol = key == Key::a ? XK_a : key == Key::tab ? XK_Tab : XK_Return;
    QList<KeyCode> held;
    if (modifiers & command) {
        held.append(XKeysymToKeycode(display, XK_Control_L));
    }
    if (modifiers & shift) {
        held.append(XKeysymToKeycode(display, XK_Shift_L));
    }
    for (KeyCode code : held) {
        send(display, code, true);
    }
    const KeyCode code = XKeysymToKeycode(display, symbol);
    send(display, code, true);
    pause(3ms);
    send(display, code, false);
    pause(3ms);
    for (KeyCode modifier : held) {
        send(display, modifier, false);
    }
}

void XTestKeySynth::typeString(const QString& text)
{
    ::Display* display = m_display->x;
    if (!display) {
        return;
    }
    const KeyCode shiftKey = XKeysymToKeycode(display, XK_Shift_L);
    // Characters without a key get a spare keycode each, which no later character of the text
    // remaps: a client looks a key up when it reads the event, so a keycode mapped to another
    // character in the meantime would type that one. The mappings stay until the next text (or the
    // end of this object) needs the spares again.
    QHash<KeySym, KeyCode> borrowed;
    qsizetype nextSpare = 0;
    pause(10ms);
    for (const char32_t character : text.toUcs4()) {
        const KeySym symbol = keysymOf(character);
        KeyCode code = XKeysymToKeycode(display, symbol);
        bool withShift = false;
        if (code != 0 && XkbKeycodeToKeysym(display, code, 0, 0) != symbol) {
            withShift = XkbKeycodeToKeysym(display, code, 0, 1) == symbol;
            code = withShift ? code : 0;
        }
        if (code == 0) {
            if (m_display->spares.isEmpty()) {
                continue;
            }
            code = borrowed.value(symbol);
            if (code == 0) {
                if (nextSpare == m_display->spares.size()) {
                    // More such characters than spare keys: let the client catch up before reusing them.
                    pause(100ms);
                    nextSpare = 0;
                    borrowed.clear();
                }
                code = m_display->spares.at(nextSpare++);
                m_display->used = std::max(m_display->used, nextSpare);
                remap(display, code, symbol);
                borrowed.insert(symbol, code);
            }
        }
        if (withShift) {
            send(display, shiftKey, true);
        }
        send(display, code, true);
        pause(2ms);
        send(display, code, false);
        pause(2ms);
        if (withShift) {
            send(display, shiftKey, false);
        }
        pause(4ms);
    }
    pause(10ms);
    XSync(display, False);
}
